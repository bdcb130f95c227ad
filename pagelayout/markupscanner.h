#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Checks a document's markup in one pass and finds where chosen elements' tags lie in its own
// bytes, so that new markup can be spliced in without rewriting anything else, and without
// building a tree of the whole document. Markup characters are all ASCII, so the scan works on
// code units of any width; a unit outside ASCII can only be text or part of a name.
//
// It checks what a non-validating parser would: tags nest and match, attributes are names
// with quoted values, comments, processing instructions, CDATA sections and the doctype end,
// and the one root element has only blanks, comments and processing instructions around it;
// a processing instruction has a target, the XML declaration stands outside the root and holds
// attributes, and no character is NUL. A byte-order mark may open the document. Entity
// references are left as they are.
namespace pagelayout {

// How the document's characters are stored: code-unit width in bytes and byte order.
struct UnitForm
{
    int width = 1;
    bool bigEndian = false;
};

// From the byte-order mark, or from how "<" or "<?" is stored when there is none.
UnitForm detectUnitForm(std::string_view bytes);

struct ElementSpan
{
    std::string name;      // as written, when it is ASCII
    std::size_t start = 0; // unit offset of the '<' of the start tag
    std::size_t close = 0; // of the '/' of "/>" for an empty-element tag, else of "</"
    bool empty = false;
    bool preservesSpace = false; // xml:space="preserve" is in force inside it
};

// Elements nested deeper than this are refused: no real page comes near it, and a deeper
// document only costs time and memory.
inline constexpr std::size_t maximumDepth = 1000;

// An element to look for: the first one with this name and attribute value.
struct ElementQuery
{
    std::string_view name;
    std::string_view attribute;
    std::string_view value;
};

struct MarkupScan
{
    std::string error; // empty when the markup is sound
    ElementSpan root;
    std::optional<ElementSpan> found; // the first element that answers the query
    // The elements around the found one, the root first; of each only the name, the start
    // and the space rule are known.
    std::vector<ElementSpan> foundWithin;
};

// Memory for the scan follows the nesting depth, not the size. `passed`, when given, is called
// about every few megabytes with the number of bytes the scan has gone past (within one tag it
// is not called); it seldom looks back behind that point (the names of elements still open).
MarkupScan scanMarkup(std::string_view bytes, UnitForm form, const ElementQuery& query = {},
                      const std::function<void(std::size_t)>& passed = {});

// The value of the first attribute `name` in the sound start tag at unit offset `tagStart`, as
// a parser hands it over: character references and the five predefined entities replaced
// (others kept as written, a NUL ending the value), each tab or line break a space, and
// characters beyond ASCII in UTF-8. Nothing when the tag has no such attribute.
std::optional<std::string> attributeValue(std::string_view bytes, UnitForm form,
                                          std::size_t tagStart, std::string_view name);

// The code unit at a unit offset.
char32_t unitAt(std::string_view bytes, UnitForm form, std::size_t offset);

// ASCII text in the document's own units.
std::string encodeAscii(std::string_view text, UnitForm form);

} // namespace pagelayout
