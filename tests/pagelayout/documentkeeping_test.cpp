/*
 * Tests what makeline does beyond adding its line. Encodings, line ends and every other byte must
 * be kept, and malformed or too-deep documents refused unchanged. Runs that are parallel, locked
 * out, blocked by obstacles, made to fail mid-write or stopped by a signal must leave only the
 * document in its folder. Each test writes a document into a TemporaryFolder and runs the script
 * through runScript or ScriptProcess. It then compares the file's bytes, parsed crop-marks group,
 * inode, link count, attributes, mode and the folder's entry count with their earlier state.
 * insertedText is the shared check that the change is one contiguous insertion.
 */
#include "scriptharness.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <latch>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// What makeline does to the rest of the user's document: nothing. Every byte outside the new
// line (and its group, when it makes one) stays, parallel runs each add their line, and a run
// that fails or is stopped leaves nothing beside the document.

namespace {

namespace fs = std::filesystem;

// A valid argument list; tests that use it expect answer 0 on a writable document and a line with
// stroke weight 0.25 pt.
const std::vector<std::string> oneLine = {"t:10", "t:5",       "t:10",
                                          "t:20", "t:0.25 pt", "t:Registration"};

// Counts folder entries, so that a leftover temporary or lock file shows up as one entry too many.
std::size_t entriesIn(const fs::path& folder)
{
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// UTF-8 text (BMP only) as UTF-16 with a byte-order mark.
std::string utf16(std::string_view text, bool bigEndian)
{
    // The first unit is U+FEFF, written below as FE FF or FF FE depending on the byte order.
    std::u16string units = {u'\xFEFF'};
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte sets the number of continuation bytes: none below 0x80, one below 0xE0,
        // otherwise two. Four-byte sequences are not handled. For example, lead 0xE3 keeps its low
        // four bits, 0x3, and each continuation byte shifts in six more bits to make one 16-bit
        // unit.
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
        // Big-endian writes the high byte first, little-endian the low byte first.
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// One document in its own encoding. width and bigEndian let insertedText step through whole code
// units, and eol is the only line break the insertion may contain.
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
    // Fails unless the file grew; with no growth there is no insertion to extract.
    EXPECT_GT(after.size(), before.size());
    if (after.size() <= before.size())
        return {};
    // The common prefix is rounded down to a whole code unit. That way, a UTF-16 insertion whose
    // first byte matches the old text still starts on a unit boundary; for example, a 7-byte
    // prefix at width 2 becomes 6.
    std::size_t prefix = static_cast<std::size_t>(
        std::mismatch(before.begin(), before.end(), after.begin()).first - before.begin());
    prefix -= prefix % static_cast<std::size_t>(width);
    std::size_t suffix = 0;
    // The common suffix is limited to the bytes the prefix leaves over, so the two never overlap.
    // They add up to before.size() only when a single run was inserted and nothing else changed.
    while (suffix < before.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    EXPECT_EQ(prefix + suffix, before.size()) << "bytes outside the addition changed";
    // The inserted run starts at the prefix and is exactly as long as the growth.
    const std::string added = after.substr(prefix, after.size() - before.size());
    std::string text;
    for (std::size_t i = 0; i < added.size(); i += static_cast<std::size_t>(width)) {
        const std::string unit = added.substr(i, static_cast<std::size_t>(width));
        // An ASCII character in a width-2 encoding has exactly one zero byte; its nonzero byte is
        // last in big-endian and first in little-endian.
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
    // Three '<' mean the run made the group too (opening g, line and closing g); with an existing
    // crop-marks group, only the line tag is added.
    EXPECT_EQ(std::count(added.begin(), added.end(), '<'),
              fixture.document.find("crop-marks") == std::string::npos ? 3 : 1)
        << added;
    const auto breaks =
        std::count(added.begin(), added.end(), '\n') + std::count(added.begin(), added.end(), '\r');
    // Documents on one line or under xml:space preserve must get no added break. Otherwise, every
    // break added must be eol: once each eol is removed, no CR or LF may remain, which rules out
    // mixing.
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
    // The result must still parse, and the line must be the last child of the group even when the
    // group was not last in the document.
    ASSERT_TRUE(parsed.load_file(document.c_str())) << after;
    const pugi::xml_node group = parsed.select_node("//g[@id='crop-marks']").node();
    ASSERT_TRUE(group);
    EXPECT_STREQ(group.last_child().name(), "line");
    EXPECT_STREQ(group.last_child().attribute("data-stroke-weight").value(), "0.25 pt");
}

// Root start tag without its closing '>', so that cases can append attributes such as xml:space.
const std::string svgStart =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="210mm" height="297mm" viewBox="0 0 210 297")";

// Declares UTF-16 and is converted by utf16, so the declaration matches the bytes.
const std::string indented = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + svgStart +
                             ">\n  <text x=\"1\" y=\"2\">トンボ &amp; 作成</text>\n</svg>\n";

// Several rows target readers that stop too early. A '>' in a comment in the internal subset,
// '</svg>' in a comment, '</g>' in CDATA and '>' in attribute values must not be taken as the
// place to insert.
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
                1, false, "\n"},
        Fixture{"PreservedSpaceAroundTheGroup",
                svgStart + ">\n  <g xml:space=\"preserve\">\n    <g id=\"crop-marks\">\n      "
                           "<line x1=\"1\" y1=\"1\" x2=\"2\" y2=\"2\"/>\n    </g>\n  </g>\n"
                           "</svg>\n",
                1, false, ""}),
    rowName<Fixture>);

struct Malformed
{
    const char* name;
    std::string document;
};

class MalformedDocument : public testing::TestWithParam<Malformed>
{
};

// makeline must answer 2 and leave every byte in place, and boxserch must also answer 2, so both
// scripts refuse the same documents.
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

// Mismatched end tags, including ones that differ only in length, faulty attribute syntax, unended
// comment or CDATA, content after the root, a NUL and misplaced processing instructions. Each must
// be refused, not repaired.
INSTANTIATE_TEST_SUITE_P(
    Markup, MalformedDocument,
    testing::Values(Malformed{"EndTagOfAnotherElement", page("<g>" + frame + "</a>")},
                    Malformed{"EndTagOfALongerName", page("<g>" + frame + "</gg>")},
                    Malformed{"EndTagOfAShorterName", page("<gg>" + frame + "</g>")},
                    Malformed{"ValueRunningIntoTheLastTag", page("<g id=\"a")},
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
    rowName<Malformed>);

// Runs through every name of one document take turns: a document with hard links stays one
// file with its link count, and each name shows every line. boxserch, run between them, always
// finds the frame, never half a write.
class MakelineInParallel : public testing::TestWithParam<int> // names of the document
{
};

// The 20 runs use the names in turn, by index modulo the name count. The latch releases all
// threads together so that the runs overlap, and each thread reads with boxserch right after its
// own run.
TEST_P(MakelineInParallel, EveryRunAddsItsLineUnderEveryName)
{
    TemporaryFolder folder;
    std::vector<fs::path> names = {folder.path() / "layout.svg"};
    writeFile(names[0], page(R"(<rect x="1" y="2" width="3" height="4" data-selected="true"/>)"));
    for (int i = 1; i < GetParam(); ++i) {
        names.push_back(folder.path() / ("link" + std::to_string(i) + ".svg"));
        // ::link adds a hard link, so every name shares one inode and raises the link count.
        ASSERT_EQ(::link(names[0].c_str(), names.back().c_str()), 0) << std::strerror(errno);
    }
    struct stat before = {};
    ASSERT_EQ(::stat(names[0].c_str(), &before), 0);

    constexpr int runs = 20;
    std::vector<ScriptRun> results(runs);
    std::vector<ScriptRun> reads(runs);
    std::latch start(runs);
    std::vector<std::thread> threads;
    for (int i = 0; i < runs; ++i) {
        threads.emplace_back([&, i] {
            const fs::path& name = names[std::size_t(i) % names.size()];
            start.arrive_and_wait();
            // The first argument is the run's index; the checks below read it back from each
            // line's x1 attribute.
            results[i] = runScript(
                "makeline",
                {"t:" + std::to_string(i), "t:5", "t:10", "t:20", "t:0.25 pt", "t:Black"}, name);
            reads[i] = runScript("boxserch", {}, name);
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (int i = 0; i < runs; ++i) {
        EXPECT_EQ(results[i].out, "0\n") << results[i].err;
        // boxserch must always answer with the untouched frame, never fail on a partly written
        // file.
        EXPECT_EQ(reads[i].out, "2, 1, 6, 4\n") << reads[i].err;
    }
    struct stat first = {};
    ASSERT_EQ(::stat(names[0].c_str(), &first), 0);
    for (const fs::path& name : names) {
        pugi::xml_document parsed;
        ASSERT_TRUE(parsed.load_file(name.c_str())) << name;
        std::set<std::string> drawn;
        for (const pugi::xpath_node& line : parsed.select_nodes("//g[@id='crop-marks']/line"))
            drawn.insert(line.node().attribute("x1").value());
        // Twenty distinct x1 values mean that no run's line was lost, and all of them must sit in
        // one crop-marks group.
        EXPECT_EQ(drawn.size(), std::size_t(runs)) << name;
        EXPECT_EQ(parsed.select_nodes("//g[@id='crop-marks']").size(), 1u);
        struct stat after = {};
        ASSERT_EQ(::stat(name.c_str(), &after), 0);
        // The unchanged link count and inode show that every name still refers to the one original
        // file.
        EXPECT_EQ(after.st_nlink, before.st_nlink) << name;
        EXPECT_EQ(after.st_ino, first.st_ino) << name << " is no longer the same file";
    }
    EXPECT_EQ(entriesIn(folder.path()), names.size()) << "a temporary file was left behind";
}

// One name, or the document plus one or two hard links.
INSTANTIATE_TEST_SUITE_P(Names, MakelineInParallel, testing::Values(1, 2, 3),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("OneName")
                                                    : std::to_string(info.param) + "HardLinks";
                         });

// Whatever stands beside the document or in its place, a run answers at once: nothing at
// another path can hold it, and only a regular file is opened.
struct Obstacle
{
    // place puts something at or beside the document before the run; answer is the expected output
    // line.
    const char* name;
    void (*place)(const fs::path& document);
    const char* answer;
};

class MakelineBeside : public testing::TestWithParam<Obstacle>
{
};

// The run must end within 4 seconds and add no folder entry. Whenever it did not add a line to a
// regular document, it must leave the bytes unchanged. The 30-second wait only limits a hung
// process.
TEST_P(MakelineBeside, AnswersWithoutWaiting)
{
    TemporaryFolder folder;
    const fs::path document = folder.path() / "layout.svg";
    const std::string frames = page(R"(<rect x="1" y="2" width="3" height="4"/>)");
    writeFile(document, frames);
    GetParam().place(document);
    const std::size_t entries = entriesIn(folder.path());

    const auto started = std::chrono::steady_clock::now();
    ScriptProcess process("makeline", oneLine, document);
    const ScriptRun run = process.wait(std::chrono::seconds(30));

    EXPECT_EQ(run.out, std::string(GetParam().answer) + "\n") << run.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_EQ(entriesIn(folder.path()), entries);
    if (fs::is_regular_file(document) && run.out != "0\n") {
        EXPECT_EQ(readFile(document), frames);
    }
}

// The hidden name "." + filename + ".lock" beside the document, where the first three cases put a
// pipe, a symlink to a pipe or a folder.
fs::path oldLockPath(const fs::path& document)
{
    // Built by appends: GCC 12 at -O3 warns falsely (-Wrestrict) on the one-line form.
    std::string name = ".";
    name += document.filename().string();
    name += ".lock";
    return document.parent_path() / name;
}

// Opening a named pipe for reading blocks until a writer appears, so a prompt answer shows that no
// pipe was opened. The document in place of the pipe or folder answers 2, while the obstacles at
// the lock path still allow answer 0.
INSTANTIATE_TEST_SUITE_P(
    Obstacles, MakelineBeside,
    testing::Values(Obstacle{"NamedPipeAtALockPath",
                             [](const fs::path& document) {
                                 ASSERT_EQ(::mkfifo(oldLockPath(document).c_str(), 0600), 0);
                             },
                             "0"},
                    Obstacle{"LinkToANamedPipeAtALockPath",
                             [](const fs::path& document) {
                                 const fs::path pipe = document.parent_path() / "pipe";
                                 ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
                                 fs::create_symlink(pipe, oldLockPath(document));
                             },
                             "0"},
                    Obstacle{"FolderAtALockPath",
                             [](const fs::path& document) {
                                 fs::create_directory(oldLockPath(document));
                             },
                             "0"},
                    Obstacle{"DocumentIsANamedPipe",
                             [](const fs::path& document) {
                                 fs::remove(document);
                                 ASSERT_EQ(::mkfifo(document.c_str(), 0600), 0);
                             },
                             "2"},
                    Obstacle{"DocumentIsAFolder",
                             [](const fs::path& document) {
                                 fs::remove(document);
                                 fs::create_directory(document);
                             },
                             "2"}),
    rowName<Obstacle>);

// Another program holds the document's lock for longer than the wait limit. The scripts give
// up with 2 whatever signal mask they inherit, since the wait needs no signal; a reader waits
// only for a writer.
struct HeldLock
{
    const char* name;
    int held; // LOCK_EX or LOCK_SH
    const char* script;
    const char* answer;
};

class DocumentLocked : public testing::TestWithParam<HeldLock>
{
};

// The test holds a flock on its own descriptor for the whole run, so the script has to give up by
// itself. Answer 2 must mention the lock on standard error and must not come before 4 seconds;
// every answer must come within 20 seconds.
TEST_P(DocumentLocked, AnswersWithinTheWaitLimit)
{
    const HeldLock& lock = GetParam();
    TemporaryFolder folder;
    const fs::path document = folder.path() / "layout.svg";
    const std::string frames =
        page(R"(<rect x="1" y="2" width="3" height="4" data-selected="true"/>)");
    writeFile(document, frames);
    const int holder = ::open(document.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // LOCK_NB makes the test fail at once instead of waiting if the lock were already taken.
    ASSERT_EQ(::flock(holder, lock.held | LOCK_NB), 0);

    const auto started = std::chrono::steady_clock::now();
    const std::vector<std::string> arguments =
        std::string(lock.script) == "makeline" ? oneLine : std::vector<std::string>{};
    // Only SIGALRM is blocked in the child; the file size and user keep the harness defaults.
    ScriptProcess process(lock.script, arguments, document,
                          {.fileSize = {}, .user = {}, .blockedSignals = {SIGALRM}});
    const ScriptRun run = process.wait(std::chrono::seconds(30));
    const auto took = std::chrono::steady_clock::now() - started;
    ::close(holder);

    EXPECT_EQ(run.out, std::string(lock.answer) + "\n") << run.err;
    if (std::string(lock.answer) == "2") {
        EXPECT_NE(run.err.find("lock"), std::string::npos) << run.err;
        EXPECT_GE(took, std::chrono::seconds(4)) << "gave up before the wait limit";
    }
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(readFile(document), frames);
    EXPECT_EQ(entriesIn(folder.path()), 1u);
}

// An exclusive lock blocks both scripts. A shared lock blocks makeline, which writes, but boxserch
// shares it and reads the frame.
INSTANTIATE_TEST_SUITE_P(
    Holders, DocumentLocked,
    testing::Values(HeldLock{"WriterHoldsItFromMakeline", LOCK_EX, "makeline", "2"},
                    HeldLock{"WriterHoldsItFromBoxserch", LOCK_EX, "boxserch", "2"},
                    HeldLock{"ReaderHoldsItFromMakeline", LOCK_SH, "makeline", "2"},
                    HeldLock{"ReaderSharesItWithBoxserch", LOCK_SH, "boxserch", "2, 1, 6, 4"}),
    rowName<HeldLock>);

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

// Nests the given number of g elements inside the root. Both scripts read the same file, and a
// refused run must leave it unchanged with no extra entry.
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
                         rowName<Nesting>);

// A document of some megabytes, so that writing its new copy takes a while.
std::string largeDocument()
{
    std::string body;
    for (int i = 0; i < 400000; ++i)
        body += "<rect x=\"" + std::to_string(i) + "\" y=\"2\" width=\"3\" height=\"4\"/>\n";
    return page(body);
}

class MakelineTemporaryFile : public testing::TestWithParam<bool> // hard-linked
{
};

// A file size limit of half the document makes writing the new copy fail partway. The run must
// answer 2, keep the document's bytes, and leave only the document and the optional link.
TEST_P(MakelineTemporaryFile, IsRemovedWhenTheWriteFails)
{
    TemporaryFolder folder;
    const fs::path document = folder.path() / "layout.svg";
    const std::string frames = page(R"(<rect x="1" y="2" width="3" height="4"/>)");
    writeFile(document, frames);
    if (GetParam())
        fs::create_hard_link(document, folder.path() / "link.svg");

    ScriptProcess process("makeline", oneLine, document,
                          {.fileSize = frames.size() / 2, .user = {}, .blockedSignals = {}});
    const ScriptRun run = process.wait();

    EXPECT_EQ(run.out, "2\n") << run.err;
    EXPECT_EQ(readFile(document), frames);
    EXPECT_EQ(entriesIn(folder.path()), GetParam() ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Links, MakelineTemporaryFile, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "HardLinked" : "OneName");
                         });

// Ended by any signal that ends a process, sent as soon as the run opens its new copy of the
// document, so mid-write; or by SIGBUS when another program shortens the document under the
// run's mapping of it. Even SIGKILL leaves nothing behind.
struct Stop
{
    const char* name;
    int signal;
    bool hardLinked;
};

class MakelineStopped : public testing::TestWithParam<Stop>
{
};

// Events already queued must not stop a run early.
void discardEvents(int watch)
{
    // Reads with a zero timeout until poll reports nothing, dropping events from the write and
    // from earlier attempts so the loop below reacts only to the new run.
    pollfd ready{watch, POLLIN, 0};
    while (::poll(&ready, 1, 0) == 1) {
        alignas(inotify_event) char buffer[4096];
        if (::read(watch, buffer, sizeof buffer) <= 0)
            break;
    }
}

TEST_P(MakelineStopped, LeavesOnlyTheDocument)
{
    const Stop& stop = GetParam();
    TemporaryFolder folder;
    const fs::path document = folder.path() / "layout.svg";
    const fs::path link = folder.path() / "link.svg";
    const std::string large = largeDocument();
    // IN_OPEN on the folder reports every file opened in it; any name other than the document or
    // the link is taken as the run's new copy.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.path().c_str(), IN_OPEN), 0);

    // A run that finishes before the signal lands proves nothing; it is tried again. A
    // shortened document fails the write (EFAULT) or a read of the mapping (SIGBUS): either
    // way a failure, never a line added.
    const bool shortened = stop.signal == SIGBUS;
    // A run counts as stopped if it died of the expected signal. In the shortened case it also
    // counts if it answered 2 without a signal.
    const auto stopped = [&stop, shortened](const ScriptRun& run) {
        return run.signal == stop.signal || (shortened && run.signal == 0 && run.out == "2\n");
    };
    ScriptRun run;
    // At most 5 attempts. Each attempt rewrites the large document, since an earlier one may have
    // changed or emptied it.
    for (int attempt = 0; attempt < 5 && !stopped(run); ++attempt) {
        writeFile(document, large);
        if (stop.hardLinked && !fs::exists(link))
            fs::create_hard_link(document, link);
        discardEvents(watch);
        ScriptProcess process("makeline", oneLine, document);
        bool sent = false;
        while (!sent) {
            pollfd ready{watch, POLLIN, 0};
            // 20 seconds without an open event means no new copy was made.
            ASSERT_EQ(::poll(&ready, 1, 20000), 1) << "no new copy was opened";
            alignas(inotify_event) char buffer[4096];
            const ssize_t got = ::read(watch, buffer, sizeof buffer);
            ASSERT_GT(got, 0);
            // Events vary in length: each one is the fixed header followed by len bytes of name,
            // padding included.
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // len is zero when the event carries no name, as for the watched folder itself.
                const std::string name = event->len ? event->name : "";
                if (!name.empty() && name != document.filename() && name != link.filename() &&
                    !sent) {
                    // Truncating to zero while the run reads its mapping of the document is
                    // expected to bring SIGBUS or a failed write.
                    if (shortened)
                        ASSERT_EQ(::truncate(document.c_str(), 0), 0);
                    else
                        ::kill(process.pid(), stop.signal);
                    sent = true;
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        run = process.wait();
    }
    ::close(watch);

    EXPECT_TRUE(stopped(run)) << "signal " << run.signal << ", exit " << run.exitCode << ": "
                              << run.out << run.err;
    // Only the document, and the link when one was made, may remain.
    EXPECT_EQ(entriesIn(folder.path()), stop.hardLinked ? 2u : 1u)
        << "a temporary file was left behind";
    const std::string after = readFile(document);
    // A shortened document must stay empty. Otherwise it is either unchanged or, only when
    // hard-linked, changed by one insertion that begins with the line element.
    if (shortened) {
        EXPECT_EQ(after, "");
    } else if (after != large) {
        // A write into a hard-linked document is finished before the signal is let in.
        EXPECT_TRUE(stop.hardLinked) << "the document changed";
        EXPECT_EQ(insertedText(large, after, 1, false).find("<line"), 0u);
    }
    // Both names are one file, so the link must show the same bytes.
    if (stop.hardLinked) {
        EXPECT_EQ(readFile(link), after);
    }
}

// Signals whose default action ends the process, including SIGKILL, which cannot be caught, plus
// hard-linked variants. SIGBUS is never sent; it names the truncation case.
INSTANTIATE_TEST_SUITE_P(Signals, MakelineStopped,
                         testing::Values(Stop{"Hup", SIGHUP, false}, Stop{"Int", SIGINT, false},
                                         Stop{"Quit", SIGQUIT, false}, Stop{"Term", SIGTERM, false},
                                         Stop{"Usr1", SIGUSR1, false}, Stop{"Usr2", SIGUSR2, false},
                                         Stop{"Alrm", SIGALRM, false}, Stop{"Pipe", SIGPIPE, false},
                                         Stop{"Xcpu", SIGXCPU, false}, Stop{"Xfsz", SIGXFSZ, false},
                                         Stop{"Vtalrm", SIGVTALRM, false},
                                         Stop{"Prof", SIGPROF, false}, Stop{"Kill", SIGKILL, false},
                                         Stop{"TermHardLinked", SIGTERM, true},
                                         Stop{"KillHardLinked", SIGKILL, true},
                                         Stop{"DocumentShortened", SIGBUS, false}),
                         rowName<Stop>);

// Extended attributes and ACLs stay as they were, and a default ACL of the folder adds none.
// ACLs are given as the kernel stores them, so that no ACL tool is needed.
std::string acl(std::initializer_list<std::array<std::uint32_t, 3>> entries) // tag, rwx, id
{
    // Encodes a value in the given number of bytes, least significant first.
    const auto little = [](std::uint32_t value, int bytes) {
        std::string text;
        for (int i = 0; i < bytes; ++i)
            text += char(value >> (8 * i) & 0xFF);
        return text;
    };
    // A four-byte header value of 2, then eight bytes for each entry: a two-byte tag, two-byte
    // permissions and a four-byte id.
    std::string bytes = little(2, 4);
    for (const auto& [tag, permissions, id] : entries)
        bytes += little(tag, 2) + little(permissions, 2) + little(id, 4);
    return bytes;
}

// Tag values for the entries. noId goes with every entry except the named user, which carries
// nobody.
constexpr std::uint32_t userObj = 0x01, namedUser = 0x02, groupObj = 0x04, mask = 0x10,
                        other = 0x20, noId = 0xFFFFFFFF, nobody = 65534;

// Lists the NUL-separated names into a 64 KiB buffer and reads each value into another. A value
// that cannot be read is stored as "unreadable", so a change in readability still shows. A failed
// listxattr gives an empty map.
std::map<std::string, std::string> attributesOf(const fs::path& path)
{
    std::map<std::string, std::string> found;
    std::string names(65536, '\0');
    const ssize_t size = ::listxattr(path.c_str(), names.data(), names.size());
    for (std::size_t at = 0; size > 0 && at < std::size_t(size);
         at += std::strlen(&names[at]) + 1) {
        std::string value(65536, '\0');
        const ssize_t got = ::getxattr(path.c_str(), &names[at], value.data(), value.size());
        found[&names[at]] = got < 0 ? "unreadable" : value.substr(0, std::size_t(got));
    }
    return found;
}

struct Attributed
{
    const char* name;
    const char* attribute;
    std::string value;
    bool onFolder; // a default ACL, which the document itself does not have
};

class MakelineAttributes : public testing::TestWithParam<Attributed>
{
};

// Sets one attribute on the document, or a default ACL on the folder, and records the document's
// attributes and mode. After makeline, both must be exactly as before, so a folder default ACL
// must not add an ACL to the document.
TEST_P(MakelineAttributes, AreKeptAndWidenNothing)
{
    const Attributed& given = GetParam();
    TemporaryFolder folder;
    const fs::path document = folder.path() / "layout.svg";
    writeFile(document, page(R"(<rect x="1" y="2" width="3" height="4"/>)"));
    // A fixed 0644 before the attribute is set, so that the mode comparison starts from known
    // bits.
    ASSERT_EQ(::chmod(document.c_str(), 0644), 0);
    const fs::path target = given.onFolder ? folder.path() : document;
    // ENOTSUP skips the case because the file system cannot store that attribute; any other error
    // fails it.
    if (::setxattr(target.c_str(), given.attribute, given.value.data(), given.value.size(), 0) !=
        0) {
        if (errno == ENOTSUP)
            GTEST_SKIP() << "the file system has no " << given.attribute;
        FAIL() << given.attribute << ": " << std::strerror(errno);
    }
    const std::map<std::string, std::string> before = attributesOf(document);
    const fs::perms mode = fs::status(document).permissions();

    const ScriptRun run = runScript("makeline", oneLine, document);

    ASSERT_EQ(run.out, "0\n") << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(readFile(document).find("<line "), std::string::npos);
    EXPECT_EQ(attributesOf(document), before);
    EXPECT_EQ(fs::status(document).permissions(), mode);
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, MakelineAttributes,
    testing::Values(
        Attributed{"UserAttribute", "user.origin", "scanned, page 3", false},
        // user:nobody:rw with the owning group read-only; the group bits show the mask, rw.
        Attributed{"AccessAcl", "system.posix_acl_access",
                   acl({{userObj, 6, noId},
                        {namedUser, 6, nobody},
                        {groupObj, 4, noId},
                        {mask, 6, noId},
                        {other, 4, noId}}),
                   false},
        Attributed{"FolderDefaultAcl", "system.posix_acl_default",
                   acl({{userObj, 7, noId},
                        {namedUser, 7, nobody},
                        {groupObj, 5, noId},
                        {mask, 7, noId},
                        {other, 5, noId}}),
                   true}),
    rowName<Attributed>);

// Any name the file system allows is marked, though ".NAME" and a suffix would not fit.
struct LongName
{
    const char* name;
    std::string filename;
    bool hardLinked;
};

class MakelineLongName : public testing::TestWithParam<LongName>
{
};

// Every name is 255 bytes, the usual name limit, so no sibling name built from it with a prefix
// and suffix can exist. The run must still add its line, keep the frame readable and add no folder
// entry.
TEST_P(MakelineLongName, IsMarked)
{
    const LongName& name = GetParam();
    ASSERT_EQ(name.filename.size(), 255u);
    TemporaryFolder folder;
    const fs::path document = folder.path() / name.filename;
    writeFile(document, page(R"(<rect x="1" y="2" width="3" height="4" data-selected="true"/>)"));
    if (name.hardLinked)
        fs::create_hard_link(document, folder.path() / "link.svg");

    const ScriptRun run = runScript("makeline", oneLine, document);

    EXPECT_EQ(run.out, "0\n") << run.err;
    EXPECT_NE(readFile(document).find("<line "), std::string::npos);
    EXPECT_EQ(runScript("boxserch", {}, document).out, "2, 1, 6, 4\n");
    EXPECT_EQ(entriesIn(folder.path()), name.hardLinked ? 2u : 1u);
}

std::string repeated(std::string_view text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// Ascii has 251 letters plus ".svg". Japanese has 83 three-byte characters (249 bytes) plus
// "ab.svg" (6 bytes).
INSTANTIATE_TEST_SUITE_P(Names, MakelineLongName,
                         testing::Values(LongName{"Ascii", std::string(251, 'a') + ".svg", false},
                                         LongName{"Japanese", repeated("作", 83) + "ab.svg", false},
                                         LongName{"JapaneseHardLinked",
                                                  repeated("作", 83) + "ab.svg", true}),
                         rowName<LongName>);

// Only root can give a file to another owner, so only root can see both sides.
class MakelineOwner : public testing::Test
{
protected:
    // Skips unless running as root, then gives the document uid 4321, gid 4322 and mode 0664.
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

// As root, makeline must leave the owner, the group and all mode bits, set-id and sticky included,
// as they were set up.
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

// Run as uid and gid 4323 with a world-writable folder and document, the run still answers 0 and
// adds the line. It reports on standard error that it cannot keep the ownership, and the document
// ends up owned by that user.
TEST_F(MakelineOwner, ThatCannotBeKeptIsReportedNotFatal)
{
    // Another user who may write the document and its folder, but not give files away.
    constexpr uid_t other = 4323;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(document.c_str(), 0666), 0);

    // user sets both uid and gid to 4323.
    ScriptProcess process("makeline", oneLine, document,
                          {.fileSize = {}, .user = {{other, other}}, .blockedSignals = {}});
    const ScriptRun run = process.wait();

    ASSERT_EQ(run.out, "0\n") << run.err;
    EXPECT_NE(run.err.find("cannot keep"), std::string::npos) << run.err;
    struct stat status = {};
    ASSERT_EQ(::stat(document.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, other);
    EXPECT_NE(readFile(document).find("<line "), std::string::npos);
}

} // namespace
