#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include <sys/stat.h>

// Serialises the programs that use one document: a run that changes it holds an exclusive flock
// on the document file itself from reading it until the new content is in place, and a run
// that only reads it holds a shared one while it reads, so that it never meets half a write.
// The lock belongs to the file, not to a name: runs through any of its names (hard or symbolic
// links) take turns, and nothing standing at any other path can stop a run. A waiter that gets
// the lock on a file that a run meanwhile replaced by a new copy notices and tries again on the
// new one.
//
// The wait is a loop of non-blocking tries against a monotonic deadline, and only a regular
// file is opened, without blocking: neither the signal mask a run inherits nor a named pipe or
// device at the document's path can keep it past the limit.
namespace pagelayout {

// Whether two statuses are of one file, whatever names it goes by.
inline bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class DocumentLock
{
public:
    enum class Kind { shared, exclusive };

    // A run that holds the lock does so for well under a second even on large documents; a
    // longer hold means something is stuck.
    static constexpr std::chrono::seconds waitLimit{5};

    DocumentLock() = default;
    ~DocumentLock();
    DocumentLock(const DocumentLock&) = delete;
    DocumentLock& operator=(const DocumentLock&) = delete;

    // Waits up to waitLimit for the lock on the file that `document` names; false, with the
    // reason, when it cannot be had.
    bool acquire(const std::filesystem::path& document, Kind kind, std::string& reason);

    // The locked file, open for reading, and its status when locked; -1 without the lock.
    int descriptor() const { return fd_; }
    const struct stat& status() const { return status_; }

private:
    void release();

    int fd_ = -1;
    struct stat status_ = {};
};

} // namespace pagelayout
