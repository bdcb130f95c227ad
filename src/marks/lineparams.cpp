/*
 * Lists a call's six texts in the order the script takes them.
 */
#include "marks/lineparams.h"

namespace marks {

std::array<std::string, 6> LineParams::texts() const
{
    return {xFrom, yFrom, xTo, yTo, StrokeWeight, SwatchName};
}

} // namespace marks
