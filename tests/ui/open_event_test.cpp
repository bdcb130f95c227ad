#include "ui/window1.h"

#include "httpsfixture.h"
#include "update/checktarget.h"
#include "update/updatecheck.h"
#include "update/updatewin.h"
#include "waitfor.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// The main window's Open event against a loopback update service.
class OpenEventTest : public HttpsServiceTest
{
protected:
    void TearDown() override
    {
        if (UpdateWin* notice = UpdateWin::existing())
            notice->close();
        if (Window1* window = Window1::existing())
            window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Whether the window still has a check waiting for its answer.
    static bool checking(const Window1* window)
    {
        return window->findChild<update::PendingCheck*>() != nullptr;
    }
};

TEST_F(OpenEventTest, NewerVersionShowsTheNoticeOnceTheAnswerArrives)
{
    const HttpsServer server(serving("true"));
    const update::ScopedCheckTarget target(targetFor(server));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.10.2"));
    Window1* window = Window1::instance();
    window->Event_Open();
    EXPECT_EQ(UpdateWin::existing(), nullptr) << "the Open event only starts the check";

    ASSERT_TRUE(waitFor([] { return UpdateWin::existing() != nullptr; }, 20s));
    EXPECT_TRUE(UpdateWin::existing()->isVisible());
    const std::optional<ReceivedRequest> request = server.lastRequest();
    ASSERT_TRUE(request);
    const QUrlQuery form(QString::fromStdString(request->body));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("app_id")), QStringLiteral("5"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("ver")), QStringLiteral("1102"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("regi")), QStringLiteral("Unregistered"));
}

TEST_F(OpenEventTest, AnyOtherAnswerShowsNothing)
{
    const HttpsServer server(serving("false"));
    const update::ScopedCheckTarget target(targetFor(server));
    Window1* window = Window1::instance();
    window->Event_Open();
    // Told after the window's own handler of the answer, which would show the notice.
    const auto* check = window->findChild<update::PendingCheck*>();
    ASSERT_NE(check, nullptr);
    bool answered = false;
    QObject::connect(check, &update::PendingCheck::answered, window,
                     [&answered] { answered = true; });
    ASSERT_TRUE(waitFor([&answered] { return answered; }, 20s));
    QCoreApplication::processEvents();
    EXPECT_EQ(UpdateWin::existing(), nullptr);
}

// One check per window, started once it is first on screen; showing or exposing it
// again starts none.
TEST_F(OpenEventTest, RunsOnceTheWindowIsFirstOnScreen)
{
    const HttpsServer server(serving("true"));
    const update::ScopedCheckTarget target(targetFor(server));
    Window1* window = Window1::instance();
    // A check, once started, is the window's child until its answer has come.
    QCoreApplication::processEvents();
    EXPECT_FALSE(checking(window)) << "not while the window is hidden";
    EXPECT_EQ(server.requestCount(), 0);

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(waitFor([] { return UpdateWin::existing() != nullptr; }, 20s));
    UpdateWin::existing()->close();

    for (int again = 0; again < 2; ++again) {
        window->hide();
        ASSERT_TRUE(waitFor([window] { return !window->windowHandle()->isExposed(); }, 20s));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->update();
        ASSERT_TRUE(waitForOnScreenActions(window));
        EXPECT_FALSE(checking(window));
    }
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(checking(window));
    EXPECT_EQ(UpdateWin::existing(), nullptr);
}

// While the service holds its answer the window goes on: a key typed into a field
// shows, and the notice still follows once the answer comes.
TEST_F(OpenEventTest, WindowTakesKeysWhileTheServiceHoldsItsAnswer)
{
    HttpsServer server(serving("true", ReplyStyle::Held));
    const update::ScopedCheckTarget target(targetFor(server));
    Window1* window = Window1::instance();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(waitFor([&server] { return server.requestCount() == 1; }, 20s));

    QLineEdit* field = window->EditField1();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("42"));
    EXPECT_EQ(field->text(), QStringLiteral("42"));
    EXPECT_TRUE(checking(window)) << "the key should show while the check still waits";
    EXPECT_FALSE(server.answered());
    EXPECT_EQ(UpdateWin::existing(), nullptr);

    server.release();
    EXPECT_TRUE(waitFor([] { return UpdateWin::existing() != nullptr; }, 20s));
}

} // namespace
