/*
 * Builds the main window's fixed-size form. On Create it asks the boxserch script for the selected
 * box's bounds, combines them with the field values into mark lines, and sends each line to
 * makeline. A failure brings the page-layout application forward before showing a message.
 * Controls and menu items are found again by object name, so the names given in CreateControls0
 * and in the application menus must match the accessors. The update check starts once the window
 * first reaches the screen. Closing the window asks the application to quit and forgets the
 * implicit instance.
 */
#include "ui/window1.h"

#include "marks/colourtable.h"
#include "marks/cropmarks.h"
#include "marks/lineresult.h"
#include "marks/numberconversion.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/handlers.h"
#include "platform/onscreen.h"
#include "scripting/scriptbridge.h"
#include "scripting/scripterror.h"
#include "update/updatecheck.h"
#include "update/updatewin.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include <cstdint>
#include <iostream>
#include <limits>

using platform::control;
using platform::require;

namespace {

// ContentSize is the size the controls were placed for. The other two bound setContentGeometry, so
// a stored 10x50000 becomes 64x32000.
const QSize ContentSize(338, 104);
const QSize MinimumContentSize(64, 64);
const QSize MaximumContentSize(32000, 32000);

// Parented to content, so Qt deletes each control with the window. The object name is what the
// accessors look up.
template <class Control>
Control* addControl(QWidget* content, const char* name, const QRect& geometry, int textSize)
{
    auto* made = new Control(content);
    made->setObjectName(QString::fromLatin1(name));
    // Pixel sizes: the geometry was laid out for text of exactly these heights.
    QFont font = made->font();
    font.setPixelSize(textSize);
    made->setFont(font);
    made->setGeometry(geometry);
    return made;
}

QLabel* addLabel(QWidget* content, const char* name, const QRect& geometry, const QString& text)
{
    auto* label = addControl<QLabel>(content, name, geometry, 10);
    label->setText(text);
    return label;
}

QLineEdit* addField(QWidget* content, const char* name, const QRect& geometry, const QString& text)
{
    auto* field = addControl<QLineEdit>(content, name, geometry, 10);
    // QLineEdit cuts a text at 32767 characters by default; the fields take any length.
    field->setMaxLength(std::numeric_limits<int>::max());
    field->setText(text);
    return field;
}

// QString::toStdString yields UTF-8.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

// A quit that comes while 作成 waits for a script ends that script (the scripting service sees to
// it); the command then calls no further script and tells nobody, as the quit goes on.
bool quitting()
{
    // Without an application object this counts as not quitting.
    const platform::Application* app = platform::Application::instance();
    return app && app->isQuitting();
}

} // namespace

Window1::Window1()
{
    // The window is deleted after it closes. closeEvent forgets the instance, so a later
    // instance() builds a fresh one.
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
}

void Window1::Layout()
{
    setMenuBar(new QMenuBar(this));
    if (auto* app = platform::Application::instance()) {
        // These menus are what menuItem searches by object name.
        for (QMenu* menu : app->applicationMenus())
            menuBar()->addMenu(menu);
    }

    auto* content = new QWidget(this);
    content->setFixedSize(ContentSize);
    setCentralWidget(content);
    // Not resizable: the window always wraps the menu bar and the fixed content.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    setWindowTitle(QStringLiteral("InDesign Tessaline"));
    // CustomizeWindowHint with only title and close hints leaves out minimise and maximise
    // buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
}

void Window1::CreateControls()
{
    CreateControls0();
}

void Window1::CreateControls0()
{
    QWidget* content = centralWidget();

    addLabel(content, "StaticText1", {8, 14, 50, 20}, QStringLiteral("トンボ長："));
    // The defaults are text; reg reads and converts the field values at the moment Create is
    // pressed.
    auto* markLength = addField(content, "EditField1", {62, 12, 50, 20}, QStringLiteral("15"));
    addLabel(content, "StaticText2", {115, 14, 25, 20}, QStringLiteral("mm"));
    addLabel(content, "StaticText3", {8, 40, 50, 20}, QStringLiteral("トンボ幅："));
    auto* weight = addField(content, "EditField2", {62, 38, 50, 20}, QStringLiteral("0.25"));
    addLabel(content, "StaticText4", {115, 40, 25, 20}, QStringLiteral("pt"));

    auto* colour = addControl<QComboBox>(content, "PopupMenu1", {199, 12, 123, 20}, 10);
    // Items follow ColourTable order, and reg turns the selected index into a swatch through
    // swatchName, so the two must stay in step.
    for (const marks::ColourRow& row : marks::ColourTable)
        colour->addItem(QString::fromUtf8(row.displayName.data(), row.displayName.size()));
    colour->setCurrentIndex(0);

    addLabel(content, "StaticText5", {148, 14, 50, 20}, QStringLiteral("トンボ色："));
    addLabel(content, "StaticText6", {148, 40, 80, 20}, QStringLiteral("センタートンボ："));

    // Both buttons share the content widget, so Qt keeps them one exclusive group.
    auto* centreOn = addControl<QRadioButton>(content, "RadioButton1", {230, 38, 30, 20}, 10);
    centreOn->setText(QStringLiteral("有"));
    centreOn->setChecked(true);
    auto* centreOff = addControl<QRadioButton>(content, "RadioButton2", {281, 38, 30, 20}, 10);
    centreOff->setText(QStringLiteral("無"));

    auto* create = addControl<QPushButton>(content, "PushButton1", {249, 64, 69, 30}, 12);
    create->setText(QStringLiteral("作成"));
    create->setAutoDefault(false);
    create->setDefault(false);
    // PushButton1_Action ignores the button it is passed.
    connect(create, &QPushButton::clicked, this,
            [this, create] { platform::runHandler([&] { PushButton1_Action(create); }); });

    addLabel(content, "StaticText7", {8, 66, 50, 20}, QStringLiteral("塗足し幅："));
    auto* bleed = addField(content, "EditField3", {62, 64, 50, 20}, QStringLiteral("3"));
    addLabel(content, "StaticText8", {115, 66, 25, 20}, QStringLiteral("mm"));

    // The bleed field comes after the Create button, as the controls were made.
    const QList<QWidget*> focusOrder{markLength, weight, colour, centreOn,
                                     centreOff,  create, bleed};
    // Links neighbours pairwise: i=1 sets markLength to weight, and i=6 sets create to bleed.
    for (qsizetype i = 1; i < focusOrder.size(); ++i)
        setTabOrder(focusOrder.at(i - 1), focusOrder.at(i));
}

QLabel* Window1::StaticText1() const
{
    // Each accessor finds its control by the object name set in CreateControls0; renaming a
    // control in one place only breaks the lookup.
    return control<QLabel>(this, "StaticText1");
}

QLineEdit* Window1::EditField1() const
{
    return control<QLineEdit>(this, "EditField1");
}

QLabel* Window1::StaticText2() const
{
    return control<QLabel>(this, "StaticText2");
}

QLabel* Window1::StaticText3() const
{
    return control<QLabel>(this, "StaticText3");
}

QLineEdit* Window1::EditField2() const
{
    return control<QLineEdit>(this, "EditField2");
}

QLabel* Window1::StaticText4() const
{
    return control<QLabel>(this, "StaticText4");
}

QComboBox* Window1::PopupMenu1() const
{
    return control<QComboBox>(this, "PopupMenu1");
}

QLabel* Window1::StaticText5() const
{
    return control<QLabel>(this, "StaticText5");
}

QLabel* Window1::StaticText6() const
{
    return control<QLabel>(this, "StaticText6");
}

QRadioButton* Window1::RadioButton1() const
{
    return control<QRadioButton>(this, "RadioButton1");
}

QRadioButton* Window1::RadioButton2() const
{
    return control<QRadioButton>(this, "RadioButton2");
}

QPushButton* Window1::PushButton1() const
{
    return control<QPushButton>(this, "PushButton1");
}

QLabel* Window1::StaticText7() const
{
    return control<QLabel>(this, "StaticText7");
}

QLineEdit* Window1::EditField3() const
{
    return control<QLineEdit>(this, "EditField3");
}

QLabel* Window1::StaticText8() const
{
    return control<QLabel>(this, "StaticText8");
}

void Window1::PushButton1_Action(QPushButton* /*button*/)
{
    QString result;
    try {
        // Any failure from the script is swallowed only while quitting; otherwise it goes on to
        // the handler that called this.
        result = ScriptBridge::boxserch({});
    } catch (...) {
        if (quitting())
            return;
        throw;
    }

    // The script reports by text: "1" and "2" are its own failure codes, and an empty result means
    // nothing usable came back.
    if (result == u"1") {
        reportFailure(QStringLiteral("Boxが選択されていません。"));
    } else if (result == u"2") {
        // showMessage turns the carriage return into a line break.
        reportFailure(QStringLiteral("エラーが起きました。") + QChar(13) +
                      QStringLiteral("ドキュメントが正しく開いているか確認して下さい。"));
    } else if (result.isEmpty()) {
        reportFailure(QStringLiteral("Boxを正しく読み取る事が出来ませんでした。"));
    } else {
        QString bounds = result;
        // Every space is removed before splitBounds parses the bounds.
        bounds.remove(QChar(u' '));
        if (!reg(utf8(bounds)))
            reportFailure(QStringLiteral("トンボ作成に失敗しました。"));
    }
}

QAction* Window1::menuItem(const char* name) const
{
    // Throws when there is no menu bar at all, but returns null when the bar exists and lacks the
    // name.
    auto* bar = qobject_cast<QMenuBar*>(menuWidget());
    if (!bar)
        throw platform::NilObjectException("the main window has no menu bar");
    const QString wanted = QString::fromLatin1(name);
    // Searches top-level actions and one level of submenu items only; an item nested deeper is
    // never found.
    for (QAction* menuAction : bar->actions()) {
        if (menuAction->objectName() == wanted)
            return menuAction;
        if (const QMenu* menu = menuAction->menu()) {
            for (QAction* item : menu->actions()) {
                if (item->objectName() == wanted)
                    return item;
            }
        }
    }
    return nullptr;
}

QAction* Window1::EditMenu() const
{
    return menuItem("EditMenu");
}

QAction* Window1::EditClear() const
{
    return menuItem("EditClear");
}

QAction* Window1::EditPaste() const
{
    return menuItem("EditPaste");
}

QAction* Window1::EditCopy() const
{
    return menuItem("EditCopy");
}

QAction* Window1::EditCut() const
{
    return menuItem("EditCut");
}

QAction* Window1::UntitledMenu0() const
{
    return menuItem("UntitledMenu0");
}

QAction* Window1::EditUndo() const
{
    return menuItem("EditUndo");
}

QAction* Window1::FileMenu() const
{
    return menuItem("FileMenu");
}

QAction* Window1::FileQuit() const
{
    QAction* item = menuItem("FileQuit");
    // An item of that name with a menu role other than QuitRole also gives null.
    return item && item->menuRole() == QAction::QuitRole ? item : nullptr;
}

void Window1::Event_Close()
{
    // Closing the main window ends the application with exit code 0.
    if (auto* app = platform::Application::instance())
        app->requestQuit(0);
}

void Window1::Event_Open()
{
    const platform::Application& app =
        require(platform::Application::instance(), "the application object");
    // The parts are joined without separators: 1, 2, 3 gives "123".
    const QString version =
        update::VersionText(app.majorVersion(), app.minorVersion(), app.bugVersion());
    UpdateCheck(QStringLiteral("5"), version, QStringLiteral("Unregistered"));
}

void Window1::UpdateCheck(const QString& app_id, const QString& ver, const QString& regi)
{
    // The check is parented to this window. The lambda shows the update notice only on a true
    // answer.
    const update::PendingCheck* check = update::UpdateCheck(app_id, ver, regi, this);
    connect(check, &update::PendingCheck::answered, this, [](bool newer) {
        if (newer)
            platform::runHandler([] { UpdateWin::instance()->show(); });
    });
}

bool Window1::reg(const std::string& bounds)
{
    try {
        // Everything that can throw in this method sits inside the try, so reg reports failure by
        // returning false rather than throwing.
        const marks::BoxBounds box = marks::splitBounds(bounds);

        marks::MarkSettings settings;
        settings.MarkLength = marks::toNumber(utf8(require(EditField1(), "EditField1").text()));
        // The weight keeps the field's text with a unit added: "0.25" becomes "0.25 pt".
        settings.StrokeWeight = utf8(require(EditField2(), "EditField2").text()) + " pt";
        settings.Bleed = marks::toNumber(utf8(require(EditField3(), "EditField3").text()));
        settings.SwatchName = marks::swatchName(require(PopupMenu1(), "PopupMenu1").currentIndex());

        // Each makeline result is folded in through addLineResult; the marks count as made only if
        // the sum is still 0 at the end.
        std::int32_t LineResultSum = 0;
        // Each line's texts go to makeline as text parameters, in the order texts() gives them.
        const auto draw = [&LineResultSum](const marks::LineParams& line) {
            if (quitting())
                return; // no further script once the quit has begun
            ScriptParameters parameters;
            for (const std::string& text : line.texts())
                parameters.emplace_back(QString::fromStdString(text));
            LineResultSum =
                marks::addLineResult(LineResultSum, utf8(ScriptBridge::makeline(parameters)));
        };

        // Corner lines are always drawn, and centre lines after them only when the radio button is
        // on.
        for (const marks::LineParams& line : marks::cornerLines(box, settings))
            draw(line);
        // Read only now: the corner lines never depend on it.
        settings.CentreMarks = require(RadioButton1(), "RadioButton1").isChecked();
        if (settings.CentreMarks) {
            for (const marks::LineParams& line : marks::centreLines(box, settings))
                draw(line);
        }
        return LineResultSum == 0;
    } catch (const scripting::ScriptError&) {
        // Told on standard error by the scripting service. Lines drawn so far stay; the
        // caller tells the user the marks failed.
        return false;
    } catch (const std::exception& e) {
        // Any other failure is logged here. A false return makes the caller report that the marks
        // failed.
        std::cerr << "tessaline: the marks were not made: " << e.what() << '\n';
        return false;
    } catch (...) {
        std::cerr << "tessaline: the marks were not made\n";
        return false;
    }
}

QRect Window1::contentGeometry() const
{
    // Without placing first, the content's position could still ignore the menu bar height.
    placeContent();
    // The window's geometry is its client area on screen. For a window at (100,200) with content
    // at (0,22), the result starts at (100,222).
    return centralWidget()->geometry().translated(geometry().topLeft());
}

void Window1::setContentGeometry(const QRect& geometry)
{
    QWidget* content = centralWidget();
    content->setFixedSize(
        geometry.size().expandedTo(MinimumContentSize).boundedTo(MaximumContentSize));
    placeContent();
    // Moves the window so that the content, not the frame, lands at the given point: target
    // (100,222) with content at (0,22) puts the window at (100,200).
    setGeometry(QRect(geometry.topLeft() - content->pos(), size()));
}

void Window1::placeContent() const
{
    // The menu bar's height is final only once polished; the content sits right under it,
    // also while the window has never been shown.
    ensurePolished();
    // Activating the layout applies the fixed size constraint and places the content under the
    // menu bar now, not at the next event.
    layout()->activate();
}

void Window1::closeEvent(QCloseEvent* event)
{
    // Event_Close runs before the base accepts the close, and forget follows so instance() never
    // hands out the window being deleted.
    platform::runHandler([this] { Event_Close(); });
    QMainWindow::closeEvent(event);
    platform::ImplicitInstance<Window1>::forget(this);
}

void Window1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The window opens once it has first reached the screen: the update check it starts
    // belongs to a window the user can already see and use.
    if (!m_opened) {
        m_opened = true;
        platform::whenOnScreen(this, [this] { platform::runHandler([this] { Event_Open(); }); });
    }
}

void Window1::reportFailure(const QString& text)
{
    // While quitting, neither the activate script nor the message box runs.
    if (quitting())
        return;
    // The page-layout application comes to the front first, where the user will look.
    ScriptBridge::activate({});
    showMessage(text);
}

void Window1::showMessage(const QString& text)
{
    // Messages join their lines with a carriage return; a label breaks at line feeds.
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    QString(text).replace(QChar(13), QChar(10)), QMessageBox::Ok, this);
    // Modal: returns only once the user dismisses the box.
    box.exec();
}
