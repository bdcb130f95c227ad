#include "scriptharness.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// What makeline does to the rest of the user's document: nothing. Every byte outside the new
// line (and its group, when it makes one) stays, parallel runs each add their line, and a run
// that fails or is stopped leaves nothing beside the document.

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> oneLine = {"t:10", "t:5",       "t:10",
                                          "t:20", "t:0.25 pt", "t:Registration"};

std::size_t entriesIn(const fs::path& folder)
{
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// UTF-8 text (BMP only) as UTF-16 with a byte-order mark.
std::string utf16(std::string_view text, bool bigEndian)
{
    std::u16string units = {u'\xFEFF'};
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : 2;
        char16_t unit = extra == 0 ? c : extra == 1 ? c & 0x1F : c & 0x0F;
        for (int k = 1; k <= extra; ++k)
            unit = char16_t(unit << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F));
        units.push_back(unit);
        i += 1 + extra;
    }
    std::string bytes;
    for (const char16_t unit : units) {
        const char high = char(unit >> 8);
        const char low = char(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

struct Fixture
{
    const char* name;
    std::string document;
    int width;       // bytes per character
    bool bigEndian;  // for UTF-16
    std::string eol; // the line end the addition must use, empty when it must add none
};

class MakelineKeeps : public testing::TestWithParam<Fixture>
{
};

// The bytes added, as ASCII; empty (with a failure) unless `after` is `before` with one run
// of whole characters inserted.
std::string insertedText(const std::string& before, const std::string& after, int width,
                         bool bigEndian)
{
    EXPECT_GT(after.size(), before.size());
    if (after.size() <= before.size())
        return {};
    std::size_t prefix = static_cast<std::size_t>(
        std::mismatch(before.begin(), before.end(), after.begin()).first - before.begin());
    prefix -= prefix % static_cast<std::size_t>(width);
    std::size_t suffix = 0;
    while (suffix < before.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    EXPECT_EQ(prefix + suffix, before.size()) << "bytes outside the addition changed";
    const std::string added = after.substr(prefix, after.size() - before.size());
    std::string text;
    for (std::size_t i = 0; i < added.size(); i += static_cast<std::size_t>(width)) {
        const std::string unit = added.substr(i, static_cast<std::size_t>(width));
        const auto zero = std::count(unit.begin(), unit.end(), '\0');
        EXPECT_EQ(zero, width - 1) << "not ASCII in the document's own encoding";
        text += unit[bigEndian ? unit.size() - 1 : 0];
    }
    return text;
}

TEST_P(MakelineKeeps, EverythingButTheNewLine)
{
    const Fixture& fixture = GetParam();
    TemporaryFolder folder;
    const fs::path document = folder.path() / "layout.svg";
    writeFile(document, fixture.document);

    const ScriptRun run = runScript("makeline", oneLine, document);
    ASSERT_EQ(run.out, "0\n") << run.err;

    const std::string after = readFile(document);
    const std::string added =
        insertedText(fixture.document, after, fixture.width, fixture.bigEndian);
    EXPECT_EQ(std::count(added.begin(), added.end(), '<'),
              fixture.document.find("crop-marks") == std::string::npos ? 3 : 1)
        << added;
    const auto breaks =
        std::count(added.begin(), added.end(), '\n') + std::count(added.begin(), added.end(), '\r');
    if (fixture.eol.empty()) {
        EXPECT_EQ(breaks, 0) << added;
    } else {
        EXPECT_GT(breaks, 0) << added;
        std::string rest = added;
        for (std::size_t at; (at = rest.find(fixture.eol)) != std::string::npos;)
            rest.erase(at, fixture.eol.size());
        EXPECT_EQ(rest.find_first_of("\r\n"), std::string::npos) << "mixed line ends: " << added;
    }

    // Still a document, with the line last in the crop-marks group.
    pugi::xml_document parsed;
    ASSERT_TRUE(parsed.load_file(document.c_str())) << after;
    const pugi::xml_node group = parsed.select_node("//g[@id='crop-marks']").node();
    ASSERT_TRUE(group);
    EXPECT_STREQ(group.last_child().name(), "line");
    EXPECT_STREQ(group.last_child().attribute("data-stroke-weight").value(), "0.25 pt");
}

const std::string svgStart =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="210mm" height="297mm" viewBox="0 0 210 297")";

const std::string indented = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + svgStart +
                             ">\n  <text x=\"1\" y=\"2\">トンボ &amp; 作成</text>\n</svg>\n";

INSTANTIATE_TEST_SUITE_P(
    Documents, MakelineKeeps,
    testing::Values(
        Fixture{"EntityDeclaredInDoctype",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE svg [\n"
                "  <!ENTITY co \"Tessaline &#38; Co\">\n  <!-- a > in the subset -->\n]>\n" +
                    svgStart + ">\n  <text x=\"1\" y=\"2\">&co;</text>\n</svg>\n",
                1, false, "\n"},
        Fixture{"AdjacentTspans",
                svgStart + "><text x=\"1\" y=\"2\"><tspan>To</tspan><tspan>mbo</tspan></text>"
                           "</svg>\n",
                1, false, ""},
        Fixture{"PreservedSpace",
                svgStart + " xml:space=\"preserve\">\n  <text x=\"1\" y=\"2\">  two  spaces  "
                           "</text>\n</svg>\n",
                1, false, ""},
        Fixture{"Utf8WithBom",
                "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + svgStart +
                    ">\n  <text x=\"1\" y=\"2\">トンボ</text>\n</svg>\n",
                1, false, "\n"},
        Fixture{"Utf16LittleEndianWithBom", utf16(indented, false), 2, false, "\n"},
        Fixture{"Utf16BigEndianWithBom", utf16(indented, true), 2, true, "\n"},
        Fixture{"CrlfLineEnds",
                svgStart + ">\r\n  <rect x=\"1\" y=\"2\" width=\"3\" height=\"4\"/>\r\n"
                           "  <text x=\"1\" y=\"2\">a\r\nb</text>\r\n</svg>\r\n",
                1, false, "\r\n"},
        Fixture{"CommentAndProcessingInstruction",
                "<?xml-stylesheet type=\"text/css\" href=\"marks.css\"?>\n<!-- by hand -->\n" +
                    svgStart +
                    ">\n  <!-- frames </svg> -->\n  <?tessaline keep?>\n"
                    "  <rect x=\"1\" y=\"2\" width=\"3\" height=\"4\"/>\n</svg>\n"
                    "<!-- after -->\n",
                1, false, "\n"},
        Fixture{"AnglesInCdataAndAttributes",
                svgStart + "><style><![CDATA[ a > b </g> ]]></style>"
                           "<rect data-note=\"a > b /\" x=\"1\" y=\"2\" width=\"3\" height=\"4\"/>"
                           "</svg>",
                1, false, ""},
        Fixture{"ExistingGroupNotLast",
                svgStart + ">\n  <g id=\"crop-marks\">\n    <line x1=\"1\" y1=\"1\" x2=\"2\" "
                           "y2=\"2\"/>\n  </g>\n  <rect x=\"1\" y=\"2\" width=\"3\" "
                           "height=\"4\"/>\n</svg>\n",
                1, false, "\n"}),
    [](const testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

struct Malformed
{
    const char* name;
    std::string document;
};

class MalformedDocument : public testing::TestWithParam<Malformed>
{
};

TEST_P(MalformedDocument, CannotBeRead)
{
    TemporaryFolder folder;
    const fs::path document = folder.path() / "layout.svg";
    writeFile(document, GetParam().document);

    const ScriptRun run = runScript("makeline", oneLine, document);
    EXPECT_EQ(run.out, "2\n") << run.err;
    EXPECT_EQ(readFile(document), GetParam().document);
    EXPECT_EQ(runScript("boxserch", {}, document).out, "2\n");
}

const std::string frame = R"(<rect x="1" y="2" width="3" height="4" data-selected="true"/>)";

INSTANTIATE_TEST_SUITE_P(
    Markup, MalformedDocument,
    testing::Values(Malformed{"EndTagOfAnotherElement", page("<g>" + frame + "</a>")},
                    Malformed{"UnclosedElement", page("<g>" + frame)},
                    Malformed{"UnquotedAttribute", page("<rect x=1/>")},
                    Malformed{"AttributeWithoutValue", page("<rect hidden/>")},
                    Malformed{"AttributesRunTogether", page(R"(<rect x="1"y="2"/>)")},
                    Malformed{"AngleInAttributeValue", page(R"(<rect id="a<b"/>)")},
                    Malformed{"UnendedComment", page(frame + "<!-- open")},
                    Malformed{"UnendedCdata", page("<style><![CDATA[ a </style>")},
                    Malformed{"TextAfterTheRoot", page(frame) + "trailing"},
                    Malformed{"SecondRoot", page(frame) + "<svg/>"},
                    Malformed{"LoneAngle", page(frame + "a < b")},
                    Malformed{"NulCharacter", page(frame + std::string("a\0b", 3))},
                    Malformed{"ProcessingInstructionWithoutTarget", page(frame + "<? x?>")},
                    Malformed{"DeclarationInsideTheRoot", page(frame + "<?xml version=\"1.0\"?>")},
                    // One reader ends it at the first '>', another at "]>".
                    Malformed{"DoctypeEndingTwoWays", "<!DOCTYPE svg [ > ]>" + page(frame)}),
    [](const testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

TEST(MakelineInParallel, EveryRunAddsItsLine)
{
    TemporaryFolder folder;
    const fs::path document = folder.path() / "layout.svg";
    writeFile(document, page(R"(<rect x="1" y="2" width="3" height="4"/>)"));

    constexpr int runs = 20;
    std::vector<ScriptRun> results(runs);
    std::latch start(runs);
    std::vector<std::thread> threads;
    for (int i = 0; i < runs; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] =
                runScript("makeline",
                          {"t:" + std::to_string(i), "t:5", "t:10", "t:20", "t:0.25 pt", "t:Black"},
                          document);
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (const ScriptRun& run : results)
        EXPECT_EQ(run.out, "0\n") << run.err;
    pugi::xml_document parsed;
    ASSERT_TRUE(parsed.load_file(document.c_str()));
    std::set<std::string> drawn;
    for (const pugi::xpath_node& line : parsed.select_nodes("//g[@id='crop-marks']/line"))
        drawn.insert(line.node().attribute("x1").value());
    EXPECT_EQ(drawn.size(), std::size_t(runs));
    EXPECT_EQ(parsed.select_nodes("//g[@id='crop-marks']").size(), 1u);
    EXPECT_EQ(entriesIn(folder.path()), 1u) << "a lock or temporary file was left behind";
}

TEST(MakelineLock, ThatCannotBeTakenIsAReportedFailure)
{
    TemporaryFolder folder;
    const fs::path document = folder.path() / "layout.svg";
    const std::string frames = page(R"(<rect x="1" y="2" width="3" height="4"/>)");
    writeFile(document, frames);
    fs::create_directory(folder.path() / ".layout.svg.lock");

    const ScriptRun run = runScript("makeline", oneLine, document);

    EXPECT_EQ(run.out, "2\n");
    EXPECT_NE(run.err.find("lock"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(document), frames);
}

struct Nesting
{
    const char* name;
    int groups; // <g> elements inside the root
    const char* makelineAnswer;
    const char* boxserchAnswer;
};

class DeepDocument : public testing::TestWithParam<Nesting>
{
};

TEST_P(DeepDocument, IsReadOnlyUpToTheLimit)
{
    const Nesting& nesting = GetParam();
    std::string body;
    for (int i = 0; i < nesting.groups; ++i)
        body += "<g>";
    for (int i = 0; i < nesting.groups; ++i)
        body += "</g>";
    TemporaryFolder folder;
    const fs::path document = folder.path() / "layout.svg";
    const std::string deep = page(body);
    writeFile(document, deep);

    EXPECT_EQ(runScript("boxserch", {}, document).out, std::string(nesting.boxserchAnswer) + "\n");
    const ScriptRun run = runScript("makeline", oneLine, document);
    EXPECT_EQ(run.out, std::string(nesting.makelineAnswer) + "\n") << run.err;
    if (std::string(nesting.makelineAnswer) != "0") {
        EXPECT_EQ(readFile(document), deep);
    }
    EXPECT_EQ(entriesIn(folder.path()), 1u);
}

// The root is the first level of nesting; 1000 levels are read.
INSTANTIATE_TEST_SUITE_P(Nesting, DeepDocument,
                         testing::Values(Nesting{"AtTheLimit", 999, "0", "1"},
                                         Nesting{"OneBeyond", 1000, "2", "2"},
                                         Nesting{"TwentyThousand", 20000, "2", "2"}),
                         [](const testing::TestParamInfo<Nesting>& info) {
                             return std::string(info.param.name);
                         });

// A document of some megabytes, so that writing its new copy takes a while.
std::string largeDocument()
{
    std::string body;
    for (int i = 0; i < 400000; ++i)
        body += "<rect x=\"" + std::to_string(i) + "\" y=\"2\" width=\"3\" height=\"4\"/>\n";
    return page(body);
}

TEST(MakelineTemporaryFile, IsRemovedWhenTheWriteFails)
{
    TemporaryFolder folder;
    const fs::path document = folder.path() / "layout.svg";
    const std::string frames = page(R"(<rect x="1" y="2" width="3" height="4"/>)");
    writeFile(document, frames);

    ScriptProcess process("makeline", oneLine, document,
                          {.fileSize = frames.size() / 2, .user = {}});
    const ScriptRun run = process.wait();

    EXPECT_EQ(run.out, "2\n") << run.err;
    EXPECT_EQ(readFile(document), frames);
    EXPECT_EQ(entriesIn(folder.path()), 1u);
}

// Ended by SIGTERM or SIGINT, or by SIGBUS when another program shortens the document under
// the run's mapping of it.
class MakelineStopped : public testing::TestWithParam<int>
{
};

TEST_P(MakelineStopped, LeavesOnlyTheDocument)
{
    TemporaryFolder folder;
    const fs::path document = folder.path() / "layout.svg";
    const std::string large = largeDocument();
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.path().c_str(), IN_CREATE), 0);

    // Stopped as soon as its temporary copy appears, so mid-write. A run that finishes
    // before the signal lands proves nothing; it is tried again.
    // A shortened document fails the write (EFAULT) or a read of the mapping (SIGBUS): either
    // way a failure, never a line added.
    const bool shortened = GetParam() == SIGBUS;
    const auto stopped = [shortened](const ScriptRun& run) {
        return run.signal == GetParam() || (shortened && run.signal == 0 && run.out == "2\n");
    };
    ScriptRun run;
    for (int attempt = 0; attempt < 5 && !stopped(run); ++attempt) {
        writeFile(document, large);
        ScriptProcess process("makeline", oneLine, document);
        bool sent = false;
        while (!sent) {
            pollfd ready{watch, POLLIN, 0};
            ASSERT_EQ(::poll(&ready, 1, 20000), 1) << "no temporary file appeared";
            alignas(inotify_event) char buffer[4096];
            const ssize_t got = ::read(watch, buffer, sizeof buffer);
            ASSERT_GT(got, 0);
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                const std::string name = event->len ? event->name : "";
                if (name.starts_with(".layout.svg.") && !name.ends_with(".lock") && !sent) {
                    if (shortened)
                        ASSERT_EQ(::truncate(document.c_str(), 0), 0);
                    else
                        ::kill(process.pid(), GetParam());
                    sent = true;
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        run = process.wait();
        // Events of this run not read yet must not stop the next one early.
        pollfd ready{watch, POLLIN, 0};
        while (::poll(&ready, 1, 0) == 1) {
            alignas(inotify_event) char buffer[4096];
            if (::read(watch, buffer, sizeof buffer) <= 0)
                break;
        }
    }
    ::close(watch);

    EXPECT_TRUE(stopped(run)) << "signal " << run.signal << ", exit " << run.exitCode << ": "
                              << run.out << run.err;
    EXPECT_EQ(entriesIn(folder.path()), 1u) << "a temporary or lock file was left behind";
    EXPECT_EQ(readFile(document), shortened ? std::string() : large);
}

INSTANTIATE_TEST_SUITE_P(Signals, MakelineStopped, testing::Values(SIGTERM, SIGINT, SIGBUS),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM  ? "Term"
                                                : info.param == SIGINT ? "Int"
                                                                       : "DocumentShortened");
                         });

// Only root can give a file to another owner, so only root can see both sides.
class MakelineOwner : public testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to hand the document to another owner";
        writeFile(document, frames);
        ASSERT_EQ(::chown(document.c_str(), owner, group), 0);
        ASSERT_EQ(::chmod(document.c_str(), 0664), 0);
    }

    static constexpr uid_t owner = 4321;
    static constexpr gid_t group = 4322;
    TemporaryFolder folder;
    fs::path document = folder.path() / "layout.svg";
    const std::string frames = page(R"(<rect x="1" y="2" width="3" height="4"/>)");
};

TEST_F(MakelineOwner, IsKeptWherePermitted)
{
    const ScriptRun run = runScript("makeline", oneLine, document);
    ASSERT_EQ(run.out, "0\n") << run.err;
    EXPECT_EQ(run.err, "");
    struct stat status = {};
    ASSERT_EQ(::stat(document.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, group);
    EXPECT_EQ(status.st_mode & 07777, 0664u);
}

TEST_F(MakelineOwner, ThatCannotBeKeptIsReportedNotFatal)
{
    // Another user who may write the document and its folder, but not give files away.
    constexpr uid_t other = 4323;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(document.c_str(), 0666), 0);

    ScriptProcess process("makeline", oneLine, document,
                          {.fileSize = {}, .user = {{other, other}}});
    const ScriptRun run = process.wait();

    ASSERT_EQ(run.out, "0\n") << run.err;
    EXPECT_NE(run.err.find("cannot keep"), std::string::npos) << run.err;
    struct stat status = {};
    ASSERT_EQ(::stat(document.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, other);
    EXPECT_NE(readFile(document).find("<line "), std::string::npos);
}

} // namespace
