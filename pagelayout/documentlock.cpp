#include "documentlock.h"

#include "interruptcleanup.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pagelayout {
namespace {

void wakeUp(int) {}

// flock with a deadline: SIGALRM, installed without SA_RESTART, interrupts the wait.
int lockWithin(int fd, unsigned seconds)
{
    struct sigaction alarm = {};
    alarm.sa_handler = wakeUp;
    sigemptyset(&alarm.sa_mask);
    struct sigaction previous = {};
    ::sigaction(SIGALRM, &alarm, &previous);
    ::alarm(seconds);
    const int result = ::flock(fd, LOCK_EX);
    const int error = errno;
    ::alarm(0);
    ::sigaction(SIGALRM, &previous, nullptr);
    errno = error;
    return result;
}

} // namespace

DocumentLock::~DocumentLock()
{
    release();
}

bool DocumentLock::acquire(const std::filesystem::path& document, unsigned seconds,
                           std::string& reason)
{
    release();
    // Built step by step: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + name.
    std::string name = ".";
    name += document.filename().string();
    name += ".lock";
    path_ = (document.parent_path() / name).string();
    for (;;) {
        // Read-only is enough for flock, and lets a group member use a lock file another
        // member made.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            reason = "cannot open the lock file " + path_ + ": " + std::strerror(errno);
            return false;
        }
        if (lockWithin(fd, seconds) != 0) {
            const int error = errno;
            ::close(fd);
            reason = "cannot lock " + document.string() + ": " +
                     (error == EINTR ? std::string("another run held it too long")
                                     : std::strerror(error));
            return false;
        }
        // The file we locked must still be the one under the name. Only its holder may remove
        // it, so it is handed to the interrupt cleanup no earlier than now.
        struct stat held = {};
        struct stat named = {};
        if (::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            fd_ = fd;
            if (!removeOnInterrupt(Leftover::lockFile, path_)) {
                release();
                reason = path_ + ": the path is too long";
                return false;
            }
            return true;
        }
        ::close(fd);
    }
}

void DocumentLock::release()
{
    if (fd_ < 0)
        return;
    const InterruptsHeld held;
    ::unlink(path_.c_str());
    ::close(fd_);
    forgetOnInterrupt(Leftover::lockFile);
    fd_ = -1;
}

} // namespace pagelayout
