#include "prefs/preferences.h"

#include "marks/numberconversion.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <QStandardPaths>

#include <string_view>

namespace prefs {

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

// Hands over one line at a time, ended by CR, LF or CRLF. The device is read in small chunks, so
// a large file is read no further than the chunk that holds the last line wanted.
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

    bool failed() const { return failed_; }

private:
    bool fill()
    {
        if (failed_ || atEnd_)
            return false;
        const qint64 n = device_.read(buffer_, sizeof buffer_);
        failed_ = n < 0;
        atEnd_ = n == 0;
        pos_ = 0;
        size_ = n > 0 ? n : 0;
        return n > 0;
    }

    QIODevice& device_;
    char buffer_[256];
    qint64 pos_ = 0;
    qint64 size_ = 0;
    bool afterCR_ = false;
    bool atEnd_ = false;
    bool failed_ = false;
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

} // namespace

QString preferencesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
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

    if (error) {
        error->clear();
        if (lines.failed())
            *error = device.errorString();
    }
    return restored;
}

RestoredPreferences readPreferences(const QString& path, QString* error)
{
    if (error)
        error->clear();
    QFile file(path);
    // Unbuffered: QFile's own buffer would read far ahead of the nine lines.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        // The first start has no file yet.
        if (error && QFileInfo::exists(path))
            *error = fileError(path, QStringLiteral("open"), file.errorString());
        return {};
    }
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
        return fail(QStringLiteral("no preferences folder"));

    // A fresh account may not have its configuration folder yet.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(
            QStringLiteral("cannot create folder \"%1\"").arg(QDir::toNativeSeparators(folder)));

    // Without the direct-write fallback a failure anywhere below leaves the old file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    const QByteArray bytes = formatRecord(record);
    // commit() overlooks a write that fails while flushing its buffer and would put a truncated
    // file in place, so flush first and check.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace prefs
