#include "prefs/preferences.h"

#include <QByteArray>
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
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The nine values as the application sees them, geometry as decimal text.
using Values = std::vector<std::optional<std::string>>;
constexpr auto absent = std::nullopt;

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

const Values nothingRestored(9, absent);

QString fileIn(const QString& folder)
{
    return QDir(folder).filePath(QString::fromUtf8(prefs::PreferencesFileName));
}

void writeBytes(const QString& path, const std::string& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
    ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

std::string readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll().toStdString();
}

struct stat statusOf(const QString& path)
{
    struct stat status = {};
    lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

// Every entry below a folder, to show what a write changed: a small regular file by its bytes,
// anything else by its kind and identity. Nothing but regular files is opened.
std::map<std::string, std::string> snapshot(const QString& folder)
{
    std::map<std::string, std::string> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const struct stat status = statusOf(path);
        std::string entry =
            std::to_string(status.st_mode & S_IFMT) + " inode " + std::to_string(status.st_ino);
        if (S_ISLNK(status.st_mode))
            entry = "link to " + QFile::symLinkTarget(path).toStdString() + ", " + entry;
        else if (S_ISREG(status.st_mode) && status.st_size <= 65536)
            entry = readBytes(path);
        else if (S_ISREG(status.st_mode))
            entry += ", " + std::to_string(status.st_size) + " bytes";
        entries[QDir(folder).relativeFilePath(path).toStdString()] = entry;
    }
    return entries;
}

class Preferences : public ::testing::Test
{
protected:
    // Numbers must come out the same under a locale with a decimal comma and group separators.
    static void SetUpTestSuite()
    {
        savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    static void TearDownTestSuite() { QLocale::setDefault(savedLocale); }
    static inline QLocale savedLocale;

    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString path() const { return fileIn(folder.path()); }

    QTemporaryDir folder;
};

template <typename Row>
class PreferencesTable : public Preferences, public ::testing::WithParamInterface<Row>
{
};

template <typename Row> std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

// Writing, and reading back what was written.

struct RoundTrip
{
    std::string name;
    prefs::PreferencesRecord record;
    std::string bytes;
    Values restored;
};

void PrintTo(const RoundTrip& row, std::ostream* os)
{
    *os << row.name;
}

using WriteThenRead = PreferencesTable<RoundTrip>;

TEST_P(WriteThenRead, WritesExactBytesAndRestoresThem)
{
    const RoundTrip& row = GetParam();
    EXPECT_EQ(prefs::formatRecord(row.record).toStdString(), row.bytes);

    QString error;
    ASSERT_TRUE(prefs::writePreferences(path(), row.record, &error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(readBytes(path()), row.bytes);

    const prefs::RestoredPreferences restored = prefs::readPreferences(path(), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(valuesOf(restored), row.restored);
}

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

TEST_F(Preferences, WriteCreatesTheFolderAndReplacesThePreviousFileWhole)
{
    const QString nested = fileIn(folder.filePath("config/sub"));
    const prefs::PreferencesRecord longer{-1234567,
                                          -7654321,
                                          1234567,
                                          7654321,
                                          "a long mark length",
                                          "a long weight",
                                          "a long bleed",
                                          "レジストレーション",
                                          true};
    const prefs::PreferencesRecord shorter{1, 2, 3, 4, "5", "6", "7", "墨", false};

    QString error;
    ASSERT_TRUE(prefs::writePreferences(nested, longer, &error)) << error.toStdString();
    ASSERT_TRUE(prefs::writePreferences(nested, shorter, &error)) << error.toStdString();

    EXPECT_EQ(readBytes(nested), "1\r2\r3\r4\r5\r6\r7\r墨\r無\n");
    EXPECT_EQ(QDir(QFileInfo(nested).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QString::fromUtf8(prefs::PreferencesFileName)});
}

// Reading files that were not written by this program.

struct ReadCase
{
    std::string name;
    std::string bytes;
    Values restored;
};

void PrintTo(const ReadCase& row, std::ostream* os)
{
    *os << row.name;
}

using ReadFile = PreferencesTable<ReadCase>;

TEST_P(ReadFile, RestoresWhatCanBeRead)
{
    writeBytes(path(), GetParam().bytes);
    QString error;
    EXPECT_EQ(valuesOf(prefs::readPreferences(path(), &error)), GetParam().restored);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}

const Values firstStart{"120", "80", "338", "104", "15", "0.25", "3", "レジストレーション", "無"};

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

TEST_F(Preferences, MissingFileRestoresNothingWithoutError)
{
    for (const QString& missing : {path(), QString()}) {
        QString error = QStringLiteral("stale");
        EXPECT_EQ(valuesOf(prefs::readPreferences(missing, &error)), nothingRestored);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
}

// A device that fails partway, as a disk can.
class FailingDevice : public QIODevice
{
public:
    explicit FailingDevice(QByteArray before) : before_(std::move(before))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (before_.isEmpty()) {
            setErrorString(QStringLiteral("the disk went away"));
            return -1;
        }
        const qint64 n = std::min<qint64>(maxSize, before_.size());
        std::memcpy(data, before_.constData(), size_t(n));
        before_.remove(0, n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray before_;
};

TEST_F(Preferences, ReadErrorKeepsWhatCameBeforeAndSaysWhy)
{
    FailingDevice device("120\r80\r33");
    QString error;
    EXPECT_EQ(valuesOf(prefs::readRecord(device, &error)),
              (Values{"120", "80", absent, absent, absent, absent, absent, absent, absent}));
    EXPECT_EQ(error.toStdString(), "the disk went away");
}

// Zeros without end, as a character device gives them. It ends far beyond the reader's bound,
// so that a reader without one fails here instead of running on.
class EndlessDevice : public QIODevice
{
public:
    EndlessDevice() { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    qint64 delivered = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, 16 * prefs::MaxFileSize - delivered);
        std::memset(data, 0, size_t(n));
        delivered += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
};

TEST_F(Preferences, ReadingADeviceWithoutEndStopsAtTheBound)
{
    EndlessDevice device;
    QString error;
    EXPECT_EQ(valuesOf(prefs::readRecord(device, &error)), nothingRestored);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_LE(device.delivered, prefs::MaxFileSize + 1);
}

// Writes that fail must leave whatever was there before, and nothing else.

// Lowers the process's file size limit so that the write itself fails after the file was
// created; the signal the kernel would send is ignored so that write() reports the error.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

struct FailedWrite
{
    std::string name;
    // Prepares the folder and gives the path to write to.
    std::function<QString(const QTemporaryDir&)> arrange;
    bool limitFileSize = false;
    QString markLength = QStringLiteral("15");
};

void PrintTo(const FailedWrite& row, std::ostream* os)
{
    *os << row.name;
}

using WriteFails = PreferencesTable<FailedWrite>;

TEST_P(WriteFails, KeepsWhatWasThereAndSaysWhy)
{
    const QString target = GetParam().arrange(folder);
    const auto before = snapshot(folder.path());

    const prefs::PreferencesRecord record{120,    80,  338,  104, GetParam().markLength,
                                          "0.25", "3", "墨", true};
    QString error;
    bool written = false;
    {
        std::optional<FileSizeLimit> limit;
        if (GetParam().limitFileSize)
            limit.emplace(8);
        written = prefs::writePreferences(target, record, &error);
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(snapshot(folder.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WriteFails,
    ::testing::Values(FailedWrite{"NoPreferencesFolder",
                                  [](const QTemporaryDir&) { return QString(); }},
                      FailedWrite{"ParentIsAFile",
                                  [](const QTemporaryDir& folder) {
                                      writeBytes(folder.filePath("config"), "not a folder");
                                      return fileIn(folder.filePath("config"));
                                  }},
                      FailedWrite{"SettingsLargerThanTheReaderTakes",
                                  [](const QTemporaryDir& folder) {
                                      const QString path = fileIn(folder.path());
                                      writeBytes(path, "-5\r-6\r700\r800\r9\r1.5\r2\rシアン\r有\n");
                                      return path;
                                  },
                                  false, QString(prefs::MaxFileSize, u'5')},
                      FailedWrite{"WriteFailsHalfway",
                                  [](const QTemporaryDir& folder) {
                                      const QString path = fileIn(folder.path());
                                      writeBytes(path, "-5\r-6\r700\r800\r9\r1.5\r2\rシアン\r有\n");
                                      return path;
                                  },
                                  true}),
    rowName<FailedWrite>);

// What may stand at the preferences file's path. Only a regular file of at most the bound, reached
// directly or through symbolic links, is read; only a regular file is replaced, through its links.

const std::string storedBytes = "-5\r-6\r700\r800\r9\r1.5\r2\rシアン\r有\n";
const Values storedValues{"-5", "-6", "700", "800", "9", "1.5", "2", "シアン", "有"};

struct PathCase
{
    std::string name;
    // Makes the entry at `path` (and what it leads to) inside `folder`; false when this run
    // cannot make it.
    std::function<bool(const QTemporaryDir& folder, const QString& path)> arrange;
    // The regular file that a save replaces, relative to the folder; empty when the save must
    // fail and leave everything as it was.
    std::string replaced;
    // Whether a start reads it.
    bool read = false;
};

void PrintTo(const PathCase& row, std::ostream* os)
{
    *os << row.name;
}

bool regularFile(const QString& path, qint64 size = -1)
{
    QDir().mkpath(QFileInfo(path).path());
    writeBytes(path, storedBytes);
    // Sparse: a huge file costs no disk and no time to make.
    return size < 0 || QFile(path).resize(size);
}

bool link(const QTemporaryDir& folder, const QString& path, const char* relativeTarget)
{
    QDir(folder.path()).mkpath(QStringLiteral("store"));
    return symlink(relativeTarget, QFile::encodeName(path).constData()) == 0;
}

bool namedPipe(const QString& path)
{
    return mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool socketAt(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return bound;
}

// A node for the kernel's endless zero device, made inside the test's own folder; only root can.
bool deviceNode(const QString& path)
{
    return geteuid() == 0 &&
           mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
}

const std::string prefsName = prefs::PreferencesFileName;

using PathKinds = PreferencesTable<PathCase>;

// A read that blocks (a named pipe waiting for a writer) ends the test's process instead of
// hanging it.
class HangGuard
{
public:
    HangGuard() { alarm(20); }
    ~HangGuard() { alarm(0); }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
};

TEST_P(PathKinds, ReadsOnlyARegularFileOfBoundedSize)
{
    if (!GetParam().arrange(folder, path()))
        GTEST_SKIP() << "this run cannot make it";
    QString error;
    prefs::RestoredPreferences restored;
    {
        const HangGuard guard;
        restored = prefs::readPreferences(path(), &error);
    }
    if (GetParam().read) {
        EXPECT_EQ(valuesOf(restored), storedValues);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    } else {
        EXPECT_EQ(valuesOf(restored), nothingRestored);
        EXPECT_TRUE(error.contains(path())) << error.toStdString();
    }
}

TEST_P(PathKinds, ReplacesOnlyARegularFileAndKeepsItsLinks)
{
    if (!GetParam().arrange(folder, path()))
        GTEST_SKIP() << "this run cannot make it";
    auto expected = snapshot(folder.path());
    const std::string& replaced = GetParam().replaced;
    const ino_t inodeBefore = statusOf(folder.filePath(QString::fromStdString(replaced))).st_ino;

    const prefs::PreferencesRecord record{120, 80, 338, 104, "15", "0.25", "3", "墨", false};
    QString error;
    const bool written = prefs::writePreferences(path(), record, &error);

    if (replaced.empty()) {
        EXPECT_FALSE(written);
        EXPECT_TRUE(error.contains(path())) << error.toStdString();
    } else {
        EXPECT_TRUE(written) << error.toStdString();
        expected[replaced] = prefs::formatRecord(record).toStdString();
        // Replaced by a rename, never rewritten in place.
        EXPECT_NE(statusOf(folder.filePath(QString::fromStdString(replaced))).st_ino, inodeBefore);
    }
    EXPECT_EQ(snapshot(folder.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PathKinds,
    ::testing::Values(
        PathCase{"RegularFile",
                 [](const QTemporaryDir&, const QString& path) { return regularFile(path); },
                 prefsName, true},
        PathCase{"LinkToARegularFile",
                 [](const QTemporaryDir& folder, const QString& path) {
                     return regularFile(folder.filePath("store/real.prefe")) &&
                            link(folder, path, "store/real.prefe");
                 },
                 "store/real.prefe", true},
        PathCase{"LinkToALinkToARegularFile",
                 [](const QTemporaryDir& folder, const QString& path) {
                     return regularFile(folder.filePath("store/real.prefe")) &&
                            link(folder, folder.filePath("store/middle"), "real.prefe") &&
                            link(folder, path, "store/middle");
                 },
                 "store/real.prefe", true},
        PathCase{"FileAtTheBound",
                 [](const QTemporaryDir&, const QString& path) {
                     return regularFile(path, prefs::MaxFileSize);
                 },
                 prefsName, true},
        PathCase{"FileOverTheBound",
                 [](const QTemporaryDir&, const QString& path) {
                     return regularFile(path, prefs::MaxFileSize + 1);
                 },
                 prefsName},
        PathCase{"LinkToAFileOverTheBound",
                 [](const QTemporaryDir& folder, const QString& path) {
                     return regularFile(folder.filePath("store/big"), prefs::MaxFileSize + 1) &&
                            link(folder, path, "store/big");
                 },
                 "store/big"},
        PathCase{"HugeFileWithoutLineBreak",
                 [](const QTemporaryDir&, const QString& path) {
                     QFile file(path);
                     return file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 30);
                 },
                 prefsName},
        PathCase{"Folder",
                 [](const QTemporaryDir&, const QString& path) {
                     return QDir().mkpath(path + "/inside");
                 },
                 ""},
        PathCase{"LinkToAFolder",
                 [](const QTemporaryDir& folder, const QString& path) {
                     return link(folder, path, "store");
                 },
                 ""},
        PathCase{"NamedPipe",
                 [](const QTemporaryDir&, const QString& path) { return namedPipe(path); }, ""},
        PathCase{"LinkToANamedPipe",
                 [](const QTemporaryDir& folder, const QString& path) {
                     return link(folder, path, "store/pipe") &&
                            namedPipe(folder.filePath("store/pipe"));
                 },
                 ""},
        PathCase{"Socket", [](const QTemporaryDir&, const QString& path) { return socketAt(path); },
                 ""},
        PathCase{"LinkToASocket",
                 [](const QTemporaryDir& folder, const QString& path) {
                     return link(folder, path, "store/socket") &&
                            socketAt(folder.filePath("store/socket"));
                 },
                 ""},
        PathCase{"Device",
                 [](const QTemporaryDir&, const QString& path) { return deviceNode(path); }, ""},
        PathCase{"LinkToADevice",
                 [](const QTemporaryDir& folder, const QString& path) {
                     return link(folder, path, "store/zero") &&
                            deviceNode(folder.filePath("store/zero"));
                 },
                 ""}),
    rowName<PathCase>);

TEST_F(Preferences, LinkToNothingIsAFirstStartAndTheSaveCreatesItsFile)
{
    ASSERT_TRUE(link(folder, path(), "store/new.prefe"));
    QString error;
    EXPECT_EQ(valuesOf(prefs::readPreferences(path(), &error)), nothingRestored);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    const prefs::PreferencesRecord record{1, 2, 3, 4, "5", "6", "7", "墨", false};
    ASSERT_TRUE(prefs::writePreferences(path(), record, &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    EXPECT_EQ(readBytes(folder.filePath("store/new.prefe")), "1\r2\r3\r4\r5\r6\r7\r墨\r無\n");
}

// Restores an environment variable when the test ends.
class EnvironmentVariable
{
public:
    // Unsets it when there is no value.
    EnvironmentVariable(const char* name, const std::optional<QByteArray>& value)
        : name_(name), hadValue_(qEnvironmentVariableIsSet(name)), saved_(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvironmentVariable()
    {
        if (hadValue_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* name_;
    bool hadValue_;
    QByteArray saved_;
};

// The folder is the user's own or none: "$T" stands for the test's folder, "unset" for a variable
// that is not set.
struct FolderCase
{
    std::string name;
    std::string configHome;
    std::string home;
    std::string folder;
};

void PrintTo(const FolderCase& row, std::ostream* os)
{
    *os << row.name;
}

using PreferencesFolder = PreferencesTable<FolderCase>;

TEST_P(PreferencesFolder, IsTheUsersOwnOrNone)
{
    const auto value = [this](const std::string& text) -> std::optional<QByteArray> {
        if (text == "unset")
            return std::nullopt;
        return QByteArray::fromStdString(text).replace("$T", QFile::encodeName(folder.path()));
    };
    const EnvironmentVariable configHome("XDG_CONFIG_HOME", value(GetParam().configHome));
    const EnvironmentVariable home("HOME", value(GetParam().home));
    const QString expected = QString::fromUtf8(*value(GetParam().folder));

    EXPECT_EQ(prefs::preferencesFolder(), expected);
    EXPECT_EQ(prefs::preferencesFilePath(), expected.isEmpty() ? QString() : fileIn(expected));
}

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
