/*
 * Tests the update notice window: its look, its one-at-a-time instance, its single default button
 * and each way of closing it. The fixture registers a UrlRecorder as the handler for the site
 * address's scheme, so a request to open the site lands in the recorder and no browser starts.
 * TearDown closes any notice still visible and flushes deferred deletes, so the next test starts
 * with none. The closing tests rely on a close hiding the notice at once, while the deletion waits
 * for the event loop.
 */
#include "update/updatewin.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Stands in for the browser: records what the notice hands over and whether
// the notice was still open at that moment.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;
    bool noticeWasOpen = false;

public slots:
    void open(const QUrl& url)
    {
        // Keeps every URL in order, so a test can check both how many were opened and which ones.
        urls.append(url);
        // Looks for any visible notice at the moment of the call. Once set, the flag stays true.
        for (QWidget* window : QApplication::topLevelWidgets())
            noticeWasOpen =
                noticeWasOpen || (qobject_cast<UpdateWin*>(window) && window->isVisible());
    }
};

QList<UpdateWin*> openNotices()
{
    // Counts only visible notices, so a closed notice that is waiting for deletion is left out.
    QList<UpdateWin*> notices;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* notice = qobject_cast<UpdateWin*>(window); notice && notice->isVisible())
            notices.append(notice);
    return notices;
}

class UpdateWinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString scheme = QUrl(QString::fromUtf8(update::MakerWebSite)).scheme();
        // The handler is keyed by scheme, taken from the site address, and Qt calls the recorder's
        // open slot by name.
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    }

    void TearDown() override
    {
        // Unregisters the handler before the recorder, a fixture member, is destroyed.
        QDesktopServices::unsetUrlHandler(QUrl(QString::fromUtf8(update::MakerWebSite)).scheme());
        for (UpdateWin* notice : openNotices())
            notice->close();
        // Deletes the closed notices now, so instance() in the next test cannot find one of them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    UrlRecorder recorder;
};

TEST_F(UpdateWinTest, ShowsAtOnceAsASmallNonModalWindow)
{
    UpdateWin* notice = UpdateWin::instance();

    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(notice->windowTitle(), QStringLiteral("ヴァージョンアップ情報"));
    EXPECT_EQ(notice->size(), QSize(250, 100));
    EXPECT_EQ(notice->minimumSize(), QSize(64, 64));
    EXPECT_EQ(notice->maximumSize(), QSize(32000, 32000));

    const Qt::WindowFlags flags = notice->windowFlags();
    // Minimize and close buttons are present, but there is no maximize button.
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

TEST_F(UpdateWinTest, ControlsAreFoundByNameAndKeepTheirPlaceWhenResized)
{
    UpdateWin* notice = UpdateWin::instance();
    ASSERT_TRUE(notice->Label1());
    ASSERT_TRUE(notice->PushButton1());
    ASSERT_TRUE(notice->PushButton2());
    EXPECT_EQ(notice->Label1()->text(), QStringLiteral("新しいバージョンが公開されています。"));
    EXPECT_EQ(notice->PushButton1()->text(), QStringLiteral("また後で"));
    EXPECT_EQ(notice->PushButton2()->text(), QStringLiteral("サイトを見に行く"));

    // The same geometries are expected at every size, including sizes below and above the starting
    // one. The controls therefore do not move with the window.
    const std::pair<QWidget*, QRect> places[] = {{notice->Label1(), {10, 15, 230, 20}},
                                                 {notice->PushButton1(), {160, 55, 80, 20}},
                                                 {notice->PushButton2(), {10, 55, 140, 20}}};
    for (const QSize size : {QSize(250, 100), QSize(64, 64), QSize(400, 300)}) {
        notice->resize(size);
        // Lets the resize be handled before the geometries are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(notice->size(), size);
        for (const auto& [control, place] : places) {
            EXPECT_EQ(control->geometry(), place) << control->objectName().toStdString();
            // No size of its own: the platform's default text size.
            EXPECT_FALSE(control->testAttribute(Qt::WA_SetFont));
        }
    }
}

TEST_F(UpdateWinTest, IsOneNoticeAtATimeAndANewOneAfterClosing)
{
    UpdateWin* first = UpdateWin::instance();
    EXPECT_EQ(UpdateWin::instance(), first);
    EXPECT_EQ(openNotices().size(), 1);

    // A QPointer clears itself once the notice is deleted, so it shows when the deferred deletion
    // has happened.
    const QPointer<UpdateWin> closed = first;
    first->close();
    // Closed but not yet deleted: it must not come back.
    ASSERT_TRUE(closed);
    // instance() must skip the closed notice even while it still exists, and make a fresh one.
    UpdateWin* second = UpdateWin::instance();
    EXPECT_NE(second, closed.data());
    EXPECT_TRUE(second->isVisible());

    // After the flush the old notice is gone, and instance() keeps returning the second notice.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(closed);
    EXPECT_EQ(UpdateWin::instance(), second);
}

TEST_F(UpdateWinTest, SiteButtonIsTheOnlyDefault)
{
    UpdateWin* notice = UpdateWin::instance();
    // The site button takes Return.
    EXPECT_TRUE(notice->PushButton2()->isDefault());
    EXPECT_FALSE(notice->PushButton1()->isDefault());
    // An auto-default button would take over Return while it has focus.
    EXPECT_FALSE(notice->PushButton1()->autoDefault());
}

// ---- every way of closing the notice

struct CloseCase
{
    const char* name;
    std::function<void(UpdateWin*)> act;
    bool opensSite;
};

void PrintTo(const CloseCase& row, std::ostream* out)
{
    *out << row.name;
}

class Closing : public UpdateWinTest, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(Closing, ClosesAndOpensTheSiteOnlyFromTheSiteButton)
{
    UpdateWin* notice = UpdateWin::instance();
    // Tells a hidden notice apart from a deleted one after the action.
    const QPointer<UpdateWin> guard = notice;

    GetParam().act(notice);

    ASSERT_TRUE(guard); // deletion is deferred
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(openNotices().isEmpty());
    if (GetParam().opensSite) {
        // Exactly one URL means the site is opened once and not again on close.
        ASSERT_EQ(recorder.urls.size(), 1);
        EXPECT_EQ(recorder.urls.front(), QUrl(QString::fromUtf8(update::MakerWebSite)));
        EXPECT_TRUE(recorder.noticeWasOpen) << "the address goes out before the notice closes";
    } else {
        EXPECT_TRUE(recorder.urls.isEmpty());
    }
    // The closed notice is never handed out again; the next instance() call makes a new one.
    EXPECT_NE(UpdateWin::instance(), notice);
}

// Return is sent to the later button, which has the focus, so it reaches the window's
// default-button handling from where a user's key would.
INSTANTIATE_TEST_SUITE_P(
    Ways, Closing,
    ::testing::Values(CloseCase{"SiteButton",
                                [](UpdateWin* notice) {
                                    QTest::mouseClick(notice->PushButton2(), Qt::LeftButton);
                                },
                                true},
                      CloseCase{"ReturnKey",
                                [](UpdateWin* notice) {
                                    notice->PushButton1()->setFocus();
                                    QTest::keyClick(notice->PushButton1(), Qt::Key_Return);
                                },
                                true},
                      CloseCase{"LaterButton",
                                [](UpdateWin* notice) {
                                    QTest::mouseClick(notice->PushButton1(), Qt::LeftButton);
                                },
                                false},
                      CloseCase{"CloseButton", [](UpdateWin* notice) { notice->close(); }, false}),
    [](const auto& info) { return info.param.name; });

// No cancel button, so Escape has nothing to do: from the focused button or from the notice.
TEST_F(UpdateWinTest, EscapeLeavesTheNoticeOpen)
{
    UpdateWin* notice = UpdateWin::instance();
    // Presses Escape first from the focused later button, then from the notice itself.
    for (QWidget* target :
         {static_cast<QWidget*>(notice->PushButton1()), static_cast<QWidget*>(notice)}) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_TRUE(notice->isVisible());
        // existing() still returns the same notice, so Escape neither closed it nor replaced it.
        EXPECT_EQ(UpdateWin::existing(), notice);
    }
    EXPECT_TRUE(recorder.urls.isEmpty());
}

} // namespace

#include "updatewin_test.moc"
