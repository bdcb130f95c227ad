#pragma once

#include <csignal>
#include <string>

// Files that a run must not leave behind when SIGTERM or SIGINT ends it, or SIGBUS from a
// document shortened under its mapping: the document's lock file and the temporary copy being
// written. Their paths are copied in beforehand, so the
// handler only calls unlink and then lets the signal end the process as it would have.
namespace pagelayout {

enum class Leftover { lockFile, temporaryFile };

// Blocks the two signals for its lifetime, so that a leftover can be made or removed together
// with its registration.
class InterruptsHeld
{
public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t previous_;
};

// False when the path is too long to be held.
bool removeOnInterrupt(Leftover leftover, const std::string& path);
void forgetOnInterrupt(Leftover leftover);

} // namespace pagelayout
