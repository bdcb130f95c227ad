#pragma once

#include <pugixml.hpp>

#include <string>

namespace pagelayout {

// The open document: the SVG file that LAYOUT_DOCUMENT names, read whole and written back whole
// through a temporary file renamed over it, so that a reader never meets half a document and a
// failed write leaves the old one in place.
class LayoutDocument
{
public:
    // False, with the reason, when the document is not named, cannot be read or is not SVG.
    bool load(std::string& reason);

    pugi::xml_node root() const { return document_.document_element(); }

    // Replaces the file with the document as it now stands; false, with the reason, on failure.
    bool save(std::string& reason) const;

private:
    std::string path_;
    pugi::xml_document document_;
    pugi::xml_encoding encoding_ = pugi::encoding_utf8;
};

} // namespace pagelayout
