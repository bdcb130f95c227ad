// The marks side of the Create command on any text: "length\nbleed\nbounds", where a length or
// bleed that is no number stands for the window's default. Lines are worked out or
// ConversionError is raised, nothing else: any other exception escapes and ends the run, and so
// does a worked-out coordinate that does not read back as a number.

#include "marks/boxbounds.h"
#include "marks/cropmarks.h"
#include "marks/numberconversion.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

std::string_view nextLine(std::string_view& text)
{
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

double numberOr(std::string_view text, double otherwise)
{
    try {
        return marks::toNumber(text);
    } catch (const marks::ConversionError&) {
        return otherwise;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    marks::MarkSettings settings;
    settings.MarkLength = numberOr(nextLine(input), 15.0);
    settings.Bleed = numberOr(nextLine(input), 3.0);
    settings.StrokeWeight = "0.25 pt";
    settings.SwatchName = "Registration";

    const marks::BoxBounds bounds = marks::splitBounds(input);
    std::vector<marks::LineParams> corner, centre;
    try {
        corner = marks::cornerLines(bounds, settings);
        centre = marks::centreLines(bounds, settings);
    } catch (const marks::ConversionError&) {
        return 0;
    }
    require(corner.size() == (settings.Bleed > 0.0 ? 16u : 8u), "8 or 16 corner lines");
    require(centre.size() == 8u, "8 centre lines");
    for (const auto* lines : {&corner, &centre}) {
        for (const marks::LineParams& line : *lines) {
            // Every coordinate is a number the drawing script can read: toNumber would raise.
            for (const std::string& coordinate : {line.xFrom, line.yFrom, line.xTo, line.yTo})
                marks::toNumber(coordinate);
            require(line.StrokeWeight == settings.StrokeWeight &&
                        line.SwatchName == settings.SwatchName,
                    "weight and swatch on every line");
        }
    }
    return 0;
}
