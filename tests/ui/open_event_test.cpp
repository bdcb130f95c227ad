#include "ui/window1.h"

#include "httpsserver.h"
#include "testcertificates.h"
#include "update/checktarget.h"
#include "update/updatewin.h"

#include <QCoreApplication>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// The main window's Open event against a loopback update service.
class OpenEventTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { certificates = std::make_unique<TestCertificates>(); }
    static void TearDownTestSuite() { certificates.reset(); }

    void TearDown() override
    {
        if (UpdateWin* notice = UpdateWin::existing())
            notice->close();
        if (Window1* window = Window1::existing())
            window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Opens the main window with the service answering `body`; gives what it received.
    std::optional<ReceivedRequest> openWithServiceAnswering(const std::string& body)
    {
        const HttpsServer server(
            {certificates->loopback.certFile, certificates->loopback.keyFile, body});
        const update::ScopedCheckTarget target({server.url(), certificates->caFile, 10s});
        QCoreApplication::setApplicationVersion(QStringLiteral("1.10.2"));
        Window1::instance()->Event_Open();
        return server.lastRequest();
    }

    static inline std::unique_ptr<TestCertificates> certificates;
};

TEST_F(OpenEventTest, NewerVersionShowsTheNotice)
{
    const std::optional<ReceivedRequest> request = openWithServiceAnswering("true");
    ASSERT_TRUE(request);
    const QUrlQuery form(QString::fromStdString(request->body));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("app_id")), QStringLiteral("5"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("ver")), QStringLiteral("1102"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("regi")), QStringLiteral("Unregistered"));

    ASSERT_NE(UpdateWin::existing(), nullptr);
    EXPECT_TRUE(UpdateWin::existing()->isVisible());
}

TEST_F(OpenEventTest, RunsOnceTheWindowIsFirstOnScreen)
{
    const HttpsServer server(
        {certificates->loopback.certFile, certificates->loopback.keyFile, "true"});
    const update::ScopedCheckTarget target({server.url(), certificates->caFile, 10s});
    Window1* window = Window1::instance();
    EXPECT_EQ(UpdateWin::existing(), nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY_WITH_TIMEOUT(UpdateWin::existing() != nullptr, 20000);
}

TEST_F(OpenEventTest, AnyOtherAnswerShowsNothing)
{
    ASSERT_TRUE(openWithServiceAnswering("false"));
    EXPECT_EQ(UpdateWin::existing(), nullptr);
}

} // namespace
