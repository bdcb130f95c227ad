#include "carrier.h"
#include "decimal.h"
#include "layoutdocument.h"

#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <vector>

// Answers the bounds of the selected frame as "top, left, bottom, right" in millimetres, or one
// of the codes that the Create command tells the user about: "1" when no frame is selected, "2"
// when there is no readable document, the empty result when the frame's bounds cannot be read.

namespace {

constexpr const char* script = "boxserch";

// The selected frame: the first <rect> whose data-selected is "true".
constexpr pagelayout::ElementQuery selectedFrame = {"rect", "data-selected", "true"};

// The frame's numbers are page millimetres only when nothing around it moves or scales it.
bool placedOnPage(const pagelayout::LayoutDocument& document, std::string& reason)
{
    std::vector<pagelayout::ElementSpan> chain = document.foundWithin();
    chain.push_back(*document.foundElement());
    // From the frame outwards, so that the reason names the nearest cause.
    for (auto element = chain.rbegin(); element != chain.rend(); ++element) {
        if (document.attribute(*element, "transform")) {
            reason = "a transform on <" + element->name + "> moves the frame";
            return false;
        }
        if (element->start != document.rootElement().start && element->name == "svg") {
            reason = "the frame lies in a nested <svg> with its own coordinates";
            return false;
        }
    }
    return true;
}

std::optional<std::string> readBounds(const pagelayout::LayoutDocument& document,
                                      std::string& reason)
{
    if (!placedOnPage(document, reason))
        return std::nullopt;
    const pagelayout::ElementSpan& frame = *document.foundElement();
    double value[4] = {};
    const char* names[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        const std::optional<std::string> attribute = document.attribute(frame, names[i]);
        const std::optional<double> number =
            attribute ? pagelayout::parseSvgNumber(*attribute) : std::nullopt;
        if (!number) {
            reason = std::string("the frame's ") + names[i] + " is not a number";
            return std::nullopt;
        }
        value[i] = *number;
    }
    const auto [x, y, width, height] = value;
    if (width < 0 || height < 0) {
        reason = "the frame has a negative size";
        return std::nullopt;
    }
    const double bottom = y + height;
    const double right = x + width;
    if (!std::isfinite(bottom) || !std::isfinite(right)) {
        reason = "the frame's far edges are out of range";
        return std::nullopt;
    }
    using pagelayout::formatNumber;
    return formatNumber(y) + ", " + formatNumber(x) + ", " + formatNumber(bottom) + ", " +
           formatNumber(right);
}

std::string answer()
{
    pagelayout::LayoutDocument document;
    std::string reason;
    if (!document.load(selectedFrame, reason)) {
        pagelayout::reportReason(script, reason);
        return "2";
    }
    if (!document.foundElement())
        return "1";
    std::optional<std::string> bounds = readBounds(document, reason);
    if (!bounds) {
        pagelayout::reportReason(script, reason);
        return {};
    }
    return *bounds;
}

} // namespace

int main(int argc, char* argv[])
{
    // Parameters are checked against the carrier but otherwise unused: the script takes none.
    return pagelayout::runScript(script, argc, argv,
                                 [](const std::vector<std::string>&) { return answer(); });
}
