#pragma once

#include <optional>
#include <string>
#include <string_view>

// Number conversions of the scripts, all free of the locale: the caller's coordinates are plain
// decimals, the document's attributes are SVG numbers, and every number written goes out in the
// shortest fixed form that reads back as the same double.
namespace pagelayout {

// "-5", "13.5", ".5": an optional minus, digits and an optional point with digits; nothing else.
std::optional<double> parsePlainDecimal(std::string_view text);

// An SVG number such as "+2.5" or "1e3", blanks around it allowed; finite values only.
std::optional<double> parseSvgNumber(std::string_view text);

// The shortest text without exponent that reads back as the same double.
std::string formatNumber(double value);

} // namespace pagelayout
