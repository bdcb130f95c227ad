#pragma once

#include "scripting/scriptingservice.h"

#include <QString>

#include <chrono>

namespace scripting {

// Runs each script as a child process and waits for it, within a time limit.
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
//
// While a script runs, the calling thread runs a local event loop that takes no user input: the
// windows keep drawing and a quit is still heard, but nothing the user does acts until the call
// returns. A script still running at the time limit, or when the application quits meanwhile
// (its event loops are told to exit), gets SIGTERM, then SIGKILL should it not end within
// TerminationGrace, and the call raises ScriptError. Every ScriptError raised here is also told
// in one line on standard error: the script, why, and the last line of its standard error.
class ProcessScriptingService final : public ScriptingService
{
public:
    // The application's own script folder: <application dir>/../libexec/tessaline, which
    // holds in the build tree as in the installed layout.
    static QString defaultScriptDir();

    // Far longer than any run on a large document takes: a script still running then is stuck.
    static constexpr std::chrono::milliseconds DefaultTimeLimit = std::chrono::seconds(120);
    static constexpr std::chrono::milliseconds TerminationGrace = std::chrono::seconds(2);

    explicit ProcessScriptingService(QString scriptDir = defaultScriptDir(),
                                     std::chrono::milliseconds timeLimit = DefaultTimeLimit);

    const QString& scriptDir() const noexcept { return m_scriptDir; }

    void run(int script) override;
    QString runForText(int script) override;
    std::unique_ptr<PendingCall> startCall(int script) override;

private:
    QString m_scriptDir;
    std::chrono::milliseconds m_timeLimit;
};

} // namespace scripting
