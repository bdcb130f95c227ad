#include "markupscanner.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace pagelayout {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Units between two calls of a scan's `passed`: its pages are let go in steps this large.
constexpr std::size_t passedStep = std::size_t(4) << 20;

// One reader per unit form keeps the per-character cost of a 10 MB document low. A reader that
// tells how far it has gone (`Passing`) does so from its searches, which carry the scan over
// text, comments and the gaps between tags; a check at every read would cost half as much again.
// It checks for NUL what it is about to report, so that nothing needs to read it again once its
// pages are let go.
template <int Width, bool BigEndian, bool Passing = false> struct Units
{
    static constexpr int width = Width;

    std::string_view bytes;
    const std::function<void(std::size_t)>* passed = nullptr;
    mutable std::size_t nextReport = passedStep / Width;
    mutable std::size_t nulChecked = 0; // units before this were checked for NUL
    mutable bool nulFound = false;

    std::size_t size() const { return bytes.size() / Width; }

    void reach(std::size_t i) const
    {
        if constexpr (Passing) {
            if (i >= nextReport) [[unlikely]]
                report(i);
        }
    }

    // Apart, so that the check above stays small enough to inline.
    [[gnu::noinline]] void report(std::size_t i) const
    {
        checkNul(i);
        (*passed)(i * Width);
        nextReport = i + passedStep / Width;
    }

    void checkNul(std::size_t to) const
    {
        if (!nulFound && nulChecked < to)
            nulFound = search('\0', nulChecked, to) != npos;
        nulChecked = std::max(nulChecked, to);
    }

    [[gnu::always_inline]] char32_t operator[](std::size_t i) const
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
        for (;;) {
            if (from >= to)
                return npos;
            // In pieces that end where the next report is due.
            reach(from);
            const std::size_t stop = Passing ? std::min(to, nextReport) : to;
            const std::size_t found = search(c, from, stop);
            if (found != npos)
                return found;
            from = stop;
        }
    }

    // The same without reports, in [from, to) within the text.
    std::size_t search(char c, std::size_t from, std::size_t to) const
    {
        if constexpr (Width == 1) {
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

// Names are short: a loop compares them sooner than a call of memcmp.
bool sameBytes(const unsigned char* a, const void* b, std::size_t length)
{
    const auto* other = static_cast<const unsigned char*>(b);
    for (std::size_t k = 0; k < length; ++k)
        if (a[k] != other[k])
            return false;
    return true;
}

// What each byte of UTF-8 may be in a tag, for the quick reading of common tags: a name's
// first or later character, a blank, or where a value in double or single quotes stops.
constexpr unsigned char blankFlag = 4;
constexpr unsigned char doubleQuotedStop = 8;
constexpr unsigned char singleQuotedStop = 16;
constexpr auto byteTable = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = c < 128 ? nameTable[c] : nameStartFlag | nameFlag;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            table[c] |= blankFlag;
    }
    table['"'] |= doubleQuotedStop;
    table['\''] |= singleQuotedStop;
    table['<'] |= doubleQuotedStop | singleQuotedStop;
    return table;
}();

// The character reference at `i` ("&#116;", "&#x74;"): its code point and the unit past its
// ';'; nothing when it is not one, and then it stands as written.
template <class Text>
std::optional<std::pair<char32_t, std::size_t>> characterReference(const Text& text, std::size_t i,
                                                                   std::size_t end)
{
    const bool hex = i + 2 < end && text[i + 2] == 'x';
    std::size_t k = i + (hex ? 3 : 2);
    const std::size_t digits = k;
    std::uint32_t code = 0; // wraps on absurd lengths, as a parser's 32-bit sum does
    for (; k < end; ++k) {
        const char32_t c = text[k];
        if (c >= '0' && c <= '9')
            code = code * (hex ? 16 : 10) + (c - '0');
        else if (hex && ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'))
            code = code * 16 + ((c | 0x20) - 'a' + 10);
        else
            break;
    }
    if (k == digits || k >= end || text[k] != ';')
        return std::nullopt;
    return std::pair{char32_t(code), k + 1};
}

// The reference at the '&' at `i` that a parser replaces, a character reference or one of the
// five predefined entities: its character and the unit past its ';'. Nothing for any other,
// which stands as written.
template <class Text>
std::optional<std::pair<char32_t, std::size_t>> referenceAt(const Text& text, std::size_t i,
                                                            std::size_t end)
{
    if (i + 1 < end && text[i + 1] == '#')
        return characterReference(text, i, end);
    static constexpr std::pair<std::string_view, char> predefined[] = {
        {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
    for (const auto& [entity, character] : predefined) {
        if (i + 1 + entity.size() > end)
            continue;
        std::size_t k = 0;
        while (k < entity.size() && text[i + 1 + k] == char32_t(entity[k]))
            ++k;
        if (k == entity.size())
            return std::pair{char32_t(character), i + 1 + k};
    }
    return std::nullopt;
}

template <class Text> class Scanner
{
public:
    Scanner(const Text& text, const ElementQuery& query) : text_(text), query_(query) {}

    MarkupScan run()
    {
        std::size_t i = byteOrderMark();
        if constexpr (Text::width == 1) {
            // Within the last pages only, which stay mapped anyway: a search through a long
            // tail would hold all of it at once. Without a '<' there the quick readers rest.
            const std::size_t tail = text_.size() - std::min(text_.size(), tagSearch);
            for (std::size_t k = text_.size(); k > tail; --k) {
                if (text_.bytes[k - 1] == '<') {
                    lastTag_ = k - 1;
                    break;
                }
            }
        }
        while (result_.error.empty()) {
            // Tags often follow each other; a search for each would cost more than the tag.
            text_.reach(i);
            const std::size_t lt = open_.empty()    ? pastOutsideBlanks(i)
                                   : unit(i) == '<' ? i
                                                    : nextTag(i);
            if (lt == npos || !result_.error.empty())
                break;
            i = markup(lt);
            if (i != npos && (i - text_.nulChecked >= nulPiece || text_.nulFound))
                checkNul(i);
        }
        checkNul(text_.size());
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

    // XML has no NUL character; a parser that stops at one would read a different document.
    // Checked in pieces behind the scan, while they are still in the cache.
    static constexpr std::size_t nulPiece = 64 * 1024;

    // Bytes at the end of a UTF-8 document searched for its last '<'.
    static constexpr std::size_t tagSearch = 64 * 1024;

    void checkNul(std::size_t to)
    {
        if (!result_.error.empty())
            return;
        text_.checkNul(to);
        if (text_.nulFound)
            fail("a NUL character");
    }

    std::size_t fail(const char* what)
    {
        if (result_.error.empty())
            result_.error = what;
        return npos;
    }

    // The readers below are forced inline: GCC at -O2 keeps them out of line, and the calls
    // then cost a quarter of the scan.
    [[gnu::always_inline]] char32_t unit(std::size_t i) const
    {
        return i < text_.size() ? text_[i] : 0;
    }

    [[gnu::always_inline]] bool startsWith(std::size_t i, std::string_view prefix) const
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

    [[gnu::always_inline]] std::size_t skipBlanks(std::size_t i) const
    {
        while (i < text_.size() && isBlank(text_[i]))
            ++i;
        return i;
    }

    [[gnu::always_inline]] std::size_t nameEnd(std::size_t i) const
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

    // An attribute value with its references replaced, when it is short ASCII; a NUL ends it,
    // as it ends a parser's C string.
    std::optional<std::string> decoded(std::size_t start, std::size_t end) const
    {
        std::string value;
        for (std::size_t k = start; k < end;) {
            char32_t c = text_[k++];
            if (c == '&') {
                if (const auto reference = referenceAt(text_, k - 1, end)) {
                    c = reference->first;
                    k = reference->second;
                    if (c == 0)
                        break;
                }
            }
            if (c >= 0x80 || value.size() > 64)
                return std::nullopt;
            value.push_back(char(c));
        }
        return value;
    }

    // Units of the byte-order mark at the start: U+FEFF, or its three bytes in UTF-8.
    std::size_t byteOrderMark() const
    {
        if (unit(0) == 0xFEFF)
            return 1;
        if (Text::width == 1 && unit(0) == 0xEF && unit(1) == 0xBB && unit(2) == 0xBF)
            return 3;
        return 0;
    }

    // The '<' after the blanks from `i` on outside the root; npos at the end, or with the
    // reason when text comes first. In one pass that reports as it goes: a long run of blanks
    // after the root is never held whole.
    std::size_t pastOutsideBlanks(std::size_t i)
    {
        for (; i < text_.size(); ++i) {
            text_.reach(i);
            const char32_t c = text_[i];
            if (c == '<')
                return i;
            if (!isBlank(c))
                return fail(rootSeen_ ? "text after the root element"
                                      : "text before the root element");
        }
        return npos;
    }

    // Past the '>' of the doctype, read the way a parser that counts markup declarations
    // rather than brackets reads it: each "<!" opens one that a '>' closes, "<![" opens a
    // conditional section up to its "]]>", a quoted literal, comment or processing instruction
    // is passed whole, and any other '<' is an error. npos when there is no such end.
    std::size_t doctypeByDeclarations(std::size_t at) const
    {
        std::size_t depth = 0;
        std::size_t i = at + 2;
        while (i < text_.size()) {
            const char32_t c = text_[i];
            if (c == '<' && unit(i + 1) == '!' && unit(i + 2) == '[') {
                std::size_t sections = 0;
                for (i += 3;; ++i) {
                    if (i >= text_.size())
                        return npos;
                    if (startsWith(i, "<![")) {
                        ++sections;
                        i += 2;
                    } else if (startsWith(i, "]]>")) {
                        i += 2;
                        if (sections-- == 0)
                            break;
                    }
                }
                ++i;
            } else if (c == '<' && unit(i + 1) == '!' && unit(i + 2) != '-') {
                i += 2;
                ++depth;
            } else if (c == '"' || c == '\'') {
                const std::size_t end = text_.indexOf(char(c), i + 1);
                if (end == npos)
                    return npos;
                i = end + 1;
            } else if (c == '<') {
                const bool instruction = unit(i + 1) == '?';
                if (!instruction && !startsWith(i, "<!--"))
                    return npos;
                const std::size_t end = find(i + (instruction ? 2 : 4), instruction ? "?>" : "-->");
                if (end == npos)
                    return npos;
                i = end + (instruction ? 2 : 3);
            } else if (c == '>') {
                if (depth == 0)
                    return i + 1;
                --depth;
                ++i;
            } else {
                ++i;
            }
        }
        return npos;
    }

    // Past the '>' of the doctype, whose internal subset may hold quoted '>', comments and
    // processing instructions; refused unless a parser that counts declarations (above) finds
    // the same end, so that no reader takes the document another way.
    std::size_t doctype(std::size_t at)
    {
        const std::size_t end = doctypeByBrackets(at);
        if (end != npos && doctypeByDeclarations(at) != end)
            return fail("the doctype's internal subset is not sound");
        return end;
    }

    std::size_t doctypeByBrackets(std::size_t at)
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

    // From `i`, just past a tag's name, to the end of its attributes: the '>' or the '/' of
    // "/>" of a start tag, the '?' of "?>" of the XML declaration; npos, with the reason, when
    // they are not sound. `visit` gets each attribute's name and value (as written).
    template <class Visit> std::size_t attributes(std::size_t i, bool declaration, Visit&& visit)
    {
        const char32_t last = declaration ? '?' : '/';
        for (;;) {
            const std::size_t k = skipBlanks(i);
            const char32_t c = unit(k);
            if (c == '>' && !declaration)
                return k;
            if (c == last) {
                if (unit(k + 1) != '>')
                    return fail(declaration ? "the XML declaration does not end with '?>'"
                                            : "a '/' in a tag is not followed by '>'");
                return k;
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
                if (v == '<' && !declaration)
                    return fail("an attribute value holds '<'");
            }
            if (valueEnd >= text_.size())
                return fail("an attribute value does not end");
            visit(k, attributeStop, quote + 1, valueEnd);
            i = valueEnd + 1;
        }
    }

    // Past a processing instruction. Its target is a name; "xml" in any case makes it the XML
    // declaration, which holds attributes and has no place inside an element.
    std::size_t processingInstruction(std::size_t at)
    {
        const std::size_t target = at + 2;
        const std::size_t targetEnd = nameEnd(target);
        if (targetEnd == target)
            return fail("a processing instruction has no target");
        const auto lower = [this](std::size_t k) { return unit(k) | 0x20; };
        if (targetEnd - target == 3 && lower(target) == 'x' && lower(target + 1) == 'm' &&
            lower(target + 2) == 'l') {
            if (!open_.empty())
                return fail("an XML declaration inside an element");
            // Readers take the first "?>" as its end, even inside quotes.
            const std::size_t end = find(targetEnd, "?>");
            if (end == npos)
                return fail("the XML declaration does not end");
            if (attributes(targetEnd, true, [](auto...) {}) != end)
                return fail("the XML declaration's attributes are not sound");
            return end + 2;
        }
        if (startsWith(targetEnd, "?>"))
            return targetEnd + 2;
        if (!isBlank(unit(targetEnd)))
            return fail("a processing instruction's target is not followed by a blank");
        return past(targetEnd, "?>", "a processing instruction does not end");
    }

    // The next '<' from `i` on. Between tags there is mostly a line break and an indent, or a
    // short text, which a byte loop passes sooner than a search gets going; it needs no bound
    // before the last '<'.
    std::size_t nextTag(std::size_t i) const
    {
        if constexpr (Text::width == 1) {
            if (i < lastTag_) {
                const char* const bytes = text_.bytes.data();
                for (const std::size_t stop = std::min(i + 16, lastTag_); i < stop; ++i)
                    if (bytes[i] == '<')
                        return i;
            }
        }
        return text_.indexOf('<', i);
    }

    // The end tag of an element other than the root and the one looked for, read straight
    // from the bytes of UTF-8 as quickStartTag reads; false, having changed nothing, for
    // anything else.
    bool quickEndTag(std::size_t at, std::size_t& next)
    {
        if (at >= lastTag_ || open_.empty() || open_.back().role != Role::none)
            return false;
        const auto* const bytes = reinterpret_cast<const unsigned char*>(text_.bytes.data());
        const unsigned char* p = bytes + at + 2;
        const unsigned char* const name = p;
        while (byteTable[*p] & nameFlag)
            ++p;
        const Open& element = open_.back();
        const std::size_t length = element.nameEnd - element.nameStart;
        if (std::size_t(p - name) != length || !sameBytes(name, bytes + element.nameStart, length))
            return false;
        while (byteTable[*p] & blankFlag)
            ++p;
        if (*p != '>')
            return false;
        open_.pop_back();
        next = std::size_t(p - bytes) + 1;
        return true;
    }

    std::size_t endTag(std::size_t at)
    {
        if constexpr (Text::width == 1) {
            if (std::size_t next = 0; quickEndTag(at, next))
                return next;
        }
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

    // A start tag inside the root that is neither the one looked for nor one with xml:space,
    // read straight from the bytes of UTF-8; false, having changed nothing, for any other tag
    // or anything unusual, which startTag then reads. No loop below needs a bound: each stops
    // at the document's last '<', which none of them passes, and from which every one of
    // them gives up.
    bool quickStartTag(std::size_t at, std::size_t& next)
    {
        if (at >= lastTag_ || open_.empty() || open_.size() >= maximumDepth)
            return false;
        const auto* const bytes = reinterpret_cast<const unsigned char*>(text_.bytes.data());
        const unsigned char* p = bytes + at + 1;
        if (!(byteTable[*p] & nameStartFlag))
            return false;
        const unsigned char* const nameStart = p;
        do
            ++p;
        while (byteTable[*p] & nameFlag);
        const std::size_t nameLength = std::size_t(p - nameStart);
        const auto is = [](const unsigned char* name, std::size_t length, std::string_view what) {
            return length == what.size() && sameBytes(name, what.data(), length);
        };
        const bool queried = !result_.found && is(nameStart, nameLength, query_.name);
        for (;;) {
            if (*p == '>' || *p == '/')
                break;
            if (!(byteTable[*p] & blankFlag))
                return false;
            do
                ++p;
            while (byteTable[*p] & blankFlag);
            if (*p == '>' || *p == '/')
                break;
            if (!(byteTable[*p] & nameStartFlag))
                return false;
            const unsigned char* const attribute = p;
            do
                ++p;
            while (byteTable[*p] & nameFlag);
            const std::size_t length = std::size_t(p - attribute);
            if (is(attribute, length, "xml:space") ||
                (queried && is(attribute, length, query_.attribute)))
                return false;
            while (byteTable[*p] & blankFlag)
                ++p;
            if (*p != '=')
                return false;
            ++p;
            while (byteTable[*p] & blankFlag)
                ++p;
            if (*p != '"' && *p != '\'')
                return false;
            const unsigned char stop = *p == '"' ? doubleQuotedStop : singleQuotedStop;
            ++p;
            while (!(byteTable[*p] & stop))
                ++p;
            if (*p == '<')
                return false;
            ++p;
        }
        const bool empty = *p == '/';
        if (empty && p[1] != '>')
            return false;
        const std::size_t end = std::size_t(p - bytes);
        if (!empty) {
            const std::size_t nameAt = std::size_t(nameStart - bytes);
            open_.push_back({nameAt, nameAt + nameLength, open_.back().preservesSpace, Role::none});
        }
        next = end + (empty ? 2 : 1);
        return true;
    }

    std::size_t startTag(std::size_t at)
    {
        if constexpr (Text::width == 1) {
            if (std::size_t next = 0; quickStartTag(at, next))
                return next;
        }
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
        bool queriedSeen = false; // only the first of repeated attributes counts, as in a parser

        const std::size_t i = attributes(
            nameStop, false,
            [&](std::size_t name, std::size_t nameStop, std::size_t value, std::size_t valueEnd) {
                if (equals(name, nameStop, "xml:space"))
                    preserves = decoded(value, valueEnd) == "preserve";
                if (queried && !queriedSeen && equals(name, nameStop, query_.attribute)) {
                    queriedSeen = true;
                    answers = decoded(value, valueEnd) == query_.value;
                }
            });
        if (i == npos)
            return npos;
        const bool empty = unit(i) == '/';

        Role role = Role::none;
        ElementSpan* span = nullptr;
        if (!rootSeen_) {
            rootSeen_ = true;
            role = Role::root;
            span = &result_.root;
        } else if (answers) {
            role = Role::found;
            span = &result_.found.emplace();
            for (const Open& outer : open_)
                result_.foundWithin.push_back({asciiName(outer.nameStart, outer.nameEnd),
                                               outer.nameStart - 1, 0, false,
                                               outer.preservesSpace});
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
        if (next == '/')
            return endTag(at);
        if (next == '?')
            return processingInstruction(at);
        if (next != '!')
            return startTag(at);
        if (startsWith(at, "<!--"))
            return past(at + 4, "-->", "a comment does not end");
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
        return fail("an unknown declaration");
    }

    const Text& text_;
    const ElementQuery& query_;
    MarkupScan result_;
    std::vector<Open> open_;
    bool rootSeen_ = false;
    std::size_t lastTag_ = 0; // the last '<' of a UTF-8 document
};

template <class Text> MarkupScan scan(const Text& text, const ElementQuery& query)
{
    return Scanner<Text>(text, query).run();
}

void appendUtf8(std::string& text, char32_t c)
{
    if (c < 0x80) {
        text.push_back(char(c));
    } else if (c < 0x800) {
        text.push_back(char(0xC0 | c >> 6));
        text.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        text.push_back(char(0xE0 | c >> 12));
        text.push_back(char(0x80 | (c >> 6 & 0x3F)));
        text.push_back(char(0x80 | (c & 0x3F)));
    } else {
        text.push_back(char(0xF0 | (c >> 18 & 0x07)));
        text.push_back(char(0x80 | (c >> 12 & 0x3F)));
        text.push_back(char(0x80 | (c >> 6 & 0x3F)));
        text.push_back(char(0x80 | (c & 0x3F)));
    }
}

template <class Text>
std::optional<std::string> valueOf(const Text& text, std::size_t tagStart, std::string_view name)
{
    const auto blankAt = [&](std::size_t k) { return k < text.size() && isBlank(text[k]); };
    const auto nameEndAt = [&](std::size_t k) {
        while (k < text.size() && isNameChar(text[k]))
            ++k;
        return k;
    };
    const auto is = [&](std::size_t start, std::size_t stop, std::string_view ascii) {
        if (stop - start != ascii.size())
            return false;
        for (std::size_t k = 0; k < ascii.size(); ++k)
            if (text[start + k] != char32_t(static_cast<unsigned char>(ascii[k])))
                return false;
        return true;
    };

    // The tag was checked by the scan, so only its shape is followed here.
    std::size_t i = nameEndAt(tagStart + 1);
    for (;;) {
        while (blankAt(i))
            ++i;
        if (i >= text.size() || text[i] == '>' || text[i] == '/')
            return std::nullopt;
        const std::size_t attribute = i;
        i = nameEndAt(i);
        const std::size_t attributeStop = i;
        while (blankAt(i) || (i < text.size() && text[i] == '='))
            ++i;
        if (i >= text.size())
            return std::nullopt;
        const char32_t quote = text[i];
        const std::size_t valueStart = i + 1;
        const std::size_t valueEnd = text.indexOf(char(quote), valueStart);
        if (valueEnd == npos)
            return std::nullopt;
        i = valueEnd + 1;
        if (!is(attribute, attributeStop, name))
            continue;

        std::string value;
        for (std::size_t k = valueStart; k < valueEnd;) {
            const char32_t c = text[k];
            if (c == '&') {
                if (const auto reference = referenceAt(text, k, valueEnd)) {
                    // A NUL ends the value, as it ends a parser's C string.
                    if (reference->first == 0)
                        return value;
                    appendUtf8(value, reference->first);
                    k = reference->second;
                    continue;
                }
            }
            if (c == '\r' && k + 1 < valueEnd && text[k + 1] == '\n')
                ++k; // one space for a CR LF
            if (c == '\t' || c == '\n' || c == '\r')
                value.push_back(' ');
            else if (Text::width == 1)
                value.push_back(char(c)); // UTF-8 already
            else if (Text::width == 2 && c >= 0xD800 && c < 0xDC00 && k + 1 < valueEnd &&
                     text[k + 1] >= 0xDC00 && text[k + 1] < 0xE000)
                appendUtf8(value, 0x10000 + ((c - 0xD800) << 10) + (text[++k] - 0xDC00));
            else
                appendUtf8(value, c);
            ++k;
        }
        return value;
    }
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

MarkupScan scanMarkup(std::string_view bytes, UnitForm form, const ElementQuery& query,
                      const std::function<void(std::size_t)>& passed)
{
    if (passed) {
        switch (form.width) {
        case 2:
            return form.bigEndian ? scan(Units<2, true, true>{bytes, &passed}, query)
                                  : scan(Units<2, false, true>{bytes, &passed}, query);
        case 4:
            return form.bigEndian ? scan(Units<4, true, true>{bytes, &passed}, query)
                                  : scan(Units<4, false, true>{bytes, &passed}, query);
        default:
            return scan(Units<1, false, true>{bytes, &passed}, query);
        }
    }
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

std::optional<std::string> attributeValue(std::string_view bytes, UnitForm form,
                                          std::size_t tagStart, std::string_view name)
{
    switch (form.width) {
    case 2:
        return form.bigEndian ? valueOf(Units<2, true>{bytes}, tagStart, name)
                              : valueOf(Units<2, false>{bytes}, tagStart, name);
    case 4:
        return form.bigEndian ? valueOf(Units<4, true>{bytes}, tagStart, name)
                              : valueOf(Units<4, false>{bytes}, tagStart, name);
    default:
        return valueOf(Units<1, false>{bytes}, tagStart, name);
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
