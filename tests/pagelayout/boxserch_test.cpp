/*
 * Runs the boxserch script on SVG documents written to a temporary folder and checks its one
 * output line and exit status. From the expected answers, the first rect whose data-selected is
 * exactly "true" gives four numbers: y, x, y+height and x+width. "1" means a readable SVG with no
 * such rect, "2" means no readable SVG document, and an empty line means the selected rect's box
 * cannot be reported. A second suite compares peak memory for a 1 MiB and a 64 MiB document. Every
 * case is a parameter row, named through rowName.
 */
#include "scriptharness.h"

#include <gtest/gtest.h>

namespace {

// name becomes the row name, document is the whole file content, and answer is the expected output
// line without its newline.
struct BoxserchCase
{
    const char* name;
    std::string document;
    std::string answer;
};

class BoxserchAnswers : public testing::TestWithParam<BoxserchCase>
{
};

// Exit code 0 is required for every answer, including "1", "2" and the empty line, so the answer
// is read from standard output alone.
TEST_P(BoxserchAnswers, OneLine)
{
    TemporaryFolder folder;
    const auto document = folder.path() / "layout.svg";
    writeFile(document, GetParam().document);

    const ScriptRun run = runScript("boxserch", {}, document);

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, GetParam().answer + "\n") << run.err;
}

// A rect without data-selected, placed ahead of selected frames to show that such a rect is
// skipped.
const std::string unselected = R"svg(<rect x="1" y="1" width="5" height="5"/>)svg";

// Trace for the first row: x=10, y=20, width=80, height=100 gives "20, 10, 120, 90". Numbers come
// out in shortest round-trip form without an exponent: 0.1+0.2 prints as 0.30000000000000004 and
// 1e21 prints in full. A plus sign, blanks and character references in values are accepted, and a
// transform on a group that does not contain the frame is ignored.
INSTANTIATE_TEST_SUITE_P(
    Bounds, BoxserchAnswers,
    testing::Values(
        BoxserchCase{"TopLeftBottomRight",
                     page(unselected + R"svg(<rect x="10" y="20" width="80" height="100" )svg"
                                       R"svg(data-selected="true"/>)svg"),
                     "20, 10, 120, 90"},
        BoxserchCase{"ShortestFixedForm",
                     page(R"svg(<rect x="0.1" y="1e-7" width="0.2" height="2.5E1" )svg"
                          R"svg(data-selected="true"/>)svg"),
                     "0.0000001, 0.1, 25.0000001, 0.30000000000000004"},
        BoxserchCase{
            "LargeWithoutExponent",
            page(R"svg(<rect x="1e21" y="0" width="0" height="1" data-selected="true"/>)svg"),
            "0, 1000000000000000000000, 1, 1000000000000000000000"},
        BoxserchCase{"SignedAndBlanks",
                     page(R"svg(<rect x="-5" y="+3" width=" 10 " height="4" )svg"
                          R"svg(data-selected="true"/>)svg"),
                     "3, -5, 7, 5"},
        BoxserchCase{
            "FirstSelectedInDocumentOrder",
            page(R"svg(<rect x="9" y="9" width="9" height="9" data-selected="false"/>)svg"
                 R"svg(<g><rect x="1" y="2" width="3" height="4" data-selected="true"/></g>)svg"
                 R"svg(<rect x="10" y="20" width="30" height="40" data-selected="true"/>)svg"),
            "2, 1, 6, 4"},
        BoxserchCase{"Utf8ByteOrderMark",
                     "\xEF\xBB\xBF" + page(R"svg(<rect x="10" y="20" width="80" height="100" )svg"
                                           R"svg(data-selected="true"/>)svg"),
                     "20, 10, 120, 90"},
        BoxserchCase{"ReferencesAndLineBreaksInValues",
                     page("<rect x=\"&#49;\" y=\"&#x32;\" width=\"3&#10;\" height=\"\r\n4\" "
                          "data-selected=\"tr&#117;e\"/>"),
                     "2, 1, 6, 4"},
        BoxserchCase{
            "TransformOutsideTheFrameDoesNotMatter",
            page(R"svg(<g transform="scale(2)"><rect x="1" y="1" width="1" height="1"/></g>)svg"
                 R"svg(<g><rect x="10" y="20" width="30" height="40" )svg"
                 R"svg(data-selected="true"/></g>)svg"),
            "20, 10, 60, 40"}),
    rowName<BoxserchCase>);

// Answer 1. Only the exact lowercase value true counts, only rect elements count, and a reference
// without its semicolon does not spell true.
INSTANTIATE_TEST_SUITE_P(
    NothingSelected, BoxserchAnswers,
    testing::Values(
        BoxserchCase{"NoFrames", page(""), "1"},
        BoxserchCase{"NoneMarkedTrue",
                     page(unselected +
                          R"svg(<rect x="1" y="1" width="5" height="5" data-selected="TRUE"/>)svg"
                          R"svg(<rect x="1" y="1" width="5" height="5" data-selected="yes"/>)svg"
                          R"svg(<circle cx="5" cy="5" r="2" data-selected="true"/>)svg"),
                     "1"},
        BoxserchCase{
            "ReferenceWithoutSemicolon",
            page(R"svg(<rect x="1" y="1" width="5" height="5" data-selected="tr&#117e"/>)svg"),
            "1"}),
    rowName<BoxserchCase>);

// Answer 2: an empty file, truncated markup, a root that is not svg, or a byte-order mark that is
// not the first bytes.
INSTANTIATE_TEST_SUITE_P(
    NoReadableDocument, BoxserchAnswers,
    testing::Values(BoxserchCase{"EmptyFile", "", "2"},
                    BoxserchCase{"NotXml", "<svg width=\"210\"", "2"},
                    BoxserchCase{"NotSvg",
                                 "<html><rect x=\"1\" y=\"1\" width=\"1\" height=\"1\" "
                                 "data-selected=\"true\"/></html>",
                                 "2"},
                    BoxserchCase{"ByteOrderMarkAfterABlank", "\n\xEF\xBB\xBF" + page(""), "2"}),
    rowName<BoxserchCase>);

// Wraps the given attribute text in one selected rect on a page.
std::string selected(std::string_view attributes)
{
    return page("<rect " + std::string(attributes) + R"svg( data-selected="true"/>)svg");
}

// An empty answer line: the selected rect is found but its box cannot be given. The causes are a
// missing or non-numeric value, a unit, a decimal comma, inf or nan, a bottom of 1e308+1e308 that
// overflows, a negative width, and a transform or nested svg viewport on the frame or its
// ancestors.
INSTANTIATE_TEST_SUITE_P(
    UnreadableBounds, BoxserchAnswers,
    testing::Values(
        BoxserchCase{"MissingHeight", selected(R"svg(x="10" y="20" width="80")svg"), ""},
        BoxserchCase{"WordWidth", selected(R"svg(x="10" y="20" width="wide" height="1")svg"), ""},
        BoxserchCase{"WidthWithUnit", selected(R"svg(x="10" y="20" width="80mm" height="1")svg"),
                     ""},
        BoxserchCase{"DecimalComma", selected(R"svg(x="10,5" y="20" width="80" height="1")svg"),
                     ""},
        BoxserchCase{"InfiniteX", selected(R"svg(x="inf" y="20" width="80" height="1")svg"), ""},
        BoxserchCase{"NanY", selected(R"svg(x="1" y="nan" width="80" height="1")svg"), ""},
        BoxserchCase{"BottomOverflows",
                     selected(R"svg(x="1" y="1e308" width="1" height="1e308")svg"), ""},
        BoxserchCase{"NegativeWidth", selected(R"svg(x="10" y="20" width="-80" height="1")svg"),
                     ""},
        BoxserchCase{
            "TransformOnFrame",
            selected(R"svg(x="10" y="20" width="80" height="1" transform="rotate(90)")svg"), ""},
        BoxserchCase{
            "TransformOnAncestor",
            page(R"svg(<g transform="translate(5 5)"><g><rect x="10" y="20" width="80" )svg"
                 R"svg(height="1" data-selected="true"/></g></g>)svg"),
            ""},
        BoxserchCase{"NestedViewport",
                     page(R"svg(<svg x="5" viewBox="0 0 10 10"><rect x="1" y="2" width="3" )svg"
                          R"svg(height="4" data-selected="true"/></svg>)svg"),
                     ""}),
    rowName<BoxserchCase>);

// A document with the selected frame last, nested a few levels, of `size` bytes or a little
// more.
std::string documentOfSize(std::size_t size)
{
    const std::string frame = R"svg(<rect x="1" y="2" width="3" height="4"/>)svg"
                              "\n";
    std::string body = "<g><g>\n";
    body.reserve(size + 200);
    // Whole frames are added until the size is reached, so the body can exceed size by less than
    // one frame. The nesting depth stays the same for any size, which is what the memory test
    // relies on.
    while (body.size() < size)
        body += frame;
    body += R"svg(<rect x="10" y="20" width="30" height="40" data-selected="true"/></g></g>)svg";
    return page(body);
}

// The selected frame first, then `size` bytes of blanks after the root.
std::string blanksAfterRoot(std::size_t size)
{
    // Blanks after the root's end tag are allowed in XML, so the frame found before them must
    // still be the answer.
    return page(R"svg(<rect x="10" y="20" width="30" height="40" data-selected="true"/>)svg") +
           std::string(size, ' ');
}

// The same with a comment of that size after the root.
std::string commentAfterRoot(std::size_t size)
{
    return page(R"svg(<rect x="10" y="20" width="30" height="40" data-selected="true"/>)svg") +
           "<!--" + std::string(size, ' ') + "-->\n";
}

// document builds a file of at least the given size; the same builder makes both the small and the
// large file.
struct MemoryCase
{
    const char* name;
    std::string (*document)(std::size_t size);
};

class BoxserchMemory : public testing::TestWithParam<MemoryCase>
{
};

// Both runs must give the frame's answer. The 64 MiB run's peak memory, as reported by the
// harness, may then exceed the 1 MiB run's peak by less than 24 MiB.
TEST_P(BoxserchMemory, FollowsTheNestingNotTheSize)
{
    TemporaryFolder folder;
    const auto small = folder.path() / "small.svg";
    const auto large = folder.path() / "large.svg";
    // 1 << 20 is 1 MiB and 64 << 20 is 64 MiB.
    writeFile(small, GetParam().document(std::size_t(1) << 20));
    writeFile(large, GetParam().document(std::size_t(64) << 20));

    const ScriptRun smallRun = runScript("boxserch", {}, small);
    const ScriptRun largeRun = runScript("boxserch", {}, large);

    ASSERT_EQ(smallRun.out, "20, 10, 60, 40\n") << smallRun.err;
    ASSERT_EQ(largeRun.out, "20, 10, 60, 40\n") << largeRun.err;
    // Generous: holding the document whole would add 64 MiB.
    EXPECT_LT(largeRun.peakKibibytes - smallRun.peakKibibytes, 24 * 1024)
        << smallRun.peakKibibytes << " KiB for 1 MiB, " << largeRun.peakKibibytes
        << " KiB for 64 MiB";
}

INSTANTIATE_TEST_SUITE_P(Documents, BoxserchMemory,
                         testing::Values(MemoryCase{"FrameLast", documentOfSize},
                                         MemoryCase{"BlanksAfterRoot", blanksAfterRoot},
                                         MemoryCase{"CommentAfterRoot", commentAfterRoot}),
                         rowName<MemoryCase>);

// No document argument, a path that does not exist and a path that is a folder all answer 2.
TEST(Boxserch, AnswersTwoWithoutADocument)
{
    TemporaryFolder folder;
    EXPECT_EQ(runScript("boxserch", {}, std::nullopt).out, "2\n");
    EXPECT_EQ(runScript("boxserch", {}, folder.path() / "missing.svg").out, "2\n");
    EXPECT_EQ(runScript("boxserch", {}, folder.path()).out, "2\n");
}

} // namespace
