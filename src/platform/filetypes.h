#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

// A document type the application declares to the desktop. Nothing here opens or
// saves documents by type, so the registry only keeps the declarations.
struct FileType
{
    QString name;
    QString macType;
    QString macCreator;
    QStringList extensions;
};

void registerFileType(const FileType& type);
QList<FileType> registeredFileTypes();

} // namespace platform
