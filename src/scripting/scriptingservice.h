#pragma once

#include "scripting/pendingcall.h"

#include <QString>

#include <memory>

namespace scripting {

// The numbers by which the page-layout scripts are known.
namespace ScriptNumber {
inline constexpr int activate = 168;
inline constexpr int makeline = 169;
inline constexpr int boxserch = 170;
} // namespace ScriptNumber

// The name of the script a number stands for; empty when no script has that number.
QString scriptName(int script);

// Runs a script, by number, synchronously: every call returns only when the script has ended.
// Failures are raised as ScriptError.
class ScriptingService
{
public:
    virtual ~ScriptingService();

    virtual void run(int script) = 0;
    virtual QString runForText(int script) = 0;
    virtual std::unique_ptr<PendingCall> startCall(int script) = 0;

protected:
    ScriptingService() = default;
    ScriptingService(const ScriptingService&) = default;
    ScriptingService& operator=(const ScriptingService&) = default;
};

// The process-wide service: the one installed by setService(), otherwise a
// ProcessScriptingService on the default script folder, created on first use.
ScriptingService& service();

// Installs s (nullptr: the default again) without taking ownership; returns the service
// installed before, nullptr when that was the default.
ScriptingService* setService(ScriptingService* s);

// Installs a service for the lifetime of this object and then puts the previous one back.
class ScopedService
{
public:
    explicit ScopedService(ScriptingService& s) : m_previous(setService(&s)) {}
    ~ScopedService() { setService(m_previous); }

    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

private:
    ScriptingService* m_previous;
};

} // namespace scripting
