#include "prefs/preferences.h"

#include "marks/colourtable.h"
#include "marks/numberconversion.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace prefs {

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

// The record's frame holds the longest colour name that the pop-up gives.
static_assert(std::all_of(marks::ColourTable.begin(), marks::ColourTable.end(),
                          [](const marks::ColourRow& row) {
                              return qint64(row.displayName.size()) <= 9 * 3;
                          }));

// Hands over one line at a time, ended by CR, LF or CRLF. The device is read in small chunks, so
// a large file is read no further than the chunk that holds the last line wanted, and never past
// MaxFileSize: a device without end (or a file growing meanwhile) stops there.
class LineReader
{
public:
    explicit LineReader(QIODevice& device) : device_(device) {}

    // Absent at the end of the input and after a read error.
    std::optional<QByteArray> next()
    {
        QByteArray line;
        bool started = false;
        for (;;) {
            if (pos_ == size_ && !fill())
                return started && !failed_ ? std::optional(line) : std::nullopt;
            const char c = buffer_[pos_++];
            if (afterCR_) {
                afterCR_ = false;
                if (c == LF)
                    continue;
            }
            if (c == CR || c == LF) {
                afterCR_ = c == CR;
                return line;
            }
            line.append(c);
            started = true;
        }
    }

    // Why reading stopped early; empty when it did not.
    QString failure() const { return failure_; }
    // Whether it stopped at the bound, and the system's error number when a read failed.
    bool overBound() const { return overBound_; }
    int systemError() const { return systemError_; }

private:
    bool fill()
    {
        if (failed_ || atEnd_)
            return false;
        // One byte past the bound tells a device that holds more from one that ends right there.
        const qint64 room = MaxFileSize + 1 - total_;
        errno = 0;
        const qint64 n = device_.read(buffer_, std::min<qint64>(sizeof buffer_, room));
        const int code = errno;
        pos_ = 0;
        size_ = n > 0 ? n : 0;
        total_ += size_;
        atEnd_ = n == 0;
        if (n < 0) {
            systemError_ = code;
            fail(device_.errorString());
        } else if (total_ > MaxFileSize) {
            overBound_ = true;
            fail(QStringLiteral("it holds more than %1 MiB").arg(MaxFileSize / (1024 * 1024)));
        }
        return !failed_ && n > 0;
    }

    void fail(const QString& why)
    {
        failed_ = true;
        failure_ = why;
    }

    QIODevice& device_;
    char buffer_[4096];
    qint64 pos_ = 0;
    qint64 size_ = 0;
    qint64 total_ = 0;
    bool afterCR_ = false;
    bool atEnd_ = false;
    bool failed_ = false;
    bool overBound_ = false;
    int systemError_ = 0;
    QString failure_;
};

std::optional<int> toInteger(const QByteArray& text)
{
    try {
        return marks::toInt32(marks::toNumber(std::string_view(text.constData(), text.size())));
    } catch (const marks::ConversionError&) {
        return std::nullopt;
    }
}

// A pasted line break would end the value early and shift every value after it.
QByteArray recordValue(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.removeIf([](char c) { return c == CR || c == LF; });
    return bytes;
}

using Kind = PreferencesError::Kind;
using Action = PreferencesError::Action;

Kind kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return Kind::Folder;
    if (S_ISFIFO(mode))
        return Kind::NamedPipe;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return Kind::Device;
    if (S_ISSOCK(mode))
        return Kind::Socket;
    return Kind::SpecialFile;
}

// Why a file with this status is not one to read, nor to replace; None when it is.
Kind refusal(const struct stat& status)
{
    if (!S_ISREG(status.st_mode))
        return kindOf(status.st_mode);
    if (status.st_size > MaxFileSize)
        return Kind::FileTooLarge;
    return Kind::None;
}

// Where the path leads when it is a symbolic link, for the messages; else empty.
QString linkTarget(const QString& path)
{
    const QFileInfo link(path);
    return link.isSymLink() ? link.canonicalFilePath() : QString();
}

// The bytes that the three field texts take in a record; one count for the reader and the writer.
qint64 fieldTextsSize(const QString& markLength, const QString& strokeWeight, const QString& bleed)
{
    return recordValue(markLength).size() + recordValue(strokeWeight).size() +
           recordValue(bleed).size();
}

// Where a save lands: the path itself, or the end of its chain of symbolic links, so that the
// links stay as they are. Only a regular file or nothing may stand there; otherwise empty, and
// *why says what does.
QString saveTarget(const QString& path, PreferencesError* why)
{
    constexpr int MaxLinks = 40;
    QString target = path;
    for (int links = 0;; ++links) {
        struct stat status = {};
        if (::lstat(QFile::encodeName(target).constData(), &status) != 0) {
            if (errno == ENOENT)
                return target;
            *why = PreferencesError::fromSystemError(Action::Write, errno, path,
                                                     links == 0 ? QString() : target);
            return {};
        }
        if (S_ISREG(status.st_mode))
            return target;
        if (!S_ISLNK(status.st_mode)) {
            *why = PreferencesError(Action::Write, kindOf(status.st_mode), path,
                                    links == 0 ? QString() : target);
            return {};
        }
        if (links == MaxLinks) {
            *why = PreferencesError(Action::Write, Kind::TooManyLinks, path);
            return {};
        }
        target = QFileInfo(target).symLinkTarget();
    }
}

// Gives the new file the owner, group and mode of the one it replaces. The owner first: changing
// it may clear the set-id bits that the mode then restores. Only root may give a file away; an
// owner or group that cannot be kept is said in *warning and the save goes on. False, with
// errno set, when the mode cannot be set.
bool keepOwnerAndMode(int fd, const struct stat& original, const QString& path, QString* warning)
{
    struct stat made = {};
    if (::fstat(fd, &made) == 0 &&
        (made.st_uid != original.st_uid || made.st_gid != original.st_gid) &&
        ::fchown(fd, original.st_uid, original.st_gid) != 0) {
        const int error = errno;
        // Without the owner, the group may still be ours to give.
        const bool groupKept =
            made.st_gid == original.st_gid || ::fchown(fd, uid_t(-1), original.st_gid) == 0;
        QString lost;
        if (made.st_uid != original.st_uid)
            lost = QStringLiteral("owner %1").arg(original.st_uid);
        if (!groupKept)
            lost += (lost.isEmpty() ? QStringLiteral("group %1") : QStringLiteral(" and group %1"))
                        .arg(original.st_gid);
        if (warning && !lost.isEmpty())
            *warning = QStringLiteral("Preferences file \"%1\" cannot keep its %2: %3")
                           .arg(QDir::toNativeSeparators(path), lost, qt_error_string(error));
    }
    return ::fchmod(fd, original.st_mode & 07777) == 0;
}

} // namespace

QString preferencesFolder()
{
    // The XDG rule, minus the platform's fallbacks to a relative path or to "/.config".
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(configHome))
        return QDir::cleanPath(configHome);
    const QString home = qEnvironmentVariable("HOME");
    if (QDir::isAbsolutePath(home))
        return QDir::cleanPath(home + QStringLiteral("/.config"));
    return {};
}

QString preferencesFilePath()
{
    const QString folder = preferencesFolder();
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(QString::fromUtf8(PreferencesFileName));
}

QByteArray formatRecord(const PreferencesRecord& record)
{
    const QByteArrayList values{
        QByteArray::number(record.left),
        QByteArray::number(record.top),
        QByteArray::number(record.width),
        QByteArray::number(record.height),
        recordValue(record.markLength),
        recordValue(record.strokeWeight),
        recordValue(record.bleed),
        recordValue(record.markColourName),
        record.centreMarks ? CentreMarksOnFlag : CentreMarksOffFlag,
    };
    return values.join(CR) + LF;
}

namespace {

// The record's nine lines; `lines` tells afterwards whether and why reading stopped early.
RestoredPreferences readLines(LineReader& lines)
{
    RestoredPreferences restored;
    const auto integer = [&lines](std::optional<int>& into) {
        if (const auto line = lines.next())
            into = toInteger(*line);
    };
    const auto text = [&lines](auto& into) {
        if (const auto line = lines.next())
            into = QString::fromUtf8(*line);
    };
    integer(restored.left);
    integer(restored.top);
    integer(restored.width);
    integer(restored.height);
    text(restored.markLength);
    text(restored.strokeWeight);
    text(restored.bleed);
    text(restored.markColourName);
    text(restored.centreMarkFlag);
    return restored;
}

} // namespace

RestoredPreferences readRecord(QIODevice& device, QString* error)
{
    LineReader lines(device);
    RestoredPreferences restored = readLines(lines);
    if (error)
        *error = lines.failure();
    return restored;
}

RestoredPreferences readPreferences(const QString& path, PreferencesError* error)
{
    if (error)
        *error = {};
    const auto fail = [&](const PreferencesError& why) {
        if (error)
            *error = why;
        return RestoredPreferences{};
    };
    const auto refuse = [&](Kind kind) {
        return fail(PreferencesError(Action::Read, kind, path, linkTarget(path)));
    };
    const auto systemFailure = [&](int code) {
        return fail(PreferencesError::fromSystemError(Action::Read, code, path));
    };
    if (path.isEmpty())
        return {};

    // Look before opening: opening a device or a named pipe has effects of its own, and a pipe
    // would wait for a writer.
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    if (::stat(name.constData(), &status) != 0) {
        // The first start has no file yet.
        return errno == ENOENT ? RestoredPreferences{} : systemFailure(errno);
    }
    if (const Kind refused = refusal(status); refused != Kind::None)
        return refuse(refused);

    // Something else may take the file's place meanwhile: the open must not wait for a pipe's
    // writer, and what was opened is looked at again.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? RestoredPreferences{} : systemFailure(errno);
    QFile file;
    // Unbuffered: QFile's own buffer would read far ahead of the nine lines.
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        const int code = errno;
        ::close(fd);
        return fail(
            PreferencesError(Action::Read, Kind::Other, path, {}, code, file.errorString()));
    }
    if (::fstat(fd, &status) != 0)
        return systemFailure(errno);
    if (const Kind refused = refusal(status); refused != Kind::None)
        return refuse(refused);

    LineReader lines(file);
    RestoredPreferences restored = readLines(lines);
    // Texts that the quit could not write back are refused like a file that is too large: the
    // quit then leaves the file as it is.
    if (fieldTextsSize(restored.markLength.value_or(QString()),
                       restored.strokeWeight.value_or(QString()),
                       restored.bleed.value_or(QString())) > MaxFieldTextsSize)
        return refuse(Kind::TextsTooLarge);
    if (error && lines.overBound())
        *error = PreferencesError(Action::Read, Kind::FileTooLarge, path, linkTarget(path));
    else if (error && !lines.failure().isEmpty())
        *error = lines.systemError() != 0
                     ? PreferencesError::fromSystemError(Action::Read, lines.systemError(), path)
                     : PreferencesError(Action::Read, Kind::Other, path, {}, 0, lines.failure());
    return restored;
}

bool writePreferences(const QString& path, const PreferencesRecord& record, PreferencesError* error,
                      QString* warning)
{
    if (error)
        *error = {};
    if (warning)
        warning->clear();
    const auto fail = [&](const PreferencesError& why) {
        if (error)
            *error = why;
        return false;
    };
    const auto systemFailure = [&](int code) {
        return fail(PreferencesError::fromSystemError(Action::Write, code, path));
    };
    if (path.isEmpty())
        return fail(PreferencesError(Action::Write, Kind::NoFolder, path));
    const QByteArray bytes = formatRecord(record);
    // What the next start would refuse to read is not written over a file it can read.
    if (fieldTextsSize(record.markLength, record.strokeWeight, record.bleed) > MaxFieldTextsSize ||
        bytes.size() > MaxFileSize)
        return fail(PreferencesError(Action::Write, Kind::SettingsTooLarge, path));

    // A fresh account may not have its configuration folder yet.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(PreferencesError(Action::Write, Kind::FolderNotCreated, path, folder));

    PreferencesError refused;
    const QString target = saveTarget(path, &refused);
    if (target.isEmpty())
        return fail(refused);

    // One rule with the start: only a file that it reads without complaint is ours to replace.
    // Anything else, too large or unreadable, may be someone's and stays as it is.
    const QString viaLink = target == path ? QString() : target;
    PreferencesError unread;
    readPreferences(target, &unread); // a missing file is no error: the save creates it
    if (unread)
        return fail(unread.as(Action::Write, path, viaLink));
    struct stat original = {};
    const bool replacing = ::stat(QFile::encodeName(target).constData(), &original) == 0;

    // Without the direct-write fallback a failure anywhere below leaves the old file untouched.
    // The commit's rename replaces whatever stands at the target by then, so the look above
    // narrows the chance of replacing something else to the moment in between.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return systemFailure(errno);
    if (replacing && !keepOwnerAndMode(file.handle(), original, path, warning)) {
        const int code = errno;
        file.cancelWriting();
        return systemFailure(code);
    }
    // commit() overlooks a write that fails while flushing its buffer and would put a truncated
    // file in place, so flush first and check.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        const int code = errno;
        if (code == 0)
            return fail(
                PreferencesError(Action::Write, Kind::Other, path, {}, 0, file.errorString()));
        return systemFailure(code);
    }
    return true;
}

} // namespace prefs
