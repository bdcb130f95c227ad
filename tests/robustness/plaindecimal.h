#pragma once

// The tests' own reading of a number as the tool takes it from a field, a bounds text or a line of
// the preferences file: blanks and tabs around it, an optional minus sign, digits with at most one
// point among them. Written apart from the tool's conversion, so that a fault there shows.

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

inline std::optional<double> plainDecimal(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t") + 1 - first);
    const std::string_view body = text.substr(text.starts_with('-') ? 1 : 0);
    if (body.find_first_not_of("0123456789.") != std::string_view::npos ||
        std::count(body.begin(), body.end(), '.') > 1 ||
        body.find_first_of("0123456789") == std::string_view::npos)
        return std::nullopt;

    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // Too small for a double is as near to zero as there is; too large is no number.
        const std::string_view whole = body.substr(0, body.find('.'));
        if (whole.find_first_not_of('0') != std::string_view::npos)
            return std::nullopt;
        return text.starts_with('-') ? -0.0 : 0.0;
    }
    if (ec != std::errc() || stop != end)
        return std::nullopt;
    return value;
}
