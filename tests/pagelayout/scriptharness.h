#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ScriptRun
{
    int exitCode = -1; // -1 when the script did not end by itself
    std::string out;
    std::string err;
};

// Runs a built script with LAYOUT_DOCUMENT naming document, or unset without one.
ScriptRun runScript(const std::string& script, const std::vector<std::string>& arguments,
                    const std::optional<std::filesystem::path>& document);

// A fresh folder, removed with everything in it at the end of the test.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, std::string_view content);
std::string readFile(const std::filesystem::path& path);

// An A4 page whose user unit is one millimetre, holding body.
std::string page(std::string_view body);
