/*
 * Sums in double so that an overflowing total saturates through toInt32 instead of wrapping; a
 * result that is not a number raises ConversionError.
 */
#include "marks/lineresult.h"

#include "marks/numberconversion.h"

namespace marks {

std::int32_t addLineResult(std::int32_t LineResultSum, std::string_view result)
{
    return toInt32(static_cast<double>(LineResultSum) + toNumber(result));
}

} // namespace marks
