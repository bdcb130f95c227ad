// How long the GUI thread stops answering while it waits: for the update check, or for the
// scripts of 作成. The application comes up as main() brings it up; a thread of its own pings the
// GUI thread every 2 ms, the way a window manager pings a window, and the longest wait for an
// answer to a ping sent within the measured span is the stall.
//
// Usage: stallbench URL CA_FILE
//   The update check is pointed at the given service, which holds its answer; the span runs from
//   the main window's first expose until the notice has shown. Prints "stall_ms N" and
//   "answer_ms N" (first expose to notice).
// Usage: stallbench create SCRIPT_DIR
//   The scripts are taken from SCRIPT_DIR; once the main window is on screen, 作成 is pressed
//   once with bleed 0 and centre marks off (8 lines). The span is the press. Prints "stall_ms N"
//   and "create_ms N" (the press).

#include "app/app.h"
#include "app/startup.h"
#include "scripting/processscriptingservice.h"
#include "scripting/scriptingservice.h"
#include "ui/window1.h"
#include "update/checktarget.h"
#include "update/updatewin.h"

#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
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
    // The measured span: pings sent from `from` until `until` count.
    std::optional<Clock::time_point> from;
    std::optional<Clock::time_point> until;
    // The span of the update check: from the first expose until the notice shows.
    bool untilNotice = false;
    Clock::duration longest{};

    void answer(Clock::time_point sent)
    {
        const Clock::time_point now = Clock::now();
        if (!from || sent < *from || (until && sent >= *until))
            return;
        if (now - sent > longest)
            longest = now - sent;
        if (untilNotice && !until && UpdateWin::existing() && UpdateWin::existing()->isVisible())
            until = now;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!firstExpose && event->type() == QEvent::Expose) {
            const Window1* window = Window1::existing();
            if (window && watched == window->windowHandle() &&
                window->windowHandle()->isExposed()) {
                firstExpose = Clock::now();
                if (untilNotice)
                    from = firstExpose;
            }
        }
        return false;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    const bool create = argc == 3 && std::strcmp(argv[1], "create") == 0;
    if (argc != 3) {
        std::fprintf(stderr, "usage: stallbench URL CA_FILE | stallbench create SCRIPT_DIR\n");
        return 2;
    }
    // Measuring 作成, the check is refused at once by a closed loopback port.
    const update::ScopedCheckTarget target(
        create ? update::CheckTarget{"https://127.0.0.1:1/", {}, std::chrono::seconds(5)}
               : update::CheckTarget{argv[1], argv[2], std::chrono::seconds(100)});

    int appArgc = 1;
    const std::unique_ptr<App> app = Startup(appArgc, argv);
    std::optional<scripting::ProcessScriptingService> scripts;
    std::optional<scripting::ScopedService> installed;
    if (create) {
        scripts.emplace(QString::fromLocal8Bit(argv[2]));
        installed.emplace(*scripts);
    }
    Watch watch;
    watch.untilNotice = !create;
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

    // Once the span has ended, a little later, or after a generous wait for it, the run ends.
    const Clock::time_point start = Clock::now();
    QTimer done;
    done.callOnTimeout(app.get(), [&] {
        if (create && watch.firstExpose && !watch.from) {
            Window1* window = Window1::instance();
            window->EditField3()->setText(QStringLiteral("0"));
            window->RadioButton2()->setChecked(true);
            watch.from = Clock::now();
            window->PushButton1()->click();
            watch.until = Clock::now();
        }
        const bool settled = watch.until && Clock::now() - *watch.until > 300ms;
        if (settled || Clock::now() - start > 60s)
            app->requestQuit(0);
    });
    done.start(50);

    app->run();
    app->removeEventFilter(&watch);
    pinging = false;
    pinger.join();
    QCoreApplication::removePostedEvents(app.get());

    if (!watch.firstExpose || !watch.until) {
        std::fprintf(stderr, "stallbench: %s\n",
                     !watch.firstExpose ? "the window never showed"
                     : create           ? "作成 never ended"
                                        : "the notice never showed");
        return 1;
    }
    std::printf("stall_ms %.1f\n%s %.0f\n", milliseconds(watch.longest),
                create ? "create_ms" : "answer_ms", milliseconds(*watch.until - *watch.from));
    return 0;
}
