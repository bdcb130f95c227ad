#include "decimal.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace pagelayout {
namespace {

constexpr auto npos = std::string_view::npos;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::size_t skipDigits(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && isDigit(text[pos]))
        ++pos;
    return pos;
}

// Digits with an optional fraction, or a fraction alone; a point needs a digit after it.
// Returns where the mantissa ends, npos when there is none.
std::size_t scanMantissa(std::string_view text, std::size_t pos)
{
    std::size_t end = skipDigits(text, pos);
    if (end < text.size() && text[end] == '.') {
        const std::size_t fractionEnd = skipDigits(text, end + 1);
        if (fractionEnd == end + 1)
            return npos;
        end = fractionEnd;
    }
    return end == pos ? npos : end;
}

// The grammar has been checked by then; from_chars only gives the value.
std::optional<double> convert(std::string_view text, std::chars_format format)
{
    double value = 0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value, format);
    if (error != std::errc{} || end != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> parsePlainDecimal(std::string_view text)
{
    const std::size_t start = text.starts_with('-') ? 1 : 0;
    if (scanMantissa(text, start) != text.size())
        return std::nullopt;
    return convert(text, std::chars_format::fixed);
}

std::optional<double> parseSvgNumber(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);

    const bool hasSign = text.starts_with('-') || text.starts_with('+');
    std::size_t end = scanMantissa(text, hasSign ? 1 : 0);
    if (end == npos)
        return std::nullopt;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t digits = end + 1;
        if (digits < text.size() && (text[digits] == '-' || text[digits] == '+'))
            ++digits;
        end = skipDigits(text, digits);
        if (end == digits)
            return std::nullopt;
    }
    if (end != text.size())
        return std::nullopt;
    if (text.starts_with('+')) // from_chars takes no plus
        text.remove_prefix(1);
    return convert(text, std::chars_format::general);
}

std::string formatNumber(double value)
{
    // A sum such as -0 + 0 is still zero; "-0" would only puzzle the reader.
    if (value == 0.0)
        value = 0.0;
    // Fixed form without precision is the shortest round trip; a double needs at most ~330
    // characters that way (the smallest subnormal).
    std::array<char, 512> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed);
    if (error != std::errc{})
        return {};
    return std::string(buffer.data(), end);
}

} // namespace pagelayout
