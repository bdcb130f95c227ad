#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

struct ScriptRun
{
    int exitCode = -1; // -1 when the script did not end by itself
    int signal = 0;    // the signal that ended it, if one did
    std::string out;
    std::string err;
    long peakKibibytes = 0; // its peak resident memory
};

struct ScriptLimits
{
    std::optional<std::uint64_t> fileSize;       // bytes the script may write to one file
    std::optional<std::pair<uid_t, gid_t>> user; // who the script runs as (needs root)
    std::vector<int> blockedSignals;             // in the signal mask the script inherits
};

// A built script started with LAYOUT_DOCUMENT naming document, or unset without one; killed at
// the end if still running.
class ScriptProcess
{
public:
    ScriptProcess(const std::string& script, const std::vector<std::string>& arguments,
                  const std::optional<std::filesystem::path>& document,
                  const ScriptLimits& limits = {});
    ~ScriptProcess();
    ScriptProcess(const ScriptProcess&) = delete;
    ScriptProcess& operator=(const ScriptProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Collects standard output and error until the script ends; one still running after
    // `limit` is killed (and its run shows SIGKILL).
    ScriptRun wait(std::optional<std::chrono::milliseconds> limit = std::nullopt);

private:
    std::string program_;
    pid_t pid_ = 0;
    int outFd_ = -1;
    int errFd_ = -1;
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

// A table row's own name as the test's name.
template <class Row> std::string rowName(const testing::TestParamInfo<Row>& info)
{
    return std::string(info.param.name);
}
