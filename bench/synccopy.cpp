// The floor for one line drawn: a program that keeps the document whole on disk the least
// costly way. It copies the document named by LAYOUT_DOCUMENT to a temporary file beside it,
// syncs the copy and renames it over the document, as makeline does around its change.

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

int main()
{
    const char* path = std::getenv("LAYOUT_DOCUMENT");
    if (path == nullptr)
        return 1;
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat status = {};
    if (in < 0 || ::fstat(in, &status) != 0)
        return 1;
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    if (::read(in, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        return 1;
    ::close(in);

    std::string temporary = std::string(path) + ".XXXXXX";
    const int out = ::mkstemp(temporary.data());
    if (out < 0)
        return 1;
    const bool written = ::write(out, bytes.data(), bytes.size()) == ssize_t(bytes.size()) &&
                         ::fchmod(out, status.st_mode & 07777) == 0 && ::fsync(out) == 0;
    if (::close(out) != 0 || !written || ::rename(temporary.c_str(), path) != 0) {
        ::unlink(temporary.c_str());
        return 1;
    }
    return 0;
}
