#pragma once

// The preferences file keeps the main window's place and the five mark settings from one run to
// the next. The application formats a PreferencesRecord at quit and writes it whole; at start it
// reads back what it can into RestoredPreferences, where anything missing or unusable is absent
// so that the window keeps its own value. The file is read by other installations too, so its
// bytes stay fixed: nine values joined by CR, then "\n", in UTF-8.

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

namespace prefs {

inline constexpr char PreferencesFileName[] = "InDesign Tessaline.prefe";
inline constexpr char CentreMarksOnFlag[] = "有";
inline constexpr char CentreMarksOffFlag[] = "無";

// Empty when the platform gives none.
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

// Reads at most nine lines from an open device and leaves the rest unread. Stops early on a read
// error, keeping what came before it and filling *error.
RestoredPreferences readRecord(QIODevice& device, QString* error = nullptr);

// A missing file or an empty path restores nothing and is no error; a file that cannot be opened or
// read fills *error, and whatever came before the failure is still returned.
RestoredPreferences readPreferences(const QString& path, QString* error = nullptr);

// Replaces the file atomically, creating its folder when needed. On failure the previous file is
// left as it was and *error says why.
bool writePreferences(const QString& path, const PreferencesRecord& record,
                      QString* error = nullptr);

} // namespace prefs
