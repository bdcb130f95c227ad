// Times boxserch on documents of 1, 10 and 100 MB whose selected frame comes last, against a
// program that only reads the same file (plainread), and takes the peak resident memory of
// each. Both run as child processes with LAYOUT_DOCUMENT naming the document, in turns, so
// that neither always meets the other's warm caches; the first round of each size is not kept.
//
// Usage: boxserchbench ROUNDS BOXSERCH PLAINREAD WORK_FOLDER
// Prints "boxserch BYTES MEDIAN_MS PEAK_KIB" and "plainread BYTES MEDIAN_MS PEAK_KIB" for each
// size, medians over the rounds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr long long sizes[] = {1LL << 20, 10LL << 20, 100LL << 20};
constexpr const char* selectedBounds = "30, 20, 80, 120\n";

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "boxserchbench: %s\n", message.c_str());
    std::exit(1);
}

// Frames with captions, then the selected frame last.
void writeDocument(const std::string& path, long long size)
{
    std::ofstream file(path, std::ios::binary);
    std::string chunk = R"(<svg xmlns="http://www.w3.org/2000/svg" width="210mm" height="297mm" )"
                        R"(viewBox="0 0 210 297">)"
                        "\n";
    long long written = 0;
    for (long long i = 0; written + static_cast<long long>(chunk.size()) < size; ++i) {
        const std::string x = std::to_string(i % 200);
        const std::string y = std::to_string(i / 200 % 290);
        chunk += "  <g><rect x=\"" + x + "\" y=\"" + y +
                 "\" width=\"1\" height=\"1\" fill=\"#eef2f7\"/><text x=\"" + x + "\" y=\"" + y +
                 "\" font-size=\"0.5\">n&#176;" + std::to_string(i) + "</text></g>\n";
        if (chunk.size() > (1 << 20)) {
            file << chunk;
            written += static_cast<long long>(chunk.size());
            chunk.clear();
        }
    }
    chunk += "  <rect x=\"20\" y=\"30\" width=\"100\" height=\"50\" data-selected=\"true\"/>\n"
             "</svg>\n";
    file << chunk;
    if (!file.flush())
        fail("cannot write " + path);
}

struct Run
{
    double milliseconds;
    long peakKibibytes;
};

Run run(const std::string& program, const std::string& document, const char* expected)
{
    int out[2];
    if (::pipe(out) != 0)
        fail("pipe");
    std::string variable = "LAYOUT_DOCUMENT=" + document;
    std::string path = "PATH=/usr/bin:/bin";
    char* environment[] = {variable.data(), path.data(), nullptr};
    char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execve(program.c_str(), arguments, environment);
        ::_exit(127);
    }
    ::close(out[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    rusage usage = {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid)
        fail("cannot run " + program);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer != expected)
        fail(program + " failed on " + document + ": " + answer);
    return {std::chrono::duration<double, std::milli>(end - start).count(), usage.ru_maxrss};
}

template <class T> T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: boxserchbench ROUNDS BOXSERCH PLAINREAD WORK_FOLDER\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    const std::string boxserch = argv[2];
    const std::string plainRead = argv[3];
    if (rounds < 1)
        fail("ROUNDS must be at least 1");
    for (const long long size : sizes) {
        const std::string document =
            std::string(argv[4]) + "/boxserch-" + std::to_string(size) + ".svg";
        writeDocument(document, size);
        std::vector<double> times[2];
        std::vector<long> peaks[2];
        for (int round = 0; round <= rounds; ++round) {
            for (int k = 0; k < 2; ++k) {
                const int which = (k + round) % 2; // 0: boxserch, 1: the plain read
                const Run result = which == 0 ? run(boxserch, document, selectedBounds)
                                              : run(plainRead, document, "");
                if (round > 0) {
                    times[which].push_back(result.milliseconds);
                    peaks[which].push_back(result.peakKibibytes);
                }
            }
        }
        std::printf("boxserch %lld %.3f %ld\n", size, median(times[0]), median(peaks[0]));
        std::printf("plainread %lld %.3f %ld\n", size, median(times[1]), median(peaks[1]));
        std::fflush(stdout);
        std::remove(document.c_str());
    }
    return 0;
}
