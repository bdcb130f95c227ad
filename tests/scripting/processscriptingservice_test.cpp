/*
 * Checks ProcessScriptingService against the fake script in FAKE_SCRIPT_DIR, which the test steers
 * through environment variables that each started script inherits. Calls reach scripts by number:
 * in these rows 168 runs activate, 169 makeline and 170 boxserch. Texts arrive as "t:" arguments
 * and integers as "i:" arguments. The script's NUL-separated record, read back from stdout or from
 * a file, shows exactly what arrived. The fixture clears every steering variable around each test,
 * and steerFailure clears them again for each row. The timing tests run the Qt event loop
 * themselves, so that timers can act while a call waits for its script.
 */
#include "capturedstderr.h"
#include "fakescripts.h"
#include "scripting/processscriptingservice.h"
#include "scripting/scripterror.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <iostream>
#include <limits>

using scripting::ProcessScriptingService;
using scripting::ScriptError;

namespace {

using namespace std::chrono_literals;

// Every variable the fake script reads. clearVariables unsets only these, so a steering variable
// left off this list would carry over from one test or row to the next.
const char* const fakeScriptVariables[] = {
    "FAKE_SCRIPT_OUTPUT", "FAKE_SCRIPT_RECORD",     "FAKE_SCRIPT_STDIN", "FAKE_SCRIPT_STDERR",
    "FAKE_SCRIPT_SIGNAL", "FAKE_SCRIPT_EXIT",       "FAKE_SCRIPT_LOG",   "FAKE_SCRIPT_WAIT",
    "FAKE_SCRIPT_GO",     "FAKE_SCRIPT_IGNORE_TERM"};

// The fake script's record: its name, then its arguments, each ended by a NUL.
QStringList record(const QString& text)
{
    // "makeline\0t:x\0" splits into "makeline", "t:x" and "", and the empty field after the last
    // NUL is then dropped. An empty parameter such as "t:" still survives, because it ends in "t:"
    // and not in "".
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

    // Only what a row sets: an exit code, a signal, a text on standard error.
    template <class Row> static void steerFailure(const Row& row)
    {
        clearVariables();
        // A null QByteArray means the row leaves that variable unset; rows write {} for it. An
        // empty but non-null value would still be set.
        if (!row.exitCode.isNull())
            qputenv("FAKE_SCRIPT_EXIT", row.exitCode);
        if (!row.signal.isNull())
            qputenv("FAKE_SCRIPT_SIGNAL", row.signal);
        if (!row.standardError.isNull())
            qputenv("FAKE_SCRIPT_STDERR", row.standardError);
    }

    // Shared by most tests with its default time limit; tests that need another directory or limit
    // build their own service.
    ProcessScriptingService service{QStringLiteral(FAKE_SCRIPT_DIR)};
};

// Each way in reaches the script of its number, with the parameters added, waits for it to
// end (its record file is complete on return) and closes its stdin (or it would never end).
TEST_F(ProcessScriptingServiceTest, EveryOperationRunsItsScriptToTheEnd)
{
    // One row for each way into the service, with the record the script should write: its own
    // name, then the parameters in the order they were added.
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
    // The record file is written last, so a complete file shows the script ran to its end before
    // the call returned.
    qputenv("FAKE_SCRIPT_RECORD", QFile::encodeName(recordPath));
    // The script now reads stdin until it ends, so a call returns only if the service closes the
    // script's stdin.
    qputenv("FAKE_SCRIPT_STDIN", "1");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, a record left by the previous row could let a row pass whose script never
        // ran.
        QFile::remove(recordPath);
        const QString result = row.call(service);
        QFile file(recordPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(record(QString::fromUtf8(file.readAll())), row.expected);
        // With FAKE_SCRIPT_OUTPUT unset, stdout carries the same record, so a result read through
        // the service must match it too.
        if (row.readsResult) {
            EXPECT_EQ(record(result), row.expected);
        }
    }
}

TEST_F(ProcessScriptingServiceTest, ParametersArriveAsSentWithoutAShell)
{
    // Texts a shell would split, expand, quote or redirect, and texts shaped like an option or an
    // integer parameter. Arriving unchanged shows the arguments pass without a shell, and that
    // "i:3" sent as text comes back as "t:i:3".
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
    // Both ends of the 32-bit range, plus zero and -1.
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
    // Only the script's name comes back; no empty argument is added.
    EXPECT_EQ(record(service.runForText(170)), QStringList({"boxserch"}));
}

TEST_F(ProcessScriptingServiceTest, ResultLosesOneLineEndAndIsDecodedFromUtf8)
{
    // One trailing LF or CRLF is removed and nothing more. A lone CR stays, so "a\n\r" comes back
    // whole. "a\n\r\n" loses only its final CRLF and gives "a\n".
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
        // Each row overwrites the output of the row before.
        qputenv("FAKE_SCRIPT_OUTPUT", row.output);
        EXPECT_EQ(service.runForText(170), row.result);
    }
}

TEST_F(ProcessScriptingServiceTest, FailuresRaiseScriptErrorNamingTheScript)
{
    // One directory holds no script at all; in the other, makeline is a plain file without execute
    // permission, so it exists but cannot start.
    QTemporaryDir emptyDir;
    QTemporaryDir plainFileDir;
    ASSERT_TRUE(emptyDir.isValid() && plainFileDir.isValid());
    QFile plain(plainFileDir.filePath(QStringLiteral("makeline")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("not a program\n");
    plain.close();
    plain.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const QString signalReason = QStringLiteral("was killed by signal %1");
    const struct
    {
        const char* name;
        QString dir;
        QByteArray exitCode, signal, standardError;
        // Tests a reason by its shape where the exact text is not fixed. For the 100000-byte
        // message, the reason must stay under 500 characters and end in an ellipsis.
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
             // Blanks and the line end around the message are trimmed before it is added.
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
         [signalReason](const QString& r) { return r == signalReason.arg(SIGTERM); }},
        {"signal after exit code was chosen", FAKE_SCRIPT_DIR, "0", QByteArray::number(SIGKILL),
         "dying",
         [signalReason](const QString& r) {
             // Exit code 0 was chosen, but the script raises SIGKILL before returning, so the
             // signal is reported, followed by its stderr text.
             return r == signalReason.arg(SIGKILL) + QStringLiteral(": dying");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        steerFailure(row);

        // A service of the row's own, since the directory differs from row to row.
        ProcessScriptingService s(row.dir);
        try {
            // Reached only when nothing was thrown.
            s.startCall(169)->completeForText();
            ADD_FAILURE() << "no exception";
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.script(), QStringLiteral("makeline"));
            EXPECT_TRUE(row.reasonIsRight(e.reason())) << e.reason().toStdString();
            // what() is the reason with the script name in front.
            EXPECT_EQ(QString::fromStdString(e.what()),
                      QStringLiteral("Script \"makeline\" failed: ") + e.reason());
        }
    }
}

// A result nobody reads must not hide a failure.
TEST_F(ProcessScriptingServiceTest, FailureIsRaisedWhetherOrNotTheResultIsRead)
{
    // Exit code 4 for every call below, including run and complete, which return no text.
    qputenv("FAKE_SCRIPT_EXIT", "4");
    EXPECT_THROW(service.run(168), ScriptError);
    EXPECT_THROW(service.runForText(170), ScriptError);
    EXPECT_THROW(service.startCall(168)->complete(), ScriptError);
    EXPECT_THROW(service.startCall(169)->completeForText(), ScriptError);
}

TEST_F(ProcessScriptingServiceTest, UnknownScriptNumberIsRefused)
{
    // 167 and 171 lie just outside 168–170, and -168 is the negative of a valid number.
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
        // The second text added holds a NUL and is refused at once, naming it as parameter 2,
        // before the call is completed.
        call->addText(QStringLiteral("b") + QChar(0) + QStringLiteral("c"));
        ADD_FAILURE() << "no exception";
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.script(), QStringLiteral("makeline"));
        EXPECT_TRUE(e.reason().contains(QStringLiteral("parameter 2")));
    }
}

// One line each, whoever catches the error: the script, why, and what it said last.
TEST_F(ProcessScriptingServiceTest, EachFailureIsOneLineOnStandardError)
{
    const struct
    {
        const char* name;
        QByteArray exitCode, signal, standardError;
        bool waits;
        QString line;
    } rows[] = {
        {"exit code, the last of several lines",
         "3",
         {},
         "reading layout.svg\n  no document is open \n\n",
         false,
         "tessaline: script makeline failed: exited with code 3: no document is open"},
        {"exit code, nothing said",
         "4",
         {},
         {},
         false,
         "tessaline: script makeline failed: exited with code 4"},
        {"signal",
         {},
         QByteArray::number(SIGKILL),
         "dying\n",
         false,
         QStringLiteral("tessaline: script makeline failed: was killed by signal %1: dying")
             .arg(SIGKILL)},
        {"time limit",
         {},
         {},
         "waiting for the lock\n",
         true,
         "tessaline: script makeline failed: did not finish within 0.3 s: waiting for the lock"},
    };
    // A 300 ms limit, which the message gives as 0.3 s.
    ProcessScriptingService limited(QStringLiteral(FAKE_SCRIPT_DIR), 300ms);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        steerFailure(row);
        // With FAKE_SCRIPT_GO unset the script waits forever, after its stderr is out, so the time
        // limit ends it and its last line still appears.
        if (row.waits)
            qputenv("FAKE_SCRIPT_WAIT", "makeline");

        // Captures stderr for this row only.
        const CapturedStandardError captured;
        EXPECT_THROW(limited.startCall(169)->completeForText(), ScriptError);
        // Lines are joined by "|", so a stray extra line shows up as a mismatch.
        EXPECT_EQ(captured.lines().join(u'|').toStdString(), row.line.toStdString());
    }
}

// Past its time limit, or when the application quits meanwhile, a script is asked to end, then
// killed; the call fails and leaves no process behind.
TEST_F(ProcessScriptingServiceTest, AScriptThatMustStopIsEndedAndTheCallFails)
{
    const struct
    {
        const char* name;
        bool quit;
        bool ignoresTerm;
        QString reason;
    } rows[] = {
        {"time limit", false, false, "did not finish within 0.5 s"},
        {"time limit, SIGTERM ignored", false, true, "did not finish within 0.5 s"},
        {"quit", true, false, "ended as the application quits"},
        {"quit, SIGTERM ignored", true, true, "ended as the application quits"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("log"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        clearVariables();
        QFile::remove(log);
        qputenv("FAKE_SCRIPT_LOG", QFile::encodeName(log));
        qputenv("FAKE_SCRIPT_WAIT", "makeline");
        if (row.ignoresTerm)
            qputenv("FAKE_SCRIPT_IGNORE_TERM", "1");
        // The quit rows get 60 s, so the quit ends the script well before the limit could.
        ProcessScriptingService s(QStringLiteral(FAKE_SCRIPT_DIR), row.quit ? 60s : 500ms);

        // The quit comes once the script runs, as exit() from a handler inside the wait.
        QTimer quit;
        QElapsedTimer sinceQuit;
        // Every 5 ms, checks whether the log shows the script started. The first time it does, the
        // timer stops, the quit is timed and exit(0) is called while the service is still waiting.
        quit.callOnTimeout(&quit, [&] {
            if (!startedScripts(log).empty()) {
                quit.stop();
                sinceQuit.start();
                QCoreApplication::exit(0);
            }
        });
        QElapsedTimer sinceStart;
        QString reason;
        // The call runs inside exec(), so the service waits within a running event loop that the
        // quit timer can reach. The exit(0) afterwards ends the exec() below.
        QTimer::singleShot(0, &quit, [&] {
            if (row.quit)
                quit.start(5);
            sinceStart.start();
            try {
                s.startCall(169)->completeForText();
            } catch (const ScriptError& e) {
                reason = e.reason();
            }
            QCoreApplication::exit(0);
        });
        QCoreApplication::exec();

        EXPECT_EQ(reason.toStdString(), row.reason.toStdString());
        if (row.quit) {
            // The call gave up soon after the quit, even when the script ignores SIGTERM.
            EXPECT_LT(sinceQuit.elapsed(), 5000) << "within the grace and a little";
        } else {
            // The call did not fail before its limit was reached.
            EXPECT_GE(sinceStart.elapsed(), 500);
        }
        const std::vector<StartedScript> started = startedScripts(log);
        // One logged start means the script was not started again. processGone then checks that
        // the process did not outlive the call.
        ASSERT_EQ(started.size(), 1u);
        EXPECT_TRUE(processGone(started[0].pid));
    }
}

// Waiting for a script runs the event loop: here a timer of the caller's lets the script go on.
TEST_F(ProcessScriptingServiceTest, TheEventLoopRunsWhileAScriptRuns)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("log"));
    const QString go = dir.filePath(QStringLiteral("go"));
    qputenv("FAKE_SCRIPT_LOG", QFile::encodeName(log));
    qputenv("FAKE_SCRIPT_WAIT", "makeline");
    qputenv("FAKE_SCRIPT_GO", QFile::encodeName(go));
    qputenv("FAKE_SCRIPT_OUTPUT", "0\n");

    QTimer letGo;
    // This timer can fire only if the event loop runs during the call. Creating the go file lets
    // the waiting script finish; without it, the call would run into its 30 s limit and throw.
    letGo.callOnTimeout(&letGo, [&] {
        if (!startedScripts(log).empty()) {
            QFile file(go);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            letGo.stop();
        }
    });
    letGo.start(5);
    ProcessScriptingService s(QStringLiteral(FAKE_SCRIPT_DIR), 30s);
    EXPECT_EQ(s.startCall(169)->completeForText(), QStringLiteral("0"));
    EXPECT_TRUE(QFile::exists(go));
}

} // namespace
