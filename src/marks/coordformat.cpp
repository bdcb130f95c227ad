/*
 * Writes a double in fixed notation with fifteen decimals through to_chars, then trims trailing
 * zeros, a bare point and a negative zero; a value that is not finite, or a failed write, raises
 * ConversionError.
 */
#include "marks/coordformat.h"

#include "marks/numberconversion.h"

#include <array>
#include <charconv>
#include <cmath>

namespace marks {

std::string CoordFormat(double value)
{
    if (!std::isfinite(value))
        throw ConversionError("coordinate is not a finite number");

    // Sign, 309 integer digits of the largest double, point and fifteen decimals.
    std::array<char, 336> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::fixed, 15);
    if (ec != std::errc())
        throw ConversionError("coordinate could not be written");

    std::string text(buffer.data(), end);
    // For example, "-0.000000000000000" becomes "-0." here, then "-0", and the check below turns
    // that into "0".
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.')
        text.pop_back();
    if (text == "-0")
        text = "0";
    return text;
}

} // namespace marks
