#include "layoutdocument.h"

#include "documentwrite.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pagelayout {
namespace {

constexpr const char* documentVariable = "LAYOUT_DOCUMENT";
constexpr std::size_t npos = static_cast<std::size_t>(-1);

std::string describe(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

bool isBlank(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

LayoutDocument::~LayoutDocument()
{
    if (!bytes_.empty())
        ::munmap(const_cast<char*>(bytes_.data()), bytes_.size());
}

bool LayoutDocument::load(const ElementQuery& query, std::string& reason)
{
    const char* path = std::getenv(documentVariable);
    if (path == nullptr || *path == '\0') {
        reason = std::string(documentVariable) + " names no document";
        return false;
    }
    path_ = path;
    // Shared, so that reads go on side by side but a makeline run never shows half its write.
    return lock_.acquire(path_, DocumentLock::Kind::shared, reason) &&
           read(path_, query, true, reason);
}

bool LayoutDocument::loadForChange(const ElementQuery& query, std::string& reason)
{
    const char* path = std::getenv(documentVariable);
    if (path == nullptr || *path == '\0') {
        reason = std::string(documentVariable) + " names no document";
        return false;
    }
    // A symbolic link stays a link; the file it points at is locked and replaced.
    std::error_code error;
    path_ = std::filesystem::canonical(path, error);
    if (error) {
        reason = std::string(path) + ": " + error.message();
        return false;
    }
    return lock_.acquire(path_, DocumentLock::Kind::exclusive, reason) &&
           read(path_, query, false, reason);
}

bool LayoutDocument::read(const std::filesystem::path& path, const ElementQuery& query,
                          bool onlyLooking, std::string& reason)
{
    // The lock opened the file and checked that it is a regular one.
    const int fd = lock_.descriptor();
    const struct stat& status = lock_.status();
    // Mapped, not copied: a run over a large document then costs little more than the copy
    // it writes. Another program shortening the file meanwhile raises SIGBUS, which ends the
    // run as a failure with its leftovers removed (interruptcleanup.h).
    const auto size = static_cast<std::size_t>(status.st_size);
    void* map = size == 0 ? nullptr : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    const int error = errno;
    if (map == MAP_FAILED) {
        reason = describe(path.string(), error);
        return false;
    }
    if (map != nullptr)
        bytes_ = std::string_view(static_cast<const char*>(map), size);

    // A run that only looks lets go of the pages the scan has passed, so that a large document
    // is never held whole; the kernel maps a page again if the scan or a later look at an
    // attribute needs it. A run that changes the document writes all of it again anyway.
    std::function<void(std::size_t)> passed;
    if (onlyLooking && map != nullptr) {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        passed = [map, page, name = path.string()](std::size_t bytes) {
            if (::madvise(map, bytes / page * page, MADV_DONTNEED) != 0)
                std::fprintf(stderr, "%s: cannot let go of pages read: %s\n", name.c_str(),
                             std::strerror(errno));
        };
    }
    form_ = detectUnitForm(bytes_);
    scan_ = scanMarkup(bytes_, form_, query, passed);
    if (!scan_.error.empty()) {
        reason = path.string() + ": " + scan_.error;
        return false;
    }
    if (scan_.root.name != "svg") {
        reason = path.string() + ": not an SVG document";
        return false;
    }
    return true;
}

void LayoutDocument::appendChild(const ElementSpan& span, const NewElement& element)
{
    const std::string markup = element.start + element.child + element.end;

    std::string text;
    std::size_t at = span.close;
    std::size_t replaced = 0;
    if (span.empty) {
        // "<g/>" becomes "<g>…</g>": the '/' gives way to the content and the end tag.
        text = ">" + markup + "</" + span.name;
        replaced = 1;
    } else {
        std::size_t blanks = span.close;
        while (blanks > span.start && isBlank(unitAt(bytes_, form_, blanks - 1)))
            --blanks;
        std::size_t lineEnd = npos; // the last line break before the end tag
        for (std::size_t k = blanks; k < span.close; ++k) {
            const char32_t unit = unitAt(bytes_, form_, k);
            if (unit == '\n' || unit == '\r')
                lineEnd = k;
        }
        if (lineEnd == npos || span.preservesSpace) {
            text = markup;
        } else {
            // The new element goes on a line of its own, one step further in than the end
            // tag, with the line end the document uses there.
            const bool crlf = unitAt(bytes_, form_, lineEnd) == '\n' && lineEnd > blanks &&
                              unitAt(bytes_, form_, lineEnd - 1) == '\r';
            const std::string eol =
                crlf ? "\r\n" : std::string(1, char(unitAt(bytes_, form_, lineEnd)));
            std::string indent;
            for (std::size_t k = lineEnd + 1; k < span.close; ++k)
                indent.push_back(char(unitAt(bytes_, form_, k)));
            indent += "  ";
            text = eol + indent + element.start;
            if (!element.child.empty())
                text += eol + indent + "  " + element.child + eol + indent;
            text += element.end;
            at = blanks;
        }
    }
    const std::size_t width = static_cast<std::size_t>(form_.width);
    spliceAt_ = at * width;
    spliceReplaces_ = replaced * width;
    splice_ = encodeAscii(text, form_);
}

bool LayoutDocument::save(std::string& reason)
{
    const std::string_view pieces[] = {bytes_.substr(0, spliceAt_), splice_,
                                       bytes_.substr(spliceAt_ + spliceReplaces_)};
    return writeDocument(path_, lock_, pieces, spliceAt_, reason, warning_);
}

} // namespace pagelayout
