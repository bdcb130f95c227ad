#include "documentwrite.h"

#include "interruptcleanup.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pagelayout {
namespace {

namespace fs = std::filesystem;

constexpr const char* accessAcl = "system.posix_acl_access";

std::string describe(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

void addWarning(std::string& warning, const std::string& text)
{
    if (!warning.empty())
        warning += "; ";
    warning += text;
}

int writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// `length` bytes at `offset` from one file to the other, at the same offset.
int copyRange(int from, int to, off_t offset, std::size_t length)
{
    std::vector<char> buffer(std::min<std::size_t>(length, std::size_t(1) << 20));
    while (length > 0) {
        const ssize_t got = ::pread(from, buffer.data(), std::min(buffer.size(), length), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? errno : EIO;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put =
                ::pwrite(to, buffer.data() + done, std::size_t(got - done), offset + done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return errno;
            done += put;
        }
        offset += got;
        length -= static_cast<std::size_t>(got);
    }
    return 0;
}

// ".NAME.XXXXXX" beside the document, NAME cut at a character's start where the whole would
// be longer than the folder allows.
std::string temporaryPattern(const fs::path& document)
{
    const fs::path folder = document.parent_path();
    const std::string name = document.filename().string();
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t room = static_cast<std::size_t>(limit > 0 ? limit : NAME_MAX) - 8;
    std::size_t kept = std::min(name.size(), room);
    while (kept > 0 && kept < name.size() &&
           (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
        --kept;
    // Built step by step: GCC 12 at -O3 warns falsely (-Wrestrict) on the one-line form.
    std::string hidden = ".";
    hidden += name.substr(0, kept);
    hidden += ".XXXXXX";
    return (folder / hidden).string();
}

// The new copy of the document: unnamed while it is written where the file system offers
// O_TMPFILE (so that even SIGKILL leaves nothing), otherwise named at once and removed by the
// interrupt cleanup.
class NewFile
{
public:
    explicit NewFile(const fs::path& document) : pattern_(temporaryPattern(document))
    {
        // Naming an unnamed file goes through /proc.
        if (::access("/proc/self/fd", X_OK) == 0)
            fd_ = ::open(document.parent_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            return;
        std::string path = pattern_;
        const InterruptsHeld held;
        fd_ = ::mkstemp(path.data());
        error_ = errno;
        if (fd_ >= 0 && !registerName(path))
            discard();
    }

    ~NewFile() { discard(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    int fd() const { return fd_; }
    int error() const { return error_; } // why there is no file
    const std::string& path() const { return path_; }

    // Gives an unnamed file a name; the caller holds interrupts off.
    int giveName()
    {
        if (!path_.empty())
            return 0;
        const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string path = pattern_;
            fillRandom(path, attempt);
            if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                if (registerName(path))
                    return 0;
                ::unlink(path.c_str());
                return ENAMETOOLONG;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    // The file is now the document, or kept on purpose: neither removed nor closed with it.
    int keep()
    {
        forgetOnInterrupt();
        path_.clear();
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    void discard()
    {
        const InterruptsHeld held;
        if (!path_.empty())
            ::unlink(path_.c_str());
        forgetOnInterrupt();
        path_.clear();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    bool registerName(const std::string& path)
    {
        if (!removeOnInterrupt(path)) {
            error_ = ENAMETOOLONG;
            return false;
        }
        path_ = path;
        return true;
    }

    // Six letters or digits in place of the pattern's XXXXXX.
    static void fillRandom(std::string& path, int attempt)
    {
        static constexpr char letters[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::array<unsigned char, 6> random = {};
        if (::getrandom(random.data(), random.size(), GRND_NONBLOCK) !=
            static_cast<ssize_t>(random.size())) {
            // Each attempt its own name, so that one clash does not repeat a hundred times.
            const auto seed = (static_cast<unsigned long>(::getpid()) ^
                               static_cast<unsigned long>(std::clock())) *
                                  31 +
                              static_cast<unsigned long>(attempt);
            for (std::size_t i = 0; i < random.size(); ++i)
                random[i] = static_cast<unsigned char>(seed >> (i * 5));
        }
        for (std::size_t i = 0; i < random.size(); ++i)
            path[path.size() - random.size() + i] = letters[random[i] % (sizeof letters - 1)];
    }

    std::string pattern_;
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
};

std::string attributeNames(int fd)
{
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0)
            return {};
        std::string names(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return names;
        }
        if (errno != ERANGE) // grown meanwhile: ask again
            return {};
    }
}

// The value, or nothing when the file has no such attribute or it cannot be read.
std::optional<std::string> attribute(int fd, const char* name, int& error)
{
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0) {
            error = errno;
            return std::nullopt;
        }
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE) {
            error = errno;
            return std::nullopt;
        }
    }
}

// The group bits that give the owning group no more than an access ACL gave it: its own entry
// within the mask (the mode's group bits stand for the mask while the ACL is there).
mode_t groupBitsWithoutAcl(const std::string& acl, mode_t mode)
{
    constexpr std::uint32_t version = 2;
    constexpr std::uint16_t groupTag = 0x04;
    constexpr std::uint16_t maskTag = 0x10;
    const auto little = [&](std::size_t at, int bytes) {
        std::uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(acl[at + static_cast<std::size_t>(i)]);
        return value;
    };
    if (acl.size() < 4 || (acl.size() - 4) % 8 != 0 || little(0, 4) != version)
        return 0;
    mode_t group = 0;
    mode_t mask = 07;
    for (std::size_t at = 4; at < acl.size(); at += 8) {
        const std::uint32_t tag = little(at, 2);
        const auto permissions = static_cast<mode_t>(little(at + 2, 2) & 07);
        if (tag == groupTag)
            group = permissions;
        else if (tag == maskTag)
            mask = permissions;
    }
    return (group & mask) << 3 & (mode & 070);
}

// Gives `to` the extended attributes of `from`, and then the mode. An attribute that cannot be
// copied is reported in `warning`; a lost access ACL narrows the group bits instead of handing
// the owning group what the ACL's mask allowed. An error only where the new file would
// otherwise give more access than the document.
int copyAttributes(int from, int to, mode_t mode, const std::string& document, std::string& warning)
{
    std::string lost;
    int lostError = 0;
    bool hadAcl = false;
    std::optional<std::string> acl;
    bool aclKept = false;
    const std::string names = attributeNames(from);
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char* name = names.c_str() + at;
        if (*name == '\0')
            continue;
        int error = 0;
        const std::optional<std::string> value = attribute(from, name, error);
        if (!value && error == ENODATA) // removed meanwhile
            continue;
        bool kept = false;
        if (value) {
            int ignored = 0;
            // One the system gave the new file already (a security label) is left alone.
            kept = attribute(to, name, ignored) == value ||
                   ::fsetxattr(to, name, value->data(), value->size(), 0) == 0;
            error = errno;
        }
        if (std::strcmp(name, accessAcl) == 0) {
            hadAcl = true;
            acl = value;
            aclKept = kept;
        }
        if (!kept) {
            lost += (lost.empty() ? "" : ", ") + std::string(name);
            lostError = error;
        }
    }
    if (!lost.empty())
        addWarning(warning,
                   describe(document + ": cannot keep its extended attributes " + lost, lostError));
    if (!aclKept) {
        // A default ACL of the folder gives the new file one that the document did not have.
        int error = 0;
        if (attribute(to, accessAcl, error) && ::fremovexattr(to, accessAcl) != 0)
            return errno;
        if (hadAcl)
            mode = (mode & ~mode_t(070)) | groupBitsWithoutAcl(acl.value_or(""), mode);
    }
    return ::fchmod(to, mode & 07777) != 0 ? errno : 0;
}

// Gives the new file the document's owner and group where the system permits.
void copyOwner(int fd, const struct stat& original, const std::string& document,
               std::string& warning)
{
    struct stat made = {};
    if (::fstat(fd, &made) != 0 ||
        (made.st_uid == original.st_uid && made.st_gid == original.st_gid) ||
        ::fchown(fd, original.st_uid, original.st_gid) == 0)
        return;
    const int error = errno;
    // Without the owner, the group may still be ours to give.
    const bool groupKept =
        made.st_gid == original.st_gid || ::fchown(fd, uid_t(-1), original.st_gid) == 0;
    std::string lost;
    if (made.st_uid != original.st_uid)
        lost = "owner " + std::to_string(original.st_uid);
    if (!groupKept)
        lost += (lost.empty() ? "group " : " and group ") + std::to_string(original.st_gid);
    addWarning(warning, describe(document + ": cannot keep its " + lost, error));
}

// The changed bytes written into the document itself, from the synced new file, which is
// named before the document is touched and kept if the write fails halfway.
bool writeInPlace(const fs::path& document, const DocumentLock& lock, NewFile& copy, off_t size,
                  std::size_t unchanged, std::string& reason)
{
    // Not stopped halfway by a signal: it is delivered once the document is whole again.
    const InterruptsHeld held;
    int failure = copy.giveName();
    if (failure != 0) {
        reason = describe("cannot name a copy beside " + document.string(), failure);
        return false;
    }
    forgetOnInterrupt(); // from here on it may be all that holds the new content
    const int fd = ::open(document.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened = {};
    if (fd < 0 || ::fstat(fd, &opened) != 0 || !sameFile(opened, lock.status())) {
        failure = fd < 0 ? errno : ESTALE;
        if (fd >= 0)
            ::close(fd);
        reason = describe("cannot write " + document.string(), failure);
        return false;
    }
    // Room for the whole first, so that a full disk or a size limit stops the write before
    // it changes anything.
    failure = ::fallocate(fd, 0, 0, size) != 0 ? errno : 0;
    if (failure == EOPNOTSUPP)
        failure = ::ftruncate(fd, size) != 0 ? errno : 0;
    if (failure != 0) {
        ::close(fd);
        reason = describe("cannot write " + document.string(), failure);
        return false;
    }
    failure = copyRange(copy.fd(), fd, static_cast<off_t>(unchanged),
                        static_cast<std::size_t>(size) - unchanged);
    if (failure == 0 && ::ftruncate(fd, size) != 0)
        failure = errno;
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0) {
        const std::string kept = copy.path();
        ::close(copy.keep());
        reason = describe("cannot write " + document.string(), failure) +
                 "; its new content is kept in " + kept;
        return false;
    }
    copy.discard();
    return true;
}

} // namespace

bool writeDocument(const fs::path& document, const DocumentLock& lock,
                   std::span<const std::string_view> pieces, std::size_t unchanged,
                   std::string& reason, std::string& warning)
{
    const struct stat& original = lock.status();
    // Renaming over a file needs no write permission on it; honour the user's protection.
    if (::access(document.c_str(), W_OK) != 0) {
        reason = describe(document.string(), errno);
        return false;
    }
    NewFile copy(document);
    if (copy.fd() < 0) {
        reason =
            describe("cannot create a temporary file beside " + document.string(), copy.error());
        return false;
    }
    int failure = 0;
    off_t size = 0;
    for (const std::string_view piece : pieces) {
        if (failure == 0)
            failure = writeAll(copy.fd(), piece);
        size += static_cast<off_t>(piece.size());
    }
    const bool hardLinked = original.st_nlink > 1;
    if (failure == 0 && !hardLinked) {
        // The owner first: changing it may clear the set-id bits that the mode then restores.
        copyOwner(copy.fd(), original, document.string(), warning);
        failure = copyAttributes(lock.descriptor(), copy.fd(), original.st_mode, document.string(),
                                 warning);
    }
    if (failure == 0 && ::fsync(copy.fd()) != 0)
        failure = errno;
    if (failure != 0) {
        reason = describe("cannot write " + document.string(), failure);
        return false;
    }
    if (hardLinked)
        return writeInPlace(document, lock, copy, size, unchanged, reason);

    const InterruptsHeld held;
    failure = copy.giveName();
    if (failure == 0 && ::rename(copy.path().c_str(), document.c_str()) != 0)
        failure = errno;
    if (failure != 0) {
        reason = describe("cannot write " + document.string(), failure);
        return false;
    }
    ::close(copy.keep());
    return true;
}

} // namespace pagelayout
