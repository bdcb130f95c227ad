#include "scripting/processscriptingservice.h"

#include "scripting/scripterror.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <utility>

namespace scripting {

namespace {

// Enough of a script's complaint to say what went wrong without flooding a message box.
constexpr qsizetype maxErrorTextLength = 400;

QString checkedName(int script)
{
    QString name = scriptName(script);
    if (name.isEmpty())
        throw ScriptError(QString::number(script), QStringLiteral("no script has this number"));
    return name;
}

QString errorText(const QByteArray& standardError)
{
    QString text = QString::fromUtf8(standardError).trimmed();
    if (text.size() > maxErrorTextLength) {
        text.truncate(maxErrorTextLength);
        if (text.back().isHighSurrogate())
            text.chop(1);
        text += QChar(0x2026); // …
    }
    return text;
}

QString withErrorText(QString reason, const QByteArray& standardError)
{
    const QString text = errorText(standardError);
    if (!text.isEmpty())
        reason += QStringLiteral(": ") + text;
    return reason;
}

QString resultText(QByteArray output)
{
    if (output.endsWith("\r\n"))
        output.chop(2);
    else if (output.endsWith('\n'))
        output.chop(1);
    return QString::fromUtf8(output);
}

QString execute(const QString& scriptDir, const QString& name, const QStringList& arguments)
{
    const QString program = QDir(scriptDir).absoluteFilePath(name);

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    if (!process.waitForStarted(-1)) {
        const QString where = QDir::toNativeSeparators(QDir::cleanPath(program));
        if (!QFileInfo::exists(program))
            throw ScriptError(name, QStringLiteral("not found at %1").arg(where));
        throw ScriptError(
            name,
            QStringLiteral("could not be started from %1 (%2)").arg(where, process.errorString()));
    }
    process.closeWriteChannel();
    process.waitForFinished(-1);

    if (process.state() != QProcess::NotRunning) {
        // Only reached when waiting itself failed; do not leave the script behind.
        const QString reason = process.errorString();
        process.kill();
        process.waitForFinished(-1);
        throw ScriptError(name, QStringLiteral("could not be waited for (%1)").arg(reason));
    }
    if (process.exitStatus() == QProcess::CrashExit)
        throw ScriptError(name, withErrorText(QStringLiteral("was killed by a signal"),
                                              process.readAllStandardError()));
    if (process.exitCode() != 0)
        throw ScriptError(
            name, withErrorText(QStringLiteral("exited with code %1").arg(process.exitCode()),
                                process.readAllStandardError()));
    return resultText(process.readAllStandardOutput());
}

class ProcessPendingCall final : public PendingCall
{
public:
    ProcessPendingCall(QString scriptDir, QString name)
        : m_scriptDir(std::move(scriptDir)), m_name(std::move(name))
    {}

    void addText(const QString& text) override
    {
        // The argument would be cut short at the NUL without anyone noticing.
        if (text.contains(QChar(0)))
            throw ScriptError(m_name,
                              QStringLiteral("parameter %1 holds a NUL character, which cannot "
                                             "be passed to a script")
                                  .arg(m_arguments.size() + 1));
        m_arguments.append(QStringLiteral("t:") + text);
    }

    void addInteger(std::int32_t value) override
    {
        m_arguments.append(QStringLiteral("i:") + QString::number(value));
    }

    void complete() override { execute(m_scriptDir, m_name, m_arguments); }

    QString completeForText() override { return execute(m_scriptDir, m_name, m_arguments); }

private:
    QString m_scriptDir;
    QString m_name;
    QStringList m_arguments;
};

} // namespace

QString ProcessScriptingService::defaultScriptDir()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral(TESSALINE_SCRIPT_DIR_FROM_BIN));
}

ProcessScriptingService::ProcessScriptingService(QString scriptDir)
    : m_scriptDir(std::move(scriptDir))
{}

void ProcessScriptingService::run(int script)
{
    execute(m_scriptDir, checkedName(script), {});
}

QString ProcessScriptingService::runForText(int script)
{
    return execute(m_scriptDir, checkedName(script), {});
}

std::unique_ptr<PendingCall> ProcessScriptingService::startCall(int script)
{
    return std::make_unique<ProcessPendingCall>(m_scriptDir, checkedName(script));
}

} // namespace scripting
