// Stands in for a page-layout script. Built once per script name; what it does is steered by
// the environment, which it inherits from the test:
//   FAKE_SCRIPT_OUTPUT  written to stdout as is; when unset, a record goes there instead
//   FAKE_SCRIPT_RECORD  a file that receives the record as well, written last
//   FAKE_SCRIPT_STDIN   when set, stdin is read to its end first (hangs if it stays open)
//   FAKE_SCRIPT_STDERR  written to stderr
//   FAKE_SCRIPT_LOG     a file to which the script adds a line "NAME PID" as it starts
//   FAKE_SCRIPT_WAIT    a script name: that script, once its output and stderr are out, waits
//                       until the file FAKE_SCRIPT_GO names exists (forever when unset)
//   FAKE_SCRIPT_IGNORE_TERM  when set, the waiting script ignores SIGTERM
//   FAKE_SCRIPT_SIGNAL  a signal number the script then raises against itself
//   FAKE_SCRIPT_EXIT    the exit code (default 0)
// The record is the script's own name and then each argument, every one ending in a NUL, so
// that any argument text comes back unambiguously.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

void logStart(const std::string& name)
{
    const char* path = std::getenv("FAKE_SCRIPT_LOG");
    if (!path)
        return;
    // One write on an O_APPEND file: lines of scripts started one after another never mix.
    const std::string line = name + ' ' + std::to_string(::getpid()) + '\n';
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != ssize_t(line.size()))
        std::exit(101);
    ::close(fd);
}

void waitIfAsked(const std::string& name)
{
    const char* waiting = std::getenv("FAKE_SCRIPT_WAIT");
    if (!waiting || name != waiting)
        return;
    if (std::getenv("FAKE_SCRIPT_IGNORE_TERM"))
        std::signal(SIGTERM, SIG_IGN);
    const char* go = std::getenv("FAKE_SCRIPT_GO");
    for (;;) {
        if (go && ::access(go, F_OK) == 0)
            return;
        ::usleep(2000);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    std::string name = argv[0];
    if (const auto slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    logStart(name);

    std::string record = name;
    record += '\0';
    for (int i = 1; i < argc; ++i) {
        record += argv[i];
        record += '\0';
    }

    if (std::getenv("FAKE_SCRIPT_STDIN")) {
        while (std::getchar() != EOF) {
        }
    }
    if (const char* output = std::getenv("FAKE_SCRIPT_OUTPUT"))
        std::fputs(output, stdout);
    else
        std::fwrite(record.data(), 1, record.size(), stdout);
    std::fflush(stdout);
    if (const char* text = std::getenv("FAKE_SCRIPT_STDERR"))
        std::fputs(text, stderr);
    waitIfAsked(name);
    if (const char* path = std::getenv("FAKE_SCRIPT_RECORD")) {
        std::FILE* file = std::fopen(path, "wb");
        if (!file)
            return 100;
        std::fwrite(record.data(), 1, record.size(), file);
        std::fclose(file);
    }
    if (const char* signal = std::getenv("FAKE_SCRIPT_SIGNAL"))
        std::raise(std::atoi(signal));
    const char* code = std::getenv("FAKE_SCRIPT_EXIT");
    return code ? std::atoi(code) : 0;
}
