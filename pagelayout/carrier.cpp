/*
 * Turns a script's command-line arguments into parameter texts, hands them to the script's answer,
 * and writes its result as one line on standard output or its reason on standard error. runScript
 * sets the order: it parses first, stops at the first faulty argument with usageExitStatus, then
 * calls the answer and maps a thrown exception or an output failure to exit status 1.
 */
#include "carrier.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <system_error>

namespace pagelayout {

Parameters parseParameters(int argc, char* argv[])
{
    Parameters parameters;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Taking at most two characters keeps substr in range: for "t" the value is empty, and the
        // prefix checks below still decide.
        const std::string_view value = argument.substr(std::min<std::size_t>(2, argument.size()));
        if (argument.starts_with("t:")) {
            parameters.texts.emplace_back(value);
        } else if (argument.starts_with("i:")) {
            std::int32_t number = 0;
            const char* last = value.data() + value.size();
            const auto [end, error] = std::from_chars(value.data(), last, number);
            if (value.empty() || error != std::errc{} || end != last) {
                parameters.error = "argument " + std::to_string(i) + " \"" + std::string(argument) +
                                   "\" is not a 32-bit integer";
                return parameters;
            }
            // The integer is stored as its decimal text, so "i:007" reaches the script as "7" and
            // "i:-0" as "0". from_chars refuses "+7", "12a" and values beyond 32 bits.
            parameters.texts.push_back(std::to_string(number));
        } else {
            parameters.error = "argument " + std::to_string(i) + " \"" + std::string(argument) +
                               "\" starts with neither \"t:\" nor \"i:\"";
            return parameters;
        }
    }
    return parameters;
}

bool writeResult(std::string_view result)
{
    std::fwrite(result.data(), 1, result.size(), stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

void reportReason(std::string_view script, std::string_view reason)
{
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(script.size()), script.data(),
                 static_cast<int>(reason.size()), reason.data());
}

int runScript(std::string_view script, int argc, char* argv[], const Answer& answer)
{
    const Parameters parameters = parseParameters(argc, argv);
    if (!parameters.error.empty()) {
        reportReason(script, parameters.error);
        return usageExitStatus;
    }
    try {
        const std::optional<std::string> result = answer(parameters.texts);
        // When the answer gives no result, nothing is written and the run still exits with 0.
        return !result || writeResult(*result) ? 0 : 1;
    } catch (const std::exception& error) {
        reportReason(script, error.what());
        return 1;
    }
}

} // namespace pagelayout
