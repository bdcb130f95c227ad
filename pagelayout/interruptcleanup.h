#pragma once

#include <csignal>
#include <string>

// The file that a run must not leave behind when a signal ends it: the named copy of the
// document being written (a copy still unnamed goes with the process by itself). Whatever
// signal ends the run, if it can be caught (SIGTERM, SIGHUP from a closed terminal, SIGBUS from
// a document shortened under its mapping, ...), the handler removes the file and then lets the
// signal end the process as it would have. The path is copied in beforehand, so the handler
// only calls unlink.
namespace pagelayout {

// Blocks the signals that may arrive at any time (not those a faulting instruction raises) for
// its lifetime, so that a leftover can be made or removed together with its registration, and
// so that a change that must not stop halfway is finished first.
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
bool removeOnInterrupt(const std::string& path);
void forgetOnInterrupt();

} // namespace pagelayout
