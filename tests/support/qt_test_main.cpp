#include "platform/application.h"

#include <gtest/gtest.h>

// gtest_discover_tests runs the binary at build time without the ctest
// environment, so the platform is chosen here when nobody else chose one.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
