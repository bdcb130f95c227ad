#pragma once

#include <QDeadlineTimer>
#include <QTest>

#include <chrono>

// Runs the event loop until done() holds; false when `limit` passed first.
template <class Condition> bool waitFor(Condition done, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}
