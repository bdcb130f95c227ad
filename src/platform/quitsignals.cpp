#include "platform/quitsignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::array<int, 3> Watched{SIGTERM, SIGHUP, SIGINT};

// The pipe's ends; only the handler and the one QuitSignals touch them.
int readEnd = -1;
int writeEnd = -1;

extern "C" void onQuitSignal(int signalNumber)
{
    // Only async-signal-safe calls here: one write, errno left as it was.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    if (::write(writeEnd, &byte, 1) < 0) {
        // A full pipe already holds a request to quit.
    }
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent)
{
    if (readEnd >= 0)
        return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd = ends[0];
    writeEnd = ends[1];

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // Restarted: a system call that the signal interrupts (a script being waited for) goes on.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < Watched.size(); ++i)
        m_installed[i] = ::sigaction(Watched[i], &action, &m_previous[i]) == 0;

    m_notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readPending);
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    for (std::size_t i = 0; i < Watched.size(); ++i) {
        if (m_installed[i])
            ::sigaction(Watched[i], &m_previous[i], nullptr);
    }
    delete m_notifier;
    ::close(readEnd);
    ::close(writeEnd);
    readEnd = writeEnd = -1;
}

void QuitSignals::readPending()
{
    // Several signals in a row are one request.
    int last = 0;
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n = ::read(readEnd, bytes, sizeof bytes);
        if (n > 0)
            last = bytes[n - 1];
        else if (n == 0 || errno != EINTR)
            break;
    }
    if (last != 0)
        emit received(last);
}

} // namespace platform
