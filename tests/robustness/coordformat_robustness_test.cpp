#include "marks/coordformat.h"
#include "marks/numberconversion.h"

#include "property.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <string>

namespace {

using marks::CoordFormat;
using marks::toNumber;

// A locale that writes "1.234,5": whatever the process locale, coordinates keep the point.
struct DecimalComma : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

class CoordFormatProperty : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The C library's locale too, where the machine has one with a decimal comma.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_ALL, name) &&
                std::strcmp(std::localeconv()->decimal_point, ",") == 0)
                break;
            std::setlocale(LC_ALL, "C");
        }
        std::locale::global(std::locale(std::locale::classic(), new DecimalComma));
    }
    void TearDown() override
    {
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
    }
};

// Every kind of finite double, each about as often: any bit pattern (mostly huge or tiny),
// subnormals, decimal magnitudes from 1e-20 to 1e20 and up to the largest, integers, values
// next to a rounding step at the fifteenth decimal, and neighbours of round numbers.
double drawDouble(Random& random)
{
    const auto withSign = [&random](double v) { return random.oneIn(2) ? -v : v; };
    const auto unit = [&random] { return double(random.bits() >> 11) * 0x1p-53; };
    switch (random.below(7)) {
    case 0:
        for (;;) {
            const double v = std::bit_cast<double>(random.bits());
            if (std::isfinite(v))
                return v;
        }
    case 1:
        return std::bit_cast<double>(random.bits() & 0x800f'ffff'ffff'ffffULL);
    case 2:
        return withSign(unit() * std::pow(10.0, random.between(-20, 20)));
    case 3:
        return withSign(unit() * std::pow(10.0, random.between(21, 308)));
    case 4:
        return withSign(double(random.bits() >> random.below(64)));
    case 5:
        // n + 0.5 steps of the fifteenth decimal, at several magnitudes.
        return withSign((double(random.below(1'000'000)) + 0.5) * 1e-15 *
                        std::pow(10.0, random.between(0, 6)));
    default: {
        static constexpr std::array<double, 8> round{0.0, 1e-15, 0.1, 0.5, 1.0, 1e15, 1e16, 1e21};
        double v = random.pick(round);
        for (std::uint64_t steps = random.below(4); steps > 0; --steps)
            v = std::nextafter(v, random.oneIn(2) ? 0.0 : 1e300);
        return withSign(v);
    }
    }
}

// Fixed notation as the scripts read it: no exponent, no grouping, a point as separator, no
// leading zeros, at most fifteen decimals without trailing zeros, no "-0".
::testing::AssertionResult isPlainCoordinate(const std::string& text)
{
    std::size_t pos = text.starts_with('-') ? 1 : 0;
    const std::size_t integerStart = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
        ++pos;
    const std::size_t integerDigits = pos - integerStart;
    bool ok = integerDigits > 0 && (integerDigits == 1 || text[integerStart] != '0');
    if (ok && pos < text.size()) {
        const std::size_t decimals = text.size() - pos - 1;
        ok = text[pos] == '.' && decimals >= 1 && decimals <= 15 && text.back() != '0' &&
             text.find_first_not_of("0123456789", pos + 1) == std::string::npos;
    }
    if (ok && text == "-0")
        ok = false;
    return ok ? ::testing::AssertionSuccess()
              : ::testing::AssertionFailure() << '"' << text << "\" is not a plain coordinate";
}

TEST_F(CoordFormatProperty, ReadsBackAsTheSameNumberToFifteenDecimals)
{
    forEachCase(
        0x7e55a11e, 500'000, drawDouble,
        [](double x) {
            const std::string text = CoordFormat(x);
            ASSERT_TRUE(isPlainCoordinate(text));
            const double back = toNumber(text);
            EXPECT_EQ(CoordFormat(back), text);
            // Correctly rounded: no further off than half the last decimal, plus the rounding
            // of the read-back itself.
            EXPECT_LE(std::abs(back - x), 0.5e-15 + std::abs(x) * 0x1p-52);
            if (text != "0") {
                EXPECT_EQ(text.starts_with('-'), x < 0);
            }
        },
        [](double x) {
            std::array<char, 64> hex{};
            const auto written =
                std::to_chars(hex.data(), hex.data() + hex.size(), x, std::chars_format::hex);
            return std::string(hex.data(), written.ptr);
        });
}

} // namespace
