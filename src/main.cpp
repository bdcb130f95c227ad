/*
 * Builds the application through Startup and returns the exit status of its run.
 */
#include "app/app.h"
#include "app/startup.h"

int main(int argc, char* argv[])
{
    const std::unique_ptr<App> app = Startup(argc, argv);
    return app->run();
}
