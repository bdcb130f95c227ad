/*
 * Maps a pop-up row to its swatch name.
 */
#include "marks/colourtable.h"

namespace marks {

std::string swatchName(int row)
{
    // Negative rows are refused before the unsigned cast.
    if (row < 0 || static_cast<std::size_t>(row) >= ColourTable.size())
        return {};
    return std::string(ColourTable[static_cast<std::size_t>(row)].swatchName);
}

} // namespace marks
