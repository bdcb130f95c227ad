#include "app/app.h"

#include "app/menubar1.h"
#include "marks/colourtable.h"
#include "platform/controls.h"
#include "platform/handlers.h"
#include "prefs/preferences.h"
#include "ui/window1.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>
#include <iostream>

using platform::require;

namespace {

void warn(const QString& message)
{
    std::cerr << "tessaline: " << message.toStdString() << '\n';
}

} // namespace

App::App(int& argc, char** argv) : platform::Application(argc, argv) {}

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

    QString error;
    const prefs::RestoredPreferences stored = prefs::readPreferences(inifolder, &error);
    if (!error.isEmpty())
        warn(error);

    // A place, size or field text that could not be read keeps the window's own, and
    // the window is always shown: a missing or damaged file must never leave the user
    // without it. Colour and centre marks follow the file's texts even when absent, so
    // a first start shows row 0 and centre marks off.
    Window1* window = Window1::instance();
    if (stored.left || stored.top || stored.width || stored.height) {
        // The file may hold any int; near the ends of that range QRect's own arithmetic
        // overflows. Within Qt's limit for a widget's size every sum stays in range.
        const auto place = [](int v) { return std::clamp(v, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX); };
        const auto extent = [](int v) { return std::clamp(v, 0, QWIDGETSIZE_MAX); };
        QRect geometry = window->contentGeometry();
        if (stored.left)
            geometry.moveLeft(place(*stored.left));
        if (stored.top)
            geometry.moveTop(place(*stored.top));
        if (stored.width)
            geometry.setWidth(extent(*stored.width));
        if (stored.height)
            geometry.setHeight(extent(*stored.height));
        window->setContentGeometry(geometry);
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
}

void App::Event_Close()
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

    // A failed save is reported but never holds the quit up.
    QString error;
    if (!prefs::writePreferences(inifolder, record, &error))
        warn(error);

    requestQuit(0);
}

int App::run()
{
    // The main window's own Open event follows once it is on screen.
    platform::runHandler([this] { Event_Open(); });
    if (isQuitting())
        return 0;
    return exec();
}
