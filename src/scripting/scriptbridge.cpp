/*
 * Turns lists of ScriptValue into calls on the process-wide scripting service. runScript takes one
 * of four paths: with no parameters it calls run or runForText directly. Otherwise it opens a
 * PendingCall, adds each value in list order through addParameter, and completes the call either
 * dropping or returning the text. The three public functions differ only in script number and in
 * whether the text is kept.
 */
#include "scripting/scriptbridge.h"

#include "scripting/scriptingservice.h"

#include <array>
#include <charconv>
#include <memory>
#include <type_traits>

namespace {

QString doubleText(double value)
{
    // The longest shortest form of a double, such as -2.2250738585072014e-308, is 24 characters,
    // so 32 bytes always hold it.
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    // to_chars writes no terminating zero, so the length comes from result.ptr.
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

void addParameter(scripting::PendingCall& call, const ScriptValue& value)
{
    // Each alternative has its own branch; a bool is never sent as an integer even though both are
    // integral.
    std::visit(
        [&call](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int32_t>)
                call.addInteger(v);
            else if constexpr (std::is_same_v<T, QString>)
                call.addText(v);
            else if constexpr (std::is_same_v<T, double>)
                call.addText(doubleText(v));
            else if constexpr (std::is_same_v<T, bool>)
                call.addText(v ? QStringLiteral("true") : QStringLiteral("false"));
            else
                static_assert(!sizeof(T), "every kind of ScriptValue needs a form");
        },
        value);
}

enum class Result { Ignored, Read };

QString runScript(int script, const ScriptParameters& parameters, Result result)
{
    scripting::ScriptingService& service = scripting::service();
    // A parameterised call with no parameters is not the same call to the script.
    if (parameters.empty()) {
        if (result == Result::Ignored) {
            service.run(script);
            return {};
        }
        return service.runForText(script);
    }

    // The unique_ptr frees the call on every return and also when addParameter or completion
    // throws.
    const std::unique_ptr<scripting::PendingCall> call = service.startCall(script);
    for (const ScriptValue& value : parameters)
        addParameter(*call, value);
    if (result == Result::Ignored) {
        call->complete();
        return {};
    }
    return call->completeForText();
}

} // namespace

namespace ScriptBridge {

void activate(const ScriptParameters& parameters)
{
    runScript(scripting::ScriptNumber::activate, parameters, Result::Ignored);
}

QString makeline(const ScriptParameters& parameters)
{
    return runScript(scripting::ScriptNumber::makeline, parameters, Result::Read);
}

QString boxserch(const ScriptParameters& parameters)
{
    return runScript(scripting::ScriptNumber::boxserch, parameters, Result::Read);
}

} // namespace ScriptBridge
