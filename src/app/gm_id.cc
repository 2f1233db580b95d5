/*
 * Validates GM ids, and embeds or finds one in an executable's bytes between a start and an end
 * marker built from kEmbeddedGmIdGuid. EmbedGmId validates the id, drops a block left by an
 * earlier stamp, and appends markers around the id plus ten zero bytes. The padding lets
 * ExtractEmbeddedGmId, which scans backwards from ten bytes before the end, reach the end marker.
 * ReadEmbeddedGmId loads a file below the size limit and hands its bytes to the extractor, so a
 * stamped file reads back the id it was given.
 */
#include "app/gm_id.h"

#include <cstring>
#include <fstream>
#include <string>

#include "app/app_constants.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace velm {
namespace {
// Longest value between the markers; 100 bytes or more is ignored.
constexpr size_t kMaxEmbeddedBytes = 99;
// The last 10 bytes of the file are never searched.
constexpr size_t kSearchTailSkip = 10;
}  // namespace

bool IsValidGmId(std::string_view gm_id) {
  // ".." is refused anywhere in the id, even inside a name such as "a..b".
  if (gm_id.find("..") != std::string_view::npos)
    return false;
  if (gm_id.find_first_of("\\/") != std::string_view::npos)
    return false;
  for (char c : gm_id) {
    // Bytes below 0x20 and DEL are refused. Bytes from 0x80 up pass, so UTF-8 text is allowed.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return false;
  }
  // Length is counted in UTF-16 units, not bytes: 30 two-byte UTF-8 characters (60 bytes) pass. An
  // empty id passes here, and EmbedGmId refuses it separately.
  return Utf8ToUtf16(gm_id).size() <= static_cast<size_t>(kGmIdMaxLength);
}

std::string ValidatedGmId(std::string_view gm_id) {
  return IsValidGmId(gm_id) ? std::string(gm_id) : std::string();
}

std::string EmbeddedGmIdStartMarker() {
  return std::string("[") + kEmbeddedGmIdGuid + "]";
}

std::string EmbeddedGmIdEndMarker() {
  return std::string("[/") + kEmbeddedGmIdGuid + "]";
}

std::string ExtractEmbeddedGmId(std::string_view bytes) {
  const std::string start_marker = EmbeddedGmIdStartMarker();
  const std::string end_marker = EmbeddedGmIdEndMarker();
  // A file shorter than the skipped tail has nothing to search.
  if (bytes.size() < kSearchTailSkip)
    return std::string();
  size_t start = 0, end = 0;  // 0: not found
  // Positions run from size−10 down to 0, so the first hit of each marker is its last occurrence.
  // A hit at position 0 leaves the value 0 and stays "not found".
  for (size_t pos = bytes.size() - kSearchTailSkip + 1; pos-- > 0;) {
    if (start == 0 && bytes.compare(pos, start_marker.size(), start_marker) == 0)
      start = pos;
    if (end == 0 && bytes.compare(pos, end_marker.size(), end_marker) == 0)
      end = pos;
    if (start != 0 && end != 0)
      break;
  }
  if (start == 0 || end == 0)
    return std::string();
  const size_t value_begin = start + start_marker.size();
  // Start and end are found independently, so this refuses an end that is not past the value's
  // start (an empty value, or an end before the start) and a value over 99 bytes.
  if (end <= value_begin || end - value_begin > kMaxEmbeddedBytes)
    return std::string();
  return std::string(bytes.substr(value_begin, end - value_begin));
}

StatusOr<std::string> ReadEmbeddedGmId(const std::string& path) {
  // Opening at the end makes tellg report the size.
  std::ifstream in(PathFromUtf8(path), std::ios::binary | std::ios::ate);
  if (!in)
    return Status::Error("Cannot open " + path + ": " + std::strerror(errno));
  const std::streamoff size = in.tellg();
  if (size < 0)
    return Status::Error("Cannot read the size of " + path);
  // A file at or above the limit gives "" rather than an error, as the header promises.
  if (size >= kEmbeddedGmIdMaxFileSize)
    return std::string();
  std::string bytes(static_cast<size_t>(size), '\0');
  // Rewind before reading the whole file, since the stream was opened at the end.
  in.seekg(0);
  if (!in.read(bytes.data(), size))
    return Status::Error("Cannot read " + path);
  return ExtractEmbeddedGmId(bytes);
}

StatusOr<std::string> EmbedGmId(std::string_view installer, std::string_view gm_id) {
  if (gm_id.empty())
    return Status::Error("The GM id is empty");
  if (!IsValidGmId(gm_id)) {
    return Status::Error("The GM id \"" + std::string(gm_id) +
                         "\" would be rejected by the installer (at most 30 characters; no "
                         "\"..\", \"\\\", \"/\" or control characters)");
  }
  const std::string start_marker = EmbeddedGmIdStartMarker();
  const std::string end_marker = EmbeddedGmIdEndMarker();
  std::string out(installer);
  // A block written by an earlier stamp ends the file; drop it so the file carries one GM id.
  if (EndsWith(out, end_marker + std::string(kSearchTailSkip, '\0'))) {
    size_t block = out.rfind(start_marker);
    if (block != std::string::npos)
      out.resize(block);
  }
  out += start_marker;
  out += gm_id;
  out += end_marker;
  // The search starts 10 bytes before the end; padding keeps the marker clear of that gap.
  out.append(kSearchTailSkip, '\0');
  // The installer reads its GM id only from a file below this size; a larger stamped file would
  // start without an offer, so refuse it here rather than ship it.
  if (static_cast<long long>(out.size()) >= kEmbeddedGmIdMaxFileSize) {
    return Status::Error("The stamped installer would have " + std::to_string(out.size()) +
                         " bytes; the installer reads its GM id only from a file below " +
                         std::to_string(kEmbeddedGmIdMaxFileSize) +
                         " bytes (stamp a stripped build: strip -o SMALLER INSTALLER)");
  }
  return out;
}

}  // namespace velm
