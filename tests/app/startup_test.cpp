/*
 * Checks what start-up leaves behind and how the main window's menus behave. The first test reads
 * the App and Window1 state before any open event: the window is hidden, the preferences path is
 * not yet located, one file type is registered and the version matches the build's macros. The
 * menu-bar tests all go through Window1::instance(), so field text, the clipboard and which
 * windows are shown carry over from one test to the next in this process. The Ctrl+Q test runs
 * inside EXPECT_EXIT, so the quit ends only the death-test child; the parent then checks the saved
 * text through written().
 */
#include "app/app.h"
#include "app/menubar1.h"
#include "appfixture.h"
#include "platform/filetypes.h"
#include "ui/window1.h"
#include "update/updatewin.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(Startup, LeavesTheApplicationWithItsMenusAndAHiddenMainWindow)
{
    ASSERT_NE(App::instance(), nullptr);
    // Until an open event the path stays empty, so this test must run before anything calls
    // Event_Open.
    EXPECT_EQ(App::instance()->preferencesFile(), QString()) << "located only when it opens";

    ASSERT_NE(Window1::existing(), nullptr);
    EXPECT_FALSE(Window1::existing()->isVisible());

    // Both sides must list the same menus in the same order for the comparison to hold.
    EXPECT_EQ(App::instance()->applicationMenus(), MenuBar1::instance()->menus());

    const QList<platform::FileType> types = platform::registeredFileTypes();
    // With an empty extension list, the type is known only by its Mac type and creator.
    ASSERT_EQ(types.size(), 1);
    EXPECT_EQ(types[0].name, QStringLiteral("text"));
    EXPECT_EQ(types[0].macType, QStringLiteral("TEXT"));
    EXPECT_EQ(types[0].macCreator, QStringLiteral("R*ch"));
    EXPECT_TRUE(types[0].extensions.isEmpty());

    EXPECT_EQ(App::instance()->majorVersion(), TESSALINE_VERSION_MAJOR);
    EXPECT_EQ(App::instance()->minorVersion(), TESSALINE_VERSION_MINOR);
    EXPECT_EQ(App::instance()->bugVersion(), TESSALINE_VERSION_PATCH);
}

TEST(MenuBar, FileAndEditMenusAsTheWindowShowsThem)
{
    Window1* window = Window1::instance();
    const QList<QAction*> menus = window->menuBar()->actions();
    // ASSERT rather than EXPECT, because the loop below indexes expected by menu position and
    // would read past it if a third menu appeared.
    ASSERT_EQ(menus.size(), 2);

    struct Item
    {
        const char* name;
        QString text;
        QKeySequence shortcut;
    };
    // Rows are in menu order; the row with empty text and no keys is the separator, confirmed by
    // isSeparator further down.
    const QList<QList<Item>> expected{
        {{"FileQuit", "終了", QKeySequence(Qt::CTRL | Qt::Key_Q)}},
        {{"EditUndo", "取り消し", QKeySequence(Qt::CTRL | Qt::Key_Z)},
         {"UntitledMenu0", "", QKeySequence()},
         {"EditCut", "カット", QKeySequence(Qt::CTRL | Qt::Key_X)},
         {"EditCopy", "コピー", QKeySequence(Qt::CTRL | Qt::Key_C)},
         {"EditPaste", "ペースト", QKeySequence(Qt::CTRL | Qt::Key_V)},
         {"EditClear", "クリア", QKeySequence()}},
    };
    EXPECT_EQ(menus[0]->text(), QStringLiteral("ファイル"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("編集"));
    for (qsizetype m = 0; m < menus.size(); ++m) {
        EXPECT_TRUE(menus[m]->shortcut().isEmpty());
        const QList<QAction*> items = menus[m]->menu()->actions();
        // Stops on a size mismatch, so expected[m][i] is never read out of range.
        ASSERT_EQ(items.size(), expected[m].size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(expected[m][i].name);
            EXPECT_EQ(items[i]->objectName(), QLatin1String(expected[m][i].name));
            EXPECT_EQ(items[i]->text(), expected[m][i].text);
            EXPECT_EQ(items[i]->shortcut(), expected[m][i].shortcut);
        }
    }
    EXPECT_TRUE(window->UntitledMenu0()->isSeparator());

    // Each accessor gives the item of its own name; the quit item is of the quit kind.
    EXPECT_EQ(window->FileMenu(), menus[0]);
    EXPECT_EQ(window->EditMenu(), menus[1]);
    EXPECT_EQ(window->FileQuit()->menuRole(), QAction::QuitRole);
    const QList<QAction*> editItems = menus[1]->menu()->actions();
    EXPECT_EQ((QList<QAction*>{window->EditUndo(), window->UntitledMenu0(), window->EditCut(),
                               window->EditCopy(), window->EditPaste(), window->EditClear()}),
              editItems);
}

TEST(MenuBar, EditCommandsActOnTheFocusedField)
{
    Window1* window = Window1::instance();
    window->show();
    window->activateWindow();
    // Edit commands act on the focused field, which needs the window to be active; on timeout the
    // test stops here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QLineEdit* length = window->EditField1();
    QLineEdit* bleed = window->EditField3();
    length->setText(QStringLiteral("15"));
    bleed->setText(QStringLiteral("3"));

    length->setFocus();
    length->selectAll();
    // The selected "15" moves to the clipboard and the field is left empty.
    window->EditCut()->trigger();
    EXPECT_EQ(length->text(), QString());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("15"));

    window->EditUndo()->trigger();
    EXPECT_EQ(length->text(), QStringLiteral("15"));

    bleed->setFocus();
    bleed->selectAll();
    // The bleed field's selected "3" is replaced by the clipboard's "15".
    window->EditPaste()->trigger();
    EXPECT_EQ(bleed->text(), QStringLiteral("15"));

    bleed->selectAll();
    window->EditCopy()->trigger();
    // After copy then clear, the clipboard still holds "15", so clear empties only the field.
    window->EditClear()->trigger();
    EXPECT_EQ(bleed->text(), QString());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("15"));
}

// The menus' keys reach every window of the application, not only the one whose menu bar
// shows them: here the update notice, which has no menu bar of its own.
TEST(MenuBar, EditKeysReachTheNotice)
{
    Window1* window = Window1::instance();
    window->show();
    UpdateWin* notice = UpdateWin::instance();
    // The main window is shown but the notice holds focus, so the keys must reach the actions
    // through the notice rather than through the menu bar's window.
    notice->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(notice));

    const std::pair<QAction*, QKeySequence> rows[] = {
        {window->EditUndo(), QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {window->EditCut(), QKeySequence(Qt::CTRL | Qt::Key_X)},
        {window->EditCopy(), QKeySequence(Qt::CTRL | Qt::Key_C)},
        {window->EditPaste(), QKeySequence(Qt::CTRL | Qt::Key_V)},
    };
    for (const auto& [item, keys] : rows) {
        SCOPED_TRACE(keys.toString().toStdString());
        const QSignalSpy triggered(item, &QAction::triggered);
        QTest::keySequence(notice, keys);
        // Exactly one emission per key sequence, so a shortcut that fires twice fails as well.
        EXPECT_EQ(triggered.count(), 1);
    }
    notice->close();
    // Delivers deferred deletions right away, so anything closing posted is done before the next
    // test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(QuitTest, CtrlQOnTheNoticeEndsInTheOneQuit)
{
    EXPECT_EXIT(runAndQuitBy([] {
                    failUnlessQuitWithin(10s, 7);
                    Window1::instance()->EditField1()->setText(QStringLiteral("8"));
                    UpdateWin* notice = UpdateWin::instance();
                    notice->activateWindow();
                    // A distinct status, 6, separates a notice that never became active from a
                    // quit that failed.
                    if (!QTest::qWaitForWindowActive(notice))
                        std::exit(6);
                    QTest::keyClick(notice, Qt::Key_Q, Qt::ControlModifier);
                }),
                ::testing::ExitedWithCode(0), "");
    // The 8 typed into the first field must appear among the saved values.
    EXPECT_TRUE(written().contains("\r8\r0.25\r3\r")) << written().toStdString();
}

} // namespace
