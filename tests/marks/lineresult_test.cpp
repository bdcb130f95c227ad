/*
 * Checks how addLineResult folds a script's result text into an int32 running sum. Any form of
 * zero adds nothing, and totals past the int32 limits saturate instead of wrapping. Text that is
 * not a plain number throws ConversionError. sumOf folds a list of results starting from 0, and
 * zerosWith builds 24 "0" results with one entry replaced.
 */
#include "marks/lineresult.h"
#include "marks/numberconversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr auto max = std::numeric_limits<std::int32_t>::max();
constexpr auto min = std::numeric_limits<std::int32_t>::min();

std::int32_t sumOf(const std::vector<std::string>& results)
{
    std::int32_t sum = 0;
    for (const auto& result : results)
        sum = marks::addLineResult(sum, result);
    return sum;
}

std::vector<std::string> zerosWith(std::size_t index, const std::string& result)
{
    std::vector<std::string> results(24, "0");
    results[index] = result;
    return results;
}

TEST(AddLineResult, SumsTheResultsWithoutLosingAFailure)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> results;
        std::int32_t sum;
    };
    // A 1 at index 3 and a -1 at index 17 sum to 0.
    std::vector<std::string> cancelling = zerosWith(3, "1");
    cancelling[17] = "-1";
    const std::vector<Case> cases = {
        {"all zero", std::vector<std::string>(24, "0"), 0},
        {"one failure among 24", zerosWith(20, "1"), 1},
        {"1 and -1 cancel", cancelling, 0},
        {"other forms of zero", {"0.0", "00", "-0", "0.", ".0", " 0 "}, 0},
        {"a fraction still fails", {"0.4"}, 1},
        {"a negative fraction still fails", {"-0.4"}, -1},
        {"fractions do not cancel", {"0.4", "-0.4"}, 1},
        {"saturates high", {"3000000000"}, max},
        {"stays saturated", {"3000000000", "3000000000", "1"}, max},
        {"saturates low", {"-3000000000", "-1"}, min},
        {"saturation never wraps to zero", {"4294967296"}, max},
    };
    // 4294967296 is 2^32, which wrapping in 32 bits would turn into 0, so saturating to max keeps
    // the failure.
    for (const auto& c : cases)
        EXPECT_EQ(sumOf(c.results), c.sum) << c.name;
}

TEST(AddLineResult, ANonNumberIsAnError)
{
    // "1e3" is rejected, so exponent forms are not read as numbers here.
    for (const char* result : {"", "abc", "1 pt", "true", "nan", "inf", "1e3"})
        EXPECT_THROW(marks::addLineResult(0, result), marks::ConversionError) << result;
}

} // namespace
