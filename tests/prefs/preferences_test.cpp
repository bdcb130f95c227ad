#include "prefs/preferences.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/resource.h>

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

// Every entry below a folder with its bytes, to show that a failed write changed nothing.
std::map<std::string, std::string> snapshot(const QString& folder)
{
    std::map<std::string, std::string> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        entries[QDir(folder).relativeFilePath(path).toStdString()] =
            it.fileInfo().isDir() ? "<folder>" : readBytes(path);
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

TEST_F(Preferences, UnreadableFileRestoresNothingAndSaysWhy)
{
    // A folder in the file's place: permissions would not stop a test run as root.
    ASSERT_TRUE(QDir().mkpath(path()));
    QString error;
    EXPECT_EQ(valuesOf(prefs::readPreferences(path(), &error)), nothingRestored);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(Preferences, ReadErrorRestoresNothingAndSaysWhy)
{
    // Opens like a file, but reading at offset 0 fails: address 0 is never mapped.
    QString error;
    EXPECT_EQ(valuesOf(prefs::readPreferences(QStringLiteral("/proc/self/mem"), &error)),
              nothingRestored);
    EXPECT_FALSE(error.isEmpty());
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

    const prefs::PreferencesRecord record{120, 80, 338, 104, "15", "0.25", "3", "墨", true};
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
                      FailedWrite{"PathIsAFolder",
                                  [](const QTemporaryDir& folder) {
                                      const QString path = fileIn(folder.path());
                                      QDir().mkpath(path + "/inside");
                                      return path;
                                  }},
                      FailedWrite{"WriteFailsHalfway",
                                  [](const QTemporaryDir& folder) {
                                      const QString path = fileIn(folder.path());
                                      writeBytes(path, "-5\r-6\r700\r800\r9\r1.5\r2\rシアン\r有\n");
                                      return path;
                                  },
                                  true}),
    rowName<FailedWrite>);

// Restores an environment variable when the test ends.
class EnvironmentVariable
{
public:
    EnvironmentVariable(const char* name, const QByteArray& value)
        : name_(name), hadValue_(qEnvironmentVariableIsSet(name)), saved_(qgetenv(name))
    {
        qputenv(name, value);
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

TEST_F(Preferences, FolderFollowsXdgConfigHome)
{
    const EnvironmentVariable configHome("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
    EXPECT_EQ(prefs::preferencesFolder(), folder.path());
    EXPECT_EQ(prefs::preferencesFilePath(), path());
}

} // namespace
