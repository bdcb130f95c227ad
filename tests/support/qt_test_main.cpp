#include "testapplication.h"
#include "update/checktarget.h"

#include <gtest/gtest.h>

#include <chrono>

// The main() of every test binary that runs Qt.
int main(int argc, char* argv[])
{
    // ctest chooses the platform; a run by hand gets the offscreen one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // A death test runs in a fresh run of this binary, not in a fork of a process with Qt's
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No test reaches past loopback: every main window shown here starts an update check, which
    // a closed loopback port refuses at once, with no host name to look up. (A lookup still
    // running on Qt's thread when a quit test's child calls exit() would meet Qt's statics as
    // they go.) Tests of the check point it at a server of their own.
    const update::ScopedCheckTarget nowhere({"https://127.0.0.1:1/", {}, std::chrono::seconds(5)});
    // ctest lists the tests before it runs them; that needs no application, nor its windows.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    const std::unique_ptr<QCoreApplication> app = makeTestApplication(argc, argv);
    return RUN_ALL_TESTS();
}
