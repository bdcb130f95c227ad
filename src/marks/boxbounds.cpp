/*
 * Splits bounds text at commas into four fields kept as written.
 */
#include "marks/boxbounds.h"

#include <array>

namespace marks {

BoxBounds splitBounds(std::string_view text)
{
    std::array<std::string, 4> fields;
    std::string_view rest = text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::size_t comma = rest.find(',');
        fields[i] = std::string(rest.substr(0, comma));
        // No comma: this field took the rest, so "1,2" leaves bottom and right empty.
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return {fields[0], fields[1], fields[2], fields[3]};
}

} // namespace marks
