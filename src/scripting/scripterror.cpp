/*
 * Builds the ScriptError message from the script and reason, and keeps both parts apart for
 * callers.
 */
#include "scripting/scripterror.h"

namespace scripting {

ScriptError::ScriptError(const QString& script, const QString& reason)
    : std::runtime_error(
          QStringLiteral("Script \"%1\" failed: %2").arg(script, reason).toStdString()),
      m_script(script), m_reason(reason)
{}

} // namespace scripting
