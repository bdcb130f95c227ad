#pragma once

#include <string>

namespace marks {

// A computed coordinate as the scripts receive it: fixed notation, at most fifteen decimals,
// correctly rounded, no trailing zeros or point, a leading zero below one, and "0" for any value
// that rounds to zero whatever its sign. Independent of the locale; reads back through toNumber.
// A value that is not finite raises ConversionError.
std::string CoordFormat(double value);

} // namespace marks
