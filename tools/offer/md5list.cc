/*
 * Builds the block digest list used for block repair: one MD5 per block of the given size,
 * formatted by FormatMd5List with the block size first. The list is printed or written atomically
 * beside the file. The block size is parsed and checked before any file access, and as in the md5
 * command, a list name equal to FILE is refused unless --print is given.
 */
#include <iostream>

#include "common/tool_command.h"
#include "integrity/md5_list.h"
#include "offer/commands.h"
#include "platform/file_util.h"
#include "platform/strings.h"

namespace velm::tools {

int Md5ListCommand(const std::vector<std::string>& args) {
  ArgParser parser(args, {"--block-size"}, {"--print"});
  if (!parser.ok())
    return Fail(parser.error(), 2);
  long long block_size = 0;
  if (parser.positional().size() != 1 || !parser.Has("--block-size")) {
    return Fail("usage: md5list FILE --block-size N [--print]", 2);
  }
  // A non-numeric size and an out-of-range one get the same exit-2 message. Under the tool's help,
  // 8192 passes and 5000 fails because it is not a multiple of 4096.
  if (!ParseInt64(parser.Value("--block-size"), &block_size) ||
      !IsValidMd5ListBlockSize(block_size)) {
    return Fail(
        "the installer accepts a block size that is a multiple of 4096 from 1000 to "
        "100000000, not " +
            parser.Value("--block-size"),
        2);
  }
  const std::string& file = parser.positional()[0];
  const std::string out = Md5ListFileNameFor(file);
  if (!parser.Has("--print") && out == file) {
    return Fail(file + " would be replaced by its own block digest list");
  }
  StatusOr<std::vector<std::string>> digests = ComputeBlockDigests(file, block_size);
  if (!digests.ok())
    return Fail(digests.status().message());
  const std::string text = FormatMd5List(block_size, *digests);
  if (parser.Has("--print")) {
    // No newline is added here, unlike in md5, so the text is printed with only its own line ends.
    std::cout << text;
    return 0;
  }
  Status written = WriteFileAtomically(out, text);
  if (!written.ok())
    return Fail(written.message());
  std::cout << out << "\n";
  return 0;
}

}  // namespace velm::tools
