/*
 * Tests that a start restores the window from the preferences file and a quit writes it back, and
 * that failures are told in a message box. The record is nine values separated by CR and ended by
 * a newline: left, top, width and height of the window's content, the three field texts, the
 * colour row's text, and the centre-mark flag. Tests that only start call Event_Open in this
 * process on AppOpenTest's window. Quit tests run the application in an EXPECT_EXIT child through
 * runAndQuitBy, and the parent then reads what the child left in the folder they share. Message
 * boxes are answered by MessageBoxes, which records their texts.
 */
#include "appfixture.h"
#include "socketfile.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QMenuBar>
#include <QRadioButton>
#include <QScreen>

#include <cctype>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The first line of the box a start shows when it cannot read the file; a newline and the reason
// follow it.
const QString CannotRead = QStringLiteral("設定ファイルを読み込めませんでした。");

// The record a quit writes right after a first start once the window has been moved to 120,80. The
// popup's row 0 and the unset flag are held as UTF-8 bytes.
const QByteArray FirstStartRecord =
    "120\r80\r338\r104\r15\r0.25\r3\r\xe3\x83\xac\xe3\x82\xb8\xe3\x82\xb9\xe3\x83\x88\xe3\x83"
    "\xac\xe3\x83\xbc\xe3\x82\xb7\xe3\x83\xa7\xe3\x83\xb3\r\xe7\x84\xa1\n";

// The fixture's folder is new and empty, so the start finds no file and the window shows the
// layout's own values.
TEST_F(AppOpenTest, FirstStartShowsTheLayoutWithCentreMarksOff)
{
    // Declared before Event_Open so that a box the start raises is answered and recorded, not left
    // waiting.
    const MessageBoxes boxes;
    App::instance()->Event_Open();
    // The path lies in the XDG_CONFIG_HOME folder that SetUp points at this test's folder.
    EXPECT_EQ(App::instance()->preferencesFile(), preferencesPath());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->contentGeometry().size(), QSize(338, 104));
    EXPECT_GE(window->geometry().top(), 0) << "the platform's place, menu bar on screen";
    // contentGeometry starts below the menu bar, one menu bar height under the top of geometry().
    EXPECT_EQ(window->contentGeometry().top(),
              window->geometry().top() + window->menuBar()->height());
    EXPECT_EQ(fields(), (QStringList{"15", "0.25", "3"}));
    EXPECT_EQ(window->PopupMenu1()->currentIndex(), 0);
    EXPECT_TRUE(window->RadioButton2()->isChecked());
    EXPECT_FALSE(window->RadioButton1()->isChecked());

    // A missing file is no failure: nothing to tell, also once the window is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(waitForOnScreenActions(window));
    EXPECT_EQ(boxes.texts, QStringList());
}

// A negative place, an empty second field and a negative number are all taken as written; マゼンタ
// selects popup row 3 and 有 checks RadioButton1.
TEST_F(AppOpenTest, RestoresEveryValue)
{
    writePreferences(QStringLiteral("-40\r-25\r400\r150\r20\r\r-1.5\rマゼンタ\r有\n").toUtf8());
    App::instance()->Event_Open();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->contentGeometry(), QRect(-40, -25, 400, 150));
    EXPECT_EQ(fields(), (QStringList{"20", "", "-1.5"}));
    EXPECT_EQ(window->PopupMenu1()->currentIndex(), 3);
    EXPECT_TRUE(window->RadioButton1()->isChecked());
}

// The same record is written with CR, LF and CRLF line ends, and each pass opens the same window
// again.
TEST_F(AppOpenTest, LineEndsOfEveryKindReadTheSame)
{
    for (const char* end : {"\r", "\n", "\r\n"}) {
        // Names the failing pass by its line end in hex: 0d, 0a or 0d0a.
        SCOPED_TRACE(QByteArray(end).toHex().toStdString());
        QByteArray bytes;
        for (const char* value : {"30", "40", "338", "104", "7", "1", "2"})
            bytes += QByteArray(value) + end;
        // Here 墨 should select popup row 1.
        bytes += QStringLiteral("墨").toUtf8() + end + QStringLiteral("有").toUtf8() + end;
        writePreferences(bytes);
        App::instance()->Event_Open();
        EXPECT_EQ(window->contentGeometry(), QRect(30, 40, 338, 104));
        EXPECT_EQ(fields(), (QStringList{"7", "1", "2"}));
        EXPECT_EQ(window->PopupMenu1()->currentIndex(), 1);
        EXPECT_TRUE(window->RadioButton1()->isChecked());
    }
}

// Stands for left and top in a row whose place the platform chooses, so that the test checks only
// the size.
const int keep = -1;

struct UnreadCase
{
    const char* name;
    QByteArray bytes;
    int left, top;
    QStringList fields;
    int row;
    bool centreMarks;
};

// gtest prints a failing row by its name instead of dumping its bytes.
void PrintTo(const UnreadCase& row, std::ostream* out)
{
    *out << row.name;
}

// A gtest name from a row's plain-words name.
template <class Row> std::string caseName(const ::testing::TestParamInfo<Row>& info)
{
    // gtest parameter names allow only letters, digits and underscores, so "short file" becomes
    // "short_file".
    std::string name = info.param.name;
    for (char& c : name) {
        // Cast to unsigned char because isalnum has undefined behaviour for a negative char, which
        // a UTF-8 byte would be.
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

class UnreadValues : public AppOpenTest, public ::testing::WithParamInterface<UnreadCase>
{
};

TEST_P(UnreadValues, WhatCannotBeReadKeepsTheWindowsOwnAndTheWindowShows)
{
    const UnreadCase& row = GetParam();
    writePreferences(QString::fromUtf8(row.bytes).toUtf8());
    App::instance()->Event_Open();
    EXPECT_TRUE(window->isVisible());
    // With no place to restore, the platform places the window.
    const QRect geometry = window->contentGeometry();
    // No row stores a size other than the layout's 338 x 104 or one that can be read, so the size
    // is the same in every row.
    EXPECT_EQ(geometry.size(), QSize(338, 104));
    if (row.left != keep) {
        EXPECT_EQ(geometry.topLeft(), QPoint(row.left, row.top));
    }
    EXPECT_EQ(fields(), row.fields);
    EXPECT_EQ(window->PopupMenu1()->currentIndex(), row.row);
    EXPECT_EQ(window->RadioButton1()->isChecked(), row.centreMarks);
}

// Each value is judged on its own. With "short file" only the place 100,200 is taken. With
// "geometry that is no number" abc, 12px, an empty line and 1e3 are all rejected, yet the fields,
// row 1 and the flag are still read. Field texts are taken without checks ("a"). Black, "墨 " with
// a trailing blank and yes are not matched, so the popup falls back to row 0 and the flag to
// unset. Lines after the ninth are ignored.
INSTANTIATE_TEST_SUITE_P(
    Files, UnreadValues,
    ::testing::Values(UnreadCase{"short file", "100\r200", 100, 200, {"15", "0.25", "3"}, 0, false},
                      UnreadCase{"geometry that is no number",
                                 "abc\r12px\r\r1e3\r5\r6\r7\r墨\r有\n",
                                 keep,
                                 keep,
                                 {"5", "6", "7"},
                                 1,
                                 true},
                      UnreadCase{"unknown colour and flag",
                                 "1\r2\r338\r104\ra\rb\rc\rBlack\ryes\n",
                                 1,
                                 2,
                                 {"a", "b", "c"},
                                 0,
                                 false},
                      UnreadCase{"colour with a blank behind it",
                                 "1\r2\r338\r104\ra\rb\rc\r墨 \r無\n",
                                 1,
                                 2,
                                 {"a", "b", "c"},
                                 0,
                                 false},
                      UnreadCase{"lines after the ninth",
                                 "1\r2\r338\r104\ra\rb\rc\rシアン\r有\r9\r9\r9\n",
                                 1,
                                 2,
                                 {"a", "b", "c"},
                                 2,
                                 true},
                      UnreadCase{"empty file", "", keep, keep, {"15", "0.25", "3"}, 0, false}),
    caseName<UnreadCase>);

// A folder where the file should be cannot be read: the window still opens with its own values,
// and one box follows.
TEST_F(AppOpenTest, UnreadableFileShowsTheWindowThenTellsWhy)
{
    ASSERT_TRUE(QDir(configPath).mkdir(QStringLiteral("InDesign Tessaline.prefe")));
    const MessageBoxes boxes;
    App::instance()->Event_Open();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(fields(), (QStringList{"15", "0.25", "3"}));
    EXPECT_TRUE(window->RadioButton2()->isChecked());

    // The box comes some time after the start returns, so the test waits up to 20 s for it.
    ASSERT_TRUE(waitFor([&] { return !boxes.texts.isEmpty(); }, 20s));
    ASSERT_TRUE(waitForOnScreenActions(window));
    ASSERT_EQ(boxes.texts.size(), 1) << "told once";
    EXPECT_EQ(boxes.texts[0].toStdString(),
              (CannotRead + QStringLiteral("\n「%1」はフォルダです。").arg(preferencesPath()))
                  .toStdString());
    // The recorded flag shows that the box came while the window was already on screen.
    EXPECT_TRUE(boxes.overShownWindow[0]) << "the window comes first";
    EXPECT_TRUE(window->isVisible());
}

// The stored place is kept while some of the window's top (title bar and menu bar) would be
// on a screen, and the stored size while the window keeps its whole layout and fits on the screen
// that holds most of it; the tests run with a second screen, 1024 x 768, up and left of the
// primary one, 1280 x 800.
struct PlaceCase
{
    // restoredExactly: the stored place is expected to be kept. sizeKept: the stored size is
    // expected to be kept; otherwise the window has the layout's 338 x 104.
    const char* name;
    QRect stored;
    bool restoredExactly;
    bool sizeKept = true;
};

void PrintTo(const PlaceCase& row, std::ostream* out)
{
    *out << row.name;
}

class StoredPlaces : public AppOpenTest, public ::testing::WithParamInterface<PlaceCase>
{
};

TEST_P(StoredPlaces, APlaceOrSizeTheWindowCannotUseIsLeftToTheDesktopAndTheLayout)
{
    // The cases below rely on this pair of screens.
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the test's two screens";
    // Where the desktop puts a window that is given no place: the first start's.
    App::instance()->Event_Open();
    const QPoint desktopPlace = window->contentGeometry().topLeft();
    closeAnsweringBoxes(window);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const QRect& r = GetParam().stored;
    // Only the geometry varies; the other values are the defaults.
    writePreferences(QStringLiteral("%1\r%2\r%3\r%4\r15\r0.25\r3\r墨\r無\n")
                         .arg(r.left())
                         .arg(r.top())
                         .arg(r.width())
                         .arg(r.height())
                         .toUtf8());
    window = Window1::instance();
    App::instance()->Event_Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect shown = window->contentGeometry();
    EXPECT_EQ(shown.size(), GetParam().sizeKept ? r.size() : QSize(338, 104));
    // A rejected place gives exactly the place the desktop chose with no file.
    EXPECT_EQ(shown.topLeft(), GetParam().restoredExactly ? r.topLeft() : desktopPlace);
}

// Place: 795 is still within the primary's 800 rows, so some of the top is on a screen, while y
// -10 at x 300 puts the title and menu bar on no screen. Size: 600 x 50 is rejected for its
// height, which is below the layout's 104. 1100 wide is rejected on the 1024-wide upper-left
// screen but kept on the 1280-wide primary.
INSTANTIATE_TEST_SUITE_P(
    Places, StoredPlaces,
    ::testing::Values(
        PlaceCase{"on the primary screen", {300, 200, 400, 150}, true},
        PlaceCase{"partly past the primary's right edge", {1200, 300, 338, 104}, true},
        PlaceCase{"on the screen up and left, negative", {-900, -600, 338, 104}, true},
        PlaceCase{"straddling both screens", {-40, -25, 400, 150}, true},
        PlaceCase{"only the top edge on the primary", {500, 795, 338, 104}, true},
        PlaceCase{"right of every screen", {3000, 200, 338, 104}, false},
        PlaceCase{"below every screen", {300, 5000, 500, 300}, false},
        PlaceCase{"beyond the upper-left screen", {-5000, -4000, 338, 104}, false},
        PlaceCase{"title and menu bar above the primary", {300, -10, 338, 104}, false},
        PlaceCase{
            "right of the upper-left screen, above the primary", {200, -300, 338, 104}, false},
        PlaceCase{"size 0", {300, 200, 0, 0}, true, false},
        PlaceCase{"size -5", {300, 200, -5, -5}, true, false},
        PlaceCase{"size 63", {300, 200, 63, 63}, true, false},
        PlaceCase{"the layout's size", {300, 200, 338, 104}, true, true},
        PlaceCase{"larger, fitting the primary", {100, 100, 900, 500}, true, true},
        PlaceCase{"wider than the layout but lower", {300, 200, 600, 50}, true, false},
        PlaceCase{"size 32000", {100, 100, 32000, 32000}, true, false},
        PlaceCase{"fitting the primary, wider than the upper-left it stands on",
                  {-1000, -700, 1100, 500},
                  true,
                  false},
        PlaceCase{"the same on the primary", {100, 100, 1100, 500}, true, true},
        PlaceCase{"taller than the primary it stands on", {100, 100, 500, 790}, true, false}),
    caseName<PlaceCase>);

// Run in a child because the quit ends its process; the parent then compares the bytes the child
// left.
TEST_F(QuitTest, QuitItemRightAfterFirstStartWritesTheRecord)
{
    EXPECT_EXIT(runAndQuitBy([] {
                    // A fixed place keeps the record independent of where the desktop put the
                    // window.
                    Window1::instance()->setContentGeometry(QRect(120, 80, 338, 104));
                    Window1::instance()->FileQuit()->trigger();
                }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(written(), FirstStartRecord);
}

// Field 1's line break is dropped, so "12\r\n5" is saved as "125" and the record keeps nine lines.
// An empty field gives an empty line, row 4 gives イエロー, and RadioButton1 gives 有.
TEST_F(QuitTest, CloseBoxWritesWhatTheClosingWindowHolds)
{
    EXPECT_EXIT(runAndQuitBy([] {
                    Window1* window = Window1::instance();
                    window->setContentGeometry(QRect(-300, 40, 338, 104));
                    window->EditField1()->setText(QStringLiteral("12\r\n5"));
                    window->EditField3()->setText(QString());
                    window->PopupMenu1()->setCurrentIndex(4);
                    window->RadioButton1()->setChecked(true);
                    window->close();
                }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(written(),
              QStringLiteral("-300\r40\r338\r104\r125\r0.25\r\rイエロー\r有\n").toUtf8());
}

TEST_F(QuitTest, AFailedSaveIsToldThenTheQuitGoesOn)
{
    // Accepts exactly one box, starting with the save message and a newline and holding a
    // non-empty reason after them.
    const auto toldOnce = [](const QStringList& texts) {
        return texts.size() == 1 && texts[0].startsWith(CannotSave + QLatin1Char('\n')) &&
               texts[0].size() > CannotSave.size() + 1;
    };
    // Captureless lambdas turn into plain function pointers, so one table holds both ways to quit.
    const std::pair<const char*, void (*)()> roads[] = {
        {"quit item", [] { Window1::instance()->FileQuit()->trigger(); }},
        {"close box", [] { Window1::instance()->close(); }},
    };
    for (const auto& [name, how] : roads) {
        SCOPED_TRACE(name);
        // A copy, not the binding: Clang 14 cannot capture a structured binding.
        void (*road)() = how;
        EXPECT_EXIT(runAndQuitBy(
                        [road] {
                            // Exit status 7 marks a quit that never finished, for example one
                            // stuck on a box.
                            failUnlessQuitWithin(10s, 7);
                            // Made once the application runs and the start has found no file, so
                            // only the save fails.
                            makeSavingFail();
                            road();
                        },
                        toldOnce),
                    ::testing::ExitedWithCode(0), "");
        // Not asserted: a child re-running this test for the next road passes here first.
        QDir(configPath).rmdir(QStringLiteral("InDesign Tessaline.prefe"));
    }
}

// What stands at the preferences path, as a start and a quit meet it: a file that the start
// reads the quit replaces (through its links); anything else the start tells it cannot read, and
// the quit leaves as it is and tells it cannot save, both in Japanese and with the path.

// A file by its identity, size and bytes (a huge sparse one by its last change instead).
std::string fingerprint(const QString& path)
{
    // lstat does not follow links, so a link is fingerprinted as itself. The inode makes a file
    // that was replaced by a new one with the same bytes still look different.
    struct stat status = {};
    if (lstat(QFile::encodeName(path).constData(), &status) != 0)
        return "(nothing)";
    std::string print = std::to_string(status.st_ino) + " " + std::to_string(status.st_size);
    // Anything that is not a regular file, and any file over three times the limit, is
    // fingerprinted by its change time instead of being read.
    if (!S_ISREG(status.st_mode) || status.st_size > 3 * prefs::MaxFileSize)
        return print + " " + std::to_string(status.st_mtim.tv_sec) + "." +
               std::to_string(status.st_mtim.tv_nsec);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return print + " unreadable";
    return print + " " +
           QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
               .toHex()
               .toStdString();
}

const QByteArray StoredRecord =
    QStringLiteral("120\r80\r338\r104\r9\r1.5\r2\rシアン\r有\n").toUtf8();

// Returns false if any step fails. A size larger than the bytes extends the file through resize.
bool writeFile(const QString& path, const QByteArray& bytes, qint64 size = -1)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Sparse beyond the bytes: a huge file costs no disk and no time to make.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
           (size < 0 || file.resize(size));
}

// Makes `link` a symbolic link to `target`, creating the target's folder first.
bool linkTo(const QString& link, const QString& target)
{
    QDir().mkpath(QFileInfo(target).path());
    return QFile::link(target, link);
}

struct AtThePath
{
    const char* name;
    // Makes what stands at `path`; what it leads to goes in `store`.
    std::function<bool(const QString& path, const QString& store)> arrange;
    // The file that a start reads and the quit replaces, relative to the preferences folder; empty
    // when the start refuses what stands there.
    QString replaced;
    // The reason both boxes give: %1 the path, %2 where its link leads.
    QString reason;
};

void PrintTo(const AtThePath& row, std::ostream* os)
{
    *os << row.name;
}

class WhatStandsAtThePath : public QuitTest, public ::testing::WithParamInterface<AtThePath>
{
};

TEST_P(WhatStandsAtThePath, AQuitReplacesOnlyWhatTheStartReadAndTellsWhyItLeftTheRest)
{
    const AtThePath& row = GetParam();
    const QString store = QDir(configPath).filePath(QStringLiteral("store"));
    // A child running this test works in the parent's folder and finds the arrangement there.
    const bool child = !config;
    if (!child) {
        ASSERT_TRUE(row.arrange(preferencesPath(), store));
    }
    // The resolved end of a link, or empty when the path is no link. It fills %2 in the reasons
    // and is the file fingerprinted instead of the link.
    const QString target = QFileInfo(preferencesPath()).isSymLink()
                               ? QFileInfo(preferencesPath()).canonicalFilePath()
                               : QString();
    const bool refused = row.replaced.isEmpty();
    const std::string before = fingerprint(target.isEmpty() ? preferencesPath() : target);

    QStringList told;
    if (refused) {
        const QString reason =
            QString(row.reason).replace("%1", preferencesPath()).replace("%2", target);
        // A refused file gives two boxes with the same reason: the start's read box, then the
        // quit's save box.
        told = QStringList{CannotRead + '\n' + reason, CannotSave + '\n' + reason};
    }
    EXPECT_EXIT(
        {
            runAndQuitBy(
                [refused](const MessageBoxes& boxes) {
                    failUnlessQuitWithin(10s, 7);
                    // The start's box answered first, so that the quit's comes second.
                    if (refused &&
                        !QTest::qWaitFor([&boxes] { return !boxes.texts.isEmpty(); }, 10000))
                        std::exit(6);
                    // Quits through the menu item in every row.
                    Window1::instance()->FileQuit()->trigger();
                },
                [told](const QStringList& texts) {
                    // On a mismatch the child prints the texts it saw, since its exit status 4
                    // alone does not show them.
                    if (texts != told)
                        std::cerr << texts.join(" | ").toStdString() << '\n';
                    return texts == told;
                });
        },
        ::testing::ExitedWithCode(0), "");

    if (refused) {
        // A refused file keeps its inode, size and bytes, or, for a large one, its change time.
        EXPECT_EQ(fingerprint(target.isEmpty() ? preferencesPath() : target), before);
    } else {
        // For a link, the file replaced is the link's end, store/real.prefe, not the link itself.
        const QString replaced = QDir(configPath).filePath(row.replaced);
        // A new inode makes this differ even though the bytes written are the same as before.
        EXPECT_NE(fingerprint(replaced), before) << "replaced by a new file";
        QFile file(replaced);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), StoredRecord) << "what the start read, written back";
    }
}

// One byte over the size a start accepts.
const qint64 OverTheLimit = prefs::MaxFileSize + 1;

// The notes file of 5,600,000 bytes is over 4 MiB, 4,194,304 bytes. The sparse file is 2 GiB (2 <<
// 30) and takes no disk. TextsTheQuitCouldNotWriteBack holds a field one byte over
// MaxFieldTextsSize. For the named pipe, a start that blocked on opening it would be ended by the
// 10 s timer with status 7.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WhatStandsAtThePath,
    ::testing::Values(
        AtThePath{"RegularFile",
                  [](const QString& path, const QString&) { return writeFile(path, StoredRecord); },
                  QStringLiteral("InDesign Tessaline.prefe"),
                  {}},
        AtThePath{"LinkToARegularFile",
                  [](const QString& path, const QString& store) {
                      return writeFile(store + "/real.prefe", StoredRecord) &&
                             linkTo(path, store + "/real.prefe");
                  },
                  QStringLiteral("store/real.prefe"),
                  {}},
        AtThePath{"FileOverTheLimit",
                  [](const QString& path, const QString&) {
                      return writeFile(path, StoredRecord, OverTheLimit);
                  },
                  {},
                  QStringLiteral("「%1」は大きさが 4 MiB を超えるファイルです。")},
        AtThePath{"LinkToNotesOverTheLimit",
                  [](const QString& path, const QString& store) {
                      return writeFile(store + "/notes.txt", QByteArray(5'600'000, 'n')) &&
                             linkTo(path, store + "/notes.txt");
                  },
                  {},
                  QStringLiteral("「%1」のリンク先「%2」は大きさが 4 MiB を超えるファイルです。")},
        AtThePath{"LinkToASparseFile",
                  [](const QString& path, const QString& store) {
                      return writeFile(store + "/sparse", StoredRecord, qint64(2) << 30) &&
                             linkTo(path, store + "/sparse");
                  },
                  {},
                  QStringLiteral("「%1」のリンク先「%2」は大きさが 4 MiB を超えるファイルです。")},
        AtThePath{"TextsTheQuitCouldNotWriteBack",
                  [](const QString& path, const QString&) {
                      return writeFile(path, "1\r2\r338\r104\r" +
                                                 QByteArray(prefs::MaxFieldTextsSize + 1, '5') +
                                                 "\r\r\rBlack\ryes\n");
                  },
                  {},
                  QStringLiteral(
                      "「%1」は保存し直せる大きさ（4 MiB）を超える設定が入ったファイルです。")},
        AtThePath{"Folder",
                  [](const QString& path, const QString&) { return QDir().mkpath(path); },
                  {},
                  QStringLiteral("「%1」はフォルダです。")},
        AtThePath{"NamedPipe",
                  [](const QString& path, const QString&) {
                      return mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
                  },
                  {},
                  QStringLiteral("「%1」は名前付きパイプです。")},
        AtThePath{"LinkToASocket",
                  [](const QString& path, const QString& store) {
                      return socketAt(store + "/socket") && linkTo(path, store + "/socket");
                  },
                  {},
                  QStringLiteral("「%1」のリンク先「%2」はソケットです。")}),
    caseName<AtThePath>);

// The largest texts that a start reads, with the least around them in the file: the quit writes
// the window's place and the colour and flag it shows, longer than what was read, and still
// saves them whole, and the next start reads them.
TEST_F(QuitTest, AFileAtTheLimitIsReadAndSavedBack)
{
    // Together with the one-byte fields "1" and "2", this makes the field texts exactly
    // MaxFieldTextsSize bytes long.
    const QByteArray texts = QByteArray(prefs::MaxFieldTextsSize - 2, '5');
    // Empty geometry, colour and flag lines keep the file as small as it can be around the texts.
    writePreferences("\r\r\r\r" + texts + "\r1\r2\r\r\n");
    EXPECT_EXIT(runAndQuitBy([] { Window1::instance()->FileQuit()->trigger(); }),
                ::testing::ExitedWithCode(0), "");

    const QByteArray saved = written();
    EXPECT_LE(saved.size(), prefs::MaxFileSize);
    // Splitting on CR gives nine parts; the last one still carries the newline.
    const QByteArrayList values = saved.split('\r');
    ASSERT_EQ(values.size(), 9);
    // EXPECT_TRUE rather than EXPECT_EQ, so that a failure does not print megabytes.
    EXPECT_TRUE(values[4] == texts);
    // The colour line was empty, so row 0 was shown, and its text is what gets written.
    EXPECT_EQ(values[7], QStringLiteral("レジストレーション").toUtf8());
    prefs::PreferencesError error;
    // Reads the saved file directly, as the next start would.
    const prefs::RestoredPreferences again = prefs::readPreferences(preferencesPath(), &error);
    EXPECT_FALSE(error) << error.message().toStdString();
    EXPECT_TRUE(again.markLength == QString::fromLatin1(texts));
}

TEST_F(QuitTest, WhatAQuitWritesTheNextStartRestores)
{
    // The quit writes back exactly the bytes it read, including the field value "0".
    writePreferences(QStringLiteral("55\r66\r338\r104\r9.5\r2\r0\rシアン\r有\n").toUtf8());
    EXPECT_EXIT(runAndQuitBy([] { Window1::instance()->FileQuit()->trigger(); }),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(written(), QStringLiteral("55\r66\r338\r104\r9.5\r2\r0\rシアン\r有\n").toUtf8());
}

// Longer than QLineEdit's default limit of 32767 characters; one of them takes three bytes in
// UTF-8.
QStringList longTexts()
{
    // The digits 0 to 9 repeated for 100,000 characters.
    QString digits;
    for (int i = 0; i < 100'000; ++i)
        digits += QChar(u'0' + i % 10);
    // Each あ takes three bytes, so this field is 300,000 bytes in the file.
    return {digits, QString(100'000, QChar(u'あ')), QString(100'000, QChar(u'5'))};
}

TEST_F(QuitTest, LongFieldTextsComeBackWhole)
{
    EXPECT_EXIT(runAndQuitBy([] {
                    Window1* window = Window1::instance();
                    window->setContentGeometry(QRect(120, 80, 338, 104));
                    const QStringList texts = longTexts();
                    window->EditField1()->setText(texts[0]);
                    window->EditField2()->setText(texts[1]);
                    window->EditField3()->setText(texts[2]);
                    window->FileQuit()->trigger();
                }),
                ::testing::ExitedWithCode(0), "");
    const QStringList texts = longTexts();
    const QByteArray expected = "120\r80\r338\r104\r" + texts[0].toUtf8() + '\r' +
                                texts[1].toUtf8() + '\r' + texts[2].toUtf8() + '\r' +
                                QStringLiteral("レジストレーション\r無\n").toUtf8();
    const QByteArray bytes = written();
    // The sizes are compared first, so a mismatch gives a short message.
    EXPECT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(bytes == expected);

    // A start in this process then reads the child's file back into the fields.
    App::instance()->Event_Open();
    const QStringList restored = fields();
    ASSERT_EQ(restored.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(restored[i].size(), 100'000) << "EditField" << i + 1;
        EXPECT_TRUE(restored[i] == texts[i]) << "EditField" << i + 1;
    }
}

// Without an absolute HOME or XDG_CONFIG_HOME there is no folder of the user's own. A relative
// HOME, taken from the test's own working folder, shows whether anything was read from or written
// to it.
TEST_F(QuitTest, NoUsablePreferencesFolderReadsAndWritesNothing)
{
    // With HOME set to the relative "home" and the working folder set to configPath, HOME leads to
    // configPath/home/.config, which holds this file.
    const QString home = QDir(configPath).filePath(QStringLiteral("home/.config"));
    ASSERT_TRUE(QDir().mkpath(home));
    const QString stored = QDir(home).filePath(QStringLiteral("InDesign Tessaline.prefe"));
    const QByteArray storedBytes = QStringLiteral("7\r8\r400\r150\r1\r2\r3\r墨\r有\n").toUtf8();
    {
        QFile file(stored);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(storedBytes), storedBytes.size());
    }

    // The child drops XDG_CONFIG_HOME and sets a relative HOME, so the application has no
    // preferences folder.
    EXPECT_EXIT(
        {
            qunsetenv("XDG_CONFIG_HOME");
            qputenv("HOME", "home");
            QDir::setCurrent(configPath);
            runAndQuitBy([] {
                const Window1* window = Window1::instance();
                // The path is empty and every control has the layout's own value, so the stored
                // record was not read.
                const bool ownValues =
                    App::instance()->preferencesFile().isEmpty() && window->isVisible() &&
                    window->EditField1()->text() == "15" &&
                    window->EditField2()->text() == "0.25" && window->EditField3()->text() == "3" &&
                    window->PopupMenu1()->currentIndex() == 0 &&
                    window->RadioButton2()->isChecked();
                // Status 6 marks a start that did read from somewhere.
                if (!ownValues)
                    std::exit(6);
                Window1::instance()->FileQuit()->trigger();
            });
        },
        ::testing::ExitedWithCode(0), "");

    QStringList entries;
    // Lists everything under the test's folder, hidden and system entries included, to show that
    // nothing new was written.
    QDirIterator it(configPath,
                    QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(configPath).relativeFilePath(it.next()));
    entries.sort();
    EXPECT_EQ(entries,
              (QStringList{"home", "home/.config", "home/.config/InDesign Tessaline.prefe"}));
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The stored file is left byte for byte as it was.
    EXPECT_EQ(file.readAll(), storedBytes);
}

} // namespace
