/*
 * Makes the binary's application a bare platform::Application.
 */
#include "platform/application.h"
#include "testapplication.h"

std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv)
{
    return std::make_unique<platform::Application>(argc, argv);
}
