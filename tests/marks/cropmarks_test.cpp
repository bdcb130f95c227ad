#include "marks/boxbounds.h"
#include "marks/colourtable.h"
#include "marks/cropmarks.h"
#include "marks/numberconversion.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace marks {

void PrintTo(const LineParams& line, std::ostream* os)
{
    *os << '(';
    for (const auto& text : line.texts())
        *os << '"' << text << "\" ";
    *os << ')';
}

} // namespace marks

namespace {

using marks::BoxBounds;
using marks::LineParams;
using marks::MarkSettings;

MarkSettings settings(double MarkLength, double Bleed)
{
    return {MarkLength, "0.25 pt", Bleed, "Registration", true};
}

LineParams line(const char* xFrom, const char* yFrom, const char* xTo, const char* yTo)
{
    return {xFrom, yFrom, xTo, yTo, "0.25 pt", "Registration"};
}

std::vector<LineParams> allLines(const BoxBounds& bounds, const MarkSettings& s)
{
    std::vector<LineParams> lines = marks::cornerLines(bounds, s);
    const std::vector<LineParams> centre = marks::centreLines(bounds, s);
    lines.insert(lines.end(), centre.begin(), centre.end());
    return lines;
}

// Top 20, left 10, bottom 120, right 90, all written in a form that CoordFormat would not
// produce: an edge itself is passed as received, every computed value in CoordFormat's form.
const BoxBounds frame = marks::splitBounds("20.0,10.0,120.00,90.0");

const std::vector<LineParams> frameLines = {
    // outer marks, in line with the frame's top-left corner
    line("10.0", "5", "10.0", "20.0"),
    line("10.0", "120.00", "10.0", "135"),
    line("-5", "20.0", "10.0", "20.0"),
    line("90.0", "20.0", "105", "20.0"),
    // inner marks, one bleed inside
    line("13", "5", "13", "20.0"),
    line("13", "120.00", "13", "135"),
    line("-5", "23", "10.0", "23"),
    line("90.0", "23", "105", "23"),
    line("87", "5", "87", "20.0"),
    line("87", "120.00", "87", "135"),
    line("-5", "117", "10.0", "117"),
    line("90.0", "117", "105", "117"),
    // outer marks, in line with the bottom-right corner
    line("90.0", "5", "90.0", "20.0"),
    line("90.0", "120.00", "90.0", "135"),
    line("-5", "120.00", "10.0", "120.00"),
    line("90.0", "120.00", "105", "120.00"),
    // centre lines
    line("50", "5", "50", "20.0"),
    line("50", "120.00", "50", "135"),
    line("-5", "70", "10.0", "70"),
    line("90.0", "70", "105", "70"),
    // cross bars
    line("35", "15", "65", "15"),
    line("35", "125", "65", "125"),
    line("5", "55", "5", "85"),
    line("95", "55", "95", "85"),
};

TEST(CropMarks, FrameWithBleedAndCentreMarks)
{
    EXPECT_EQ(allLines(frame, settings(15, 3)), frameLines);
}

TEST(CropMarks, NoInnerMarksUnlessBleedIsPositive)
{
    std::vector<LineParams> expected(frameLines.begin(), frameLines.begin() + 4);
    expected.insert(expected.end(), frameLines.begin() + 12, frameLines.end());
    for (const double bleed : {0.0, -0.0, -3.0})
        EXPECT_EQ(allLines(frame, settings(15, bleed)), expected) << "bleed " << bleed;
}

TEST(CropMarks, TinyBleedStillGivesInnerMarks)
{
    const std::vector<LineParams> lines =
        marks::cornerLines(marks::splitBounds("20,10,120,90"), settings(15, 0.001));
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_DOUBLE_EQ(marks::toNumber(lines[4].xFrom), 10.001);
    EXPECT_DOUBLE_EQ(marks::toNumber(lines[6].yFrom), 20.001);
    EXPECT_DOUBLE_EQ(marks::toNumber(lines[8].xFrom), 89.999);
    EXPECT_DOUBLE_EQ(marks::toNumber(lines[10].yFrom), 119.999);
    EXPECT_EQ(lines[12].xFrom, "90");
}

TEST(CropMarks, CrossBarsFollowTheWrittenCentre)
{
    // The centre 0.00000000000000055 is written 0.000000000000001; the bars must be placed
    // around the written value, not the exact one (which would give -15 and 15).
    const std::vector<LineParams> lines = marks::centreLines(
        marks::splitBounds("0,0,0.0000000000000011,0.0000000000000011"), settings(2, 0));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0].xFrom, "0.000000000000001");
    EXPECT_EQ(lines[4], line("-14.999999999999998", "-5", "15.000000000000002", "-5"));
    EXPECT_EQ(lines[6], line("-5", "-14.999999999999998", "-5", "15.000000000000002"));
    // Cross bars keep their size and distance whatever the mark length.
    EXPECT_EQ(lines[2], line("-2", "0.000000000000001", "0", "0.000000000000001"));
    EXPECT_EQ(lines[7].xFrom, "5.000000000000001");
}

TEST(CropMarks, BoundThatIsNotANumberIsAnError)
{
    for (const char* text : {"20,10,120", "20,10,120,", "20,10,12mm,90", "20,10,120,90mm", ""}) {
        const BoxBounds bounds = marks::splitBounds(text);
        EXPECT_THROW(marks::cornerLines(bounds, settings(15, 3)), marks::ConversionError) << text;
        EXPECT_THROW(marks::centreLines(bounds, settings(15, 3)), marks::ConversionError) << text;
    }
}

TEST(SplitBounds, KeepsFieldsOneToFourAsReceived)
{
    const std::vector<std::pair<std::string, BoxBounds>> cases = {
        {"20.0,10,120.50,90", {"20.0", "10", "120.50", "90"}},
        {"1,2,3,4,5,6", {"1", "2", "3", "4"}},
        {" 1,2 ,-3,4.", {" 1", "2 ", "-3", "4."}},
        {"1,2", {"1", "2", "", ""}},
        {",,,", {"", "", "", ""}},
        {"", {"", "", "", ""}},
    };
    for (const auto& [text, bounds] : cases)
        EXPECT_EQ(marks::splitBounds(text), bounds) << text;
}

// Which swatch each row draws with shows in the Create command's tests, through the pop-up.
TEST(SwatchName, NoneForARowOutsideTheTable)
{
    for (const int row : {-1, 5, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
        EXPECT_EQ(marks::swatchName(row), "") << row;
}

} // namespace
