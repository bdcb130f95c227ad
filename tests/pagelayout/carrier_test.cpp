/*
 * Checks that malformed arguments are usage errors. Each case must exit with 2, print nothing on
 * standard output and a message on standard error, and leave the document exactly as written. From
 * the cases, makeline arguments carry a lowercase kind and a colon, t: for text and i: for a whole
 * number within 32 bits. A separate test has activate, run with no arguments and no document,
 * succeed silently.
 */
#include "scriptharness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Misuse
{
    const char* name;
    const char* script;
    std::vector<std::string> arguments;
};

class CarrierMisuse : public testing::TestWithParam<Misuse>
{
};

TEST_P(CarrierMisuse, IsAUsageError)
{
    TemporaryFolder folder;
    const auto document = folder.path() / "layout.svg";
    const std::string frame =
        page(R"(<rect x="10" y="20" width="80" height="100" data-selected="true"/>)");
    writeFile(document, frame);

    const ScriptRun run = runScript(GetParam().script, GetParam().arguments, document);

    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(run.err.empty());
    EXPECT_EQ(readFile(document), frame);
}

// A complete makeline argument list in which only the first argument varies, so each case can fail
// only on that argument.
std::vector<std::string> line(const std::string& firstArgument)
{
    return {firstArgument, "t:5", "t:10", "t:20", "t:0.25 pt", "t:Registration"};
}

// 2147483648 is one past the int32 maximum.
INSTANTIATE_TEST_SUITE_P(Arguments, CarrierMisuse,
                         testing::Values(Misuse{"NoPrefix", "makeline", line("10")},
                                         Misuse{"UnknownKind", "makeline", line("x:10")},
                                         Misuse{"KindInUpperCase", "makeline", line("T:10")},
                                         Misuse{"EmptyInteger", "makeline", line("i:")},
                                         Misuse{"WordInteger", "makeline", line("i:ten")},
                                         Misuse{"DecimalInteger", "makeline", line("i:10.5")},
                                         Misuse{"IntegerBeyond32Bits", "makeline",
                                                line("i:2147483648")},
                                         Misuse{"BoxserchWithoutPrefix", "boxserch", {"1"}},
                                         Misuse{"ActivateWithoutColon", "activate", {"t"}}),
                         rowName<Misuse>);

TEST(Activate, SucceedsSilently)
{
    const ScriptRun run = runScript("activate", {}, std::nullopt);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

} // namespace
