// Any bytes as a preferences file: the reader must neither crash nor report a read error within its
// size bound, and every value it gives back must be one the file could hold.

#include "prefs/preferences.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

bool hasLineEnd(const QString& text)
{
    return text.contains(QChar(u'\r')) || text.contains(QChar(u'\n'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QString error;
    const prefs::RestoredPreferences restored = prefs::readRecord(buffer, &error);

    require(error.isEmpty() || qint64(size) > prefs::MaxFileSize,
            "a buffer within the bound never fails to read");
    require(buffer.pos() <= buffer.size(), "read within the buffer");
    for (const auto& text : {restored.markLength, restored.strokeWeight, restored.bleed})
        require(!text || !hasLineEnd(*text), "a value holds no line end");
    require(!hasLineEnd(restored.markColourName) && !hasLineEnd(restored.centreMarkFlag),
            "a value holds no line end");
    return 0;
}
