#include "app/app.h"
#include "app/startup.h"

#include <gtest/gtest.h>

// The application comes up through Startup, as for a user, so that the start-up and the Create
// command are checked with the real application object, menus and main window.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    const std::unique_ptr<App> app = Startup(argc, argv);
    return RUN_ALL_TESTS();
}
