/*
 * Brings the application up in a fixed order: names and version, the file type, then the App with
 * its menus, and only then the main window.
 */
#include "app/startup.h"

#include "app/app.h"
#include "app/menubar1.h"
#include "platform/filetypes.h"
#include "ui/window1.h"

#include <QString>

namespace {

std::unique_ptr<App> NewAppInstance(int& argc, char** argv)
{
    auto app = std::make_unique<App>(argc, argv);
    app->Constructor();
    // MenuBar1::instance builds the bar as a child of the application object, so this must follow
    // make_unique.
    app->setApplicationMenus(MenuBar1::instance()->menus());
    return app;
}

void MakeDefaultView()
{
    // The window keeps itself alive; nothing here holds on to it.
    Window1::instance();
}

} // namespace

std::unique_ptr<App> Startup(int& argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("InDesign Tessaline"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSALINE_VERSION));

    platform::registerFileType(
        {QStringLiteral("text"), QStringLiteral("TEXT"), QStringLiteral("R*ch"), {}});

    std::unique_ptr<App> app = NewAppInstance(argc, argv);
    MakeDefaultView();
    return app;
}
