/*
 * Tests the main window as a single shared instance: `instance()` builds the window or returns the
 * one that exists, `existing()` returns it without building one, and closing it clears it. The
 * tests check the window's fifteen controls and their order, focus and grouping, its fixed frame,
 * and the Create command. `RecordingScripts` records the script calls the Create command makes and
 * gives canned answers. The last test checks that `runHandler` shows an uncaught exception and
 * goes on. The fixture requires that no window exists when a test starts, and it closes and
 * flushes any window when the test ends.
 */
#include "ui/window1.h"

#include "messagebox.h"
#include "platform/controls.h"
#include "platform/handlers.h"
#include "recordingscripts.h"
#include "scripting/scriptingservice.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A frame is selected and every line is drawn.
void answerWithAFrame(RecordingScripts& scripts)
{
    // Every script call passes through this callback: the boxserch call gets four comma-separated
    // numbers as the frame, and every other script gets "0".
    scripts.answer([](const RecordingScripts::Call& call) {
        return call.script == scripting::ScriptNumber::boxserch ? QStringLiteral("20,10,120,90")
                                                                : QStringLiteral("0");
    });
}

// Each test starts without a main window and leaves none behind.
class Window1Test : public ::testing::Test
{
protected:
    // A window left by an earlier test would make `instance()` return it, and the layout and
    // default-value checks below would then see that window's state.
    void SetUp() override { ASSERT_EQ(Window1::existing(), nullptr); }
    void TearDown() override
    {
        if (Window1* window = Window1::existing())
            window->close();
        // No event loop turn follows the test, so objects whose `deleteLater` is still pending are
        // deleted here, before the next `SetUp` checks `existing()`.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(Window1Test, OneWindowUntilItsCloseHasFinished)
{
    Window1* first = Window1::instance();
    EXPECT_FALSE(first->isVisible());
    // Typing into this window lets the next line tell a reused window from a newly built one.
    first->EditField1()->setText(QStringLiteral("7"));

    // Asked for again, it is the same window with what was typed, and no second set of controls.
    EXPECT_EQ(Window1::instance()->EditField1()->text(), QStringLiteral("7"));
    // A second build on the same window would give six line edits: EditField1, EditField2 and
    // EditField3 twice.
    EXPECT_EQ(first->findChildren<QLineEdit*>().size(), 3);

    // `QPointer` becomes null if the old window is deleted, so the comparison below works whether
    // or not the deletion has run yet.
    QPointer<Window1> closed = first;
    first->show();
    first->close();
    EXPECT_EQ(Window1::existing(), nullptr);

    Window1* second = Window1::instance();
    EXPECT_NE(second, closed.data());
    EXPECT_FALSE(second->isVisible());
    // A new window starts from the default length "15", not from the "7" typed into the closed
    // one.
    EXPECT_EQ(second->EditField1()->text(), QStringLiteral("15"));
}

TEST_F(Window1Test, ClosingWindowIsStillGivenDuringItsClose)
{
    Window1* window = Window1::instance();
    Window1* seenDuringClose = nullptr;
    // An event filter sees the Close event before the window handles it, and returning false lets
    // the close go on.
    class Watcher : public QObject
    {
    public:
        Window1** seen;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Close)
                *seen = Window1::existing();
            return false;
        }
    } watcher;
    watcher.seen = &seenDuringClose;
    window->installEventFilter(&watcher);
    window->close();
    EXPECT_EQ(seenDuringClose, window);
    EXPECT_EQ(Window1::existing(), nullptr);
}

// One expected control: its object name, class name, geometry in content coordinates, visible
// text, and font size in pixels.
struct ControlRow
{
    const char* name;
    const char* kind;
    QRect geometry;
    QString text;
    int textSize;
};

// Returns the text a user sees for each kind of control: `QAbstractButton` covers both radio and
// push buttons, a combo box gives its current row, and any other kind gives an empty string.
QString textOf(const QWidget* control)
{
    if (auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (auto* field = qobject_cast<const QLineEdit*>(control))
        return field->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    if (auto* popup = qobject_cast<const QComboBox*>(control))
        return popup->currentText();
    return {};
}

TEST_F(Window1Test, FifteenControlsAsLaidOut)
{
    // The rows are in creation order, because the loop below pairs them with the children by
    // index. Only the push button uses a 12-pixel font.
    const ControlRow rows[] = {
        {"StaticText1", "QLabel", {8, 14, 50, 20}, "トンボ長：", 10},
        {"EditField1", "QLineEdit", {62, 12, 50, 20}, "15", 10},
        {"StaticText2", "QLabel", {115, 14, 25, 20}, "mm", 10},
        {"StaticText3", "QLabel", {8, 40, 50, 20}, "トンボ幅：", 10},
        {"EditField2", "QLineEdit", {62, 38, 50, 20}, "0.25", 10},
        {"StaticText4", "QLabel", {115, 40, 25, 20}, "pt", 10},
        {"PopupMenu1", "QComboBox", {199, 12, 123, 20}, "レジストレーション", 10},
        {"StaticText5", "QLabel", {148, 14, 50, 20}, "トンボ色：", 10},
        {"StaticText6", "QLabel", {148, 40, 80, 20}, "センタートンボ：", 10},
        {"RadioButton1", "QRadioButton", {230, 38, 30, 20}, "有", 10},
        {"RadioButton2", "QRadioButton", {281, 38, 30, 20}, "無", 10},
        {"PushButton1", "QPushButton", {249, 64, 69, 30}, "作成", 12},
        {"StaticText7", "QLabel", {8, 66, 50, 20}, "塗足し幅：", 10},
        {"EditField3", "QLineEdit", {62, 64, 50, 20}, "3", 10},
        {"StaticText8", "QLabel", {115, 66, 25, 20}, "mm", 10},
    };

    Window1* window = Window1::instance();
    // Direct children only, so widgets nested inside a control, such as the combo box's own parts,
    // are not counted. Direct children come back in the order they were added.
    const QList<QWidget*> made =
        window->centralWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Checking the count first keeps `rows[i]` in range for the loop.
    ASSERT_EQ(made.size(), std::size(rows));
    for (qsizetype i = 0; i < made.size(); ++i) {
        const ControlRow& row = rows[i];
        SCOPED_TRACE(row.name);
        const QWidget* control = made.at(i);
        EXPECT_EQ(control->objectName(), QLatin1String(row.name)) << "creation order";
        EXPECT_STREQ(control->metaObject()->className(), row.kind);
        EXPECT_EQ(control->geometry(), row.geometry);
        EXPECT_EQ(textOf(control), row.text);
        // `pixelSize()` is -1 for a font sized in points, so this also checks that each size is
        // set in pixels.
        EXPECT_EQ(control->font().pixelSize(), row.textSize);
    }

    QStringList popupRows;
    for (int row = 0; row < window->PopupMenu1()->count(); ++row)
        popupRows << window->PopupMenu1()->itemText(row);
    EXPECT_EQ(popupRows,
              (QStringList{"レジストレーション", "墨", "シアン", "マゼンタ", "イエロー"}));
    EXPECT_EQ(window->PopupMenu1()->currentIndex(), 0);
    EXPECT_TRUE(window->RadioButton1()->isChecked());
    EXPECT_FALSE(window->RadioButton2()->isChecked());
}

// The controls found where the window shows them, beside their labels, and set as a user would:
// what the Create command draws follows each of them.
TEST_F(Window1Test, WhatIsSetBesideEachLabelIsWhatTheMarksUse)
{
    RecordingScripts scripts;
    answerWithAFrame(scripts);
    Window1* window = Window1::instance();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QWidget* content = window->centralWidget();
    // `childAt` takes content coordinates. For example, (87, 22) falls inside EditField1 at {62,
    // 12, 50, 20}, which spans x 62–111 and y 12–31.
    const auto at = [content](int x, int y) { return content->childAt(x, y); };

    const struct
    {
        QPoint place;
        const char* text;
    } fields[] = {{{87, 22}, "10"}, {{87, 48}, "0.5"}, {{87, 74}, "0"}}; // length, weight, bleed
    for (const auto& field : fields) {
        auto* edit = qobject_cast<QLineEdit*>(at(field.place.x(), field.place.y()));
        ASSERT_NE(edit, nullptr) << field.text;
        // Selecting all makes the typed text replace the default, instead of being added to it.
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(field.text));
    }
    // (260, 22) lies inside PopupMenu1 at {199, 12, 123, 20}.
    auto* colour = qobject_cast<QComboBox*>(at(260, 22));
    ASSERT_NE(colour, nullptr);
    colour->setCurrentIndex(colour->findText(QStringLiteral("シアン")));
    QWidget* centreMarksOn = at(235, 48);
    ASSERT_NE(qobject_cast<QRadioButton*>(centreMarksOn), nullptr);
    // (235, 48) lies inside RadioButton1 at {230, 38, 30, 20}. The click at (5, 10) is in the
    // button's own coordinates, on its left part.
    QTest::mouseClick(centreMarksOn, Qt::LeftButton, {}, QPoint(5, 10));
    // (283, 79) lies inside PushButton1 at {249, 64, 69, 30}.
    QWidget* create = at(283, 79);
    ASSERT_NE(qobject_cast<QPushButton*>(create), nullptr);
    // `answerMessageBoxes` returns the texts of the boxes shown during the call, so an empty list
    // means the command reported nothing.
    EXPECT_TRUE(
        answerMessageBoxes([create] { QTest::mouseClick(create, Qt::LeftButton); }).isEmpty());

    // Marks 10 long, no bleed so no inner marks, centre marks on: 8 corner and 8 centre lines.
    const std::vector<RecordingScripts::Call> lines =
        scripts.callsOf(scripting::ScriptNumber::makeline);
    ASSERT_EQ(lines.size(), 16u);
    // The weight "0.5 pt" and the cyan colour values come from the field and the popup set above.
    EXPECT_EQ(lines.front().parameters,
              (QStringList{"10", "10", "10", "20", "0.5 pt", "C=100 M=0 Y=0 K=0"}));
}

TEST_F(Window1Test, ControlAccessorOnNoWindowRaises)
{
    EXPECT_THROW(platform::control<QLineEdit>(nullptr, "EditField1"), platform::NilObjectException);
}

TEST_F(Window1Test, FixedContentAreaAndFrame)
{
    Window1* window = Window1::instance();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The content area is 338 × 104, wide and tall enough for the rightmost and lowest controls in
    // the table.
    EXPECT_EQ(window->centralWidget()->size(), QSize(338, 104));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("InDesign Tessaline"));
    // Equal minimum and maximum sizes keep the window at one size.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";

    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

TEST_F(Window1Test, RadioButtonsAreOneGroup)
{
    Window1* window = Window1::instance();
    window->show();
    QRadioButton* on = window->RadioButton1();
    QRadioButton* off = window->RadioButton2();

    QTest::mouseClick(off, Qt::LeftButton);
    EXPECT_TRUE(off->isChecked());
    EXPECT_FALSE(on->isChecked());
    QTest::mouseClick(on, Qt::LeftButton);
    EXPECT_TRUE(on->isChecked());
    EXPECT_FALSE(off->isChecked());

    // Setting a button from code must also clear the other one, not only a mouse click.
    off->setChecked(true);
    EXPECT_FALSE(on->isChecked());
    on->setChecked(true);
    EXPECT_FALSE(off->isChecked());
}

TEST_F(Window1Test, TabMovesFocusInCreationOrder)
{
    Window1* window = Window1::instance();
    window->show();
    window->activateWindow();
    // Tab moves focus only in the active window, so the test waits for activation before pressing
    // keys.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    window->EditField1()->setFocus();

    const QList<QWidget*> expected{
        window->EditField2(),  window->PopupMenu1(), window->RadioButton1(), window->RadioButton2(),
        window->PushButton1(), window->EditField3(), window->EditField1()};
    // Tab stops at the checked button of an exclusive radio group alone (Qt's rule).
    qsizetype i = 0;
    // `i` indexes the expected list. An unchecked radio button is skipped without a key press.
    // Traced: RadioButton1 is checked, so it gets focus; RadioButton2 is then skipped, and the
    // next Tab is expected on PushButton1. The loop ends on EditField1 after focus wraps around.
    while (i < expected.size()) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* radio = qobject_cast<QRadioButton*>(expected.at(i));
        if (radio && !radio->isChecked())
            ++i;
        EXPECT_EQ(QApplication::focusWidget(), expected.at(i))
            << qPrintable(QApplication::focusWidget()->objectName());
        ++i;
    }
}

TEST_F(Window1Test, OnePressRunsTheCreateCommandOnceAndReturnDoesNot)
{
    RecordingScripts scripts;
    answerWithAFrame(scripts);
    Window1* window = Window1::instance();
    window->show();

    QTest::mouseClick(window->PushButton1(), Qt::LeftButton);
    // Each run of the Create command makes one boxserch call, so the count of those calls counts
    // runs.
    EXPECT_EQ(scripts.callsOf(scripting::ScriptNumber::boxserch).size(), 1u);

    window->EditField1()->setFocus();
    // Return in a field must not trigger the push button: the count stays at one and the button is
    // not the default.
    QTest::keyClick(window->EditField1(), Qt::Key_Return);
    EXPECT_EQ(scripts.callsOf(scripting::ScriptNumber::boxserch).size(), 1u);
    EXPECT_FALSE(window->PushButton1()->isDefault());
}

// A plain test with no fixture and no window; the handler must catch the exception and show its
// message text in one box.
TEST(UncaughtException, IsShownAndTheApplicationGoesOn)
{
    const QStringList shown = answerMessageBoxes(
        [] { platform::runHandler([] { throw std::runtime_error("the script vanished"); }); });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().contains(QStringLiteral("the script vanished")));
}

} // namespace
