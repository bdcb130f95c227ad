/*
 * Tests reading and writing the preferences file through the prefs functions: formatting a record,
 * writing it, reading it back, refusing what stands at the path, and choosing the folder. Most
 * suites are tables of rows run by one parameterised test. The shared fixture gives each test a
 * fresh temporary folder and switches the whole suite to a German locale. Tests of failing writes
 * snapshot the folder before and after, and require the two snapshots to be equal. Small QIODevice
 * subclasses play a disk that fails partway and a device without end, and feed them to readRecord
 * directly.
 */
#include "prefs/preferences.h"
#include "socketfile.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The nine values as the application sees them, geometry as decimal text.
using Values = std::vector<std::optional<std::string>>;
// Shorthand for a value the application does not get, so the tables below read as rows of text.
constexpr auto absent = std::nullopt;

// Lays a restored record out in the fixed order of the file's nine lines. Geometry goes through
// std::to_string, which ignores the Qt locale, so the German default cannot change it. The colour
// name and centre flag are plain strings, so an empty one shows as absent, just like a missing
// one.
Values valuesOf(const prefs::RestoredPreferences& restored)
{
    const auto number = [](std::optional<int> v) -> std::optional<std::string> {
        return v ? std::optional(std::to_string(*v)) : absent;
    };
    const auto text = [](const std::optional<QString>& v) -> std::optional<std::string> {
        return v ? std::optional(v->toStdString()) : absent;
    };
    const auto emptyIsAbsent = [](const QString& v) -> std::optional<std::string> {
        return v.isEmpty() ? absent : std::optional(v.toStdString());
    };
    return {number(restored.left),
            number(restored.top),
            number(restored.width),
            number(restored.height),
            text(restored.markLength),
            text(restored.strokeWeight),
            text(restored.bleed),
            emptyIsAbsent(restored.markColourName),
            emptyIsAbsent(restored.centreMarkFlag)};
}

// Nine absent values: what a missing, empty or refused file restores.
const Values nothingRestored(9, absent);

QString fileIn(const QString& folder)
{
    return QDir(folder).filePath(QString::fromUtf8(prefs::PreferencesFileName));
}

using Kind = prefs::PreferencesError::Kind;

// The error's message, streamed after a failed expectation so the log says why.
std::string told(const prefs::PreferencesError& error)
{
    return error.message().toStdString();
}

// A fatal ASSERT in this void helper ends only the helper, not the calling test; the caller's
// later checks then show the failure.
void writeBytes(const QString& path, const std::string& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
    ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

// Uses a marker text for a file that cannot be opened, so the comparison fails rather than
// matching an empty file.
std::string readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll().toStdString();
}

// Uses lstat so that a symbolic link is described itself, not what it leads to. The struct starts
// zeroed, so a path that does not exist gives mode 0 and inode 0.
struct stat statusOf(const QString& path)
{
    struct stat status = {};
    lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

// Every entry below a folder, to show what a write changed: a small regular file by its bytes, one
// of a few MiB by a hash of them, anything else (a huge sparse file too) by its kind, identity and
// last change. Nothing but regular files is opened.
std::map<std::string, std::string> snapshot(const QString& folder)
{
    // Keyed by path relative to the folder, and ordered, so two snapshots compare with a plain
    // equality.
    std::map<std::string, std::string> entries;
    // System and Hidden list named pipes, sockets, device nodes and dot files as well. Without
    // FollowSymlinks, a link to a folder is listed but not entered.
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const struct stat status = statusOf(path);
        // The default description: the file-type bits and the inode. It is kept for folders,
        // pipes, sockets and devices, which are never opened, so a pipe cannot block the snapshot.
        std::string entry =
            std::to_string(status.st_mode & S_IFMT) + " inode " + std::to_string(status.st_ino);
        // Size and modification time to the nanosecond, for regular files too large to read or
        // hash. A sparse gigabyte file is then compared without being read.
        const std::string bigFile = ", " + std::to_string(status.st_size) + " bytes, changed " +
                                    std::to_string(status.st_mtim.tv_sec) + "." +
                                    std::to_string(status.st_mtim.tv_nsec);
        // Links carry their target text and their own inode. Regular files up to 64 KiB are
        // compared by their bytes. Files up to three times the bound are compared by SHA-256 of
        // their bytes, and larger ones by metadata only.
        if (S_ISLNK(status.st_mode))
            entry = "link to " + QFile::symLinkTarget(path).toStdString() + ", " + entry;
        else if (S_ISREG(status.st_mode) && status.st_size <= 65536)
            entry = readBytes(path);
        else if (S_ISREG(status.st_mode) && status.st_size <= 3 * prefs::MaxFileSize)
            entry = QCryptographicHash::hash(QByteArray::fromStdString(readBytes(path)),
                                             QCryptographicHash::Sha256)
                        .toHex()
                        .toStdString();
        else if (S_ISREG(status.st_mode))
            entry += bigFile;
        entries[QDir(folder).relativeFilePath(path).toStdString()] = entry;
    }
    return entries;
}

// Base fixture. Each test gets its own QTemporaryDir, and the folder goes away with everything in
// it when the test ends.
class Preferences : public ::testing::Test
{
protected:
    // Numbers must come out the same under a locale with a decimal comma and group separators.
    static void SetUpTestSuite()
    {
        // QLocale's default is process-wide, so it is saved here and put back after the suite.
        savedLocale = QLocale();
        // German writes 1234.5 as "1.234,5", so any locale-aware number formatting in the code
        // under test would show up as a byte mismatch.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    static void TearDownTestSuite() { QLocale::setDefault(savedLocale); }
    static inline QLocale savedLocale;

    // Stops the test when the temporary folder could not be made, before any path in it is used.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // The preferences file's path directly inside the test's folder.
    QString path() const { return fileIn(folder.path()); }

    QTemporaryDir folder;
};

// Fixture plus a row type, for the table-driven suites below.
template <typename Row>
class PreferencesTable : public Preferences, public ::testing::WithParamInterface<Row>
{
};

// Gives each instantiated test its row's name. gtest accepts only non-empty, unique names made of
// letters, digits and underscores, so every table keeps to that.
template <typename Row> std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

// Writing, and reading back what was written.

struct RoundTrip
{
    // Row name, also the test name suffix.
    std::string name;
    // The record handed to formatRecord and writePreferences.
    prefs::PreferencesRecord record;
    // The exact file content the record must produce.
    std::string bytes;
    // What readPreferences must restore from those bytes, in valuesOf order.
    Values restored;
};

// gtest prints a failing parameter with PrintTo; without it the whole row would be dumped as raw
// bytes.
void PrintTo(const RoundTrip& row, std::ostream* os)
{
    *os << row.name;
}

using WriteThenRead = PreferencesTable<RoundTrip>;

// Formatting and writing are checked separately, so a mismatch shows whether the text or the file
// differs.
TEST_P(WriteThenRead, WritesExactBytesAndRestoresThem)
{
    const RoundTrip& row = GetParam();
    // formatRecord alone must already give the expected bytes.
    EXPECT_EQ(prefs::formatRecord(row.record).toStdString(), row.bytes);

    // One error object is reused for the write and the read; each call is expected to leave it
    // false on success.
    prefs::PreferencesError error;
    ASSERT_TRUE(prefs::writePreferences(path(), row.record, &error)) << told(error);
    // PreferencesError tests false when no error is held.
    EXPECT_FALSE(error);
    EXPECT_EQ(readBytes(path()), row.bytes);

    // Reads back the file that was just written.
    const prefs::RestoredPreferences restored = prefs::readPreferences(path(), &error);
    EXPECT_FALSE(error) << told(error);
    EXPECT_EQ(valuesOf(restored), row.restored);
}

// Every line ends with CR except the last, which ends with LF; false is written as 無 and true as
// 有. INT_MIN is spelled -2147483647 - 1 because 2147483648 does not fit in int. In the last row,
// CR and LF inside texts are dropped, so "\r\n3\r\n" becomes "3" and cannot split the record.
INSTANTIATE_TEST_SUITE_P(
    Records, WriteThenRead,
    ::testing::Values(
        RoundTrip{"FirstStart",
                  {120, 80, 338, 104, "15", "0.25", "3", "レジストレーション", false},
                  "120\r80\r338\r104\r15\r0.25\r3\rレジストレーション\r無\n",
                  {"120", "80", "338", "104", "15", "0.25", "3", "レジストレーション", "無"}},
        RoundTrip{"NegativePlaceLargeSizeCentreMarksOn",
                  {-1920, -40, 2560, 1440, "10.5", " 0.1 pt", "abc", "シアン", true},
                  "-1920\r-40\r2560\r1440\r10.5\r 0.1 pt\rabc\rシアン\r有\n",
                  {"-1920", "-40", "2560", "1440", "10.5", " 0.1 pt", "abc", "シアン", "有"}},
        RoundTrip{"Int32Extremes",
                  {-2147483647 - 1, 2147483647, 0, 1, "0", "0", "0", "墨", false},
                  "-2147483648\r2147483647\r0\r1\r0\r0\r0\r墨\r無\n",
                  {"-2147483648", "2147483647", "0", "1", "0", "0", "0", "墨", "無"}},
        RoundTrip{"EmptyFieldTexts",
                  {1, 2, 3, 4, "", "", "", "イエロー", true},
                  "1\r2\r3\r4\r\r\r\rイエロー\r有\n",
                  {"1", "2", "3", "4", "", "", "", "イエロー", "有"}},
        RoundTrip{"PastedLineBreaksDropped",
                  {1, 2, 3, 4, "1\r5", "0.\n25", "\r\n3\r\n", "マゼ\nンタ", false},
                  "1\r2\r3\r4\r15\r0.25\r3\rマゼンタ\r無\n",
                  {"1", "2", "3", "4", "15", "0.25", "3", "マゼンタ", "無"}}),
    rowName<RoundTrip>);

// The folder two levels down does not exist yet, so the first write must create both levels.
TEST_F(Preferences, WriteCreatesTheFolderAndReplacesThePreviousFileWhole)
{
    // A file path two folder levels deep that nothing has created yet.
    const QString nested = fileIn(folder.filePath("config/sub"));
    // Every field of this record is longer than in the one written second, so any leftover tail of
    // the first file would show.
    const prefs::PreferencesRecord longer{-1234567,
                                          -7654321,
                                          1234567,
                                          7654321,
                                          "a long mark length",
                                          "a long weight",
                                          "a long bleed",
                                          "レジストレーション",
                                          true};
    // The second record, whose bytes must be all that remains.
    const prefs::PreferencesRecord shorter{1, 2, 3, 4, "5", "6", "7", "墨", false};

    // One error object serves both writes.
    prefs::PreferencesError error;
    // The first write also makes the missing folders.
    ASSERT_TRUE(prefs::writePreferences(nested, longer, &error)) << told(error);
    // The second write replaces the first file.
    ASSERT_TRUE(prefs::writePreferences(nested, shorter, &error)) << told(error);

    // Only the shorter record's bytes remain, with nothing of the longer one after them.
    EXPECT_EQ(readBytes(nested), "1\r2\r3\r4\r5\r6\r7\r墨\r無\n");
    // The only entry in the folder is the preferences file itself, so no temporary file is left
    // beside it.
    EXPECT_EQ(QDir(QFileInfo(nested).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QString::fromUtf8(prefs::PreferencesFileName)});
}

// Reading files that were not written by this program.

struct ReadCase
{
    // Row name, also the test name suffix.
    std::string name;
    // Raw file content, written byte for byte.
    std::string bytes;
    // Expected values in valuesOf order.
    Values restored;
};

void PrintTo(const ReadCase& row, std::ostream* os)
{
    *os << row.name;
}

using ReadFile = PreferencesTable<ReadCase>;

// Writes foreign bytes straight to the path, then reads them back without expecting any error.
TEST_P(ReadFile, RestoresWhatCanBeRead)
{
    // The row's bytes go straight to the file, bypassing formatRecord.
    writeBytes(path(), GetParam().bytes);
    // Nothing in these rows may set this error.
    prefs::PreferencesError error;
    EXPECT_EQ(valuesOf(prefs::readPreferences(path(), &error)), GetParam().restored);
    EXPECT_FALSE(error) << told(error);
}

// The values of the first-start record.
const Values firstStart{"120", "80", "338", "104", "15", "0.25", "3", "レジストレーション", "無"};

// LF, CRLF and lone CR all end a line. "\n\r" counts as two line ends, so the second line is empty
// and top is absent. "1,5" is not taken as a number even under the German locale. An unknown
// colour keeps its trailing space, and a flag other than 有 or 無 is kept as read.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadFile,
    ::testing::Values(
        ReadCase{"OneValuePerLfLine", "120\n80\n338\n104\n15\n0.25\n3\nレジストレーション\n無\n",
                 firstStart},
        ReadCase{"OneValuePerCrLfLine",
                 "120\r\n80\r\n338\r\n104\r\n15\r\n0.25\r\n3\r\nレジストレーション\r\n無\r\n",
                 firstStart},
        ReadCase{"NoFinalLineEnd", "120\r80\r338\r104\r15\r0.25\r3\rレジストレーション\r無",
                 firstStart},
        ReadCase{"LinesAfterTheNinthIgnored",
                 "120\r80\r338\r104\r15\r0.25\r3\rレジストレーション\r無\rextra\n1\n2\n",
                 firstStart},
        ReadCase{"FewerThanNineLines",
                 "120\r80\r338\n",
                 {"120", "80", "338", absent, absent, absent, absent, absent, absent}},
        ReadCase{"EmptyFile", "", nothingRestored},
        ReadCase{"LfThenCrIsTwoLineEnds",
                 "120\n\r338\r104\r15\r0.25\r3\rシアン\r有\n",
                 {"120", absent, "338", "104", "15", "0.25", "3", "シアン", "有"}},
        ReadCase{"GeometryNotNumbers",
                 "left\r\r12px\r1,5\r15\r0.25\r3\r墨\r有\n",
                 {absent, absent, absent, absent, "15", "0.25", "3", "墨", "有"}},
        ReadCase{"UnknownColourAndFlagKeptAsRead",
                 "1\r2\r3\r4\r5\r6\r7\rBlack \ryes\n",
                 {"1", "2", "3", "4", "5", "6", "7", "Black ", "yes"}}),
    rowName<ReadCase>);

// A missing file and an empty path are both a first start: nothing is restored, and an error set
// beforehand is cleared.
TEST_F(Preferences, MissingFileRestoresNothingWithoutError)
{
    // The path with no file yet, then an empty path.
    for (const QString& missing : {path(), QString()}) {
        // Starts from an error already set, so the check below proves the read clears it.
        prefs::PreferencesError error(prefs::PreferencesError::Action::Read,
                                      prefs::PreferencesError::Kind::Other, "stale");
        // Both cases restore nothing.
        EXPECT_EQ(valuesOf(prefs::readPreferences(missing, &error)), nothingRestored);
        // And neither leaves an error behind.
        EXPECT_FALSE(error) << told(error);
    }
}

// A device that fails partway, as a disk can.
class FailingDevice : public QIODevice
{
public:
    // Opens itself, so readRecord receives an already open device.
    explicit FailingDevice(QByteArray before) : before_(std::move(before))
    {
        // Read-only; writing is never wanted from this device.
        open(QIODevice::ReadOnly);
    }
    // Sequential, so a reader cannot ask its size or seek, just as with a pipe or a disk read in a
    // stream.
    bool isSequential() const override { return true; }

protected:
    // Hands out the prepared bytes, then fails every later read with -1 and an error string.
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Once the prepared bytes are gone, every read fails.
        if (before_.isEmpty()) {
            // The text the reader must pass on as its error.
            setErrorString(QStringLiteral("the disk went away"));
            return -1;
        }
        // Gives no more than was asked for and no more than is left.
        const qint64 n = std::min<qint64>(maxSize, before_.size());
        // Copies the next bytes into the reader's buffer.
        std::memcpy(data, before_.constData(), size_t(n));
        // Drops what was handed out, so the next call starts after it.
        before_.remove(0, n);
        // The count of bytes just delivered.
        return n;
    }
    // Writing always fails; nothing here writes.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // The bytes still to hand out before the failure.
    QByteArray before_;
};

// The failure comes after "33", which has no line end. Only the two complete lines are kept, and
// the unfinished third is not taken as the width.
TEST_F(Preferences, ReadErrorKeepsWhatCameBeforeAndSaysWhy)
{
    // Two whole lines, then the start of a third, then the failure.
    FailingDevice device("120\r80\r33");
    // readRecord reports the failure as text here.
    QString error;
    // The two complete lines survive; the unfinished third does not.
    EXPECT_EQ(valuesOf(prefs::readRecord(device, &error)),
              (Values{"120", "80", absent, absent, absent, absent, absent, absent, absent}));
    // The device's own error string, passed through unchanged.
    EXPECT_EQ(error.toStdString(), "the disk went away");
}

// Zeros without end, as a character device gives them. It ends far beyond the reader's bound,
// so that a reader without one fails here instead of running on.
class EndlessDevice : public QIODevice
{
public:
    // Unbuffered, so QIODevice does not read ahead, and delivered counts only what the reader
    // pulled.
    EndlessDevice() { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    // Sequential, so the reader cannot learn a size first.
    bool isSequential() const override { return true; }
    // Total bytes handed out so far.
    qint64 delivered = 0;

protected:
    // Fills every request with zeros until the far end is reached.
    qint64 readData(char* data, qint64 maxSize) override
    {
        // After 16 times the bound this returns 0, which reads as end of data, so even a reader
        // without any bound ends.
        const qint64 n = std::min<qint64>(maxSize, 16 * prefs::MaxFileSize - delivered);
        // Zeros, as from the zero device.
        std::memset(data, 0, size_t(n));
        // Counts what was given, for the check after the read.
        delivered += n;
        // The count handed out by this call.
        return n;
    }
    // Writing always fails; nothing here writes.
    qint64 writeData(const char*, qint64) override { return -1; }
};

// A device without end must be refused, not read to its end.
TEST_F(Preferences, ReadingADeviceWithoutEndStopsAtTheBound)
{
    // An endless stream of zeros, counted as it is read.
    EndlessDevice device;
    // readRecord puts its reason here.
    QString error;
    // Zeros without a line end restore nothing.
    EXPECT_EQ(valuesOf(prefs::readRecord(device, &error)), nothingRestored);
    // The read is refused with a reason.
    EXPECT_FALSE(error.isEmpty());
    // The reader may take one byte past the bound, the one that shows the data is too large, and
    // no more.
    EXPECT_LE(device.delivered, prefs::MaxFileSize + 1);
}

// Writes that fail must leave whatever was there before, and nothing else.

// Lowers the process's file size limit so that the write itself fails after the file was
// created; the signal the kernel would send is ignored so that write() reports the error.
class FileSizeLimit
{
public:
    // Saves the current limit, ignores SIGXFSZ, then lowers only the soft limit. With SIGXFSZ
    // ignored, a write past the limit fails with EFBIG instead of ending the process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The limit in force now, to be put back later.
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Keeps the old handler, restored by the destructor.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Starts from the saved limit so the hard limit stays as it was.
        rlimit lowered = saved_;
        // Only the soft limit is lowered.
        lowered.rlim_cur = bytes;
        // Applies the lowered limit to the whole process.
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undoes the constructor in reverse order: the limit first, then the handler.
    ~FileSizeLimit()
    {
        // The original limit is back before SIGXFSZ is handled again.
        setrlimit(RLIMIT_FSIZE, &saved_);
        // The handler from before the constructor.
        std::signal(SIGXFSZ, previousHandler_);
    }
    // Copying would restore the limit twice.
    FileSizeLimit(const FileSizeLimit&) = delete;
    // Assignment is deleted for the same reason.
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    // The limit before lowering, put back by the destructor.
    rlimit saved_{};
    // The SIGXFSZ handler before this object, put back by the destructor.
    void (*previousHandler_)(int) = nullptr;
};

// One way a save can fail, and the kind of error it must report.
struct FailedWrite
{
    // Row name, also the test name suffix.
    std::string name;
    // Prepares the folder and gives the path to write to.
    std::function<QString(const QTemporaryDir&)> arrange;
    // The kind the failed write must report.
    prefs::PreferencesError::Kind kind;
    // When set, the test's write runs under an 8-byte file size limit.
    bool limitFileSize = false;
    // The record's mark length; rows that test the size bounds make it long.
    QString markLength = QStringLiteral("15");
};

// Prints only the row name; the std::function member has no useful output.
void PrintTo(const FailedWrite& row, std::ostream* os)
{
    *os << row.name;
}

using WriteFails = PreferencesTable<FailedWrite>;

// The folder must be byte for byte and inode for inode as it was, so a failed save leaves no
// temporary file and no half-written file.
TEST_P(WriteFails, KeepsWhatWasThereAndSaysWhy)
{
    // Arranges the folder and gets the path to write to.
    const QString target = GetParam().arrange(folder);
    // The folder as it stood before the write, compared again at the end.
    const auto before = snapshot(folder.path());

    // Only the mark length differs between rows.
    const prefs::PreferencesRecord record{120,    80,  338,  104, GetParam().markLength,
                                          "0.25", "3", "墨", true};
    // Filled in by the failed write.
    prefs::PreferencesError error;
    // Set inside the block so that the size limit is lifted before any check.
    bool written = false;
    {
        // The limit lives only around the write, so the snapshot and gtest's own output are not
        // cut short at 8 bytes.
        std::optional<FileSizeLimit> limit;
        // Only the half-written row asks for it.
        if (GetParam().limitFileSize)
            limit.emplace(8);
        // The write that must fail.
        written = prefs::writePreferences(target, record, &error);
    }
    // Every row must make the write fail.
    EXPECT_FALSE(written);
    // The error has the row's kind.
    EXPECT_EQ(error.kind(), GetParam().kind) << told(error);
    // The error names the path that was to be written.
    EXPECT_EQ(error.path(), target);
    // Everything in the folder is as before.
    EXPECT_EQ(snapshot(folder.path()), before);
}

// In the field-texts row, the stroke weight "0.25" is 4 bytes and the bleed "3" is 1. A mark
// length of share − 4 − 1 + 1 therefore makes the three texts one byte over MaxFieldTextsSize,
// though the whole record stays under MaxFileSize. The last row has more than 8 bytes to write, so
// the 8-byte limit stops it partway and the earlier file must survive.
INSTANTIATE_TEST_SUITE_P(
    Failures, WriteFails,
    ::testing::Values(FailedWrite{"NoPreferencesFolder",
                                  [](const QTemporaryDir&) { return QString(); }, Kind::NoFolder},
                      FailedWrite{"ParentIsAFile",
                                  [](const QTemporaryDir& folder) {
                                      // A regular file named config stands where the preferences
                                      // folder must be made.
                                      writeBytes(folder.filePath("config"), "not a folder");
                                      // The write must target a file inside that "folder".
                                      return fileIn(folder.filePath("config"));
                                  },
                                  Kind::FolderNotCreated},
                      FailedWrite{"SettingsLargerThanTheReaderTakes",
                                  [](const QTemporaryDir& folder) {
                                      // An existing file that a refused save must leave untouched.
                                      const QString path = fileIn(folder.path());
                                      // The file as it was, which the failed save must keep.
                                      writeBytes(path, "-5\r-6\r700\r800\r9\r1.5\r2\rシアン\r有\n");
                                      // The write goes to the very file written above.
                                      return path;
                                  },
                                  Kind::SettingsTooLarge, false, QString(prefs::MaxFileSize, u'5')},
                      // A record under MaxFileSize whose texts the next start would refuse: the
                      // window's place and colour may take more room at the quit after it.
                      FailedWrite{"FieldTextsOneByteOverTheirShare",
                                  [](const QTemporaryDir& folder) { return fileIn(folder.path()); },
                                  Kind::SettingsTooLarge, false,
                                  QString(prefs::MaxFieldTextsSize - 4 - 1 + 1, u'5')},
                      FailedWrite{"WriteFailsHalfway",
                                  [](const QTemporaryDir& folder) {
                                      // The file that the half-done write must leave untouched.
                                      const QString path = fileIn(folder.path());
                                      // The same earlier content as in the size row.
                                      writeBytes(path, "-5\r-6\r700\r800\r9\r1.5\r2\rシアン\r有\n");
                                      // The write that the 8-byte limit cuts short.
                                      return path;
                                  },
                                  Kind::Other, true}),
    rowName<FailedWrite>);

// What may stand at the preferences file's path. Only a regular file of at most the bound, reached
// directly or through symbolic links, is read; only a regular file is replaced, through its links.

const std::string storedBytes = "-5\r-6\r700\r800\r9\r1.5\r2\rシアン\r有\n";
// What storedBytes restores.
const Values storedValues{"-5", "-6", "700", "800", "9", "1.5", "2", "シアン", "有"};

// One kind of entry at the preferences path, checked by both a read and a save.
struct PathCase
{
    // Row name, also the test name suffix.
    std::string name;
    // Makes the entry at `path` (and what it leads to) inside `folder`; false when this run
    // cannot make it.
    std::function<bool(const QTemporaryDir& folder, const QString& path)> arrange;
    // The regular file that a start reads and a save replaces, relative to the folder.
    std::string replaced;
    // Why a start does not read it; then a save fails the same way and leaves everything as it
    // was.
    Kind refused = Kind::None;
};

void PrintTo(const PathCase& row, std::ostream* os)
{
    *os << row.name;
}

// Writes storedBytes and, given a size, resizes the file to it. Growing leaves a hole after the
// bytes, and the lines after the ninth are ignored when read, so a file at the bound still
// restores storedValues.
bool regularFile(const QString& path, qint64 size = -1)
{
    // Makes the parent folder, so the file may sit under store/.
    QDir().mkpath(QFileInfo(path).path());
    // Every such file starts with the stored record.
    writeBytes(path, storedBytes);
    // Sparse: a huge file costs no disk and no time to make.
    return size < 0 || QFile(path).resize(size);
}

// Makes the store folder first, because the targets named below lie in it. A relative target
// resolves from the link's own folder, and symlink() does not need the target to exist, so a link
// may be made before what it leads to.
bool link(const QTemporaryDir& folder, const QString& path, const char* relativeTarget)
{
    // Relative targets such as "store/real.prefe" need this folder.
    QDir(folder.path()).mkpath(QStringLiteral("store"));
    // Success when the link was made.
    return symlink(relativeTarget, QFile::encodeName(path).constData()) == 0;
}

// A FIFO that only its owner may open.
bool namedPipe(const QString& path)
{
    // Success when the pipe was made.
    return mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// A node for the kernel's endless zero device, made inside the test's own folder; only root can.
bool deviceNode(const QString& path)
{
    // Returns false without root, so the device rows are skipped rather than failed.
    return geteuid() == 0 &&
           mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
}

// The key under which snapshot lists the preferences file itself, for rows whose save replaces it
// in place of a link's target.
const std::string prefsName = prefs::PreferencesFileName;

using PathKinds = PreferencesTable<PathCase>;

// A read that blocks (a named pipe waiting for a writer) ends the test's process instead of
// hanging it.
class HangGuard
{
public:
    // SIGALRM's default action ends the process, so a read blocked on a pipe fails the run after
    // 20 seconds.
    HangGuard() { alarm(20); }
    // Cancels the alarm once the read has returned.
    ~HangGuard() { alarm(0); }
    // Copies would cancel the alarm twice.
    HangGuard(const HangGuard&) = delete;
    // Assignment is deleted for the same reason.
    HangGuard& operator=(const HangGuard&) = delete;
};

// Every row is read. A refused row restores nothing and names the kind and the preferences path.
TEST_P(PathKinds, ReadsOnlyARegularFileOfBoundedSize)
{
    // Skips the row when this run cannot make the entry, such as a device node without root.
    if (!GetParam().arrange(folder, path()))
        GTEST_SKIP() << "this run cannot make it";
    // The reason a refused read reports.
    prefs::PreferencesError error;
    // Filled in inside the guarded block.
    prefs::RestoredPreferences restored;
    {
        // The guard covers only the read, the one step that could block.
        const HangGuard guard;
        // The read that must not block or run on.
        restored = prefs::readPreferences(path(), &error);
    }
    // The rows that must be read whole.
    if (GetParam().refused == Kind::None) {
        // The stored record comes back.
        EXPECT_EQ(valuesOf(restored), storedValues);
        // With no error.
        EXPECT_FALSE(error) << told(error);
    } else {
        // A refused entry restores nothing.
        EXPECT_EQ(valuesOf(restored), nothingRestored);
        // The reason is the row's kind.
        EXPECT_EQ(error.kind(), GetParam().refused) << told(error);
        // The error names the preferences path, not the link target.
        EXPECT_EQ(error.path(), path());
    }
}

// A save must replace exactly the regular file that a start reads, and must leave the links
// leading to it and everything else unchanged.
TEST_P(PathKinds, ReplacesOnlyWhatAStartReadsAndKeepsItsLinks)
{
    // Skips the row when this run cannot make the entry.
    if (!GetParam().arrange(folder, path()))
        GTEST_SKIP() << "this run cannot make it";
    // The snapshot before the save; the expected change is added to it below.
    auto expected = snapshot(folder.path());
    // The file the save replaces; empty in refused rows.
    const std::string& replaced = GetParam().replaced;
    // For refused rows replaced is empty and this inode is never checked.
    const ino_t inodeBefore = statusOf(folder.filePath(QString::fromStdString(replaced))).st_ino;

    // The record that a successful save writes.
    const prefs::PreferencesRecord record{120, 80, 338, 104, "15", "0.25", "3", "墨", false};
    // The reason a refused save reports.
    prefs::PreferencesError error;
    // Saves through whatever stands at the path.
    const bool written = prefs::writePreferences(path(), record, &error);

    // Refused rows must fail the same way the read did.
    if (GetParam().refused != Kind::None) {
        // The save is refused.
        EXPECT_FALSE(written);
        // For the same reason as the read.
        EXPECT_EQ(error.kind(), GetParam().refused) << told(error);
        // The error names the preferences path.
        EXPECT_EQ(error.path(), path());
    } else {
        // Allowed rows must save.
        EXPECT_TRUE(written) << told(error);
        // Only the target's entry changes. The links keep their own inode and target text, so the
        // save writes through them rather than replacing them.
        expected[replaced] = prefs::formatRecord(record).toStdString();
        // Replaced by a rename, never rewritten in place.
        EXPECT_NE(statusOf(folder.filePath(QString::fromStdString(replaced))).st_ino, inodeBefore);
    }
    // Nothing else in the folder changed.
    EXPECT_EQ(snapshot(folder.path()), expected);
}

// The file-too-large rows grow sparse files to MaxFileSize + 1, 1 GiB and 2 GiB, so a size check
// refuses them without reading the bytes. In the non-UTF-8 row, each 0xff byte decodes to a
// replacement character, three bytes in UTF-8, so share/3 + 1 such bytes exceed the share once
// decoded.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PathKinds,
    ::testing::Values(
        PathCase{"RegularFile",
                 [](const QTemporaryDir&, const QString& path) { return regularFile(path); },
                 prefsName},
        PathCase{"LinkToARegularFile",
                 [](const QTemporaryDir& folder, const QString& path) {
                     // The real file lies under store/ and the preferences path is a link to it.
                     return regularFile(folder.filePath("store/real.prefe")) &&
                            link(folder, path, "store/real.prefe");
                 },
                 "store/real.prefe"},
        PathCase{"LinkToALinkToARegularFile",
                 [](const QTemporaryDir& folder, const QString& path) {
                     // store/middle names real.prefe relative to store/, and the preferences link
                     // leads to store/middle.
                     return regularFile(folder.filePath("store/real.prefe")) &&
                            link(folder, folder.filePath("store/middle"), "real.prefe") &&
                            link(folder, path, "store/middle");
                 },
                 "store/real.prefe"},
        PathCase{"FileAtTheBound",
                 [](const QTemporaryDir&, const QString& path) {
                     // Exactly at the bound, so it is still read.
                     return regularFile(path, prefs::MaxFileSize);
                 },
                 prefsName},
        PathCase{"LinkToAFileAtTheBound",
                 [](const QTemporaryDir& folder, const QString& path) {
                     // The link leads to a file exactly at the bound.
                     return regularFile(folder.filePath("store/full"), prefs::MaxFileSize) &&
                            link(folder, path, "store/full");
                 },
                 "store/full"},
        PathCase{"FileOverTheBound",
                 [](const QTemporaryDir&, const QString& path) {
                     // One byte over the bound.
                     return regularFile(path, prefs::MaxFileSize + 1);
                 },
                 "", Kind::FileTooLarge},
        PathCase{"LinkToAFileOverTheBound",
                 [](const QTemporaryDir& folder, const QString& path) {
                     // A link to a file one byte over the bound.
                     return regularFile(folder.filePath("store/big"), prefs::MaxFileSize + 1) &&
                            link(folder, path, "store/big");
                 },
                 "", Kind::FileTooLarge},
        PathCase{"HugeSparseFileWithoutLineBreak",
                 [](const QTemporaryDir&, const QString& path) {
                     QFile file(path);
                     // An empty file grown to 1 GiB, with no line end anywhere.
                     return file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 30);
                 },
                 "", Kind::FileTooLarge},
        PathCase{"LinkToAHugeSparseFile",
                 [](const QTemporaryDir& folder, const QString& path) {
                     // A 2 GiB sparse file reached through a link.
                     return regularFile(folder.filePath("store/notes"), qint64(2) << 30) &&
                            link(folder, path, "store/notes");
                 },
                 "", Kind::FileTooLarge},
        // Within the bound, but with texts that the quit could not write back within it.
        PathCase{"TextsOverTheirShare",
                 [](const QTemporaryDir&, const QString& path) {
                     // The first text is one byte longer than all texts together may be.
                     writeBytes(path, "1\r2\r338\r104\r" +
                                          std::string(prefs::MaxFieldTextsSize + 1, '5') +
                                          "\r\r\r墨\r有\n");
                     // Writing always works here.
                     return true;
                 },
                 "", Kind::TextsTooLarge},
        PathCase{"BytesThatAreNoUtf8GrowPastTheShare",
                 [](const QTemporaryDir&, const QString& path) {
                     // The first text is bytes that are not UTF-8.
                     writeBytes(path, "1\r2\r338\r104\r" +
                                          std::string(prefs::MaxFieldTextsSize / 3 + 1, '\xff') +
                                          "\r\r\r墨\r有\n");
                     // Writing always works here.
                     return true;
                 },
                 "", Kind::TextsTooLarge},
        PathCase{"Folder",
                 [](const QTemporaryDir&, const QString& path) {
                     // Makes the path a folder that is not empty, so it cannot be removed to make
                     // way.
                     return QDir().mkpath(path + "/inside");
                 },
                 "", Kind::Folder},
        PathCase{"LinkToAFolder",
                 [](const QTemporaryDir& folder, const QString& path) {
                     // A link that leads to the store folder.
                     return link(folder, path, "store");
                 },
                 "", Kind::Folder},
        PathCase{"NamedPipe",
                 [](const QTemporaryDir&, const QString& path) { return namedPipe(path); }, "",
                 Kind::NamedPipe},
        PathCase{"LinkToANamedPipe",
                 [](const QTemporaryDir& folder, const QString& path) {
                     // The link is made before the pipe it leads to.
                     return link(folder, path, "store/pipe") &&
                            namedPipe(folder.filePath("store/pipe"));
                 },
                 "", Kind::NamedPipe},
        PathCase{"Socket", [](const QTemporaryDir&, const QString& path) { return socketAt(path); },
                 "", Kind::Socket},
        PathCase{"LinkToASocket",
                 [](const QTemporaryDir& folder, const QString& path) {
                     // The link is made before the socket it leads to.
                     return link(folder, path, "store/socket") &&
                            socketAt(folder.filePath("store/socket"));
                 },
                 "", Kind::Socket},
        PathCase{"Device",
                 [](const QTemporaryDir&, const QString& path) { return deviceNode(path); }, "",
                 Kind::Device},
        PathCase{"LinkToADevice",
                 [](const QTemporaryDir& folder, const QString& path) {
                     // The link is made before the device node.
                     return link(folder, path, "store/zero") &&
                            deviceNode(folder.filePath("store/zero"));
                 },
                 "", Kind::Device}),
    rowName<PathCase>);

// A dangling link reads as a first start without error. The save creates the file it names and
// keeps the link a link.
TEST_F(Preferences, LinkToNothingIsAFirstStartAndTheSaveCreatesItsFile)
{
    // store/new.prefe is never made before the save.
    ASSERT_TRUE(link(folder, path(), "store/new.prefe"));
    // Reading through the dangling link sets no error.
    prefs::PreferencesError error;
    // Nothing is restored.
    EXPECT_EQ(valuesOf(prefs::readPreferences(path(), &error)), nothingRestored);
    // And no error is reported.
    EXPECT_FALSE(error) << told(error);

    // The record the save writes through the link.
    const prefs::PreferencesRecord record{1, 2, 3, 4, "5", "6", "7", "墨", false};
    // The save succeeds even though the target did not exist.
    ASSERT_TRUE(prefs::writePreferences(path(), record, &error)) << told(error);
    // The preferences path is still a link.
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    // The record lands in the file the link names.
    EXPECT_EQ(readBytes(folder.filePath("store/new.prefe")), "1\r2\r3\r4\r5\r6\r7\r墨\r無\n");
}

// The largest record a save writes: every value that is not a field text at its longest, and the
// texts at their share. A start reads it whole and the quit writes it back as it was; one byte
// more is refused by both.
TEST_F(Preferences, ARecordAtTheBoundIsReadAndWrittenBack)
{
    // INT_MIN is the longest decimal int, 11 characters with its sign.
    const int longest = -2147483647 - 1;
    // The combined size all field texts may take.
    const qint64 share = prefs::MaxFieldTextsSize;
    // Mark length share − 2, plus "1" and "2", makes the three texts exactly the share.
    prefs::PreferencesRecord record{longest,
                                    longest,
                                    longest,
                                    longest,
                                    QString(share - 2, u'5'),
                                    QStringLiteral("1"),
                                    QStringLiteral("2"),
                                    QStringLiteral("レジストレーション"),
                                    true};
    // The formatted record, compared with the file after the second save.
    const QByteArray bytes = prefs::formatRecord(record);
    // Ties the bound to these parts: all four geometry values at their longest, the texts at their
    // share, this colour, the flag and the line ends.
    ASSERT_EQ(bytes.size(), prefs::MaxFileSize);

    // Must stay false through both saves and the read.
    prefs::PreferencesError error;
    // The largest record is still written.
    ASSERT_TRUE(prefs::writePreferences(path(), record, &error)) << told(error);
    // And read back whole.
    const prefs::RestoredPreferences restored = prefs::readPreferences(path(), &error);
    // The read sets no error.
    EXPECT_FALSE(error) << told(error);
    // The three texts must be restored before the rebuild below dereferences them.
    ASSERT_TRUE(restored.markLength && restored.strokeWeight && restored.bleed);
    // Rebuilds a record from what a start restores, as the quit does. The flag is true only when
    // the restored text equals CentreMarksOnFlag.
    const prefs::PreferencesRecord again{*restored.left,
                                         *restored.top,
                                         *restored.width,
                                         *restored.height,
                                         *restored.markLength,
                                         *restored.strokeWeight,
                                         *restored.bleed,
                                         restored.markColourName,
                                         restored.centreMarkFlag == prefs::CentreMarksOnFlag};
    // The rebuilt record is also within the bound.
    ASSERT_TRUE(prefs::writePreferences(path(), again, &error)) << told(error);
    // The second save writes the very same bytes.
    EXPECT_TRUE(QByteArray::fromStdString(readBytes(path())) == bytes);

    // One byte more in the bleed makes the record one byte over MaxFileSize.
    record.bleed += u'2';
    // That save is refused.
    EXPECT_FALSE(prefs::writePreferences(path(), record, &error));
    // Refused as settings too large.
    EXPECT_EQ(error.kind(), Kind::SettingsTooLarge);
    // The file still holds the record from before.
    EXPECT_TRUE(QByteArray::fromStdString(readBytes(path())) == bytes);
}

// The user's file stays the user's when root saves it (sudo keeps HOME), and its mode stays
// whoever saves it.
TEST_F(Preferences, ASaveKeepsTheReplacedFilesOwnerGroupAndMode)
{
    // Only root may give the file to another account.
    const bool root = geteuid() == 0;
    // The file that the save replaces.
    writeBytes(path(), storedBytes);
    // The path as bytes, for the system calls below.
    const QByteArray name = QFile::encodeName(path());
    // Some other account's ids; only root can hand the file over.
    const uid_t owner = root ? 4321 : geteuid();
    // Without root the file keeps the test's own ids, and chown to them succeeds without changing
    // anything.
    const gid_t group = root ? 5432 : getegid();
    // Hands the file to the chosen owner and group.
    ASSERT_EQ(chown(name.constData(), owner, group), 0);
    // 0640 differs from what a newly created file usually gets, so keeping it shows it was copied
    // over.
    ASSERT_EQ(chmod(name.constData(), 0640), 0);
    // The inode before the save, to show the file was replaced.
    const ino_t inodeBefore = statusOf(path()).st_ino;

    // The record the save writes.
    const prefs::PreferencesRecord record{1, 2, 338, 104, "5", "6", "7", "墨", false};
    // Filled in only on failure.
    prefs::PreferencesError error;
    // A note a successful save may give.
    QString warning;
    // Passes a warning out-parameter, which must stay empty when owner, group and mode could all
    // be kept.
    ASSERT_TRUE(prefs::writePreferences(path(), record, &error, &warning)) << told(error);
    // The save had nothing to warn about.
    EXPECT_EQ(warning, QString());

    // The file now at the path.
    const struct stat status = statusOf(path());
    // A new file took the old one's place.
    EXPECT_NE(status.st_ino, inodeBefore) << "replaced, not rewritten";
    // Only the permission bits are compared.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // The owner was carried over.
    EXPECT_EQ(status.st_uid, owner);
    // The group was carried over.
    EXPECT_EQ(status.st_gid, group);
    // The skip comes after the checks, so a run without root still checks the mode and reports the
    // test as skipped.
    if (!root)
        GTEST_SKIP() << "handing a file to another account needs root";
}

// The reason each kind gives the user, with the paths it concerns. Each row is made for real
// where a test can (the tables above and the application's tests show them in the box); the
// rest are the words for what no test can bring about, such as a full disk.
TEST(PreferencesErrorText, SaysEveryReasonInJapaneseWithThePath)
{
    using Action = prefs::PreferencesError::Action;
    // A sample file path shown in the expected texts.
    const QString file = QStringLiteral("/home/u/.config/InDesign Tessaline.prefe");
    // A sample link target, shown as the second path.
    const QString notes = QStringLiteral("/home/u/notes.txt");
    // A non-zero code builds the error from errno through fromSystemError, whose mapping to a kind
    // is checked too.
    const struct
    {
        // Whether the error came from a read or a write.
        Action action;
        // The kind the error must have.
        Kind kind;
        // The path a link leads to; when given, the text names it after the file as its link
        // target.
        QString target;
        // The errno value to map; 0 when the kind is given directly.
        int code;
        // The Japanese reason expected for the row.
        QString text;
    } rows[] = {
        {Action::Read, Kind::Folder, {}, 0, QStringLiteral("「%1」はフォルダです。").arg(file)},
        {Action::Write, Kind::Folder, notes, 0,
         QStringLiteral("「%1」のリンク先「%2」はフォルダです。").arg(file, notes)},
        {Action::Read,
         Kind::NamedPipe,
         {},
         0,
         QStringLiteral("「%1」は名前付きパイプです。").arg(file)},
        {Action::Read, Kind::Socket, {}, 0, QStringLiteral("「%1」はソケットです。").arg(file)},
        {Action::Write, Kind::Device, {}, 0, QStringLiteral("「%1」はデバイスです。").arg(file)},
        {Action::Read,
         Kind::SpecialFile,
         {},
         0,
         QStringLiteral("「%1」は通常のファイルではありません。").arg(file)},
        {Action::Read, Kind::FileTooLarge, notes, 0,
         QStringLiteral("「%1」のリンク先「%2」は大きさが 4 MiB を超えるファイルです。")
             .arg(file, notes)},
        {Action::Write,
         Kind::TextsTooLarge,
         {},
         0,
         QStringLiteral("「%1」は保存し直せる大きさ（4 MiB）を超える設定が入ったファイルです。")
             .arg(file)},
        {Action::Write,
         Kind::SettingsTooLarge,
         {},
         0,
         QStringLiteral("保存する設定が 4 MiB を超えるため、「%1」に書き込めません。"
                        "入力欄の文字を減らしてください。")
             .arg(file)},
        {Action::Read,
         Kind::TooManyLinks,
         {},
         ELOOP,
         QStringLiteral("「%1」からたどるシンボリックリンクが多すぎます。").arg(file)},
        {Action::Write,
         Kind::NoFolder,
         {},
         0,
         QStringLiteral("設定ファイルを置くフォルダが見つかりません。")},
        {Action::Write, Kind::FolderNotCreated, QStringLiteral("/home/u/.config"), 0,
         QStringLiteral("設定ファイルを置くフォルダ「/home/u/.config」を作成できませんでした。")},
        {Action::Read,
         Kind::PermissionDenied,
         {},
         EACCES,
         QStringLiteral("「%1」を読み込む権限がありません。").arg(file)},
        {Action::Write,
         Kind::PermissionDenied,
         {},
         EACCES,
         QStringLiteral("「%1」に保存する権限がありません。").arg(file)},
        {Action::Write,
         Kind::DiskFull,
         {},
         ENOSPC,
         QStringLiteral("ディスクに空きがないため、「%1」に書き込めません。").arg(file)},
        {Action::Read,
         Kind::Other,
         {},
         EIO,
         QStringLiteral("「%1」を読み込む途中でエラーが起きました（EIO）。").arg(file)},
        {Action::Write,
         Kind::Other,
         {},
         0,
         QStringLiteral("「%1」に書き込む途中でエラーが起きました。").arg(file)},
    };
    // Each row is built the way the code under test builds it, then its kind and both texts are
    // checked.
    for (const auto& row : rows) {
        // Built from errno when the row has one, otherwise from the kind.
        const prefs::PreferencesError error =
            row.code != 0
                ? prefs::PreferencesError::fromSystemError(row.action, row.code, file, row.target)
                : prefs::PreferencesError(row.action, row.kind, file, row.target);
        // Each failure shows the message of the row it came from.
        SCOPED_TRACE(told(error));
        // The built error has the row's kind.
        EXPECT_EQ(error.kind(), row.kind);
        // The Japanese reason must match exactly.
        EXPECT_EQ(error.japaneseReason().toStdString(), row.text.toStdString());
        // Standard error keeps its English line, with the path.
        EXPECT_TRUE(error.message().startsWith(
            row.action == Action::Read ? QStringLiteral("Cannot read preferences file")
                                       : QStringLiteral("Cannot write preferences file")));
    }
}

// Restores an environment variable when the test ends.
class EnvironmentVariable
{
public:
    // Unsets it when there is no value.
    EnvironmentVariable(const char* name, const std::optional<QByteArray>& value)
        : name_(name), hadValue_(qEnvironmentVariableIsSet(name)), saved_(qgetenv(name))
    {
        // A value set to an empty string still counts as set, which differs from unset.
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // Puts back the earlier value, or unsets the variable when it was not set before.
    ~EnvironmentVariable()
    {
        // Put back only when it had been set.
        if (hadValue_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }
    // Copies would restore the variable twice.
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    // Assignment is deleted for the same reason.
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    // Not copied, so the name must outlive this object; only string literals are passed.
    const char* name_;
    // qgetenv gives an empty value both for unset and for empty, so this flag tells the two apart.
    bool hadValue_;
    // The earlier value.
    QByteArray saved_;
};

// The folder is the user's own or none: "$T" stands for the test's folder, "unset" for a variable
// that is not set.
struct FolderCase
{
    // Row name, also the test name suffix.
    std::string name;
    // The value for XDG_CONFIG_HOME.
    std::string configHome;
    // The value for HOME.
    std::string home;
    // The folder expected; empty when there must be none.
    std::string folder;
};

// Prints only the row name.
void PrintTo(const FolderCase& row, std::ostream* os)
{
    *os << row.name;
}

using PreferencesFolder = PreferencesTable<FolderCase>;

// Sets both variables for the test only, then checks the folder and the file path derived from it.
TEST_P(PreferencesFolder, IsTheUsersOwnOrNone)
{
    // Maps "unset" to no value. Any other text, "" included, sets the variable after replacing
    // "$T" with the test's folder.
    const auto value = [this](const std::string& text) -> std::optional<QByteArray> {
        if (text == "unset")
            return std::nullopt;
        // "$T" becomes the test's own folder.
        return QByteArray::fromStdString(text).replace("$T", QFile::encodeName(folder.path()));
    };
    // Restored when the test ends.
    const EnvironmentVariable configHome("XDG_CONFIG_HOME", value(GetParam().configHome));
    // Restored when the test ends.
    const EnvironmentVariable home("HOME", value(GetParam().home));
    // No row's folder is "unset", so the value is always present here.
    const QString expected = QString::fromUtf8(*value(GetParam().folder));

    // The folder chosen for this environment.
    EXPECT_EQ(prefs::preferencesFolder(), expected);
    // No folder means no file path at all, not a bare file name.
    EXPECT_EQ(prefs::preferencesFilePath(), expected.isEmpty() ? QString() : fileIn(expected));
}

// An absolute XDG_CONFIG_HOME wins over HOME and loses its trailing slash. An empty or relative
// one falls back to HOME/.config. HOME unset, empty or relative yields no folder.
INSTANTIATE_TEST_SUITE_P(
    Environments, PreferencesFolder,
    ::testing::Values(FolderCase{"ConfigHome", "$T", "unset", "$T"},
                      FolderCase{"ConfigHomeBeforeHome", "$T/config/", "$T/home", "$T/config"},
                      FolderCase{"Home", "unset", "$T", "$T/.config"},
                      FolderCase{"EmptyConfigHome", "", "$T", "$T/.config"},
                      FolderCase{"RelativeConfigHome", "config", "$T", "$T/.config"},
                      FolderCase{"NoHome", "unset", "unset", ""},
                      FolderCase{"EmptyHome", "unset", "", ""},
                      FolderCase{"RelativeHome", "", "home", ""}),
    rowName<FolderCase>);

} // namespace
