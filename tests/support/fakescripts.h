#pragma once

#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <vector>

#include <sys/types.h>

// What the fake scripts' start log (FAKE_SCRIPT_LOG, see tests/scripting/fake_script.cpp)
// holds: each script started, in order, with its process id.
struct StartedScript
{
    QString name;
    pid_t pid = 0;
};

inline std::vector<StartedScript> startedScripts(const QString& logPath)
{
    std::vector<StartedScript> started;
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return started;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2)
            started.push_back({QString::fromUtf8(fields[0]), pid_t(fields[1].toLongLong())});
    }
    return started;
}

// Gone for good: ended and reaped, not left behind as a zombie.
inline bool processGone(pid_t pid)
{
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}
