/*
 * Checks the strict decimal reader toNumber, the rounding converter toInt32 and, under a
 * decimal-comma locale, CoordFormat. toNumber must accept only optional spaces and tabs around an
 * optional leading minus and digits with at most one point; it returns a double or throws
 * ConversionError. toInt32 must round any fraction away from zero and clamp to the int32 range.
 * The locale fixture switches the global locale for its one test and restores the classic locale
 * afterwards.
 */
#include "marks/coordformat.h"
#include "marks/numberconversion.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using marks::ConversionError;
using marks::toInt32;
using marks::toNumber;

// One input text and the double toNumber must return for it; results are compared with exact
// equality.
struct Accepted
{
    std::string text;
    double value;
};

TEST(ToNumber, ReadsPlainDecimals)
{
    const std::vector<Accepted> cases = {
        {"0", 0.0},
        {"5", 5.0},
        {"-5", -5.0},
        {"0.25", 0.25},
        {"-12.5", -12.5},
        {"5.", 5.0},
        {".5", 0.5},
        {"-.5", -0.5},
        {"007", 7.0},
        {"20.000", 20.0},
        {" 12.5\t", 12.5},
        {"\t \t3  ", 3.0},
        {"0.1", 0.1},
        {"123.4567890123456789", 123.4567890123456789},
        {"1" + std::string(308, '0'), 1e308},
        // Too small for a double, but still a plain decimal.
        {"0." + std::string(400, '0') + "1", 0.0},
    };
    // Exact equality means each text must give the same double as the matching C++ literal, so the
    // reader must round correctly, for example for "0.1" and the long digit string.
    for (const auto& [text, value] : cases)
        EXPECT_EQ(toNumber(text), value) << '"' << text << '"';

    // EXPECT_EQ cannot tell -0.0 from 0.0, so the sign is checked separately: for "-0" and for a
    // negative value that underflows to zero.
    EXPECT_TRUE(std::signbit(toNumber("-0")));
    EXPECT_TRUE(std::signbit(toNumber("-0." + std::string(400, '0') + "1")));
}

TEST(ToNumber, RejectsEverythingElse)
{
    // Each text must throw rather than return infinity or NaN. That covers any sign other than one
    // leading minus, exponents, hex, NaN and infinity spellings, blanks other than space and tab,
    // an embedded NUL, and 10^309, which is beyond the largest double.
    const std::vector<std::string> cases = {
        "",
        " ",
        "\t",
        ".",
        "-",
        "-.",
        "abc",
        "12mm",
        "12 pt",
        "1,5",
        "+1",
        "--1",
        "- 1",
        "1-",
        "1.2.3",
        "1 2",
        "1e3",
        "1E3",
        "1e",
        "nan",
        "NaN",
        "inf",
        "-inf",
        "infinity",
        "0x10",
        "0x1p3",
        "\n1",
        "1\n",
        "1\r",
        std::string("1\0", 2),
        "\xef\xbc\x91", // full-width digit one
        "1" + std::string(309, '0'),
        "-1" + std::string(309, '0'),
    };
    for (const auto& text : cases)
        EXPECT_THROW(toNumber(text), ConversionError) << '"' << text << '"';
}

TEST(ToInt32, RoundsFractionsAwayFromZeroAndSaturates)
{
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    constexpr auto min = std::numeric_limits<std::int32_t>::min();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Any nonzero fraction moves away from zero, so 0.4 gives 1 and 1e-300 gives 1. 2147483646.5
    // rounds up to max, anything past the int32 range clamps to max or min, and NaN is expected to
    // give max.
    const std::vector<std::pair<double, std::int32_t>> cases = {
        {0.0, 0},
        {-0.0, 0},
        {1.0, 1},
        {-7.0, -7},
        {0.4, 1},
        {-0.4, -1},
        {0.6, 1},
        {2.5, 3},
        {-2.5, -3},
        {1e-300, 1},
        {-1e-300, -1},
        {2147483646.5, max},
        {2147483647.0, max},
        {2147483647.5, max},
        {4294967296.0, max}, // wraps to 0 if merely truncated to 32 bits
        {1e300, max},
        {inf, max},
        {-2147483647.5, min},
        {-2147483648.0, min},
        {-2147483649.0, min},
        {-4294967296.0, min},
        {-inf, min},
        {std::numeric_limits<double>::quiet_NaN(), max},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(toInt32(value), expected) << value;
}

// A decimal comma in the process locale must change nothing.
class DecimalCommaLocale : public ::testing::Test
{
protected:
    // Tries the names in order and keeps the first locale that exists and uses a comma as its
    // decimal point. An unknown name makes std::locale throw runtime_error, which moves on to the
    // next name; if none fits, the test is skipped instead of passing under a point locale.
    void SetUp() override
    {
        for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
            try {
                std::locale::global(std::locale(name)); // sets the C locale as well
            } catch (const std::runtime_error&) {
                continue;
            }
            if (std::string(std::localeconv()->decimal_point) == ",")
                return;
        }
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }

    // Restores the classic locale so that later tests in the same process do not run with a comma.
    void TearDown() override { std::locale::global(std::locale::classic()); }
};

// Checks both directions: parsing ignores the locale's comma, and CoordFormat still writes a
// point. The last check expects "0.3" for the double sum of 0.1 and 0.2, which is
// 0.30000000000000004.
TEST_F(DecimalCommaLocale, ConversionsKeepThePoint)
{
    EXPECT_EQ(toNumber("1.5"), 1.5);
    EXPECT_EQ(toNumber(" -1234567.25 "), -1234567.25);
    EXPECT_THROW(toNumber("1,5"), ConversionError);
    EXPECT_EQ(marks::CoordFormat(1.5), "1.5");
    EXPECT_EQ(marks::CoordFormat(-1234567.25), "-1234567.25");
    EXPECT_EQ(marks::CoordFormat(toNumber("0.1") + toNumber("0.2")), "0.3");
}

} // namespace
