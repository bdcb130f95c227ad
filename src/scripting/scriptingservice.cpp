/*
 * Maps script numbers to names and holds the one service pointer shared by service() and
 * setService(). When nothing is installed, service() falls back to a ProcessScriptingService built
 * on first use.
 */
#include "scripting/scriptingservice.h"

#include "scripting/processscriptingservice.h"

namespace scripting {

PendingCall::~PendingCall() = default;
ScriptingService::~ScriptingService() = default;

QString scriptName(int script)
{
    switch (script) {
    case ScriptNumber::activate:
        return QStringLiteral("activate");
    case ScriptNumber::makeline:
        return QStringLiteral("makeline");
    case ScriptNumber::boxserch:
        return QStringLiteral("boxserch");
    default:
        return {};
    }
}

namespace {
// Not owned. Null means service() returns the built-in default.
ScriptingService* installed = nullptr;
} // namespace

ScriptingService& service()
{
    if (installed)
        return *installed;
    // Created on first use: the default folder needs the application object.
    static ProcessScriptingService defaultService;
    return defaultService;
}

ScriptingService* setService(ScriptingService* s)
{
    ScriptingService* previous = installed;
    installed = s;
    return previous;
}

} // namespace scripting
