#pragma once

#include <array>
#include <string>

namespace marks {

// The six texts of one drawing-script call.
struct LineParams
{
    std::string xFrom;
    std::string yFrom;
    std::string xTo;
    std::string yTo;
    std::string StrokeWeight;
    std::string SwatchName;

    // In the order the script takes them.
    std::array<std::string, 6> texts() const;

    bool operator==(const LineParams&) const = default;
};

} // namespace marks
