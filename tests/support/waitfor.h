#pragma once

#include "platform/onscreen.h"

#include <QTest>
#include <QWidget>

#include <chrono>
#include <memory>

// Runs the event loop until done() holds; false when `limit` passed first.
template <class Condition> bool waitFor(Condition done, std::chrono::milliseconds limit)
{
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

// Runs the event loop until what the shown `window` queued for its first time on screen has
// run: an action of ours queued the same way has then run too.
inline bool waitForOnScreenActions(QWidget* window,
                                   std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto ran = std::make_shared<bool>(false);
    platform::whenOnScreen(window, [ran] { *ran = true; });
    if (!waitFor([&ran] { return *ran; }, limit))
        return false;
    QCoreApplication::processEvents();
    return true;
}
