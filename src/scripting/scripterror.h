#pragma once

#include <QString>

#include <stdexcept>

namespace scripting {

// Raised by a scripting service when a script cannot run or fails; what() is a sentence fit
// for a message box, e.g. `Script "makeline" failed: exited with code 3: no document is open`.
class ScriptError : public std::runtime_error
{
public:
    ScriptError(const QString& script, const QString& reason);

    // The script's name, or its number when no script has that number.
    const QString& script() const noexcept { return m_script; }
    const QString& reason() const noexcept { return m_reason; }

private:
    QString m_script;
    QString m_reason;
};

} // namespace scripting
