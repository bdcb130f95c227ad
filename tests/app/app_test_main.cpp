#include "app/app.h"
#include "app/startup.h"
#include "update/checktarget.h"

#include <gtest/gtest.h>

// The application comes up as it does for a user: through Startup, with its menus
// and its hidden main window. Tests that quit run in a child process of their own.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", APP_TESTS_PLATFORM);
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Every main window shown here starts an update check. A closed loopback port refuses it at
    // once, with no host name to look up: a lookup still running on Qt's thread when a quit
    // test's child calls exit() would meet Qt's statics as they go.
    const update::ScopedCheckTarget nowhere({"https://127.0.0.1:1/", {}, std::chrono::seconds(5)});
    const std::unique_ptr<App> app = Startup(argc, argv);
    return RUN_ALL_TESTS();
}
