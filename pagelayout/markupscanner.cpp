#include "markupscanner.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pagelayout {
namespace {

constexpr std::size_t npos = std::string_view::npos;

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

    // The first `c` in [from, to), npos when there is none.
    std::size_t indexOf(char c, std::size_t from, std::size_t to = npos) const
    {
        to = std::min(to, size());
        if constexpr (Width == 1) {
            if (from >= to)
                return npos;
            const void* found = std::memchr(bytes.data() + from, c, to - from);
            return found ? std::size_t(static_cast<const char*>(found) - bytes.data()) : npos;
        } else {
            for (std::size_t i = from; i < to; ++i)
                if ((*this)[i] == char32_t(c))
                    return i;
            return npos;
        }
    }
};

bool isBlank(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Which ASCII characters may start a name, and which may go on in one; any unit beyond ASCII
// may do both.
constexpr unsigned char nameStartFlag = 1;
constexpr unsigned char nameFlag = 2;
constexpr auto nameTable = [] {
    std::array<unsigned char, 128> table{};
    for (int c = 0; c < 128; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool start = letter || c == '_' || c == ':';
        table[c] = (start ? nameStartFlag | nameFlag : 0) |
                   ((c >= '0' && c <= '9') || c == '-' || c == '.' ? nameFlag : 0);
    }
    return table;
}();

bool isNameStart(char32_t c)
{
    return c >= 0x80 || (nameTable[c] & nameStartFlag);
}

bool isNameChar(char32_t c)
{
    return c >= 0x80 || (nameTable[c] & nameFlag);
}

std::optional<char> predefinedEntity(std::string_view name)
{
    if (name == "amp")
        return '&';
    if (name == "lt")
        return '<';
    if (name == "gt")
        return '>';
    if (name == "quot")
        return '"';
    if (name == "apos")
        return '\'';
    return std::nullopt;
}

template <class Text> class Scanner
{
public:
    Scanner(const Text& text, const ElementQuery& query) : text_(text), query_(query) {}

    MarkupScan run()
    {
        std::size_t i = 0;
        while (result_.error.empty()) {
            const std::size_t lt = text_.indexOf('<', i);
            if (open_.empty())
                checkOutsideText(i, lt == npos ? text_.size() : lt);
            if (lt == npos || !result_.error.empty())
                break;
            i = markup(lt);
        }
        if (result_.error.empty() && !rootSeen_)
            fail("no root element");
        if (result_.error.empty() && !open_.empty())
            fail("an element does not end");
        return std::move(result_);
    }

private:
    enum class Role { none, root, found };

    struct Open
    {
        std::size_t nameStart;
        std::size_t nameEnd;
        bool preservesSpace;
        Role role;
    };

    std::size_t fail(const char* what)
    {
        if (result_.error.empty())
            result_.error = what;
        return npos;
    }

    char32_t unit(std::size_t i) const { return i < text_.size() ? text_[i] : 0; }

    bool startsWith(std::size_t i, std::string_view prefix) const
    {
        if (i + prefix.size() > text_.size())
            return false;
        for (std::size_t k = 0; k < prefix.size(); ++k)
            if (text_[i + k] != char32_t(static_cast<unsigned char>(prefix[k])))
                return false;
        return true;
    }

    std::size_t find(std::size_t from, std::string_view what) const
    {
        for (std::size_t i = text_.indexOf(what.front(), from); i != npos;
             i = text_.indexOf(what.front(), i + 1))
            if (startsWith(i, what))
                return i;
        return npos;
    }

    // Past `what`, found from `from` on; npos, with the reason, when it never comes.
    std::size_t past(std::size_t from, std::string_view what, const char* missing)
    {
        const std::size_t end = find(from, what);
        return end == npos ? fail(missing) : end + what.size();
    }

    std::size_t skipBlanks(std::size_t i) const
    {
        while (i < text_.size() && isBlank(text_[i]))
            ++i;
        return i;
    }

    std::size_t nameEnd(std::size_t i) const
    {
        if (!isNameStart(unit(i)))
            return i;
        ++i;
        while (i < text_.size() && isNameChar(text_[i]))
            ++i;
        return i;
    }

    bool sameText(std::size_t a, std::size_t b, std::size_t length) const
    {
        for (std::size_t k = 0; k < length; ++k)
            if (text_[a + k] != text_[b + k])
                return false;
        return true;
    }

    bool equals(std::size_t start, std::size_t end, std::string_view ascii) const
    {
        return end - start == ascii.size() && startsWith(start, ascii);
    }

    std::string asciiName(std::size_t start, std::size_t end) const
    {
        std::string name;
        for (std::size_t k = start; k < end; ++k)
            name.push_back(text_[k] < 0x80 ? char(text_[k]) : '?');
        return name;
    }

    // An attribute value with its references replaced, when it is short ASCII.
    std::optional<std::string> decoded(std::size_t start, std::size_t end) const
    {
        std::string value;
        for (std::size_t k = start; k < end; ++k) {
            const char32_t c = text_[k];
            if (c >= 0x80 || value.size() > 64)
                return std::nullopt;
            if (c != '&') {
                value.push_back(char(c));
                continue;
            }
            std::size_t semicolon = k + 1;
            while (semicolon < end && text_[semicolon] != ';')
                ++semicolon;
            if (semicolon == end)
                return std::nullopt;
            const std::string reference = asciiName(k + 1, semicolon);
            char32_t code = 0;
            if (reference.starts_with("#x") || reference.starts_with("#X"))
                code = std::strtoul(reference.c_str() + 2, nullptr, 16);
            else if (reference.starts_with("#"))
                code = std::strtoul(reference.c_str() + 1, nullptr, 10);
            else if (const std::optional<char> named = predefinedEntity(reference))
                code = char32_t(*named);
            if (code == 0 || code >= 0x80)
                return std::nullopt;
            value.push_back(char(code));
            k = semicolon;
        }
        return value;
    }

    void checkOutsideText(std::size_t from, std::size_t to)
    {
        for (std::size_t k = from; k < to; ++k) {
            // A byte-order mark reads as U+FEFF at the very start.
            if (!isBlank(text_[k]) && !(k == 0 && text_[k] == 0xFEFF)) {
                fail(rootSeen_ ? "text after the root element" : "text before the root element");
                return;
            }
        }
    }

    // Past the '>' of the doctype, whose internal subset may hold quoted '>', comments and
    // processing instructions.
    std::size_t doctype(std::size_t at)
    {
        int brackets = 0;
        std::size_t i = at + 2;
        while (i < text_.size()) {
            const char32_t c = text_[i];
            if (c == '"' || c == '\'') {
                const std::size_t end = text_.indexOf(char(c), i + 1);
                if (end == npos)
                    return fail("a literal in the doctype does not end");
                i = end + 1;
            } else if (brackets > 0 && startsWith(i, "<!--")) {
                i = past(i + 4, "-->", "a comment in the doctype does not end");
            } else if (brackets > 0 && startsWith(i, "<?")) {
                i = past(i + 2, "?>", "a processing instruction in the doctype does not end");
            } else if (c == '>' && brackets == 0) {
                return i + 1;
            } else {
                brackets += c == '[' ? 1 : c == ']' ? -1 : 0;
                if (brackets < 0)
                    return fail("a ']' in the doctype has no '['");
                ++i;
            }
            if (i == npos)
                return npos;
        }
        return fail("the doctype does not end");
    }

    std::size_t endTag(std::size_t at)
    {
        const std::size_t start = at + 2;
        const std::size_t end = nameEnd(start);
        if (end == start)
            return fail("an end tag has no name");
        if (open_.empty())
            return fail("an end tag has no start tag");
        const Open element = open_.back();
        if (end - start != element.nameEnd - element.nameStart ||
            !sameText(start, element.nameStart, end - start))
            return fail("an end tag does not match its start tag");
        const std::size_t gt = skipBlanks(end);
        if (unit(gt) != '>')
            return fail("an end tag does not end");
        open_.pop_back();
        if (element.role == Role::root)
            result_.root.close = at;
        else if (element.role == Role::found)
            result_.found->close = at;
        return gt + 1;
    }

    std::size_t startTag(std::size_t at)
    {
        if (rootSeen_ && open_.empty())
            return fail("a second root element");
        if (open_.size() >= maximumDepth)
            return fail("elements are nested too deeply");
        const std::size_t nameStart = at + 1;
        const std::size_t nameStop = nameEnd(nameStart);
        if (nameStop == nameStart)
            return fail("a '<' starts no markup");
        bool preserves = !open_.empty() && open_.back().preservesSpace;
        const bool queried = equals(nameStart, nameStop, query_.name) && !result_.found;
        bool answers = false;

        std::size_t i = nameStop;
        bool empty = false;
        for (;;) {
            const std::size_t k = skipBlanks(i);
            const char32_t c = unit(k);
            if (c == '>') {
                i = k;
                break;
            }
            if (c == '/') {
                if (unit(k + 1) != '>')
                    return fail("a '/' in a tag is not followed by '>'");
                empty = true;
                i = k;
                break;
            }
            if (k == i || k >= text_.size())
                return fail(k >= text_.size() ? "a start tag does not end"
                                              : "attributes are not separated by blanks");
            const std::size_t attributeStop = nameEnd(k);
            if (attributeStop == k)
                return fail("an attribute has no name");
            const std::size_t equalsSign = skipBlanks(attributeStop);
            if (unit(equalsSign) != '=')
                return fail("an attribute has no '='");
            const std::size_t quote = skipBlanks(equalsSign + 1);
            if (unit(quote) != '"' && unit(quote) != '\'')
                return fail("an attribute value is not quoted");
            // One pass for both checks: values are short, and two searches per attribute cost
            // more than the walk.
            const char32_t closing = unit(quote);
            std::size_t valueEnd = quote + 1;
            for (; valueEnd < text_.size(); ++valueEnd) {
                const char32_t v = text_[valueEnd];
                if (v == closing)
                    break;
                if (v == '<')
                    return fail("an attribute value holds '<'");
            }
            if (valueEnd >= text_.size())
                return fail("an attribute value does not end");
            if (equals(k, attributeStop, "xml:space"))
                preserves = decoded(quote + 1, valueEnd) == "preserve";
            if (queried && equals(k, attributeStop, query_.attribute) &&
                decoded(quote + 1, valueEnd) == query_.value)
                answers = true;
            i = valueEnd + 1;
        }

        Role role = Role::none;
        ElementSpan* span = nullptr;
        if (!rootSeen_) {
            rootSeen_ = true;
            role = Role::root;
            span = &result_.root;
        } else if (answers) {
            role = Role::found;
            span = &result_.found.emplace();
        }
        if (span != nullptr) {
            span->name = asciiName(nameStart, nameStop);
            span->start = at;
            span->preservesSpace = preserves;
            span->empty = empty;
            if (empty)
                span->close = i;
        }
        if (!empty)
            open_.push_back({nameStart, nameStop, preserves, role});
        return i + (empty ? 2 : 1);
    }

    // Past the markup that starts with the '<' at `at`; npos, with the reason, when it is
    // not sound.
    std::size_t markup(std::size_t at)
    {
        const char32_t next = unit(at + 1);
        if (next != '!' && next != '?' && next != '/')
            return startTag(at);
        if (startsWith(at, "<!--"))
            return past(at + 4, "-->", "a comment does not end");
        if (startsWith(at, "<?"))
            return past(at + 2, "?>", "a processing instruction does not end");
        if (startsWith(at, "<![CDATA[")) {
            if (open_.empty())
                return fail("a CDATA section outside the root element");
            return past(at + 9, "]]>", "a CDATA section does not end");
        }
        if (startsWith(at, "<!DOCTYPE")) {
            if (rootSeen_)
                return fail("a doctype after the root element");
            return doctype(at);
        }
        if (startsWith(at, "<!"))
            return fail("an unknown declaration");
        if (startsWith(at, "</"))
            return endTag(at);
        return startTag(at);
    }

    const Text& text_;
    const ElementQuery& query_;
    MarkupScan result_;
    std::vector<Open> open_;
    bool rootSeen_ = false;
};

template <class Text> MarkupScan scan(const Text& text, const ElementQuery& query)
{
    return Scanner<Text>(text, query).run();
}

} // namespace

UnitForm detectUnitForm(std::string_view bytes)
{
    const auto starts = [&](std::string_view prefix) { return bytes.starts_with(prefix); };
    using namespace std::string_view_literals;
    if (starts("\xFF\xFE\0\0"sv) || starts("<\0\0\0"sv))
        return {4, false};
    if (starts("\0\0\xFE\xFF"sv) || starts("\0\0\0<"sv))
        return {4, true};
    if (starts("\xFF\xFE"sv) || starts("<\0"sv))
        return {2, false};
    if (starts("\xFE\xFF"sv) || starts("\0<"sv))
        return {2, true};
    return {1, false};
}

MarkupScan scanMarkup(std::string_view bytes, UnitForm form, const ElementQuery& query)
{
    switch (form.width) {
    case 2:
        return form.bigEndian ? scan(Units<2, true>{bytes}, query)
                              : scan(Units<2, false>{bytes}, query);
    case 4:
        return form.bigEndian ? scan(Units<4, true>{bytes}, query)
                              : scan(Units<4, false>{bytes}, query);
    default:
        return scan(Units<1, false>{bytes}, query);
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
