#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a script meets its caller. Each parameter is one command-line argument with its kind in
// front: "t:" and the text, or "i:" and a 32-bit integer in decimal (the caller's side of this
// is in src/scripting). The result leaves on standard output as one line; reasons for a refusal
// go to standard error. Exit status 2 means the arguments did not follow this carrier.
namespace pagelayout {

inline constexpr int usageExitStatus = 2;

struct Parameters
{
    std::vector<std::string> texts; // an integer parameter as its decimal text
    std::string error;              // empty when every argument followed the carrier
};

Parameters parseParameters(int argc, char* argv[]);

// Writes the result and its line end; false when standard output failed.
bool writeResult(std::string_view result);

// One line on standard error, prefixed with the script's name.
void reportReason(std::string_view script, std::string_view reason);

// What a script's main does: checks the arguments against the carrier, writes the result that
// `answer` gives for their texts (nothing for no result), and turns an exception into a reason
// and exit status 1.
using Answer = std::function<std::optional<std::string>(const std::vector<std::string>& texts)>;
int runScript(std::string_view script, int argc, char* argv[], const Answer& answer);

} // namespace pagelayout
