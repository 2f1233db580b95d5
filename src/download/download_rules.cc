/*
 * Derives the strings and figures the download engine works with. From a URL it takes the remote
 * file name and the digest-list address, and it parses Content-Length and Content-Range header
 * values and the block digest list text, which is a block-size line followed by one digest per
 * line. It also maps the download window messages to their names and tells which messages start a
 * no-response period. The digit parsers accept only plain decimal digits, so signs, blanks and
 * empty text give no value.
 */
#include "download/download_rules.h"

#include "download/download_constants.h"

#include "integrity/integrity_constants.h"
#include "integrity/md5_list.h"
#include "platform/strings.h"
#include "platform/window_messages.h"

namespace velm {
namespace {

bool AllDigits(std::string_view text) {
  if (text.empty())
    return false;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
  }
  return true;
}

// Requires digits before calling ParseInt64, so "+5", "-1" or "5 " are refused; text ParseInt64
// itself rejects also gives nullopt.
std::optional<int64_t> ParseDigits(std::string_view text) {
  long long value = 0;
  if (!AllDigits(text) || !ParseInt64(text, &value))
    return std::nullopt;
  return static_cast<int64_t>(value);
}

}  // namespace

std::string RemoteNameOf(std::string_view url) {
  const size_t slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

std::string Md5ListUrlFor(std::string_view url) {
  const size_t scheme_end = url.find("://");
  const size_t path_start =
      url.find('/', scheme_end == std::string_view::npos ? 0 : scheme_end + 3);
  const size_t dot = url.rfind('.');
  if (path_start == std::string_view::npos || dot == std::string_view::npos || dot < path_start)
    return std::string(url) + kMd5ListFileExtension;
  return std::string(url.substr(0, dot)) + kMd5ListFileExtension;
}

std::string RemoveBlanksAndTabs(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\t')
      result.push_back(c);
  }
  return result;
}

std::optional<int64_t> ParseContentLength(std::string_view text) {
  return ParseDigits(Trim(text));
}

// "bytes 400000-1199999/1200000" gives first 400000, last 1199999 and complete length 1200000; "*"
// leaves the complete length unknown.
std::optional<ContentRange> ParseContentRange(std::string_view text) {
  const std::string value = Trim(text);
  constexpr std::string_view kUnit = "bytes ";
  if (!StartsWithIgnoreCase(value, kUnit))
    return std::nullopt;
  const std::string_view spec = std::string_view(value).substr(kUnit.size());
  const size_t dash = spec.find('-');
  const size_t slash = spec.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
    return std::nullopt;
  std::optional<int64_t> first = ParseDigits(spec.substr(0, dash));
  std::optional<int64_t> last = ParseDigits(spec.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first)
    return std::nullopt;
  ContentRange range{*first, *last, std::nullopt};
  const std::string_view complete = spec.substr(slash + 1);
  if (complete != "*") {
    range.complete_length = ParseDigits(complete);
    // The last byte is zero-based, so the complete length must exceed it: "0-99/100" passes,
    // "0-99/99" is refused.
    if (!range.complete_length || *range.complete_length <= *last)
      return std::nullopt;
  }
  return range;
}

std::optional<std::string_view> BlockDigestList::DigestOf(int64_t index) const {
  if (index < 0 || index >= static_cast<int64_t>(digests.size()))
    return std::nullopt;
  return std::string_view(digests[static_cast<size_t>(index)]);
}

// An index outside the list never matches; digests that differ only in letter case compare equal.
bool BlockDigestList::Matches(int64_t index, std::string_view computed) const {
  std::optional<std::string_view> expected = DigestOf(index);
  return expected && EqualsIgnoreCase(*expected, computed);
}

// Empty lines are skipped, so a "\r\n" pair counts as one break. If the first line does not parse,
// the list keeps its default size fields. Every later line becomes a digest, numbered by its order
// of appearance.
BlockDigestList ParseBlockDigestList(std::string_view text) {
  BlockDigestList list;
  bool first_line = true;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find_first_of("\r\n", pos);
    const std::string_view line =
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    if (line.empty())
      continue;
    if (first_line) {
      first_line = false;
      long long size = 0;
      if (ParseInt64(line, &size)) {
        list.block_size = size;
        list.block_size_valid = IsValidMd5ListBlockSize(size);
      }
      continue;
    }
    list.digests.emplace_back(line);
  }
  return list;
}

const char* DownloadMessageName(uint32_t message) {
  switch (message) {
    case WM_DL_PROGRESS:
      return "WM_DL_PROGRESS";
    case WM_SHOW_ERROR_TEXT:
      return "WM_SHOW_ERROR_TEXT";
    case WM_DL_FINISHED:
      return "WM_DL_FINISHED";
    case WM_DL_NO_SPACE:
      return "WM_DL_NO_SPACE";
    case WM_DL_DATA_STARTED:
      return "WM_DL_DATA_STARTED";
    case WM_DL_ATTEMPT_FAILED:
      return "WM_DL_ATTEMPT_FAILED";
    case WM_DL_RETRYING:
      return "WM_DL_RETRYING";
    case WM_DL_FILE_COMPLETE:
      return "WM_DL_FILE_COMPLETE";
    default:
      // Messages outside the engine's set give nullptr.
      return nullptr;
  }
}

std::optional<uint32_t> NoResponsePeriodAfter(uint32_t message) {
  switch (message) {
    case WM_DL_DATA_STARTED:
      return kNoResponseFirstDataMs;
    case WM_DL_PROGRESS:
      return kNoResponseAfterProgressMs;
    default:
      return std::nullopt;
  }
}

// Ceiling division: a total of 2500 with blocks of 1000 gives 3 blocks, the last one partial; a
// total or block size of zero or less gives 0.
int64_t BlockCount(int64_t total, int64_t block_size) {
  if (total <= 0 || block_size <= 0)
    return 0;
  return (total + block_size - 1) / block_size;
}

}  // namespace velm
