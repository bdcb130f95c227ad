#include "prefs/preferences.h"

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

QString sizeLimit()
{
    return QStringLiteral("%1 MiB").arg(MaxFileSize / (1024 * 1024));
}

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

private:
    bool fill()
    {
        if (failed_ || atEnd_)
            return false;
        // One byte past the bound tells a device that holds more from one that ends right there.
        const qint64 room = MaxFileSize + 1 - total_;
        const qint64 n = device_.read(buffer_, std::min<qint64>(sizeof buffer_, room));
        pos_ = 0;
        size_ = n > 0 ? n : 0;
        total_ += size_;
        atEnd_ = n == 0;
        if (n < 0)
            fail(device_.errorString());
        else if (total_ > MaxFileSize)
            fail(QStringLiteral("it holds more than %1").arg(sizeLimit()));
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

QString fileError(const QString& path, const QString& action, const QString& reason)
{
    return QStringLiteral("Cannot %1 preferences file \"%2\": %3")
        .arg(action, QDir::toNativeSeparators(path), reason);
}

QString systemError(int code)
{
    return qt_error_string(code);
}

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a special file");
}

// Says what stands at the end of the path when that is not a file of ours: `target` is what the
// path leads to when it is a symbolic link, else empty.
QString notAFile(const QString& target, const QString& what)
{
    if (target.isEmpty())
        return QStringLiteral("it is %1").arg(what);
    return QStringLiteral("it leads to \"%1\", which is %2")
        .arg(QDir::toNativeSeparators(target), what);
}

QString notRegular(mode_t mode)
{
    return QStringLiteral("%1, not a regular file").arg(kindOf(mode));
}

// Why a file with this status is not one to read; empty when it is.
QString readRefusal(const QString& path, const struct stat& status)
{
    QString what;
    if (!S_ISREG(status.st_mode))
        what = notRegular(status.st_mode);
    else if (status.st_size > MaxFileSize)
        what = QStringLiteral("larger than %1").arg(sizeLimit());
    else
        return {};
    const QFileInfo link(path);
    return notAFile(link.isSymLink() ? link.canonicalFilePath() : QString(), what);
}

// Where a save lands: the path itself, or the end of its chain of symbolic links, so that the
// links stay as they are. Only a regular file or nothing may stand there; otherwise empty, and
// *why says what does.
QString saveTarget(const QString& path, QString* why)
{
    constexpr int MaxLinks = 40;
    QString target = path;
    for (int links = 0;; ++links) {
        struct stat status = {};
        if (::lstat(QFile::encodeName(target).constData(), &status) != 0) {
            if (errno == ENOENT)
                return target;
            *why = systemError(errno);
            return {};
        }
        if (S_ISREG(status.st_mode))
            return target;
        if (!S_ISLNK(status.st_mode)) {
            *why = notAFile(links == 0 ? QString() : target, notRegular(status.st_mode));
            return {};
        }
        if (links == MaxLinks) {
            *why = QStringLiteral("it is a chain of too many symbolic links");
            return {};
        }
        target = QFileInfo(target).symLinkTarget();
    }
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

RestoredPreferences readRecord(QIODevice& device, QString* error)
{
    LineReader lines(device);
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

    if (error)
        *error = lines.failure();
    return restored;
}

RestoredPreferences readPreferences(const QString& path, QString* error)
{
    if (error)
        error->clear();
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = fileError(path, QStringLiteral("read"), reason);
        return RestoredPreferences{};
    };
    if (path.isEmpty())
        return {};

    // Look before opening: opening a device or a named pipe has effects of its own, and a pipe
    // would wait for a writer.
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    if (::stat(name.constData(), &status) != 0) {
        // The first start has no file yet.
        return errno == ENOENT ? RestoredPreferences{} : fail(systemError(errno));
    }
    if (const QString refused = readRefusal(path, status); !refused.isEmpty())
        return fail(refused);

    // Something else may take the file's place meanwhile: the open must not wait for a pipe's
    // writer, and what was opened is looked at again.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? RestoredPreferences{} : fail(systemError(errno));
    QFile file;
    // Unbuffered: QFile's own buffer would read far ahead of the nine lines.
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    if (::fstat(fd, &status) != 0)
        return fail(systemError(errno));
    if (const QString refused = readRefusal(path, status); !refused.isEmpty())
        return fail(refused);

    QString reason;
    RestoredPreferences restored = readRecord(file, &reason);
    if (error && !reason.isEmpty())
        *error = fileError(path, QStringLiteral("read"), reason);
    return restored;
}

bool writePreferences(const QString& path, const PreferencesRecord& record, QString* error)
{
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = fileError(path, QStringLiteral("write"), reason);
        return false;
    };
    if (error)
        error->clear();
    if (path.isEmpty())
        return fail(QStringLiteral("there is no preferences folder"));
    const QByteArray bytes = formatRecord(record);
    // What the next start would refuse to read is not written over a file it can read.
    if (bytes.size() > MaxFileSize)
        return fail(QStringLiteral("the settings are larger than %1").arg(sizeLimit()));

    // A fresh account may not have its configuration folder yet.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(
            QStringLiteral("cannot create folder \"%1\"").arg(QDir::toNativeSeparators(folder)));

    QString refused;
    const QString target = saveTarget(path, &refused);
    if (target.isEmpty())
        return fail(refused);

    // Without the direct-write fallback a failure anywhere below leaves the old file untouched.
    // The commit's rename replaces whatever stands at the target by then, so the look above
    // narrows the chance of replacing something else to the moment in between.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // commit() overlooks a write that fails while flushing its buffer and would put a truncated
    // file in place, so flush first and check.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace prefs
