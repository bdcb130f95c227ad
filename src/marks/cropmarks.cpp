/*
 * Turns the bound texts into numbers, works out each mark's coordinates and writes them back
 * through CoordFormat. It pairs those coordinates into LineParams that carry the settings' stroke
 * weight and swatch name unchanged. cornerLines places marks at the edges and, with a bleed, at
 * the trim edges; centreLines places them at the midpoints, plus fixed cross bars. Edge
 * coordinates that are already text are passed on as written, and only computed ones are
 * reformatted.
 */
#include "marks/cropmarks.h"

#include "marks/coordformat.h"
#include "marks/numberconversion.h"

#include <array>
#include <string>
#include <utility>

namespace marks {

namespace {

// Cross bars keep this size and distance whatever the settings.
constexpr double CentreBarHalfLength = 15.0;
constexpr double CentreBarOffset = 5.0;

struct Edges
{
    double top;
    double left;
    double bottom;
    double right;
};

// toNumber raises ConversionError for any bound that is not a plain decimal, so a mistyped bound
// stops the marks before any line is built.
Edges toEdges(const BoxBounds& bounds)
{
    return {toNumber(bounds.top), toNumber(bounds.left), toNumber(bounds.bottom),
            toNumber(bounds.right)};
}

// The ends of lines that leave each edge outward by `distance`.
struct OuterEnds
{
    std::string TopEnd;
    std::string BottomEnd;
    std::string LeftEnd;
    std::string RightEnd;
};

// Outward means smaller for top and left and larger for bottom and right: top 10 with distance 5
// gives 5, and bottom 100 gives 105.
OuterEnds outerEnds(const Edges& e, double distance)
{
    return {CoordFormat(e.top - distance), CoordFormat(e.bottom + distance),
            CoordFormat(e.left - distance), CoordFormat(e.right + distance)};
}

LineParams line(std::string xFrom, std::string yFrom, std::string xTo, std::string yTo,
                const MarkSettings& settings)
{
    return {std::move(xFrom), std::move(yFrom),      std::move(xTo),
            std::move(yTo),   settings.StrokeWeight, settings.SwatchName};
}

} // namespace

std::vector<LineParams> cornerLines(const BoxBounds& bounds, const MarkSettings& settings)
{
    const Edges e = toEdges(bounds);
    // Indices 0 and 3 are the frame's edges, kept as the caller's texts; 1 and 2 are the trim
    // edges one bleed inside. For example, left 0, right 100 and bleed 3 give "0", "3", "97" and
    // the right text.
    const std::array<std::string, 4> MarkXs{bounds.left, CoordFormat(e.left + settings.Bleed),
                                            CoordFormat(e.right - settings.Bleed), bounds.right};
    const OuterEnds ends = outerEnds(e, settings.MarkLength);
    const std::array<std::string, 4> MarkYs{bounds.top, CoordFormat(e.top + settings.Bleed),
                                            CoordFormat(e.bottom - settings.Bleed), bounds.bottom};

    // Strict: a bleed of zero would only repeat the lines at the edges.
    const std::vector<std::size_t> positions = settings.Bleed > 0.0
                                                   ? std::vector<std::size_t>{0, 1, 2, 3}
                                                   : std::vector<std::size_t>{0, 3};

    std::vector<LineParams> lines;
    lines.reserve(positions.size() * 4);
    // Each position gives four lines, one per side: top and left lines run from the outer end to
    // the edge, bottom and right lines from the edge outward.
    for (const std::size_t i : positions) {
        lines.push_back(line(MarkXs[i], ends.TopEnd, MarkXs[i], bounds.top, settings));
        lines.push_back(line(MarkXs[i], bounds.bottom, MarkXs[i], ends.BottomEnd, settings));
        lines.push_back(line(ends.LeftEnd, MarkYs[i], bounds.left, MarkYs[i], settings));
        lines.push_back(line(bounds.right, MarkYs[i], ends.RightEnd, MarkYs[i], settings));
    }
    return lines;
}

std::vector<LineParams> centreLines(const BoxBounds& bounds, const MarkSettings& settings)
{
    const Edges e = toEdges(bounds);
    const OuterEnds ends = outerEnds(e, settings.MarkLength);
    // The midpoint is half the span plus the near edge: left 10 and right 31 give 20.5.
    const std::string CentreX = CoordFormat((e.right - e.left) / 2 + e.left);
    const std::string CentreY = CoordFormat((e.bottom - e.top) / 2 + e.top);

    std::vector<LineParams> lines;
    lines.reserve(8);
    lines.push_back(line(CentreX, ends.TopEnd, CentreX, bounds.top, settings));
    lines.push_back(line(CentreX, bounds.bottom, CentreX, ends.BottomEnd, settings));
    lines.push_back(line(ends.LeftEnd, CentreY, bounds.left, CentreY, settings));
    lines.push_back(line(bounds.right, CentreY, ends.RightEnd, CentreY, settings));

    // The bars are centred on the centre as written, so that they meet the centre lines exactly.
    const double centreX = toNumber(CentreX);
    const double centreY = toNumber(CentreY);
    const std::array<std::string, 4> CentreBarEnds{
        CoordFormat(centreX - CentreBarHalfLength), CoordFormat(centreX + CentreBarHalfLength),
        CoordFormat(centreY - CentreBarHalfLength), CoordFormat(centreY + CentreBarHalfLength)};
    // Each bar lies 5 outside its edge, parallel to it, and runs 15 either side of the written
    // centre.
    const OuterEnds bar = outerEnds(e, CentreBarOffset);

    lines.push_back(line(CentreBarEnds[0], bar.TopEnd, CentreBarEnds[1], bar.TopEnd, settings));
    lines.push_back(
        line(CentreBarEnds[0], bar.BottomEnd, CentreBarEnds[1], bar.BottomEnd, settings));
    lines.push_back(line(bar.LeftEnd, CentreBarEnds[2], bar.LeftEnd, CentreBarEnds[3], settings));
    lines.push_back(line(bar.RightEnd, CentreBarEnds[2], bar.RightEnd, CentreBarEnds[3], settings));
    return lines;
}

} // namespace marks
