#include "layoutdocument.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace pagelayout {
namespace {

constexpr const char* documentVariable = "LAYOUT_DOCUMENT";

class FileWriter : public pugi::xml_writer
{
public:
    explicit FileWriter(int fd) : fd_(fd) {}

    void write(const void* data, std::size_t size) override
    {
        const auto* bytes = static_cast<const char*>(data);
        while (size > 0 && error_ == 0) {
            const ssize_t written = ::write(fd_, bytes, size);
            if (written < 0) {
                if (errno != EINTR)
                    error_ = errno;
                continue;
            }
            bytes += written;
            size -= static_cast<std::size_t>(written);
        }
    }

    int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
};

std::string describe(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

} // namespace

bool LayoutDocument::load(std::string& reason)
{
    const char* path = std::getenv(documentVariable);
    if (path == nullptr || *path == '\0') {
        reason = std::string(documentVariable) + " names no document";
        return false;
    }
    path_ = path;
    // pugixml takes a folder's size to be the largest file offset and asks for that much memory.
    std::error_code statusError;
    const std::filesystem::file_status status = std::filesystem::status(path_, statusError);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        reason = path_ + ": not a regular file";
        return false;
    }
    // Comments, processing instructions and the doctype are kept so that a save changes
    // nothing but what the script meant to change.
    const pugi::xml_parse_result result = document_.load_file(path, pugi::parse_full);
    if (!result) {
        reason = path_ + ": " + result.description();
        return false;
    }
    encoding_ = result.encoding;
    if (std::strcmp(root().name(), "svg") != 0) {
        reason = path_ + ": not an SVG document";
        return false;
    }
    return true;
}

bool LayoutDocument::save(std::string& reason) const
{
    // A symbolic link stays a link; the file it points at is replaced.
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(path_, error);
    if (error) {
        reason = path_ + ": " + error.message();
        return false;
    }
    struct stat original
    {
    };
    if (::stat(target.c_str(), &original) != 0) {
        reason = describe(target.string(), errno);
        return false;
    }
    // Renaming over a file needs no write permission on it; honour the user's protection.
    if (::access(target.c_str(), W_OK) != 0) {
        reason = describe(target.string(), errno);
        return false;
    }

    // Built step by step: GCC 12 at -O3 warns falsely (-Wrestrict) on the one-line form.
    std::string hidden = ".";
    hidden += target.filename().string();
    hidden += ".XXXXXX";
    std::string temporary = (target.parent_path() / hidden).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        reason = describe("cannot create a temporary file beside " + target.string(), errno);
        return false;
    }

    FileWriter writer(fd);
    document_.save(writer, "  ", pugi::format_default, encoding_);
    int failure = writer.error();
    // mkstemp makes the file private; the document keeps the mode it had.
    if (failure == 0 && ::fchmod(fd, original.st_mode & 07777) != 0)
        failure = errno;
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(temporary.c_str());
        reason = describe("cannot write " + target.string(), failure);
        return false;
    }
    return true;
}

} // namespace pagelayout
