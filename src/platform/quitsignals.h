#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace platform {

// Brings SIGTERM, SIGHUP and SIGINT (what `kill`, a closed terminal, Ctrl+C and a desktop
// session send) into the event loop: the signal handler only writes the signal's number to a
// pipe, and `received` is emitted once the event loop reads it, never in the middle of a
// handler of ours. One at a time; the previous dispositions come back when it goes.
class QuitSignals : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

signals:
    void received(int signalNumber);

private:
    void readPending();

    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previous[3] = {};
    bool m_installed[3] = {};
};

} // namespace platform
