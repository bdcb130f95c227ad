/*
 * Turns a PreferencesError into words for two readers: one English line from message() and a
 * Japanese reason from japaneseReason(). An error holds an action, a kind, the path, a link target
 * or folder, a system error number and a detail. fromSystemError sorts an errno value into a kind,
 * and as() retells a failure that a read found as the reason a write refused. Both wordings first
 * ask englishKind or japaneseKind for a phrase about what stands at the path, and a non-empty
 * phrase wins over every other branch.
 */
#include "prefs/preferenceserror.h"

#include "prefs/preferences.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <utility>

namespace prefs {

namespace {

using Kind = PreferencesError::Kind;
using Action = PreferencesError::Action;

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString sizeLimit()
{
    // MaxFileSize is 4 * 1024 * 1024, so this gives "4 MiB"; the division is integer, so a limit
    // that is not a whole number of MiB would be rounded down.
    return QStringLiteral("%1 MiB").arg(MaxFileSize / (1024 * 1024));
}

// What stands where the file should be, in the English sentence's words; empty for the kinds
// that are not about that.
QString englishKind(Kind kind)
{
    switch (kind) {
    case Kind::Folder:
        return QStringLiteral("a folder, not a regular file");
    case Kind::NamedPipe:
        return QStringLiteral("a named pipe, not a regular file");
    case Kind::Socket:
        return QStringLiteral("a socket, not a regular file");
    case Kind::Device:
        return QStringLiteral("a device, not a regular file");
    case Kind::SpecialFile:
        return QStringLiteral("a special file, not a regular file");
    case Kind::FileTooLarge:
        return QStringLiteral("larger than %1").arg(sizeLimit());
    case Kind::TextsTooLarge:
        return QStringLiteral("a file whose texts would be larger than %1 when saved")
            .arg(sizeLimit());
    // The empty text is what message() and japaneseReason() test to decide that the kind needs
    // wording of its own further on.
    default:
        return {};
    }
}

QString japaneseKind(Kind kind)
{
    switch (kind) {
    case Kind::Folder:
        return QStringLiteral("フォルダです。");
    case Kind::NamedPipe:
        return QStringLiteral("名前付きパイプです。");
    case Kind::Socket:
        return QStringLiteral("ソケットです。");
    case Kind::Device:
        return QStringLiteral("デバイスです。");
    case Kind::SpecialFile:
        return QStringLiteral("通常のファイルではありません。");
    case Kind::FileTooLarge:
        return QStringLiteral("大きさが %1 を超えるファイルです。").arg(sizeLimit());
    case Kind::TextsTooLarge:
        return QStringLiteral("保存し直せる大きさ（%1）を超える設定が入ったファイルです。")
            .arg(sizeLimit());
    default:
        return {};
    }
}

} // namespace

PreferencesError::PreferencesError(Action action, Kind kind, QString path, QString target,
                                   int systemError, QString detail)
    : action_(action), kind_(kind), path_(std::move(path)), target_(std::move(target)),
      systemError_(systemError), detail_(std::move(detail))
{}

PreferencesError PreferencesError::fromSystemError(Action action, int code, QString path,
                                                   QString target)
{
    // Any number not listed stays Other, but the code is still kept, so message() can print the
    // system's own text for it.
    Kind kind = Kind::Other;
    switch (code) {
    case EACCES:
    case EPERM:
    case EROFS:
        kind = Kind::PermissionDenied;
        break;
    case ENOSPC:
    case EDQUOT:
        kind = Kind::DiskFull;
        break;
    case ELOOP:
        kind = Kind::TooManyLinks;
        break;
    // Folder has a phrase, so an EISDIR failure reads "it is a folder" rather than the system's
    // text.
    case EISDIR:
        kind = Kind::Folder;
        break;
    default:
        break;
    }
    return {action, kind, std::move(path), std::move(target), code};
}

PreferencesError PreferencesError::as(Action action, const QString& path,
                                      const QString& target) const
{
    // The copy keeps the kind, system error and detail; only the action, path and target change. A
    // read that found a named pipe thus becomes the reason the write was refused.
    PreferencesError told = *this;
    told.action_ = action;
    told.path_ = path;
    told.target_ = target;
    return told;
}

QString PreferencesError::message() const
{
    if (kind_ == Kind::None)
        return {};
    QString reason;
    if (const QString what = englishKind(kind_); !what.isEmpty()) {
        // With a target, the phrase describes where the link leads, e.g. "it leads to "/tmp/x",
        // which is a socket".
        reason = target_.isEmpty()
                     ? QStringLiteral("it is %1").arg(what)
                     : QStringLiteral("it leads to \"%1\", which is %2").arg(native(target_), what);
    } else if (kind_ == Kind::NoFolder) {
        reason = QStringLiteral("there is no preferences folder");
    } else if (kind_ == Kind::FolderNotCreated) {
        reason = QStringLiteral("cannot create folder \"%1\"").arg(native(target_));
    } else if (kind_ == Kind::TooManyLinks && systemError_ == 0) {
        reason = QStringLiteral("it is a chain of too many symbolic links");
    } else if (kind_ == Kind::SettingsTooLarge) {
        reason = QStringLiteral("the settings are larger than %1").arg(sizeLimit());
    } else if (systemError_ != 0) {
        reason = qt_error_string(systemError_);
    } else {
        // This branch is reached only without a system error, so the detail is all there is; it
        // may be empty.
        reason = detail_;
    }
    // NoFolder has no path worth naming, so its line leaves the quoted path out.
    if (kind_ == Kind::NoFolder)
        return QStringLiteral("Cannot %1 preferences file: %2")
            .arg(action_ == Action::Read ? QStringLiteral("read") : QStringLiteral("write"),
                 reason);
    return QStringLiteral("Cannot %1 preferences file \"%2\": %3")
        .arg(action_ == Action::Read ? QStringLiteral("read") : QStringLiteral("write"),
             native(path_), reason);
}

QString PreferencesError::japaneseReason() const
{
    const QString file = QStringLiteral("「%1」").arg(native(path_));
    const bool reading = action_ == Action::Read;
    // This check comes before the switch, so Folder, whether built directly or from EISDIR, is
    // worded through the phrase and never reaches the switch.
    if (const QString what = japaneseKind(kind_); !what.isEmpty()) {
        if (target_.isEmpty())
            return file + QStringLiteral("は") + what;
        return file + QStringLiteral("のリンク先「%1」は").arg(native(target_)) + what;
    }
    switch (kind_) {
    case Kind::None:
        return {};
    case Kind::NoFolder:
        return QStringLiteral("設定ファイルを置くフォルダが見つかりません。");
    case Kind::FolderNotCreated:
        return QStringLiteral("設定ファイルを置くフォルダ「%1」を作成できませんでした。")
            .arg(native(target_));
    case Kind::TooManyLinks:
        // Unlike message(), this wording is the same whether or not a system error number came
        // with it.
        return file + QStringLiteral("からたどるシンボリックリンクが多すぎます。");
    case Kind::SettingsTooLarge:
        return QStringLiteral("保存する設定が %1 を超えるため、%2に書き込めません。"
                              "入力欄の文字を減らしてください。")
            .arg(sizeLimit(), file);
    case Kind::PermissionDenied:
        return file + (reading ? QStringLiteral("を読み込む権限がありません。")
                               : QStringLiteral("に保存する権限がありません。"));
    case Kind::DiskFull:
        return QStringLiteral("ディスクに空きがないため、%1に書き込めません。").arg(file);
    default:
        break;
    }
    // The error's own name, where there is one, is what support will ask for.
    QString code;
    if (systemError_ != 0) {
        // strerrorname_np returns a symbolic name such as "EIO", or null for a number it does not
        // know; the number itself is then shown.
        const char* name = strerrorname_np(systemError_);
        code = QStringLiteral("（%1）").arg(name ? QString::fromLatin1(name)
                                                 : QString::number(systemError_));
    }
    // Other, and any listed kind with no case above, ends here; with no system error, code stays
    // empty and the sentence has no parenthesis.
    return file + (reading ? QStringLiteral("を読み込む途中でエラーが起きました%1。")
                           : QStringLiteral("に書き込む途中でエラーが起きました%1。"))
                      .arg(code);
}

} // namespace prefs
