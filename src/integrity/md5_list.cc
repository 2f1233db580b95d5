/*
 * Builds the block digest list: validates the block size, digests a file block by block in one
 * sequential read, and formats the size and the digests as lines ending in "\r\n".
 */
#include "integrity/md5_list.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>

#include "integrity/hex.h"
#include "integrity/integrity_constants.h"
#include "platform/md5_hasher.h"
#include "platform/path.h"

namespace velm {

bool IsValidMd5ListBlockSize(long long block_size) {
  // The multiple check alone passes 0 and -4096; the range bounds reject them.
  return block_size % kMd5ListBlockSizeUnit == 0 && block_size >= kMd5ListMinBlockSize &&
         block_size <= kMd5ListMaxBlockSize;
}

std::string Md5ListFileNameFor(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  const size_t name_start = separator == std::string_view::npos ? 0 : separator + 1;
  const size_t dot = path.rfind('.');
  // A dot before name_start lies in a folder name, as in "/srv/files.d/setup", so the extension is
  // appended instead.
  if (dot == std::string_view::npos || dot < name_start) {
    return std::string(path) + kMd5ListFileExtension;
  }
  return std::string(path.substr(0, dot)) + kMd5ListFileExtension;
}

StatusOr<std::vector<std::string>> ComputeBlockDigests(const std::string& path,
                                                       long long block_size) {
  if (!IsValidMd5ListBlockSize(block_size)) {
    return Status::Error("block size " + std::to_string(block_size) +
                         " is not a multiple of 4096 from 1000 to 100000000");
  }
  std::unique_ptr<Md5Hasher> hasher = CreateMd5Hasher();
  if (!hasher)
    return Status::Error(kMd5ErrorUnavailable);
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in.is_open())
    return Status::Error("cannot open " + path);

  std::vector<std::string> digests;
  // Reads in pieces of at most 1048576 bytes, so a large block needs no buffer of its own size.
  std::vector<char> piece(static_cast<size_t>(std::min<long long>(block_size, 1 << 20)));
  const uint64_t block = static_cast<uint64_t>(block_size);
  uint64_t in_block = 0;  // bytes of the current block digested so far
  auto finish_block = [&]() -> bool {
    std::array<uint8_t, 16> digest;
    if (!hasher->Finish(&digest))
      return false;
    digests.push_back(ToLowerHex(digest));
    in_block = 0;
    return true;
  };
  while (true) {
    // A read never crosses a block boundary, so a digest is finished exactly when in_block reaches
    // block: with block 4096 and a 10000-byte file, two reads of 4096 finish two blocks, then 1808
    // bytes of a 4096 request end the loop.
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(piece.size(), block - in_block));
    in.read(piece.data(), static_cast<std::streamsize>(wanted));
    const size_t got = static_cast<size_t>(in.gcount());
    if (got < wanted && in.bad())
      return Status::Error("cannot read " + path);
    hasher->Update(piece.data(), got);
    in_block += got;
    if (in_block == block && !finish_block())
      return Status::Error(kMd5ErrorUnavailable);
    // A short read means the end of the file; when the size is a multiple of the block size the
    // loop ends on an empty read with in_block 0, so no empty last block is added.
    if (got < wanted)
      break;  // end of file
  }
  // A last, shorter block.
  if (in_block > 0 && !finish_block())
    return Status::Error(kMd5ErrorUnavailable);
  return digests;
}

std::string FormatMd5List(long long block_size, const std::vector<std::string>& digests) {
  std::string text = std::to_string(block_size) + "\r\n";
  for (const std::string& digest : digests)
    text += digest + "\r\n";
  return text;
}

}  // namespace velm
