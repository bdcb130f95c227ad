#pragma once

#include <QString>

#include <cstdint>
#include <variant>
#include <vector>

// The road to the page-layout application: each function runs the script of its name through
// scripting::service() and hands back the result text as the service delivers it. A 32-bit
// integer goes to the script as an integer parameter, every other value as text: a QString
// unchanged, a double in the shortest form that reads back to the same value with a '.' for
// the decimal point whatever the locale (std::to_chars: "0.25", "1e+21", "-0", "inf", "nan"),
// a bool as "true" or "false". An empty list runs the script without parameters. Nothing is
// caught: a scripting::ScriptError, or anything else the service raises, reaches the caller.

using ScriptValue = std::variant<QString, std::int32_t, double, bool>;
using ScriptParameters = std::vector<ScriptValue>;

namespace ScriptBridge {

void activate(const ScriptParameters& parameters = {});
QString makeline(const ScriptParameters& parameters);
QString boxserch(const ScriptParameters& parameters = {});

} // namespace ScriptBridge
