#include "documentlock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pagelayout {
namespace {

using Clock = std::chrono::steady_clock;

void pause(std::chrono::nanoseconds length)
{
    const std::timespec time{0, static_cast<long>(length.count())};
    ::nanosleep(&time, nullptr); // woken early by a signal: the loop tries again sooner
}

} // namespace

DocumentLock::~DocumentLock()
{
    release();
}

bool DocumentLock::acquire(const std::filesystem::path& document, Kind kind, std::string& reason)
{
    release();
    const Clock::time_point deadline = Clock::now() + waitLimit;
    const int operation = (kind == Kind::shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    for (;;) {
        // Read-only is enough for flock. Non-blocking, so that a named pipe or a device in the
        // document's place is refused instead of waited on.
        const int fd = ::open(document.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            reason = document.string() + ": " + std::strerror(errno);
            return false;
        }
        struct stat held = {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            reason = document.string() + ": not a regular file";
            return false;
        }
        // Short waits at first, as a run usually lets go within milliseconds.
        std::chrono::nanoseconds step = std::chrono::microseconds(200);
        while (::flock(fd, operation) != 0) {
            const int error = errno;
            if (error != EWOULDBLOCK && error != EINTR) {
                ::close(fd);
                reason = "cannot lock " + document.string() + ": " + std::strerror(error);
                return false;
            }
            const Clock::time_point now = Clock::now();
            if (now >= deadline) {
                ::close(fd);
                reason = "cannot lock " + document.string() + ": another program has held it for " +
                         std::to_string(waitLimit.count()) + " seconds";
                return false;
            }
            pause(std::min<std::chrono::nanoseconds>(step, deadline - now));
            step = std::min<std::chrono::nanoseconds>(step * 2, std::chrono::milliseconds(10));
        }
        // The file we locked must still be the one under the name.
        struct stat named = {};
        if (::stat(document.c_str(), &named) == 0 && sameFile(held, named)) {
            fd_ = fd;
            status_ = named;
            return true;
        }
        ::close(fd);
        if (Clock::now() >= deadline) {
            reason = "cannot lock " + document.string() + ": it was replaced again and again";
            return false;
        }
    }
}

void DocumentLock::release()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
}

} // namespace pagelayout
