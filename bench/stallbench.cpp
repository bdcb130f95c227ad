// How long the GUI thread stops answering while the application starts and its update check
// waits for a service that holds its answer. The application comes up as main() brings it up,
// with the check pointed at the given service; a thread of its own pings the GUI thread every
// 2 ms, the way a window manager pings a window, and the longest wait for an answer to a ping
// sent after the main window's first expose, until the notice has shown, is the stall.
//
// Usage: stallbench URL CA_FILE. Prints "stall_ms N", "answer_ms N" (first expose to notice).

#include "app/app.h"
#include "app/startup.h"
#include "ui/window1.h"
#include "update/checktarget.h"
#include "update/updatewin.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Lives on the GUI thread; only the pinging thread's posted calls touch it from outside.
// The first expose is taken from the event itself, before anything queued behind it runs.
class Watch : public QObject
{
public:
    std::optional<Clock::time_point> firstExpose;
    std::optional<Clock::time_point> notice;
    Clock::duration longest{};

    void answer(Clock::time_point sent)
    {
        const Clock::time_point now = Clock::now();
        if (!firstExpose || notice)
            return;
        if (sent >= *firstExpose && now - sent > longest)
            longest = now - sent;
        if (UpdateWin::existing() && UpdateWin::existing()->isVisible())
            notice = now;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!firstExpose && event->type() == QEvent::Expose) {
            const Window1* window = Window1::existing();
            if (window && watched == window->windowHandle() && window->windowHandle()->isExposed())
                firstExpose = Clock::now();
        }
        return false;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: stallbench URL CA_FILE\n");
        return 2;
    }
    const update::ScopedCheckTarget target({argv[1], argv[2], std::chrono::seconds(100)});

    int appArgc = 1;
    const std::unique_ptr<App> app = Startup(appArgc, argv);
    Watch watch;
    app->installEventFilter(&watch);
    std::atomic<bool> pinging{true};
    std::thread pinger([&] {
        while (pinging) {
            const Clock::time_point sent = Clock::now();
            QMetaObject::invokeMethod(
                app.get(), [&watch, sent] { watch.answer(sent); }, Qt::QueuedConnection);
            std::this_thread::sleep_for(2ms);
        }
    });

    // A little after the notice, or after a generous wait for it, the run ends.
    const Clock::time_point start = Clock::now();
    QTimer done;
    done.callOnTimeout(app.get(), [&] {
        const bool settled = watch.notice && Clock::now() - *watch.notice > 300ms;
        if (settled || Clock::now() - start > 30s)
            app->requestQuit(0);
    });
    done.start(50);

    app->run();
    app->removeEventFilter(&watch);
    pinging = false;
    pinger.join();
    QCoreApplication::removePostedEvents(app.get());

    if (!watch.firstExpose || !watch.notice) {
        std::fprintf(stderr, "stallbench: %s\n",
                     watch.firstExpose ? "the notice never showed" : "the window never showed");
        return 1;
    }
    std::printf("stall_ms %.1f\nanswer_ms %.0f\n", milliseconds(watch.longest),
                milliseconds(*watch.notice - *watch.firstExpose));
    return 0;
}
