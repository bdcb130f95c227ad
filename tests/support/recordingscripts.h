#pragma once

#include "scripting/scriptingservice.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// A scripting service that records every call and answers from a function of the
// test's, which may also throw to stand for a failing script. Installed for its
// own lifetime.
class RecordingScripts : public scripting::ScriptingService
{
public:
    struct Call
    {
        int script = 0;
        bool withParameters = false;
        QStringList parameters;
    };

    using Answer = std::function<QString(const Call&)>;

    RecordingScripts() : m_installed(*this) {}

    void answer(Answer answer) { m_answer = std::move(answer); }
    const std::vector<Call>& calls() const { return m_calls; }
    void forgetCalls() { m_calls.clear(); }
    std::vector<Call> callsOf(int script) const;

    void run(int script) override { runForText(script); }
    QString runForText(int script) override { return respond({script, false, {}}); }
    std::unique_ptr<scripting::PendingCall> startCall(int script) override;

    QString respond(const Call& call);

private:
    std::vector<Call> m_calls;
    Answer m_answer = [](const Call&) { return QStringLiteral("0"); };
    scripting::ScopedService m_installed;
};
