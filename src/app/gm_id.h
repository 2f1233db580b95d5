#ifndef VELM_APP_GM_ID_H_
#define VELM_APP_GM_ID_H_

#include <string>
#include <string_view>

#include "platform/status.h"

namespace velm {

// Whether `gm_id` may name an offer: at most 30 characters, no "..", "\" or "/", and no control
// characters. The GM id becomes part of folder, mutex and registry names, so a value that could
// leave its folder is never accepted.
bool IsValidGmId(std::string_view gm_id);

// `gm_id` when valid, else "".
std::string ValidatedGmId(std::string_view gm_id);

// The start and end markers that enclose an embedded GM id, built at run time.
std::string EmbeddedGmIdStartMarker();
std::string EmbeddedGmIdEndMarker();

// Finds the GM id in the bytes of an executable: searching backwards from 10 bytes before the
// end, the last start and end markers; the text between them when both were found (a position
// of 0 counts as not found) and it is 1 to 99 bytes long; else "".
std::string ExtractEmbeddedGmId(std::string_view file_bytes);

// Reads `path` (only when it is smaller than 30,000,000 bytes) and extracts its GM id. A file
// that cannot be opened or read is an error; a file too large or without markers gives "".
StatusOr<std::string> ReadEmbeddedGmId(const std::string& path);

// The bytes of `installer` with `gm_id` embedded: an existing marked block at the end is
// replaced, else a new block is appended. Errors when the GM id would be refused at start-up.
StatusOr<std::string> EmbedGmId(std::string_view installer, std::string_view gm_id);

}  // namespace velm

#endif  // VELM_APP_GM_ID_H_
