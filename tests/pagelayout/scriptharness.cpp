/*
 * Starts page-layout scripts as child processes, with an environment, standard streams, limits and
 * user chosen by the test, and collects their output, exit status and peak memory. The
 * ScriptProcess constructor forks and execs; wait then reads both output pipes to their end, reaps
 * the child and fills a ScriptRun. The destructor kills and reaps a child that was never waited
 * for. Further helpers create and remove temporary folders, write and read whole files, and wrap a
 * body in an A4 SVG page.
 */
#include "scriptharness.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The pointers refer into texts, so texts must outlive the result and must not be resized. The
// trailing null ends the list as execve requires.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Reads both pipes to their end together, so neither can fill up and stall the script; kills
// the script once `limit` has passed.
void drain(pid_t pid, int outFd, int errFd, ScriptRun& run,
           std::optional<std::chrono::milliseconds> limit)
{
    using Clock = std::chrono::steady_clock;
    const std::optional<Clock::time_point> deadline =
        limit ? std::optional(Clock::now() + *limit) : std::nullopt;
    // Each slot in fds pairs with the same slot in sinks: 0 is standard output and 1 is standard
    // error.
    std::array<pollfd, 2> fds{{{outFd, POLLIN, 0}, {errFd, POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        int timeout = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            // Once the deadline has passed, timeout stays -1, so poll blocks until the killed
            // script's pipes report end of file.
            if (left.count() <= 0)
                ::kill(pid, SIGKILL); // the pipes then close
            else
                timeout = static_cast<int>(left.count());
        }
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready == 0)
            continue;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            ADD_FAILURE() << "poll: " << std::strerror(errno);
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // A closed pipe is marked with fd -1, which poll ignores.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            std::array<char, 4096> buffer;
            const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // End of file and any read error other than EINTR both count that pipe as
                // finished.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // This also closes pipes left open when a poll failure ends the loop early.
    for (const pollfd& fd : fds)
        if (fd.fd >= 0)
            ::close(fd.fd);
}

} // namespace

ScriptProcess::ScriptProcess(const std::string& script, const std::vector<std::string>& arguments,
                             const std::optional<std::filesystem::path>& document,
                             const ScriptLimits& limits)
    : program_(std::string(TESSALINE_SCRIPT_DIR) + "/" + script)
{
    // By convention argv[0] is the program path.
    std::vector<std::string> argvTexts{program_};
    argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        // Inherited values of the two variables this run controls are dropped, so the test alone
        // decides them.
        if (!text.starts_with("LAYOUT_DOCUMENT=") && !text.starts_with("LC_ALL="))
            environment.emplace_back(text);
    }
    // A locale with a decimal comma must change no number read or written.
    environment.emplace_back("LC_ALL=de_DE.UTF-8");
    // With no document the variable is absent, not empty.
    if (document)
        environment.push_back("LAYOUT_DOCUMENT=" + document->string());

    // Standard input is a pipe with no writer: the script reads end of file at once.
    int inPipe[2];
    // O_CLOEXEC keeps these ends out of the script and out of children started by other threads;
    // dup2 gives the copies on 0, 1 and 2 no close-on-exec flag, so only those survive execve.
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 ||
        ::pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    // The argument and environment arrays, the rlimit and the signal set are all built before
    // fork, because allocating in the child is not async-signal-safe.
    std::vector<char*> argv = pointers(argvTexts);
    std::vector<char*> envp = pointers(environment);
    const rlimit fileSize{limits.fileSize.value_or(RLIM_INFINITY),
                          limits.fileSize.value_or(RLIM_INFINITY)};
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : limits.blockedSignals)
        sigaddset(&blocked, signal);
    // Only async-signal-safe calls between fork and exec: other tests' threads may hold locks.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Any setup failure in the child exits with 127, and the parent reads that as an ordinary
        // exit code.
        if (::dup2(inPipe[0], 0) < 0 || ::dup2(outPipe[1], 1) < 0 || ::dup2(errPipe[1], 2) < 0)
            ::_exit(127);
        // A script that a test ends by a signal leaves no core file in the build tree.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (limits.fileSize) {
            // Past the limit a write then fails with EFBIG instead of killing the script.
            ::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
        }
        // The blocked mask is inherited across execve, so the script starts with these signals
        // blocked.
        if (::sigprocmask(SIG_BLOCK, &blocked, nullptr) != 0)
            ::_exit(127);
        // The group is set and the supplementary groups cleared before setuid, because once the
        // user id is dropped the process may lack permission to change them.
        if (limits.user && (::setgid(limits.user->second) != 0 || ::setgroups(0, nullptr) != 0 ||
                            ::setuid(limits.user->first) != 0))
            ::_exit(127);
        ::execve(program_.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // errno is saved now because the close calls below may overwrite it.
    const int forkError = errno;
    ::close(inPipe[0]);
    ::close(inPipe[1]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // On failure pid_ is left unset, so wait returns at once.
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        ADD_FAILURE() << "cannot start " << program_ << ": " << std::strerror(forkError);
        return;
    }
    // The parent keeps only the read ends; with the write ends closed, drain sees end of file once
    // the script and its children exit.
    pid_ = pid;
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
}

ScriptRun ScriptProcess::wait(std::optional<std::chrono::milliseconds> limit)
{
    ScriptRun run;
    // This covers a process that never started or has already been waited for.
    if (pid_ <= 0)
        return run;
    drain(pid_, outFd_, errFd_, run, limit);
    int status = 0;
    rusage usage = {};
    // Waiting is retried after EINTR, and rusage is filled only for this reaped child.
    while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // Clearing pid_ stops the destructor from killing or waiting a second time.
    pid_ = 0;
    // ru_maxrss is reported in kilobytes on Linux.
    run.peakKibibytes = usage.ru_maxrss;
    // Only one of exitCode and signal is set, depending on how the child ended.
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    return run;
}

ScriptProcess::~ScriptProcess()
{
    // The child is killed first, so that wait, which has no time limit, cannot block on a script
    // that is still running.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

ScriptRun runScript(const std::string& script, const std::vector<std::string>& arguments,
                    const std::optional<std::filesystem::path>& document)
{
    ScriptProcess process(script, arguments, document);
    // No time limit is given, so this waits for however long the script runs.
    const ScriptRun run = process.wait();
    if (run.exitCode < 0)
        ADD_FAILURE() << script << " did not exit by itself";
    return run;
}

TemporaryFolder::TemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pagelayout-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why pattern then holds the created path.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    // Errors are ignored so that the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::filesystem::path& path, std::string_view content)
{
    // The file is opened in binary mode, so content is written byte for byte, replacing any
    // earlier file.
    std::ofstream file(path, std::ios::binary);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file.flush())
        throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string page(std::string_view body)
{
    // The viewBox matches the page size in millimetres, so one user unit is one millimetre.
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="210mm" height="297mm" )"
           R"(viewBox="0 0 210 297">)" +
           std::string(body) + "</svg>\n";
}
