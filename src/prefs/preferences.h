#pragma once

// The preferences file keeps the main window's place and the five mark settings from one run to
// the next. The application formats a PreferencesRecord at quit and writes it whole; at start it
// reads back what it can into RestoredPreferences, where anything missing or unusable is absent
// so that the window keeps its own value. The file is read by other installations too, so its
// bytes stay fixed: nine values joined by CR, then "\n", in UTF-8.

#include "prefs/preferenceserror.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

namespace prefs {

inline constexpr char PreferencesFileName[] = "InDesign Tessaline.prefe";
inline constexpr char CentreMarksOnFlag[] = "有";
inline constexpr char CentreMarksOffFlag[] = "無";

// Nine values of the sizes people type fit many times over; a long field text (100,000
// characters) still does. Anything bigger is no preferences file of ours.
inline constexpr qint64 MaxFileSize = 4 * 1024 * 1024;
// The most that a record takes besides its three field texts: four 32-bit integers of up to
// eleven characters, the longest colour name (nine characters of three bytes), the flag and the
// nine line ends. A save writes the window's values there, not the file's, so these parts can
// grow between a start and the quit.
inline constexpr qint64 MaxRecordFrameSize = 4 * 11 + 9 * 3 + 3 + 9;
// The three field texts together, in UTF-8 as a save writes them. A start reads no file whose
// texts exceed it and a save writes none, so whatever a start reads, the quit can write back
// within MaxFileSize, and whatever a quit writes, the next start reads.
inline constexpr qint64 MaxFieldTextsSize = MaxFileSize - MaxRecordFrameSize;

// The user's own configuration folder: XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config when HOME is. Empty otherwise, so that nothing is read from or written to a
// folder that is not the user's (a missing HOME would give "/.config").
QString preferencesFolder();
// The file inside preferencesFolder(); empty when there is no folder.
QString preferencesFilePath();

struct PreferencesRecord
{
    int left = 0, top = 0, width = 0, height = 0;
    QString markLength, strokeWeight, bleed;
    QString markColourName;
    bool centreMarks = false;
};

struct RestoredPreferences
{
    std::optional<int> left, top, width, height;
    std::optional<QString> markLength, strokeWeight, bleed;
    // Empty when absent: an empty colour matches no row and an empty flag means "off", just as an
    // absent one does.
    QString markColourName;
    QString centreMarkFlag;
};

QByteArray formatRecord(const PreferencesRecord& record);

// Reads at most nine lines, and no more than MaxFileSize bytes, from an open device and leaves the
// rest unread. Stops early on a read error or at that bound, keeping what came before and filling
// *error.
RestoredPreferences readRecord(QIODevice& device, QString* error = nullptr);

// A missing file (a link to nothing included) or an empty path restores nothing and is no error.
// Only a regular file, reached directly or through symbolic links, of at most MaxFileSize bytes
// is read; anything else in its place (a folder, a named pipe, a device, a socket) restores
// nothing and fills *error without being opened for reading, so it never blocks. A file whose
// field texts exceed MaxFieldTextsSize restores nothing either. A read that fails keeps whatever
// came before it and fills *error.
RestoredPreferences readPreferences(const QString& path, PreferencesError* error = nullptr);

// Replaces the file atomically, creating its folder when needed, or creates it. A symbolic link
// stays in place: the file it leads to is replaced (or created, when the link leads to nothing).
// Only a file that readPreferences() reads without error is replaced; anything else is left as it
// is and the save fails. The new file keeps the owner, group and mode of the one it replaces
// where the system permits; where it does not, the save goes on and *warning says what was lost.
// On failure the previous file is left as it was and *error says why.
bool writePreferences(const QString& path, const PreferencesRecord& record,
                      PreferencesError* error = nullptr, QString* warning = nullptr);

} // namespace prefs
