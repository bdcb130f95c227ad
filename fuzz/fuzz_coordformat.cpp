// Numbers both ways: any eight bytes as a double, and any text as a decimal. Every finite double
// is written in plain fixed notation that reads back to a number written the same way; every
// text toNumber takes is a finite number.

#include "marks/coordformat.h"
#include "marks/numberconversion.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void require(bool holds, const char* what, const std::string& text)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s: \"%s\"\n", what, text.c_str());
        std::abort();
    }
}

void checkWritten(double value)
{
    const std::string text = marks::CoordFormat(value);
    require(text.find_first_not_of("-.0123456789") == std::string::npos,
            "only digits, sign and point", text);
    require(text != "-0", "no negative zero", text);
    const std::size_t point = text.find('.');
    require(point == std::string::npos || (text.size() - point - 1 <= 15 && text.back() != '0'),
            "at most fifteen decimals, no trailing zero", text);
    const double back = marks::toNumber(text);
    require(marks::CoordFormat(back) == text, "reads back to the same text", text);
    require(std::abs(back - value) <= 0.5e-15 + std::abs(value) * 0x1p-52,
            "reads back to the same number", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= sizeof(double)) {
        double value;
        std::memcpy(&value, data, sizeof value);
        if (std::isfinite(value))
            checkWritten(value);
        else
            try {
                marks::CoordFormat(value);
                require(false, "a value that is not finite is refused", "");
            } catch (const marks::ConversionError&) {
            }
    }

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    double value = 0.0;
    try {
        value = marks::toNumber(text);
    } catch (const marks::ConversionError&) {
        return 0;
    }
    require(std::isfinite(value), "a decimal reads as a finite number", std::string(text));
    checkWritten(value);
    return 0;
}
