#pragma once

#include <string>
#include <string_view>

namespace marks {

// The selected frame's edges in millimetres, kept as the texts the page-layout application sent:
// wherever an edge itself is drawn to, its text is passed on unchanged.
struct BoxBounds
{
    std::string top;
    std::string left;
    std::string bottom;
    std::string right;

    bool operator==(const BoxBounds&) const = default;
};

// Fields 1 to 4 of "top,left,bottom,right"; further fields are ignored, a missing one is empty
// (and fails later, when it is converted).
BoxBounds splitBounds(std::string_view text);

} // namespace marks
