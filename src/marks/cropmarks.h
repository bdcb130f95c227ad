#pragma once

// The lines of the crop marks around a frame. The window splits the bounds text with
// splitBounds, reads a MarkSettings from its controls, draws cornerLines, then, only if centre
// marks are switched on at that point, centreLines; each LineParams is one drawing-script call,
// whose result goes into the running sum through addLineResult. All arithmetic and every text
// form live here, so the window only moves texts.
//
// The frame is the bleed box: corner marks stand in line with its edges and, for a positive
// bleed, with the trim edges one bleed inside; every mark runs outward from the frame's edge.

#include "marks/boxbounds.h"
#include "marks/lineparams.h"
#include "marks/marksettings.h"

#include <vector>

namespace marks {

// 16 lines for a bleed greater than zero, else 8 (the frame's edges only). Raises
// ConversionError when a bound is not a number.
std::vector<LineParams> cornerLines(const BoxBounds& bounds, const MarkSettings& settings);

// 4 centre lines, MarkLength long, then 4 cross bars, 30 long and 5 outside the edges.
// CentreMarks is not consulted: the caller decides. Raises ConversionError like cornerLines.
std::vector<LineParams> centreLines(const BoxBounds& bounds, const MarkSettings& settings);

} // namespace marks
