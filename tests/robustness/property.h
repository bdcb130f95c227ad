#pragma once

// Seeded property loops. A test draws a fixed number of cases from a fixed seed, so every run
// checks the same cases and a failure comes back on the next run; TESSALINE_SEED=N draws other
// cases. The seed is printed, and the first failing case is named with its seed and number and
// the loop stops there.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <type_traits>

// Draws from one std::mt19937_64 stream without the standard distributions, whose results
// differ between standard libraries: a seed draws the same cases everywhere.
class Random
{
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}

    std::uint64_t bits() { return engine_(); }
    // 0 <= n < bound; bound > 0. The slight bias of the modulo does not matter here.
    std::uint64_t below(std::uint64_t bound) { return engine_() % bound; }
    int between(int low, int high) { return low + int(below(std::uint64_t(high - low) + 1)); }
    bool oneIn(std::uint64_t n) { return below(n) == 0; }
    template <class Container> const auto& pick(const Container& items)
    {
        return items[below(std::size(items))];
    }
    // Lengths spread over several orders of magnitude: mostly short, now and then long.
    std::size_t length(std::size_t longest)
    {
        const std::size_t scale = std::size_t(1) << below(std::bit_width(longest | 1));
        return std::size_t(below(std::min(scale, longest) + 1));
    }

private:
    std::mt19937_64 engine_;
};

inline std::uint64_t propertySeed(std::uint64_t fixed)
{
    std::uint64_t seed = fixed;
    if (const char* chosen = std::getenv("TESSALINE_SEED"); chosen && *chosen)
        seed = std::strtoull(chosen, nullptr, 10);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::cout << "[   SEED   ] " << test->test_suite_name() << '.' << test->name() << ": " << seed
              << '\n';
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    return seed;
}

// Draws `count` cases with `draw(random)` and checks each with `check(input)`, which reports
// through gtest assertions; `describe(input)` names the first failing one.
template <class Draw, class Check, class Describe>
void forEachCase(std::uint64_t fixedSeed, int count, Draw draw, Check check, Describe describe)
{
    const std::uint64_t seed = propertySeed(fixedSeed);
    Random random(seed);
    for (int i = 0; i < count; ++i) {
        const auto input = draw(random);
        check(input);
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "failing case " << i << " of seed " << seed << " (run again with "
                          << "TESSALINE_SEED=" << seed << "): " << describe(input);
            return;
        }
    }
}

// Bytes or UTF-16 code units as C-style escapes, cut short for very long inputs.
template <class Units> std::string escaped(const Units& units, std::size_t shown = 400)
{
    std::string out = "\"";
    std::size_t n = 0;
    for (const auto unit : units) {
        if (n++ == shown) {
            out += "...\" (" + std::to_string(std::size(units)) + " units)";
            return out;
        }
        const auto code = static_cast<std::uint32_t>(
            static_cast<std::make_unsigned_t<std::remove_cvref_t<decltype(unit)>>>(unit));
        if (code >= 0x20 && code < 0x7f && code != '"' && code != '\\') {
            out += char(code);
        } else {
            char hex[12];
            std::snprintf(hex, sizeof hex, code > 0xff ? "\\u%04x" : "\\x%02x", unsigned(code));
            out += hex;
        }
    }
    return out + "\"";
}
