#pragma once

// Why the preferences file could not be read or written, kept as a kind and the paths it
// concerns, so that the English line for standard error and the Japanese reason for the user's
// message box are both worded here, in one place.

#include <QString>

namespace prefs {

class PreferencesError
{
public:
    enum class Action { Read, Write };
    enum class Kind {
        None,
        NoFolder,         // no preferences folder of the user's own
        FolderNotCreated, // the folder that would hold the file
        Folder,           // what stands at the path (or where its links lead) instead of a file
        NamedPipe,
        Socket,
        Device,
        SpecialFile,
        TooManyLinks,
        FileTooLarge,     // a file larger than MaxFileSize
        TextsTooLarge,    // a file whose field texts a save could not write back within it
        SettingsTooLarge, // settings to save whose field texts would not fit within it
        PermissionDenied,
        DiskFull,
        Other, // any other failure; its system error or detail says which
    };

    PreferencesError() = default;
    // `target` is where a symbolic link at `path` leads, or the folder that could not be made.
    PreferencesError(Action action, Kind kind, QString path, QString target = {},
                     int systemError = 0, QString detail = {});
    // The kind that a system error number stands for.
    static PreferencesError fromSystemError(Action action, int code, QString path,
                                            QString target = {});

    // True when something failed.
    explicit operator bool() const { return kind_ != Kind::None; }

    Kind kind() const { return kind_; }
    QString path() const { return path_; }

    // The same failure, told of the other action: what a read found is why a write refused.
    PreferencesError as(Action action, const QString& path, const QString& target) const;

    // One English line, for standard error.
    QString message() const;
    // The reason in Japanese, with the path, for the message box under its first line.
    QString japaneseReason() const;

private:
    Action action_ = Action::Read;
    Kind kind_ = Kind::None;
    QString path_;
    QString target_;
    int systemError_ = 0;
    QString detail_;
};

} // namespace prefs
