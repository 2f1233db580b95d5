#ifndef VELM_INTEGRITY_MD5_LIST_H_
#define VELM_INTEGRITY_MD5_LIST_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

// The block digest list (".md5list") that the block repair worker compares a damaged download
// with: as 8-bit text, the block size in bytes on the first line, then one MD5 digest per block
// in block order. Block i covers the bytes from i * block size up to the smaller of
// (i + 1) * block size and the file's size.
namespace velm {

// A block size the repair worker accepts: a multiple of 4096 from 1000 to 100000000.
bool IsValidMd5ListBlockSize(long long block_size);

// The name of the list that goes with a file or address: everything up to the last "." of its
// file name followed by ".md5list" ("setup.exe" -> "setup.md5list"), or ".md5list" appended
// when the name has no ".".
std::string Md5ListFileNameFor(std::string_view path);

// The digests of the file's blocks, 32 lower-case hexadecimal digits each, read in one pass.
// An empty file has no blocks. Refuses a block size the repair worker would reject.
StatusOr<std::vector<std::string>> ComputeBlockDigests(const std::string& path,
                                                       long long block_size);

// The list's text: the block size, then the digests, each on a line ending in "\r\n".
std::string FormatMd5List(long long block_size, const std::vector<std::string>& digests);

}  // namespace velm

#endif  // VELM_INTEGRITY_MD5_LIST_H_
