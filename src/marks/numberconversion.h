#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace marks {

// Raised for any text that is not a plain decimal number, and for numbers that cannot be
// written back as one.
class ConversionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A plain decimal: optional minus sign, digits, optional point and digits ("5." and ".5"
// included), optionally surrounded by spaces and tabs. Independent of the locale. Anything
// else raises ConversionError, so that a mistyped field never quietly becomes 0.
double toNumber(std::string_view text);

// Rounds any fraction away from zero, so a non-zero value never becomes 0; saturates at the
// ends of the range (NaN gives the maximum).
std::int32_t toInt32(double value);

} // namespace marks
