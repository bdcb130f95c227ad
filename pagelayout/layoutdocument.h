#pragma once

#include "documentlock.h"
#include "markupscanner.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pagelayout {

// The open document: the SVG file that LAYOUT_DOCUMENT names. Every run gets the markup checked
// and the first element that answers its query located, in one pass that builds no tree, so
// that memory follows the nesting depth rather than the size. A run that changes the document
// splices its change into the file's own bytes, so that everything outside the new markup
// stays byte for byte as it was (entities, spacing, encoding, line ends) and no tree of a
// large document is built once per line. The file is written back as documentwrite.h says, so
// that a reader never meets half a document and a failed or interrupted write leaves the old
// one in place.
class LayoutDocument
{
public:
    // A new element in ASCII markup: its start tag, the one child it holds (empty for none)
    // and its end tag; an empty-element tag alone in `start`.
    struct NewElement
    {
        std::string start;
        std::string child;
        std::string end;
    };

    LayoutDocument() = default;
    ~LayoutDocument();
    LayoutDocument(const LayoutDocument&) = delete;
    LayoutDocument& operator=(const LayoutDocument&) = delete;

    // Reads the document to look at it, with the first element that answers `query` located;
    // false, with the reason, when the document is not named, cannot be read or is not SVG.
    bool load(const ElementQuery& query, std::string& reason);

    // The same for a run that changes the document: waits for the document's lock first and
    // holds it until this object goes, so that no other run reads it in between.
    bool loadForChange(const ElementQuery& query, std::string& reason);

    const ElementSpan& rootElement() const { return scan_.root; }
    const std::optional<ElementSpan>& foundElement() const { return scan_.found; }
    // The elements around the found one, the root first.
    const std::vector<ElementSpan>& foundWithin() const { return scan_.foundWithin; }

    // The value of an attribute of one of the elements above, as a parser reports it.
    std::optional<std::string> attribute(const ElementSpan& element, std::string_view name) const
    {
        return attributeValue(bytes_, form_, element.start, name);
    }

    // Adds `element` as the last child of `parent` (one of the two above), laid out like the
    // lines around it. Once per load.
    void appendChild(const ElementSpan& parent, const NewElement& element);

    // Replaces the file with the changed bytes; false, with the reason, on failure. What could
    // not be kept of the file's owner, group and extended attributes is in warning().
    bool save(std::string& reason);
    const std::string& warning() const { return warning_; }

private:
    bool read(const std::filesystem::path& path, const ElementQuery& query, bool onlyLooking,
              std::string& reason);

    std::filesystem::path path_;
    // The file as read, mapped rather than copied; the change is kept apart and written
    // between its two parts.
    std::string_view bytes_;
    std::size_t spliceAt_ = 0;       // byte offset of the change
    std::size_t spliceReplaces_ = 0; // bytes of the file it takes the place of
    std::string splice_;
    UnitForm form_;
    MarkupScan scan_;
    DocumentLock lock_;
    std::string warning_;
};

} // namespace pagelayout
