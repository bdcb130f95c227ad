#pragma once

#include "documentlock.h"
#include "markupscanner.h"

#include <pugixml.hpp>

#include <filesystem>
#include <string>

namespace pagelayout {

// The open document: the SVG file that LAYOUT_DOCUMENT names. It is parsed to be checked and
// searched, but a change is spliced into the file's own bytes, so that everything outside the
// new markup stays byte for byte as it was (entities, spacing, encoding, line ends). The file
// is written back through a temporary file renamed over it, so that a reader never meets half
// a document and a failed or interrupted write leaves the old one in place.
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

    // False, with the reason, when the document is not named, cannot be read or is not SVG.
    bool load(std::string& reason);

    // The same for a run that changes the document: waits for the document's lock first and
    // holds it until this object goes, so that no other run reads it in between.
    bool loadForChange(std::string& reason);

    pugi::xml_node root() const { return document_.document_element(); }

    // Adds `element` as the last child of `parent`, laid out like the lines around it. Once
    // per document; false, with the reason, when the place cannot be found.
    bool appendChild(pugi::xml_node parent, const NewElement& element, std::string& reason);

    // Replaces the file with the changed bytes; false, with the reason, on failure. What could
    // not be kept of the file's owner and group is in warning().
    bool save(std::string& reason);
    const std::string& warning() const { return warning_; }

private:
    bool read(const std::filesystem::path& path, std::string& reason);
    std::size_t elementIndex(pugi::xml_node element) const;

    std::filesystem::path path_;
    std::string bytes_;
    UnitForm form_;
    std::vector<ElementSpan> elements_;
    pugi::xml_document document_;
    DocumentLock lock_;
    bool changed_ = false;
    std::string warning_;
};

} // namespace pagelayout
