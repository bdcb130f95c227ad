#include "marks/numberconversion.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace marks {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

[[noreturn]] void reject(std::string_view text)
{
    throw ConversionError("not a decimal number: \"" + std::string(text) + "\"");
}

} // namespace

double toNumber(std::string_view text)
{
    const std::string_view number = trimBlanks(text);

    // from_chars alone would take "inf", "nan" and the leading digits of "1e3" or "12mm";
    // check the whole text against the plain decimal form first.
    std::size_t pos = 0;
    const bool negative = pos < number.size() && number[pos] == '-';
    if (negative)
        ++pos;
    std::size_t digits = 0;
    bool integerPartIsZero = true;
    for (; pos < number.size() && isDigit(number[pos]); ++pos, ++digits)
        integerPartIsZero = integerPartIsZero && number[pos] == '0';
    if (pos < number.size() && number[pos] == '.')
        for (++pos; pos < number.size() && isDigit(number[pos]); ++pos)
            ++digits;
    if (digits == 0 || pos != number.size())
        reject(text);

    double value = 0.0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                           std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range && integerPartIsZero)
        return negative ? -0.0 : 0.0; // too small for a double: as near to it as there is
    if (ec != std::errc() || end != number.data() + number.size())
        reject(text);
    return value;
}

std::int32_t toInt32(double value)
{
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    constexpr auto min = std::numeric_limits<std::int32_t>::min();
    if (!(value < static_cast<double>(max))) // also NaN
        return max;
    if (value <= static_cast<double>(min))
        return min;
    return static_cast<std::int32_t>(value < 0.0 ? std::floor(value) : std::ceil(value));
}

} // namespace marks
