// The yardstick for boxserch: a program that reads the document named by LAYOUT_DOCUMENT from
// start to end, as the scripts find it, and does nothing with it.

#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

int main()
{
    const char* path = std::getenv("LAYOUT_DOCUMENT");
    const int fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0)
        return 1;
    static char buffer[1 << 16];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
    }
    return got == 0 ? 0 : 1;
}
