#include "app/app.h"
#include "app/startup.h"
#include "testapplication.h"

// The application comes up as it does for a user: through Startup, with its menus and its
// hidden main window.
std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv)
{
    return Startup(argc, argv);
}
