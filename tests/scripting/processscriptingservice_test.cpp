#include "scripting/processscriptingservice.h"
#include "scripting/scripterror.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <limits>

using scripting::ProcessScriptingService;
using scripting::ScriptError;

namespace {

const char* const fakeScriptVariables[] = {"FAKE_SCRIPT_OUTPUT", "FAKE_SCRIPT_RECORD",
                                           "FAKE_SCRIPT_STDIN",  "FAKE_SCRIPT_STDERR",
                                           "FAKE_SCRIPT_SIGNAL", "FAKE_SCRIPT_EXIT"};

// The fake script's record: its name, then its arguments, each ended by a NUL.
QStringList record(const QString& text)
{
    QStringList fields = text.split(QChar(0));
    if (!fields.isEmpty() && fields.back().isEmpty())
        fields.removeLast();
    return fields;
}

class ProcessScriptingServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { clearVariables(); }
    void TearDown() override { clearVariables(); }

    static void clearVariables()
    {
        for (const char* name : fakeScriptVariables)
            qunsetenv(name);
    }

    ProcessScriptingService service{QStringLiteral(FAKE_SCRIPT_DIR)};
};

// Each way in reaches the script of its number, with the parameters added, waits for it to
// end (its record file is complete on return) and closes its stdin (or it would never end).
TEST_F(ProcessScriptingServiceTest, EveryOperationRunsItsScriptToTheEnd)
{
    const struct
    {
        const char* name;
        std::function<QString(ProcessScriptingService&)> call;
        QStringList expected;
        bool readsResult;
    } rows[] = {
        {"run",
         [](auto& s) {
             s.run(168);
             return QString();
         },
         {"activate"},
         false},
        {"runForText", [](auto& s) { return s.runForText(169); }, {"makeline"}, true},
        {"complete",
         [](auto& s) {
             auto call = s.startCall(170);
             call->addText(QStringLiteral("x"));
             call->addInteger(5);
             call->complete();
             return QString();
         },
         {"boxserch", "t:x", "i:5"},
         false},
        {"completeForText",
         [](auto& s) {
             auto call = s.startCall(168);
             call->addInteger(-1);
             return call->completeForText();
         },
         {"activate", "i:-1"},
         true},
    };

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString recordPath = dir.filePath(QStringLiteral("record"));
    qputenv("FAKE_SCRIPT_RECORD", QFile::encodeName(recordPath));
    qputenv("FAKE_SCRIPT_STDIN", "1");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(recordPath);
        const QString result = row.call(service);
        QFile file(recordPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(record(QString::fromUtf8(file.readAll())), row.expected);
        if (row.readsResult) {
            EXPECT_EQ(record(result), row.expected);
        }
    }
}

TEST_F(ProcessScriptingServiceTest, ParametersArriveAsSentWithoutAShell)
{
    const QStringList texts = {
        QString(),
        QStringLiteral(" "),
        QStringLiteral("  two  blanks "),
        QStringLiteral("\"double\" 'single'"),
        QStringLiteral("$HOME ${PATH} $(id)"),
        QStringLiteral("a; echo b | c && d > e"),
        QStringLiteral("`id` * ? ~ \\ #"),
        QStringLiteral("line\nbreak\r\ttab"),
        QStringLiteral("-x"),
        QStringLiteral("i:3"),
        QStringLiteral("レジストレーション"),
        QStringLiteral("𝄞 C=100 M=0 Y=0 K=0"),
    };
    const std::int32_t integers[] = {0, -1, 42, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()};

    auto call = service.startCall(169);
    QStringList expected = {"makeline"};
    for (const QString& t : texts) {
        call->addText(t);
        expected.append(QStringLiteral("t:") + t);
    }
    for (std::int32_t i : integers) {
        call->addInteger(i);
        expected.append(QStringLiteral("i:") + QString::number(i));
    }
    EXPECT_EQ(record(call->completeForText()), expected);
}

TEST_F(ProcessScriptingServiceTest, RunWithoutParametersPassesNoArguments)
{
    EXPECT_EQ(record(service.runForText(170)), QStringList({"boxserch"}));
}

TEST_F(ProcessScriptingServiceTest, ResultLosesOneLineEndAndIsDecodedFromUtf8)
{
    const struct
    {
        QByteArray output;
        QString result;
    } rows[] = {
        {"", ""},
        {"\n", ""},
        {"\r\n", ""},
        {"0", "0"},
        {"0\n", "0"},
        {"0\r\n", "0"},
        {" 0 \n", " 0 "},
        {"a\n\n", "a\n"},
        {"a\r\n\r\n", "a\r\n"},
        {"a\n\r\n", "a\n"},
        {"a\r", "a\r"},
        {"a\n\r", "a\n\r"},
        {"a\nb\n", "a\nb"},
        {"10.5,20,30,40.25\n", "10.5,20,30,40.25"},
        {"トンボ𝄞\n", QStringLiteral("トンボ𝄞")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.output.toStdString());
        qputenv("FAKE_SCRIPT_OUTPUT", row.output);
        EXPECT_EQ(service.runForText(170), row.result);
    }
}

TEST_F(ProcessScriptingServiceTest, FailuresRaiseScriptErrorNamingTheScript)
{
    QTemporaryDir emptyDir;
    QTemporaryDir plainFileDir;
    ASSERT_TRUE(emptyDir.isValid() && plainFileDir.isValid());
    QFile plain(plainFileDir.filePath(QStringLiteral("makeline")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("not a program\n");
    plain.close();
    plain.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const QString signalReason = QStringLiteral("was killed by a signal");
    const struct
    {
        const char* name;
        QString dir;
        QByteArray exitCode, signal, standardError;
        std::function<bool(const QString&)> reasonIsRight;
    } rows[] = {
        {"missing",
         emptyDir.path(),
         {},
         {},
         {},
         [](const QString& r) { return r.startsWith(QStringLiteral("not found at ")); }},
        {"not executable",
         plainFileDir.path(),
         {},
         {},
         {},
         [](const QString& r) { return r.startsWith(QStringLiteral("could not be started")); }},
        {"exit code",
         FAKE_SCRIPT_DIR,
         "3",
         {},
         {},
         [](const QString& r) { return r == QStringLiteral("exited with code 3"); }},
        {"exit code with message",
         FAKE_SCRIPT_DIR,
         "1",
         {},
         "  no document is open \n",
         [](const QString& r) {
             return r == QStringLiteral("exited with code 1: no document is open");
         }},
        {"long message",
         FAKE_SCRIPT_DIR,
         "2",
         {},
         QByteArray(100000, 'x'),
         [](const QString& r) { return r.size() < 500 && r.endsWith(QChar(0x2026)); }},
        {"signal",
         FAKE_SCRIPT_DIR,
         {},
         QByteArray::number(SIGTERM),
         {},
         [signalReason](const QString& r) { return r == signalReason; }},
        {"signal after exit code was chosen", FAKE_SCRIPT_DIR, "0", QByteArray::number(SIGKILL),
         "dying",
         [signalReason](const QString& r) {
             return r == signalReason + QStringLiteral(": dying");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        clearVariables();
        if (!row.exitCode.isNull())
            qputenv("FAKE_SCRIPT_EXIT", row.exitCode);
        if (!row.signal.isNull())
            qputenv("FAKE_SCRIPT_SIGNAL", row.signal);
        if (!row.standardError.isNull())
            qputenv("FAKE_SCRIPT_STDERR", row.standardError);

        ProcessScriptingService s(row.dir);
        try {
            s.startCall(169)->completeForText();
            ADD_FAILURE() << "no exception";
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.script(), QStringLiteral("makeline"));
            EXPECT_TRUE(row.reasonIsRight(e.reason())) << e.reason().toStdString();
            EXPECT_EQ(QString::fromStdString(e.what()),
                      QStringLiteral("Script \"makeline\" failed: ") + e.reason());
        }
    }
}

// A result nobody reads must not hide a failure.
TEST_F(ProcessScriptingServiceTest, FailureIsRaisedWhetherOrNotTheResultIsRead)
{
    qputenv("FAKE_SCRIPT_EXIT", "4");
    EXPECT_THROW(service.run(168), ScriptError);
    EXPECT_THROW(service.runForText(170), ScriptError);
    EXPECT_THROW(service.startCall(168)->complete(), ScriptError);
    EXPECT_THROW(service.startCall(169)->completeForText(), ScriptError);
}

TEST_F(ProcessScriptingServiceTest, UnknownScriptNumberIsRefused)
{
    for (int number : {0, 167, 171, -168}) {
        SCOPED_TRACE(number);
        EXPECT_THROW(service.run(number), ScriptError);
        EXPECT_THROW(service.runForText(number), ScriptError);
        EXPECT_THROW(service.startCall(number), ScriptError);
    }
}

TEST_F(ProcessScriptingServiceTest, TextHoldingNulIsRefusedWhenAdded)
{
    auto call = service.startCall(169);
    call->addText(QStringLiteral("a"));
    try {
        call->addText(QStringLiteral("b") + QChar(0) + QStringLiteral("c"));
        ADD_FAILURE() << "no exception";
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.script(), QStringLiteral("makeline"));
        EXPECT_TRUE(e.reason().contains(QStringLiteral("parameter 2")));
    }
}

} // namespace
