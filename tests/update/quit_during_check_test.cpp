#include "app/app.h"
#include "ui/window1.h"

#include "httpsserver.h"
#include "testcertificates.h"
#include "update/checktarget.h"
#include "waitfor.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>

// A quit while the update service holds its answer, as a user makes it: the whole
// application comes up through Startup, and the quit ends the one run of this process,
// so it happens in a child (death tests re-run this binary).
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool fail(const char* why)
{
    std::cerr << why << '\n';
    return false;
}

// Opens the application, types into the first field once the check is waiting, quits
// with the menu's Quit and tells whether the run ended promptly, wrote the field's text
// to the preferences file and hung up on the service.
bool quitWhileTheServiceHoldsItsAnswer()
{
    const QTemporaryDir config;
    if (!config.isValid())
        return fail("no temporary folder");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));

    const TestCertificates certificates;
    ServerSetup setup{certificates.loopback.certFile, certificates.loopback.keyFile};
    setup.style = ReplyStyle::Held;
    HttpsServer server(setup);
    // Far longer than the whole test may take: only an abort ends the transfer in time.
    const update::ScopedCheckTarget target({server.url(), certificates.caFile, 100s});

    std::optional<Clock::time_point> quitAt;
    QTimer watch;
    watch.callOnTimeout(App::instance(), [&] {
        Window1* window = Window1::existing();
        if (quitAt || !window || server.requestCount() != 1)
            return;
        window->EditField1()->setText(QStringLiteral("27"));
        quitAt = Clock::now();
        window->FileQuit()->trigger();
    });
    watch.start(10);

    const Clock::time_point start = Clock::now();
    const int status = App::instance()->run();
    // What is left for after the loop, as at the end of main(): the closed window and
    // the check it owns go now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const Clock::time_point ended = Clock::now();

    // The server notices the hang-up on a thread of its own.
    waitFor([&server] { return server.hangUps() != 0; }, 20s);
    server.release();

    QFile preferences(QDir(config.path()).filePath(QStringLiteral("InDesign Tessaline.prefe")));
    const QList<QByteArray> values = preferences.open(QIODevice::ReadOnly)
                                         ? preferences.readAll().split('\r')
                                         : QList<QByteArray>{};

    if (status != 0)
        return fail("the run ended with a status other than 0");
    if (!quitAt)
        return fail("the check never reached the service");
    // Generous bounds, yet below the minute after which the server gives up: a quit that
    // waited for the check would take that long.
    if (ended - start > 45s)
        return fail("the window could not quit while the check waited");
    if (ended - *quitAt > 20s)
        return fail("the quit waited for the check");
    if (values.size() != 9 || values[4] != "27")
        return fail("the preferences were not written");
    if (server.hangUps() != 1 || server.answered())
        return fail("the request was not aborted");
    return true;
}

TEST(QuitDuringUpdateCheck, EndsAtOnceWithThePreferencesWritten)
{
    EXPECT_EXIT(std::exit(quitWhileTheServiceHoldsItsAnswer() ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

} // namespace
