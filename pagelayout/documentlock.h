#pragma once

#include <filesystem>
#include <string>

// Serialises the programs that change one document: each holds an exclusive flock on a hidden
// lock file beside the document from reading it until its new copy is renamed into place, so
// that parallel runs add their lines one after another instead of overwriting each other.
// The holder removes the lock file before letting go; a waiter that then gets the lock on the
// removed file notices and tries again on the new one.
namespace pagelayout {

class DocumentLock
{
public:
    DocumentLock() = default;
    ~DocumentLock();
    DocumentLock(const DocumentLock&) = delete;
    DocumentLock& operator=(const DocumentLock&) = delete;

    // Waits up to `seconds` for the lock on `document` (a canonical path); false, with the
    // reason, when it cannot be had.
    bool acquire(const std::filesystem::path& document, unsigned seconds, std::string& reason);

private:
    void release();

    int fd_ = -1;
    std::string path_;
};

} // namespace pagelayout
