// Stands in for a page-layout script that takes half a second, for the stall measure of 作成:
// built once under each script name. boxserch answers the bounds of a frame, makeline 0.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

int main(int /*argc*/, char* argv[])
{
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const char* slash = std::strrchr(argv[0], '/');
    const char* name = slash ? slash + 1 : argv[0];
    if (std::strcmp(name, "boxserch") == 0)
        std::puts("40,30,140,180");
    else if (std::strcmp(name, "makeline") == 0)
        std::puts("0");
    return 0;
}
