#include "scripting/processscriptingservice.h"

#include "scripting/scripterror.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <iostream>
#include <utility>

namespace scripting {

namespace {

using std::chrono::milliseconds;

// Enough of a script's complaint to say what went wrong without flooding a message box.
constexpr qsizetype maxErrorTextLength = 400;

QString shortened(QString text)
{
    if (text.size() > maxErrorTextLength) {
        text.truncate(maxErrorTextLength);
        if (text.back().isHighSurrogate())
            text.chop(1);
        text += QChar(0x2026); // …
    }
    return text;
}

QString errorText(const QByteArray& standardError)
{
    return shortened(QString::fromUtf8(standardError).trimmed());
}

// What a script says last is mostly why it stopped.
QString lastLine(const QByteArray& standardError)
{
    const QString text = QString::fromUtf8(standardError).trimmed();
    return shortened(text.mid(text.lastIndexOf(QLatin1Char('\n')) + 1).trimmed());
}

QString withText(QString reason, const QString& text)
{
    if (!text.isEmpty())
        reason += QStringLiteral(": ") + text;
    return reason;
}

// Every failure is told once on standard error, whoever catches it, and then raised.
[[noreturn]] void fail(const QString& name, const QString& reason,
                       const QByteArray& standardError = {})
{
    std::cerr << "tessaline: script " << name.toStdString()
              << " failed: " << withText(reason, lastLine(standardError)).toStdString() << '\n';
    throw ScriptError(name, withText(reason, errorText(standardError)));
}

QString checkedName(int script)
{
    QString name = scriptName(script);
    if (name.isEmpty())
        fail(QString::number(script), QStringLiteral("no script has this number"));
    return name;
}

QString resultText(QByteArray output)
{
    if (output.endsWith("\r\n"))
        output.chop(2);
    else if (output.endsWith('\n'))
        output.chop(1);
    return QString::fromUtf8(output);
}

enum class Waited { Finished, TimeLimit, Quit };

// Runs the event loop until the script ends or the deadline passes. User input waits until the
// call has returned; painting, timers and the quit-signal notifier go on. A quit tells every
// event loop of the thread to exit, this one too, and any loop started after it returns at once.
Waited waitFor(QProcess& process, const QDeadlineTimer& deadline)
{
    if (process.state() == QProcess::NotRunning)
        return Waited::Finished;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    bool expired = false;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&expired, &loop] {
        expired = true;
        loop.quit();
    });
    limit.start(milliseconds(deadline.remainingTime()));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (process.state() == QProcess::NotRunning)
        return Waited::Finished;
    return expired ? Waited::TimeLimit : Waited::Quit;
}

// SIGTERM lets the script clean up after itself; SIGKILL follows when it takes too long. While
// the application quits, no event loop runs any more, so the grace is waited out blocked.
void end(QProcess& process, bool quitting)
{
    const QDeadlineTimer grace(ProcessScriptingService::TerminationGrace);
    process.terminate();
    if (!quitting && waitFor(process, grace) == Waited::Finished)
        return;
    if (process.state() != QProcess::NotRunning &&
        !process.waitForFinished(int(grace.remainingTime()))) {
        process.kill();
        process.waitForFinished(-1);
    }
}

QString seconds(milliseconds time)
{
    return QString::number(double(time.count()) / 1000.0);
}

QString execute(const QString& scriptDir, const QString& name, const QStringList& arguments,
                milliseconds timeLimit)
{
    const QString program = QDir(scriptDir).absoluteFilePath(name);

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    if (!process.waitForStarted(-1)) {
        const QString where = QDir::toNativeSeparators(QDir::cleanPath(program));
        if (!QFileInfo::exists(program))
            fail(name, QStringLiteral("not found at %1").arg(where));
        fail(name,
             QStringLiteral("could not be started from %1 (%2)").arg(where, process.errorString()));
    }
    process.closeWriteChannel();

    const Waited waited = waitFor(process, QDeadlineTimer(timeLimit));
    if (waited != Waited::Finished) {
        end(process, waited == Waited::Quit);
        const QByteArray standardError = process.readAllStandardError();
        if (waited == Waited::Quit)
            fail(name, QStringLiteral("ended as the application quits"), standardError);
        fail(name, QStringLiteral("did not finish within %1 s").arg(seconds(timeLimit)),
             standardError);
    }
    if (process.exitStatus() == QProcess::CrashExit)
        fail(name, QStringLiteral("was killed by signal %1").arg(process.exitCode()),
             process.readAllStandardError());
    if (process.exitCode() != 0)
        fail(name, QStringLiteral("exited with code %1").arg(process.exitCode()),
             process.readAllStandardError());
    return resultText(process.readAllStandardOutput());
}

class ProcessPendingCall final : public PendingCall
{
public:
    ProcessPendingCall(QString scriptDir, QString name, milliseconds timeLimit)
        : m_scriptDir(std::move(scriptDir)), m_name(std::move(name)), m_timeLimit(timeLimit)
    {}

    void addText(const QString& text) override
    {
        // The argument would be cut short at the NUL without anyone noticing.
        if (text.contains(QChar(0)))
            fail(m_name, QStringLiteral("parameter %1 holds a NUL character, which cannot be "
                                        "passed to a script")
                             .arg(m_arguments.size() + 1));
        m_arguments.append(QStringLiteral("t:") + text);
    }

    void addInteger(std::int32_t value) override
    {
        m_arguments.append(QStringLiteral("i:") + QString::number(value));
    }

    void complete() override { execute(m_scriptDir, m_name, m_arguments, m_timeLimit); }

    QString completeForText() override
    {
        return execute(m_scriptDir, m_name, m_arguments, m_timeLimit);
    }

private:
    QString m_scriptDir;
    QString m_name;
    milliseconds m_timeLimit;
    QStringList m_arguments;
};

} // namespace

QString ProcessScriptingService::defaultScriptDir()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral(TESSALINE_SCRIPT_DIR_FROM_BIN));
}

ProcessScriptingService::ProcessScriptingService(QString scriptDir, milliseconds timeLimit)
    : m_scriptDir(std::move(scriptDir)), m_timeLimit(timeLimit)
{}

void ProcessScriptingService::run(int script)
{
    execute(m_scriptDir, checkedName(script), {}, m_timeLimit);
}

QString ProcessScriptingService::runForText(int script)
{
    return execute(m_scriptDir, checkedName(script), {}, m_timeLimit);
}

std::unique_ptr<PendingCall> ProcessScriptingService::startCall(int script)
{
    return std::make_unique<ProcessPendingCall>(m_scriptDir, checkedName(script), m_timeLimit);
}

} // namespace scripting
