#include "markupscanner.h"

#include <cstdint>

namespace pagelayout {
namespace {

// One reader per unit form keeps the per-character cost of a 10 MB document low.
template <int Width, bool BigEndian> struct Units
{
    std::string_view bytes;

    std::size_t size() const { return bytes.size() / Width; }

    char32_t operator[](std::size_t i) const
    {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + i * Width;
        char32_t unit = 0;
        for (int k = 0; k < Width; ++k)
            unit |= char32_t(p[BigEndian ? Width - 1 - k : k]) << (8 * k);
        return unit;
    }
};

constexpr std::size_t npos = std::string_view::npos;

template <class Text> bool startsWith(const Text& text, std::size_t at, std::string_view prefix)
{
    if (at + prefix.size() > text.size())
        return false;
    for (std::size_t k = 0; k < prefix.size(); ++k)
        if (text[at + k] != char32_t(static_cast<unsigned char>(prefix[k])))
            return false;
    return true;
}

template <class Text> std::size_t find(const Text& text, std::size_t from, std::string_view what)
{
    const char32_t first = static_cast<unsigned char>(what.front());
    for (std::size_t i = from; i < text.size(); ++i)
        if (text[i] == first && startsWith(text, i, what))
            return i;
    return npos;
}

// Past the closing quote of a literal that opens at `at`, npos when it never closes.
template <class Text> std::size_t skipQuoted(const Text& text, std::size_t at)
{
    const char32_t quote = text[at];
    for (std::size_t i = at + 1; i < text.size(); ++i)
        if (text[i] == quote)
            return i + 1;
    return npos;
}

// Past the '>' of a "<!" declaration such as the doctype, whose internal subset may hold
// quoted '>', comments and processing instructions.
template <class Text> std::size_t skipDeclaration(const Text& text, std::size_t at)
{
    int brackets = 0;
    std::size_t i = at + 2;
    while (i < text.size()) {
        const char32_t c = text[i];
        if (c == '"' || c == '\'') {
            i = skipQuoted(text, i);
            if (i == npos)
                return npos;
            continue;
        }
        if (brackets > 0 && startsWith(text, i, "<!--")) {
            const std::size_t end = find(text, i + 4, "-->");
            if (end == npos)
                return npos;
            i = end + 3;
            continue;
        }
        if (brackets > 0 && startsWith(text, i, "<?")) {
            const std::size_t end = find(text, i + 2, "?>");
            if (end == npos)
                return npos;
            i = end + 2;
            continue;
        }
        if (c == '[')
            ++brackets;
        else if (c == ']')
            --brackets;
        else if (c == '>' && brackets <= 0)
            return i + 1;
        ++i;
    }
    return npos;
}

template <class Text> MarkupScan scan(const Text& text)
{
    MarkupScan result;
    std::vector<std::size_t> open; // indices of elements whose end tag is still to come
    const auto broken = [&](const char* what) {
        result.error = what;
        result.elements.clear();
        return result;
    };
    std::size_t i = 0;
    while ((i = find(text, i, "<")) != npos) {
        std::size_t next = npos;
        if (startsWith(text, i, "<!--")) {
            next = find(text, i + 4, "-->");
            next = next == npos ? npos : next + 3;
        } else if (startsWith(text, i, "<![CDATA[")) {
            next = find(text, i + 9, "]]>");
            next = next == npos ? npos : next + 3;
        } else if (startsWith(text, i, "<?")) {
            next = find(text, i + 2, "?>");
            next = next == npos ? npos : next + 2;
        } else if (startsWith(text, i, "<!")) {
            next = skipDeclaration(text, i);
        } else if (startsWith(text, i, "</")) {
            if (open.empty())
                return broken("an end tag without its start tag");
            result.elements[open.back()].close = i;
            open.pop_back();
            next = find(text, i + 2, ">");
            next = next == npos ? npos : next + 1;
        } else {
            if (open.size() >= maximumDepth)
                return broken("elements are nested too deeply");
            const std::size_t index = result.elements.size();
            result.elements.push_back({i, 0, false});
            std::size_t k = i + 1;
            while (k != npos && k < text.size() && text[k] != '>')
                k = text[k] == '"' || text[k] == '\'' ? skipQuoted(text, k) : k + 1;
            if (k == npos || k >= text.size())
                return broken("a start tag does not end");
            if (text[k - 1] == '/') {
                result.elements[index].close = k - 1;
                result.elements[index].empty = true;
            } else {
                open.push_back(index);
            }
            next = k + 1;
        }
        if (next == npos)
            return broken("markup does not end");
        i = next;
    }
    if (!open.empty())
        return broken("an element does not end");
    return result;
}

} // namespace

MarkupScan scanMarkup(std::string_view bytes, UnitForm form)
{
    switch (form.width) {
    case 2:
        return form.bigEndian ? scan(Units<2, true>{bytes}) : scan(Units<2, false>{bytes});
    case 4:
        return form.bigEndian ? scan(Units<4, true>{bytes}) : scan(Units<4, false>{bytes});
    default:
        return scan(Units<1, false>{bytes});
    }
}

char32_t unitAt(std::string_view bytes, UnitForm form, std::size_t offset)
{
    switch (form.width) {
    case 2:
        return form.bigEndian ? Units<2, true>{bytes}[offset] : Units<2, false>{bytes}[offset];
    case 4:
        return form.bigEndian ? Units<4, true>{bytes}[offset] : Units<4, false>{bytes}[offset];
    default:
        return Units<1, false>{bytes}[offset];
    }
}

std::string encodeAscii(std::string_view text, UnitForm form)
{
    std::string bytes;
    bytes.reserve(text.size() * static_cast<std::size_t>(form.width));
    for (const char c : text) {
        for (int k = 0; k < form.width; ++k) {
            const bool low = form.bigEndian ? k == form.width - 1 : k == 0;
            bytes.push_back(low ? c : '\0');
        }
    }
    return bytes;
}

} // namespace pagelayout
