#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Finds where each element's tags lie in a document's own bytes, so that new markup can be
// spliced in without rewriting anything else. The scanner does not check the document: it
// runs after the parser has accepted it and only mirrors how the parser splits the markup.
// Markup characters are all ASCII, so the scan works on code units of any width; a unit
// outside ASCII is ordinary text.
namespace pagelayout {

// How the document's characters are stored: code-unit width in bytes and byte order.
struct UnitForm
{
    int width = 1;
    bool bigEndian = false;
};

struct ElementSpan
{
    std::size_t start = 0; // unit offset of the '<' of the start tag
    std::size_t close = 0; // of the '/' of "/>" for an empty-element tag, else of "</"
    bool empty = false;
};

// Elements nested deeper than this are refused: nothing real comes near it, and a deeper
// document only costs time and memory.
inline constexpr std::size_t maximumDepth = 1000;

struct MarkupScan
{
    std::vector<ElementSpan> elements; // in document order, as the parser numbers them
    std::string error;                 // empty when the scan succeeded
};

MarkupScan scanMarkup(std::string_view bytes, UnitForm form);

// The code unit at a unit offset.
char32_t unitAt(std::string_view bytes, UnitForm form, std::size_t offset);

// ASCII text in the document's own units.
std::string encodeAscii(std::string_view text, UnitForm form);

} // namespace pagelayout
