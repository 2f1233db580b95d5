// libFuzzer target: any bytes as a block digest list (".md5list"), read by the parser the block
// repair worker uses. Besides the sanitizers' findings it checks the promises of the reader: a
// block size counts as valid only within the repair worker's bounds, digest lines are whole
// lines, the list written back by FormatMd5List reads the same, and the block arithmetic over
// a valid size covers the file exactly.
#include <cstdint>
#include <string_view>

#include "download/download_rules.h"
#include "integrity/md5_list.h"
#include "support/fuzz_promise.h"

using velm::testing::CheckPromise;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velm;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const BlockDigestList list = ParseBlockDigestList(text);
  CheckPromise(list.block_size_valid == IsValidMd5ListBlockSize(list.block_size),
               "only a block size within bounds is valid");
  for (const std::string& digest : list.digests) {
    CheckPromise(!digest.empty() && digest.find_first_of("\r\n") == std::string::npos,
                 "a digest is one whole line");
  }

  const BlockDigestList again = ParseBlockDigestList(FormatMd5List(list.block_size, list.digests));
  CheckPromise(again.block_size == list.block_size && again.digests == list.digests,
               "a written list reads the same");

  const int64_t count = static_cast<int64_t>(list.digests.size());
  for (int64_t index : {int64_t{-1}, int64_t{0}, count - 1, count, count + 1}) {
    const bool listed = index >= 0 && index < count;
    CheckPromise(list.DigestOf(index).has_value() == listed, "only listed blocks have a digest");
    if (!listed)
      CheckPromise(!list.Matches(index, "d41d8cd98f00b204e9800998ecf8427e"),
                   "a missing line never matches");
  }

  if (list.block_size_valid) {
    // The file size the list would describe if every line were a block, and a few around it.
    for (int64_t total : {int64_t{0}, int64_t{1}, count * list.block_size,
                          count * list.block_size + 1, int64_t{1} << 40}) {
      const int64_t blocks = BlockCount(total, list.block_size);
      CheckPromise(blocks >= 0 && blocks * list.block_size >= total &&
                       (blocks == 0 || (blocks - 1) * list.block_size < total),
                   "the blocks cover the file exactly");
    }
  }
  return 0;
}
