#include "app/app.h"

#include "app/menubar1.h"
#include "marks/colourtable.h"
#include "platform/controls.h"
#include "platform/handlers.h"
#include "platform/onscreen.h"
#include "prefs/preferences.h"
#include "ui/window1.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <iostream>

using platform::require;

namespace {

void warn(const QString& message)
{
    std::cerr << "tessaline: " << message.toStdString() << '\n';
}

// Whether the user can reach the window to move it: some part of the band across its top,
// from the desktop's title bar above it down to the content under the menu bar, lies on an
// available screen. Before the window is first shown its frame is not known; the style's
// title-bar height stands in for it.
bool topOnAScreen(const QWidget& window, int contentTop)
{
    const QRect placed = window.geometry();
    const int titleBar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const QRect band(QPoint(placed.left(), placed.top() - titleBar),
                     QPoint(placed.right(), std::max(contentTop - 1, placed.top())));
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [&band](const QScreen* screen) {
        return screen->availableGeometry().intersects(band);
    });
}

// The screen that holds most of the window; the primary one when none holds any of it.
const QScreen* screenUnder(const QRect& placed)
{
    const QScreen* best = QGuiApplication::primaryScreen();
    qint64 most = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect shared = screen->availableGeometry().intersected(placed);
        const qint64 area = qint64(shared.width()) * shared.height();
        if (!shared.isEmpty() && area > most) {
            most = area;
            best = screen;
        }
    }
    return best;
}

// The window is of fixed size and the user cannot change it, so a stored size must leave it
// usable: no smaller than the layout, which would cut controls off, and no larger than the
// available area of the screen it stands on, where it could not be seen whole. As above, the
// style's title-bar height stands in for the frame that is not known yet.
bool sizeFits(const QWidget& window, const QSize& layout, const QSize& content)
{
    if (content.width() < layout.width() || content.height() < layout.height())
        return false;
    const QScreen* screen = screenUnder(window.geometry());
    if (!screen)
        return false;
    const int titleBar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const QSize around = window.size() - layout + QSize(0, titleBar);
    const QSize available = screen->availableGeometry().size();
    // The file may hold any int: summed wide, so that none wraps round to a small size.
    return qint64(content.width()) + around.width() <= available.width() &&
           qint64(content.height()) + around.height() <= available.height();
}

} // namespace

App::App(int& argc, char** argv) : platform::Application(argc, argv)
{
    // The desktop's session may end us after this without a quit.
    connect(this, &QGuiApplication::commitDataRequest, this, [this] { commitData(); });
}

App::~App()
{
    MenuBar1::release();
}

App* App::instance()
{
    return qobject_cast<App*>(QCoreApplication::instance());
}

void App::Constructor() {}

void App::Event_Open()
{
    inifolder = prefs::preferencesFilePath();
    if (inifolder.isEmpty())
        warn(QStringLiteral("no preferences folder; settings will not be kept"));

    prefs::PreferencesError error;
    const prefs::RestoredPreferences stored = prefs::readPreferences(inifolder, &error);
    if (error)
        warn(error.message());

    // A place, size or field text that could not be read keeps the window's own, and
    // the window is always shown: a missing or damaged file must never leave the user
    // without it. Colour and centre marks follow the file's texts even when absent, so
    // a first start shows row 0 and centre marks off.
    Window1* window = Window1::instance();
    if (stored.left || stored.top || stored.width || stored.height) {
        // The file may hold any int; near the ends of that range QRect's own arithmetic
        // overflows. Within Qt's limit for a widget's size every sum stays in range.
        const auto place = [](int v) { return std::clamp(v, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX); };
        QRect geometry = window->contentGeometry();
        const QSize layout = geometry.size();
        const QPoint desktopPlace = geometry.topLeft();
        if (stored.left)
            geometry.moveLeft(place(*stored.left));
        if (stored.top)
            geometry.moveTop(place(*stored.top));
        window->setContentGeometry(geometry);
        // A place written on a machine with other screens may lie off every screen of this
        // one, where the user could never reach the window: then the desktop places it, as
        // it does a window that was never given a place.
        if ((stored.left || stored.top) && !topOnAScreen(*window, geometry.top())) {
            geometry.moveTopLeft(desktopPlace);
            window->setContentGeometry(geometry);
            window->setAttribute(Qt::WA_Moved, false);
        }
        // Judged where the window stands at the layout's size: a larger one grows right and
        // down from that place, so its top stays within reach.
        const QSize size(stored.width.value_or(layout.width()),
                         stored.height.value_or(layout.height()));
        if (size != layout && sizeFits(*window, layout, size)) {
            geometry.setSize(size);
            window->setContentGeometry(geometry);
        }
    }

    if (stored.markLength)
        require(window->EditField1(), "EditField1").setText(*stored.markLength);
    if (stored.strokeWeight)
        require(window->EditField2(), "EditField2").setText(*stored.strokeWeight);
    if (stored.bleed)
        require(window->EditField3(), "EditField3").setText(*stored.bleed);

    for (int row = 0; row < int(marks::ColourTable.size()); ++row) {
        const std::string_view name = marks::ColourTable[row].displayName;
        if (stored.markColourName == QString::fromUtf8(name.data(), qsizetype(name.size()))) {
            require(window->PopupMenu1(), "PopupMenu1").setCurrentIndex(row);
            break;
        }
    }

    if (stored.centreMarkFlag == QString::fromUtf8(prefs::CentreMarksOnFlag))
        require(window->RadioButton1(), "RadioButton1").setChecked(true);
    else
        require(window->RadioButton2(), "RadioButton2").setChecked(true);

    window->show();

    if (error) {
        const QString text =
            QStringLiteral("設定ファイルを読み込めませんでした。\n") + error.japaneseReason();
        platform::whenOnScreen(window, [window, text] { platform::showError(text, window); });
    }
}

void App::Event_Close()
{
    prefs::PreferencesError error;
    if (!savePreferences(&error)) {
        warn(error.message());
        // Someone at the screen asked for this quit; a signal or the session did not, and
        // nobody would answer the box.
        if (!isQuitUnattended())
            platform::showError(QStringLiteral("設定ファイルを保存できませんでした。\n") +
                                    error.japaneseReason(),
                                Window1::existing());
    }
    requestQuit(0);
}

void App::commitData()
{
    prefs::PreferencesError error;
    if (!savePreferences(&error))
        warn(error.message());
}

bool App::savePreferences(prefs::PreferencesError* error)
{
    // No folder to keep them in: said once at start.
    if (inifolder.isEmpty())
        return true;

    prefs::PreferencesRecord record;
    try {
        record = currentRecord();
    } catch (const std::exception& e) {
        // Told like a failed write, so that a quit nobody watches still waits on no box.
        if (error)
            *error = prefs::PreferencesError(prefs::PreferencesError::Action::Write,
                                             prefs::PreferencesError::Kind::Other, inifolder, {}, 0,
                                             QString::fromUtf8(e.what()));
        return false;
    }
    // A file that changes hands is no failure of the save; it is said all the same.
    QString warning;
    const bool saved = prefs::writePreferences(inifolder, record, error, &warning);
    if (!warning.isEmpty())
        warn(warning);
    return saved;
}

prefs::PreferencesRecord App::currentRecord() const
{
    // Never build a main window here: only the one that is open or closing counts.
    const Window1* window = Window1::existing();
    const QRect geometry = require(window, "the main window").contentGeometry();

    prefs::PreferencesRecord record;
    record.left = geometry.left();
    record.top = geometry.top();
    record.width = geometry.width();
    record.height = geometry.height();
    record.markLength = require(window->EditField1(), "EditField1").text();
    record.strokeWeight = require(window->EditField2(), "EditField2").text();
    record.bleed = require(window->EditField3(), "EditField3").text();
    record.markColourName = require(window->PopupMenu1(), "PopupMenu1").currentText();
    record.centreMarks = require(window->RadioButton1(), "RadioButton1").isChecked();
    return record;
}

int App::run()
{
    quitOnSignals();
    // The main window's own Open event follows once it is on screen.
    platform::runHandler([this] { Event_Open(); });
    if (isQuitting())
        return 0;
    return exec();
}
