#include "carrier.h"
#include "decimal.h"
#include "layoutdocument.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Draws one line, given as x-from, y-from, x-to, y-to, stroke weight and swatch name, into the
// crop-marks group at the end of the document, and answers "0". Every parameter is checked
// before the document is touched, so any other answer leaves the document as it was: "1" for
// refused parameters, "2" for a document that could not be locked, read or written.

namespace {

constexpr const char* script = "makeline";
constexpr const char* drawn = "0";
constexpr const char* refused = "1";
constexpr const char* documentFailed = "2";

struct Swatch
{
    std::string_view name;
    const char* stroke;
};

// The empty name is the document's default swatch, which is black.
constexpr std::array<Swatch, 6> swatches{{
    {"", "black"},
    {"Registration", "black"},
    {"Black", "black"},
    {"C=100 M=0 Y=0 K=0", "cyan"},
    {"C=0 M=100 Y=0 K=0", "magenta"},
    {"C=0 M=0 Y=100 K=0", "yellow"},
}};

constexpr double millimetresPerInch = 25.4;
constexpr double pointsPerInch = 72;

// "0.25 pt", "1pt": a plain decimal, blanks if any, then the unit.
std::optional<double> parseWeight(std::string_view text)
{
    if (!text.ends_with("pt"))
        return std::nullopt;
    text.remove_suffix(2);
    while (text.ends_with(' ') || text.ends_with('\t'))
        text.remove_suffix(1);
    const std::optional<double> points = pagelayout::parsePlainDecimal(text);
    if (!points || *points < 0)
        return std::nullopt;
    return points;
}

// An attribute value as markup: the parser turns a raw tab or line break into a space, so
// those go as character references too.
std::string escaped(std::string_view value)
{
    std::string text;
    for (const char c : value) {
        switch (c) {
        case '&':
            text += "&amp;";
            break;
        case '<':
            text += "&lt;";
            break;
        case '>':
            text += "&gt;";
            break;
        case '"':
            text += "&quot;";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                text += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
            else
                text += c;
        }
    }
    return text;
}

std::string drawLine(const std::vector<std::string>& parameters)
{
    if (parameters.size() != 6) {
        pagelayout::reportReason(script,
                                 "takes 6 parameters, got " + std::to_string(parameters.size()));
        return refused;
    }
    const char* coordinateNames[4] = {"x-from", "y-from", "x-to", "y-to"};
    for (int i = 0; i < 4; ++i) {
        if (!pagelayout::parsePlainDecimal(parameters[i])) {
            pagelayout::reportReason(script, std::string(coordinateNames[i]) + " \"" +
                                                 parameters[i] + "\" is not a decimal number");
            return refused;
        }
    }
    const std::string& weightText = parameters[4];
    const std::optional<double> points = parseWeight(weightText);
    if (!points) {
        pagelayout::reportReason(script, "stroke weight \"" + weightText +
                                             "\" is not a number of points such as \"0.25 pt\"");
        return refused;
    }
    const std::string& swatchName = parameters[5];
    const auto swatch = std::find_if(swatches.begin(), swatches.end(),
                                     [&](const Swatch& s) { return s.name == swatchName; });
    if (swatch == swatches.end()) {
        pagelayout::reportReason(script, "no swatch named \"" + swatchName + "\"");
        return refused;
    }

    // The coordinates go in as the caller wrote them, so edges passed through stay exact.
    const std::pair<const char*, std::string> attributes[] = {
        {"x1", parameters[0]},
        {"y1", parameters[1]},
        {"x2", parameters[2]},
        {"y2", parameters[3]},
        {"stroke", swatch->stroke},
        {"stroke-width", pagelayout::formatNumber(*points * millimetresPerInch / pointsPerInch)},
        {"data-swatch", swatchName},
        {"data-stroke-weight", weightText},
    };
    std::string line = "<line";
    for (const auto& [name, value] : attributes)
        line += std::string(" ") + name + "=\"" + escaped(value) + "\"";
    line += "/>";

    pagelayout::LayoutDocument document;
    std::string reason;
    if (!document.loadForChange({"g", "id", "crop-marks"}, reason)) {
        pagelayout::reportReason(script, reason);
        return documentFailed;
    }
    if (const std::optional<pagelayout::ElementSpan>& group = document.foundElement())
        document.appendChild(*group, {line, {}, {}});
    else // last in the document, so the marks are drawn over every frame
        document.appendChild(document.rootElement(), {"<g id=\"crop-marks\">", line, "</g>"});
    if (!document.save(reason)) {
        pagelayout::reportReason(script, reason);
        return documentFailed;
    }
    if (!document.warning().empty())
        pagelayout::reportReason(script, document.warning());
    return drawn;
}

} // namespace

int main(int argc, char* argv[])
{
    return pagelayout::runScript(script, argc, argv, &drawLine);
}
