/*
 * Tests the makeline script, which is run as a child process on a one-page SVG holding two frames
 * and a comment. Each test starts from a fresh temporary folder, runs the script once or twice,
 * and then parses the saved file again to check the crop-marks group it wrote. Accepted calls
 * print 0 and add a line whose stroke follows the swatch and weight texts. Refused calls print a
 * non-zero number, write a reason to standard error and leave the file byte for byte unchanged.
 */
#include "scriptharness.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// The page's viewBox makes one user unit a millimetre, so stroke widths are compared in
// millimetres; for example, 0.25 pt is 0.25 × 25.4 / 72 ≈ 0.0882 mm.
constexpr double millimetresPerPoint = 25.4 / 72;

// The first frame is marked as selected, and the comment lets tests check that the script keeps
// parts of the file it does not touch.
const std::string frames = page(R"(<rect x="30" y="40" width="150" height="100" )"
                                R"(data-selected="true"/><!-- kept -->)"
                                R"(<rect x="30" y="160" width="70" height="110"/>)");

// The six makeline parameters as texts, with the given swatch and weight.
std::vector<std::string> lineArguments(const std::string& weight, const std::string& swatch)
{
    // The order is x1, y1, x2, y2, weight, swatch, which matches the attributes the first test
    // checks.
    return {"t:10", "t:5", "t:10", "t:20", "t:" + weight, "t:" + swatch};
}

// The fixture declares folder before document, so the folder already exists when document's
// initialiser calls folder.path().
class Makeline : public testing::Test
{
protected:
    // Each test starts from the same two-frame page, so a refusal can be checked against frames
    // text for text.
    void SetUp() override { writeFile(document, frames); }

    ScriptRun makeline(const std::vector<std::string>& arguments)
    {
        return runScript("makeline", arguments, document);
    }

    // The crop-marks groups of the document, parsed afresh.
    std::vector<pugi::xml_node> groups()
    {
        // The file is loaded into the saved member, so the returned nodes stay valid only until
        // the next call reloads it. EXPECT rather than ASSERT is used because the function returns
        // a value.
        const pugi::xml_parse_result parsed = saved.load_file(document.c_str());
        EXPECT_TRUE(parsed) << parsed.description();
        std::vector<pugi::xml_node> found;
        for (const pugi::xpath_node& node : saved.select_nodes("//g[@id='crop-marks']"))
            found.push_back(node.node());
        return found;
    }

    TemporaryFolder folder;
    fs::path document = folder.path() / "layout.svg";
    pugi::xml_document saved;
};

TEST_F(Makeline, AddsOneLineToAGroupAtTheEnd)
{
    // Coordinates written as "13.50" and ".5" are expected back exactly as given, which shows the
    // script copies the text rather than reformatting a number.
    const ScriptRun run =
        makeline({"t:13.50", "t:.5", "i:-5", "t:0.001", "t:0.25 pt", "t:Registration"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "0\n") << run.err;

    const std::vector<pugi::xml_node> found = groups();
    ASSERT_EQ(found.size(), 1u);
    const pugi::xml_node group = found.front();
    // The new group must be appended as the root's last child.
    EXPECT_EQ(group, saved.document_element().last_child());
    ASSERT_EQ(std::distance(group.begin(), group.end()), 1);
    const pugi::xml_node line = group.first_child();
    EXPECT_STREQ(line.name(), "line");
    EXPECT_STREQ(line.attribute("x1").value(), "13.50");
    EXPECT_STREQ(line.attribute("y1").value(), ".5");
    EXPECT_STREQ(line.attribute("x2").value(), "-5");
    EXPECT_STREQ(line.attribute("y2").value(), "0.001");
    EXPECT_STREQ(line.attribute("stroke").value(), "black");
    // The weight is checked through stod against the millimetre value, because the exact text of
    // stroke-width is not fixed.
    EXPECT_DOUBLE_EQ(std::stod(line.attribute("stroke-width").value()), 0.25 * millimetresPerPoint);
    EXPECT_STREQ(line.attribute("data-swatch").value(), "Registration");
    EXPECT_STREQ(line.attribute("data-stroke-weight").value(), "0.25 pt");

    // Both frames and the comment must survive the rewrite.
    EXPECT_EQ(saved.select_nodes("//rect").size(), 2u);
    EXPECT_NE(readFile(document).find("<!-- kept -->"), std::string::npos);
}

TEST_F(Makeline, SecondCallAppendsToTheSameGroupAndKeepsTheFile)
{
    ::chmod(document.c_str(), 0640);

    // Each call runs with the file mode set to 0640 above, which is checked at the end.
    EXPECT_EQ(makeline(lineArguments("0.25 pt", "Black")).out, "0\n");
    EXPECT_EQ(makeline({"t:1", "t:2", "t:3", "t:4", "t:1 pt", "t:Black"}).out, "0\n");

    const std::vector<pugi::xml_node> found = groups();
    ASSERT_EQ(found.size(), 1u);
    // The second run must reuse the existing group rather than add another one, and its line must
    // follow the first run's line, whose x1 is 10.
    const pugi::xml_node second = found.front().last_child();
    EXPECT_STREQ(second.previous_sibling().attribute("x1").value(), "10");
    EXPECT_STREQ(second.attribute("x1").value(), "1");
    EXPECT_EQ(std::distance(found.front().begin(), found.front().end()), 2);

    // The frames are still where they were.
    EXPECT_EQ(runScript("boxserch", {}, document).out, "40, 30, 140, 180\n");
    // Replaced whole: no temporary file left beside it, and its mode kept.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(fs::status(document).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

struct Stroke
{
    // The name becomes the test-name suffix through the printer lambda below.
    const char* name;
    std::string weight;
    std::string swatch;
    // This is the stroke attribute expected for the swatch.
    const char* colour;
    // This is the weight in points that the stroke-width should equal once converted to
    // millimetres.
    double points;
};

class MakelineStroke : public Makeline, public testing::WithParamInterface<Stroke>
{
};

TEST_P(MakelineStroke, FollowsSwatchAndWeight)
{
    const Stroke& stroke = GetParam();
    const ScriptRun run = makeline(lineArguments(stroke.weight, stroke.swatch));
    ASSERT_EQ(run.out, "0\n") << run.err;

    const std::vector<pugi::xml_node> found = groups();
    ASSERT_EQ(found.size(), 1u);
    const pugi::xml_node line = found.front().first_child();
    // The colour comes only from the swatch, while data-swatch and data-stroke-weight keep the
    // texts exactly as passed.
    EXPECT_STREQ(line.attribute("stroke").value(), stroke.colour);
    EXPECT_DOUBLE_EQ(std::stod(line.attribute("stroke-width").value()),
                     stroke.points * millimetresPerPoint);
    EXPECT_EQ(line.attribute("data-swatch").value(), stroke.swatch);
    EXPECT_EQ(line.attribute("data-stroke-weight").value(), stroke.weight);
}

// The weight text accepts any run of spaces or a tab, or no gap at all, before pt, and a zero
// weight is accepted. An empty swatch gives black.
INSTANTIATE_TEST_SUITE_P(
    Swatches, MakelineStroke,
    testing::Values(Stroke{"Registration", "0.25 pt", "Registration", "black", 0.25},
                    Stroke{"Black", "1pt", "Black", "black", 1},
                    Stroke{"Cyan", "0.5   pt", "C=100 M=0 Y=0 K=0", "cyan", 0.5},
                    Stroke{"Magenta", "0 pt", "C=0 M=100 Y=0 K=0", "magenta", 0},
                    Stroke{"Yellow", "12.75\tpt", "C=0 M=0 Y=100 K=0", "yellow", 12.75},
                    Stroke{"NoSwatch", "0.1 pt", "", "black", 0.1}),
    [](const testing::TestParamInfo<Stroke>& info) { return std::string(info.param.name); });

struct Refusal
{
    const char* name;
    std::vector<std::string> arguments;
};

class MakelineRefuses : public Makeline, public testing::WithParamInterface<Refusal>
{
};

// The answer is a non-zero number, the reason goes to standard error and the script itself
// still ends normally.
void expectRefused(const ScriptRun& run)
{
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n');
    // The answer only has to parse as a number other than zero; its exact value is not checked.
    EXPECT_NE(std::stod(run.out), 0.0) << run.out;
    EXPECT_FALSE(run.err.empty());
}

TEST_P(MakelineRefuses, LeavingTheDocumentAsItWas)
{
    const ScriptRun run = makeline(GetParam().arguments);
    expectRefused(run);
    // A refusal must not rewrite the file in any way.
    EXPECT_EQ(readFile(document), frames);
}

std::vector<std::string> withCoordinate(const std::string& x)
{
    // Only the third parameter varies, so each refusal below is caused by that coordinate alone.
    return {"t:10", "t:5", "t:" + x, "t:20", "t:0.25 pt", "t:Registration"};
}

// Coordinates must be plain decimals: no exponent, leading plus, blank, comma, trailing point, nan
// or inf. The 401-digit value is beyond the range of a double. Weights need a non-negative number
// followed by exactly pt. Swatches match only by exact, case-sensitive name, so the bare colour
// name "Magenta" is unknown.
INSTANTIATE_TEST_SUITE_P(
    Parameters, MakelineRefuses,
    testing::Values(Refusal{"NoParameters", {}},
                    Refusal{"FiveParameters", {"t:10", "t:5", "t:10", "t:20", "t:0.25 pt"}},
                    Refusal{"SevenParameters",
                            {"t:10", "t:5", "t:10", "t:20", "t:0.25 pt", "t:Registration", "t:"}},
                    Refusal{"WordCoordinate", withCoordinate("ten")},
                    Refusal{"EmptyCoordinate", withCoordinate("")},
                    Refusal{"ExponentCoordinate", withCoordinate("1e3")},
                    Refusal{"NanCoordinate", withCoordinate("nan")},
                    Refusal{"InfiniteCoordinate", withCoordinate("-inf")},
                    Refusal{"PlusCoordinate", withCoordinate("+5")},
                    Refusal{"DecimalCommaCoordinate", withCoordinate("1,5")},
                    Refusal{"BlankCoordinate", withCoordinate(" 5")},
                    Refusal{"TrailingPointCoordinate", withCoordinate("5.")},
                    Refusal{"OverflowingCoordinate", withCoordinate("1" + std::string(400, '0'))},
                    Refusal{"WeightWithoutUnit", lineArguments("0.25", "Registration")},
                    Refusal{"UnitWithoutWeight", lineArguments("pt", "Registration")},
                    Refusal{"WeightInMillimetres", lineArguments("0.25 mm", "Registration")},
                    Refusal{"WeightWithTrailer", lineArguments("0.25 pts", "Registration")},
                    Refusal{"WeightDecimalComma", lineArguments("0,25 pt", "Registration")},
                    Refusal{"NegativeWeight", lineArguments("-1 pt", "Registration")},
                    Refusal{"UnknownSwatch", lineArguments("0.25 pt", "Magenta")},
                    Refusal{"SwatchInOtherCase", lineArguments("0.25 pt", "registration")},
                    Refusal{"SwatchWithBlank", lineArguments("0.25 pt", "C=100 M=0 Y=0 K=0 ")}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(Makeline, RefusesWithoutAWritableSvgDocument)
{
    const std::vector<std::string> arguments = lineArguments("0.25 pt", "Registration");
    // With nullopt no LAYOUT_DOCUMENT variable is set at all, and a missing path must not be
    // created.
    expectRefused(runScript("makeline", arguments, std::nullopt));
    expectRefused(runScript("makeline", arguments, folder.path() / "missing.svg"));
    EXPECT_FALSE(fs::exists(folder.path() / "missing.svg"));

    const std::string html = "<html><body/></html>\n";
    // A well-formed file whose root is not svg is refused and left as it was.
    writeFile(document, html);
    expectRefused(makeline(arguments));
    EXPECT_EQ(readFile(document), html);
}

} // namespace
