#include "interruptcleanup.h"

#include <atomic>
#include <climits>
#include <cstring>

#include <unistd.h>

namespace pagelayout {
namespace {

// Raised by the instruction that faults, or by abort(): blocking them would kill at once (a
// SIGBUS from reading the mapped document), so they are handled but never held off.
constexpr int faultSignals[] = {SIGBUS, SIGSEGV, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT};
// Those whose default action ends the process, from outside or from a limit reached.
constexpr int asynchronousSignals[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                                       SIGUSR2,   SIGPIPE, SIGALRM,   SIGXCPU, SIGXFSZ,
                                       SIGVTALRM, SIGPROF, SIGSTKFLT, SIGIO,   SIGPWR};

char pendingPath[PATH_MAX];
volatile std::sig_atomic_t pending = 0;

// The signals that end a run and can be held off, the real-time ones included.
sigset_t asynchronousSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : asynchronousSignals)
        sigaddset(&set, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        sigaddset(&set, signal);
    return set;
}

extern "C" void removeLeftoverAndDie(int signal)
{
    if (pending)
        ::unlink(pendingPath);
    // SA_RESETHAND has restored the default action; the signal is delivered on return (one
    // from a faulting instruction comes again as the instruction is retried).
    ::raise(signal);
}

void handle(int signal)
{
    struct sigaction previous = {};
    if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
        return; // an ignored signal ends nothing
    struct sigaction action = {};
    action.sa_handler = removeLeftoverAndDie;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

void installHandlers()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (const int signal : faultSignals)
        handle(signal);
    const sigset_t asynchronous = asynchronousSet();
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&asynchronous, signal) == 1)
            handle(signal);
}

} // namespace

InterruptsHeld::InterruptsHeld()
{
    const sigset_t held = asynchronousSet();
    ::sigprocmask(SIG_BLOCK, &held, &previous_);
}

InterruptsHeld::~InterruptsHeld()
{
    ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

bool removeOnInterrupt(const std::string& path)
{
    if (path.size() >= sizeof pendingPath)
        return false;
    const InterruptsHeld held;
    installHandlers();
    std::memcpy(pendingPath, path.c_str(), path.size() + 1);
    // A fault signal is never held off: its handler must not see the flag before the path.
    std::atomic_signal_fence(std::memory_order_release);
    pending = 1;
    return true;
}

void forgetOnInterrupt()
{
    pending = 0;
}

} // namespace pagelayout
