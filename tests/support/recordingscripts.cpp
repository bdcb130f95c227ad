/*
 * Implements the pending calls of RecordingScripts. A RecordedCall gathers the script and its
 * parameters. Only on complete or completeForText does it hand the call to respond, which records
 * it and then asks the answer function.
 */
#include "recordingscripts.h"

#include "scripting/pendingcall.h"

namespace {

class RecordedCall : public scripting::PendingCall
{
public:
    RecordedCall(RecordingScripts& scripts, int script) : m_scripts(scripts)
    {
        m_call.script = script;
        m_call.withParameters = true;
    }

    void addText(const QString& text) override { m_call.parameters.append(text); }
    void addInteger(std::int32_t value) override
    {
        // Integers get an "int:" prefix so tests can tell them from texts holding the same digits.
        m_call.parameters.append(QStringLiteral("int:") + QString::number(value));
    }
    void complete() override { m_scripts.respond(m_call); }
    QString completeForText() override { return m_scripts.respond(m_call); }

private:
    RecordingScripts& m_scripts;
    RecordingScripts::Call m_call;
};

} // namespace

std::vector<RecordingScripts::Call> RecordingScripts::callsOf(int script) const
{
    std::vector<Call> found;
    for (const Call& call : m_calls) {
        if (call.script == script)
            found.push_back(call);
    }
    return found;
}

std::unique_ptr<scripting::PendingCall> RecordingScripts::startCall(int script)
{
    return std::make_unique<RecordedCall>(*this, script);
}

QString RecordingScripts::respond(const Call& call)
{
    // Recorded before the answer runs, so a call whose answer throws is still counted.
    m_calls.push_back(call);
    return m_answer(call);
}
