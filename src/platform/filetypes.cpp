/*
 * Keeps declared file types in one function-local static list, appended in call order and returned
 * by value.
 */
#include "platform/filetypes.h"

namespace platform {

namespace {

QList<FileType>& registry()
{
    static QList<FileType> types;
    return types;
}

} // namespace

void registerFileType(const FileType& type)
{
    registry().append(type);
}

QList<FileType> registeredFileTypes()
{
    return registry();
}

} // namespace platform
