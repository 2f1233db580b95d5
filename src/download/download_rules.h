#ifndef VELM_DOWNLOAD_DOWNLOAD_RULES_H_
#define VELM_DOWNLOAD_DOWNLOAD_RULES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The small text rules of the download engine: server headers, the digest list and the
// addresses derived from a download address. Pure functions, tested by table.
namespace velm {

// The part of `url` after its last "/" (the whole text when there is none), for the log.
std::string RemoteNameOf(std::string_view url);

// The address of the block digest list for a download address: the address up to its last "."
// followed by ".md5list". Only a "." in the path counts: when the path has none (or there is no
// path), ".md5list" is appended to the address instead, so that the cut never falls inside
// the host name ("http://files.example/setup" -> "http://files.example/setup.md5list").
std::string Md5ListUrlFor(std::string_view url);

// `text` without any blank or tab character (the digest list of the configuration may be
// indented freely).
std::string RemoveBlanksAndTabs(std::string_view text);

// A Content-Length value: decimal digits only, at most 63 bits. None for anything else.
std::optional<int64_t> ParseContentLength(std::string_view text);

// A Content-Range value of a 206 answer, "bytes FIRST-LAST/COMPLETE" or "bytes FIRST-LAST/*".
struct ContentRange {
  int64_t first = 0;
  int64_t last = 0;
  std::optional<int64_t> complete_length;  // none for "*"
};
// None when the text is not of that form, or LAST < FIRST, or COMPLETE <= LAST.
std::optional<ContentRange> ParseContentRange(std::string_view text);

// A parsed block digest list: the block size from the first line and the digest lines that
// follow, in block order. Lines end with CR and/or LF; empty lines are skipped. A digest line is
// kept as it stands (a garbage line simply never matches a block's digest).
struct BlockDigestList {
  int64_t block_size = 0;
  bool block_size_valid = false;  // a multiple of 4096 from 1000 to 100000000
  std::vector<std::string> digests;

  // The digest line for block `index`, or none when the list is shorter (a missing line counts
  // as a mismatch).
  std::optional<std::string_view> DigestOf(int64_t index) const;
  // Whether `computed` (lower-case hexadecimal) is the list's digest for block `index`, without
  // regard to letter case.
  bool Matches(int64_t index, std::string_view computed) const;
};
BlockDigestList ParseBlockDigestList(std::string_view text);

// The name of a message the download engine reports ("WM_DL_PROGRESS"), or null for another.
const char* DownloadMessageName(uint32_t message);

// The no-response rule of a transfer's owner: the timer runs kNoResponseFirstDataMs from the
// start of a transfer (and again from its first data, WM_DL_DATA_STARTED) and
// kNoResponseAfterProgressMs from each WM_DL_PROGRESS. The period to which `message` re-arms
// the timer; none for a message that leaves it alone.
std::optional<uint32_t> NoResponsePeriodAfter(uint32_t message);

// Number of blocks of `block_size` bytes in a file of `total` bytes (the last may be shorter).
int64_t BlockCount(int64_t total, int64_t block_size);

}  // namespace velm

#endif  // VELM_DOWNLOAD_DOWNLOAD_RULES_H_
