// Stands in for a page-layout script. Built once per script name; what it does is steered by
// the environment, which it inherits from the test:
//   FAKE_SCRIPT_OUTPUT  written to stdout as is; when unset, a record goes there instead
//   FAKE_SCRIPT_RECORD  a file that receives the record as well, written last
//   FAKE_SCRIPT_STDIN   when set, stdin is read to its end first (hangs if it stays open)
//   FAKE_SCRIPT_STDERR  written to stderr
//   FAKE_SCRIPT_SIGNAL  a signal number the script then raises against itself
//   FAKE_SCRIPT_EXIT    the exit code (default 0)
// The record is the script's own name and then each argument, every one ending in a NUL, so
// that any argument text comes back unambiguously.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char* argv[])
{
    std::string record = argv[0];
    if (const auto slash = record.rfind('/'); slash != std::string::npos)
        record.erase(0, slash + 1);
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
