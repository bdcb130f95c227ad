#pragma once

#include "scripting/scriptingservice.h"

#include <QString>

namespace scripting {

// Runs each script as a child process and waits for it without a time-out.
//
// A script number finds the executable of the same name (activate, makeline, boxserch) in
// the script folder. It is started directly, never through a shell, with its standard input
// closed; every parameter becomes one command-line argument, in order, tagged with its kind:
//     t:<text>      a text parameter, as is (UTF-8); "t:" alone is the empty text
//     i:<decimal>   a 32-bit integer parameter, e.g. "i:-12"
// The result is the whole of the script's standard output, decoded as UTF-8, with one
// trailing line end ("\n" or "\r\n") removed. A script that cannot be found or started, exits
// with a non-zero code or is killed by a signal raises ScriptError; its standard error output
// goes into the message. A text holding U+0000 cannot travel as an argument: adding it raises
// ScriptError.
class ProcessScriptingService final : public ScriptingService
{
public:
    // The application's own script folder: <application dir>/../libexec/tessaline, which
    // holds in the build tree as in the installed layout.
    static QString defaultScriptDir();

    explicit ProcessScriptingService(QString scriptDir = defaultScriptDir());

    const QString& scriptDir() const noexcept { return m_scriptDir; }

    void run(int script) override;
    QString runForText(int script) override;
    std::unique_ptr<PendingCall> startCall(int script) override;

private:
    QString m_scriptDir;
};

} // namespace scripting
