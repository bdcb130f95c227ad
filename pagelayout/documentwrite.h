#pragma once

#include "documentlock.h"

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

// Puts a document's new content in place while its exclusive lock is held, so that nothing is
// lost and nothing is left behind. The new content is first written whole into a new file
// beside the document, unnamed where the file system allows (O_TMPFILE), and synced; then:
//
// - a document with one name gets the new file renamed over it, with the document's owner,
//   mode and extended attributes (POSIX ACLs included) given to it first, so that a reader
//   never meets half a document;
// - a document with several names (hard links) must stay one file, so the new file gets a name
//   and the changed bytes are written into the document itself, and the new file is removed
//   afterwards. A run ended by SIGKILL or a crash during that write leaves the new file
//   behind for recovery.
//
// Temporary names are ".NAME.XXXXXX", with NAME cut short where that would not fit.
namespace pagelayout {

// Writes `pieces`, one after another, as the new content of `document` (a canonical path),
// whose first `unchanged` bytes are the same as before. False, with the reason, when the
// document is as it was (or, should a write into the document itself fail, where its new
// content is kept). What could not be kept of the document (owner, group, attributes) is in
// `warning`.
bool writeDocument(const std::filesystem::path& document, const DocumentLock& lock,
                   std::span<const std::string_view> pieces, std::size_t unchanged,
                   std::string& reason, std::string& warning);

} // namespace pagelayout
