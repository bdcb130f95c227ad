#include "layoutdocument.h"

#include "interruptcleanup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pagelayout {
namespace {

constexpr const char* documentVariable = "LAYOUT_DOCUMENT";
constexpr unsigned lockSeconds = 30;
constexpr std::size_t npos = static_cast<std::size_t>(-1);

std::string describe(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

int writeAll(int fd, const std::string& bytes)
{
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

UnitForm unitForm(pugi::xml_encoding encoding)
{
    switch (encoding) {
    case pugi::encoding_utf16_le:
        return {2, false};
    case pugi::encoding_utf16_be:
        return {2, true};
    case pugi::encoding_utf32_le:
        return {4, false};
    case pugi::encoding_utf32_be:
        return {4, true};
    default:
        return {1, false};
    }
}

bool isBlank(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whitespace added inside an element that preserves space would become its content.
bool preservesSpace(pugi::xml_node node)
{
    for (; node.type() == pugi::node_element; node = node.parent())
        if (const pugi::xml_attribute space = node.attribute("xml:space"))
            return std::strcmp(space.value(), "preserve") == 0;
    return false;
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
    return read(path_, reason);
}

bool LayoutDocument::loadForChange(std::string& reason)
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
    return lock_.acquire(path_, lockSeconds, reason) && read(path_, reason);
}

bool LayoutDocument::read(const std::filesystem::path& path, std::string& reason)
{
    // Non-blocking, so that a FIFO in the document's place is refused instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = describe(path.string(), errno);
        return false;
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        reason = path.string() + ": not a regular file";
        return false;
    }
    bytes_.resize(static_cast<std::size_t>(status.st_size));
    std::size_t got = 0;
    for (;;) {
        if (got == bytes_.size())
            bytes_.resize(bytes_.size() + 4096); // the file grew meanwhile
        const ssize_t n = ::read(fd, bytes_.data() + got, bytes_.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = describe(path.string(), errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes_.resize(got);

    // Comments, processing instructions and the doctype are parsed so that the element count
    // matches the scan below.
    const pugi::xml_parse_result result =
        document_.load_buffer(bytes_.data(), bytes_.size(), pugi::parse_full);
    if (!result) {
        reason = path.string() + ": " + result.description();
        return false;
    }
    if (std::strcmp(root().name(), "svg") != 0) {
        reason = path.string() + ": not an SVG document";
        return false;
    }
    form_ = unitForm(result.encoding);
    MarkupScan scan = scanMarkup(bytes_, form_);
    if (!scan.error.empty()) {
        reason = path.string() + ": " + scan.error;
        return false;
    }
    elements_ = std::move(scan.elements);
    return true;
}

// The element's number in document order, npos when the parser and the scan disagree on
// how many elements there are.
std::size_t LayoutDocument::elementIndex(pugi::xml_node element) const
{
    std::size_t count = 0;
    std::size_t found = npos;
    const pugi::xml_node top = document_;
    pugi::xml_node node = top.first_child();
    while (node) {
        if (node.type() == pugi::node_element) {
            if (node == element)
                found = count;
            ++count;
        }
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != top && !node.next_sibling())
            node = node.parent();
        node = node == top ? pugi::xml_node() : node.next_sibling();
    }
    return count == elements_.size() ? found : npos;
}

bool LayoutDocument::appendChild(pugi::xml_node parent, const NewElement& element,
                                 std::string& reason)
{
    const std::size_t index = changed_ ? npos : elementIndex(parent);
    const std::string name = parent.name();
    bool located = index != npos;
    // The scan must have found the same element: its name right after the '<'.
    for (std::size_t k = 0; located && k <= name.size(); ++k) {
        const char32_t unit = unitAt(bytes_, form_, elements_[index].start + 1 + k);
        located = k < name.size() ? unit == char32_t(static_cast<unsigned char>(name[k]))
                                  : isBlank(unit) || unit == '/' || unit == '>';
    }
    if (!located) {
        reason = path_.string() + ": cannot find where <" + name + "> ends";
        return false;
    }
    const ElementSpan span = elements_[index];
    const std::string markup = element.start + element.child + element.end;

    std::string text;
    std::size_t at = span.close;
    std::size_t replaced = 0;
    if (span.empty) {
        // "<g/>" becomes "<g>…</g>": the '/' gives way to the content and the end tag.
        text = ">" + markup + "</" + name;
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
        if (lineEnd == npos || preservesSpace(parent)) {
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
    bytes_.replace(at * width, replaced * width, encodeAscii(text, form_));
    changed_ = true;
    return true;
}

bool LayoutDocument::save(std::string& reason)
{
    struct stat original = {};
    if (::stat(path_.c_str(), &original) != 0) {
        reason = describe(path_.string(), errno);
        return false;
    }
    // Renaming over a file needs no write permission on it; honour the user's protection.
    if (::access(path_.c_str(), W_OK) != 0) {
        reason = describe(path_.string(), errno);
        return false;
    }

    // Built step by step: GCC 12 at -O3 warns falsely (-Wrestrict) on the one-line form.
    std::string hidden = ".";
    hidden += path_.filename().string();
    hidden += ".XXXXXX";
    std::string temporary = (path_.parent_path() / hidden).string();
    int fd = -1;
    {
        const InterruptsHeld held;
        fd = ::mkstemp(temporary.data());
        if (fd >= 0 && !removeOnInterrupt(Leftover::temporaryFile, temporary)) {
            ::close(fd);
            ::unlink(temporary.c_str());
            reason = path_.string() + ": the path is too long";
            return false;
        }
    }
    if (fd < 0) {
        reason = describe("cannot create a temporary file beside " + path_.string(), errno);
        return false;
    }

    int failure = writeAll(fd, bytes_);
    // The owner first: changing it may clear the set-id bits that the mode then restores.
    struct stat made = {};
    if (failure == 0 && ::fstat(fd, &made) == 0 &&
        (made.st_uid != original.st_uid || made.st_gid != original.st_gid) &&
        ::fchown(fd, original.st_uid, original.st_gid) != 0) {
        const int error = errno;
        // Without the owner, the group may still be ours to give.
        const bool groupKept =
            made.st_gid == original.st_gid || ::fchown(fd, uid_t(-1), original.st_gid) == 0;
        std::string lost;
        if (made.st_uid != original.st_uid)
            lost = "owner " + std::to_string(original.st_uid);
        if (!groupKept)
            lost += (lost.empty() ? "group " : " and group ") + std::to_string(original.st_gid);
        warning_ = describe(path_.string() + ": cannot keep its " + lost, error);
    }
    // mkstemp makes the file private; the document keeps the mode it had.
    if (failure == 0 && ::fchmod(fd, original.st_mode & 07777) != 0)
        failure = errno;
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;

    const InterruptsHeld held;
    if (failure == 0 && ::rename(temporary.c_str(), path_.c_str()) != 0)
        failure = errno;
    if (failure != 0)
        ::unlink(temporary.c_str());
    forgetOnInterrupt(Leftover::temporaryFile);
    if (failure != 0) {
        reason = describe("cannot write " + path_.string(), failure);
        return false;
    }
    return true;
}

} // namespace pagelayout
