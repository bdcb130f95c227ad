/*
 * Checks CoordFormat's text for doubles: fixed notation with no exponent, at most fifteen
 * decimals, with trailing zeros and the point dropped. Non-finite input throws ConversionError,
 * and a random round trip through toNumber must give back the same text.
 */
#include "marks/coordformat.h"
#include "marks/numberconversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using marks::CoordFormat;
using marks::toNumber;

TEST(CoordFormat, WritesShortestFixedFormToFifteenDecimals)
{
    // 1e-16 and -1e-16 round to zero at fifteen decimals and lose their sign; 10.001 shows its
    // binary error as 10.000999999999999.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0"},
        {-0.0, "0"},
        {0.5, "0.5"},
        {-0.5, "-0.5"},
        {5.0, "5"},
        {-5.0, "-5"},
        {120.0, "120"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {0.000000000000001, "0.000000000000001"},
        {1e-16, "0"},
        {-1e-16, "0"},
        {std::numeric_limits<double>::denorm_min(), "0"},
        {0.9999999999999999, "1"},
        {-0.9999999999999999, "-1"},
        {123.4567890123456789, "123.456789012345681"},
        {10.0 + 0.001, "10.000999999999999"},
        {9007199254740992.0, "9007199254740992"},
        {1e20, "100000000000000000000"},
        {-1.5e17, "-150000000000000000"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(CoordFormat(value), text) << value;
}

TEST(CoordFormat, HandlesTheWholeFiniteRange)
{
    const double max = std::numeric_limits<double>::max();
    const std::string text = CoordFormat(-max);
    // The largest double is about 1.797e308, which has 309 integer digits.
    EXPECT_EQ(text.size(), 310u); // sign and 309 digits, no point
    EXPECT_EQ(text.substr(0, 18), "-17976931348623157");
    EXPECT_EQ(toNumber(text), -max);
}

TEST(CoordFormat, RejectsValuesThatAreNotFinite)
{
    EXPECT_THROW(CoordFormat(std::numeric_limits<double>::infinity()), marks::ConversionError);
    EXPECT_THROW(CoordFormat(-std::numeric_limits<double>::infinity()), marks::ConversionError);
    EXPECT_THROW(CoordFormat(std::numeric_limits<double>::quiet_NaN()), marks::ConversionError);
}

TEST(CoordFormat, ReadsBackAsTheSameNumberToFifteenDecimals)
{
    // A fixed seed makes every run draw the same values.
    std::mt19937_64 random(20240521);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (const int exponent : {-20, -16, -15, -12, -8, -3, 0, 1, 2, 3, 5, 8, 12, 15, 17, 20, 300}) {
        const double scale = std::pow(10.0, exponent);
        for (int i = 0; i < 2000; ++i) {
            const double x = unit(random) * scale;
            const std::string text = CoordFormat(x);
            const double back = toNumber(text);
            // Formatting the read-back value must give identical text, so the written form is
            // stable.
            ASSERT_EQ(CoordFormat(back), text) << "x = " << x;
            // Correctly rounded: no further off than half the last decimal and the read-back.
            ASSERT_LE(std::abs(back - x), 0.5e-15 + std::abs(x) * 0x1p-52) << "x = " << x;
        }
    }
}

} // namespace
