#include "platform/application.h"
#include "testapplication.h"
#include "ui/window1.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>

// The one quit, whichever way it starts. Quitting ends a process's application for
// good, so each road runs in a child of its own (death tests re-run this binary).
namespace {

class CountingApplication : public platform::Application
{
public:
    using platform::Application::Application;
    int closeEvents = 0;
    bool windowDuringClose = false;
    bool unattended = false;

protected:
    void Event_Close() override
    {
        ++closeEvents;
        windowDuringClose = Window1::existing() != nullptr;
        unattended = isQuitUnattended();
        requestQuit(0); // as the application's own Close event does: changes nothing
    }
};

CountingApplication* application = nullptr;

// Starts the event loop with the main window shown, takes `road` once it runs, and exits
// 0 only when the quit ran the Close event once, with the main window still there and
// knowing whether someone at the screen asked, closed the window and ended the loop with
// status 0.
template <class Road> [[noreturn]] void quitBy(Road road, bool unattended = false)
{
    Window1::instance()->show();
    QTimer::singleShot(0, application, road);
    const int status = application->exec();
    application->requestQuit(1);
    const bool once = application->closeEvents == 1 && application->windowDuringClose &&
                      application->unattended == unattended;
    std::exit(status == 0 && once && !Window1::existing() ? 0 : 1);
}

TEST(Quit, ByTheMainWindowsCloseBox)
{
    EXPECT_EXIT(quitBy([] { Window1::instance()->close(); }), ::testing::ExitedWithCode(0), "");
}

TEST(Quit, ByTheDesktopsQuitRequest)
{
    EXPECT_EXIT(quitBy([] { QCoreApplication::quit(); }, true), ::testing::ExitedWithCode(0), "");
}

TEST(Quit, RequestedAgainAndAgain)
{
    EXPECT_EXIT(quitBy([] {
                    application->requestQuit(0);
                    application->requestQuit(3);
                    QCoreApplication::quit();
                    Window1::instance()->close();
                }),
                ::testing::ExitedWithCode(0), "");
}

// Handled once the event loop is free; several at once are one request.
TEST(Quit, BySignals)
{
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(number);
        EXPECT_EXIT(quitBy(
                        [number] {
                            application->quitOnSignals();
                            std::raise(number);
                            std::raise(SIGTERM);
                        },
                        true),
                    ::testing::ExitedWithCode(0), "");
    }
}

} // namespace

// The tests run on an application object that counts its Close events.
std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv)
{
    auto app = std::make_unique<CountingApplication>(argc, argv);
    application = app.get();
    return app;
}
