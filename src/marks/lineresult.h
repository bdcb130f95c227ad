#pragma once

#include <cstdint>
#include <string_view>

namespace marks {

// Adds one drawing script's result to the running sum, in double precision, and narrows the sum
// back with toInt32. A result that is not a number raises ConversionError: it must count as a
// failure, never as success.
std::int32_t addLineResult(std::int32_t LineResultSum, std::string_view result);

} // namespace marks
