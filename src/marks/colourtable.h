#pragma once

#include <array>
#include <string>
#include <string_view>

namespace marks {

struct ColourRow
{
    std::string_view displayName; // the pop-up row and the stored colour name
    std::string_view swatchName;  // what the drawing script is given
};

inline constexpr std::array<ColourRow, 5> ColourTable{{
    {"レジストレーション", "Registration"},
    {"墨", "Black"},
    {"シアン", "C=100 M=0 Y=0 K=0"},
    {"マゼンタ", "C=0 M=100 Y=0 K=0"},
    {"イエロー", "C=0 M=0 Y=100 K=0"},
}};

// The swatch of a pop-up row; empty for any other index, such as -1 for no selection.
std::string swatchName(int row);

} // namespace marks
