#include "interruptcleanup.h"

#include <climits>
#include <cstring>

#include <unistd.h>

namespace pagelayout {
namespace {

// Held off while a leftover is made or removed.
constexpr int cleanupSignals[] = {SIGTERM, SIGINT};
// Handled: those two, and SIGBUS, which a document shortened by another program meanwhile
// raises on a read of the mapped bytes. Never held off: a blocked SIGBUS that the read raises
// kills at once.
constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGBUS};
constexpr int leftovers = 2;

char pendingPath[leftovers][PATH_MAX];
volatile std::sig_atomic_t pending[leftovers] = {};

extern "C" void removeLeftoversAndDie(int signal)
{
    // The temporary file first: once the lock file is gone, another run may go ahead.
    for (int i = leftovers - 1; i >= 0; --i)
        if (pending[i])
            ::unlink(pendingPath[i]);
    // SA_RESETHAND has restored the default action; the signal is delivered on return (a SIGBUS
    // from a read comes again as the read is retried).
    ::raise(signal);
}

void installHandlers()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (const int signal : handledSignals) {
        struct sigaction previous = {};
        ::sigaction(signal, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) // an ignored signal ends nothing
            continue;
        struct sigaction action = {};
        action.sa_handler = removeLeftoversAndDie;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

InterruptsHeld::InterruptsHeld()
{
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : cleanupSignals)
        sigaddset(&held, signal);
    ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

InterruptsHeld::~InterruptsHeld()
{
    ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

bool removeOnInterrupt(Leftover leftover, const std::string& path)
{
    const int slot = static_cast<int>(leftover);
    if (path.size() >= sizeof pendingPath[slot])
        return false;
    const InterruptsHeld held;
    installHandlers();
    std::memcpy(pendingPath[slot], path.c_str(), path.size() + 1);
    pending[slot] = 1;
    return true;
}

void forgetOnInterrupt(Leftover leftover)
{
    pending[static_cast<int>(leftover)] = 0;
}

} // namespace pagelayout
