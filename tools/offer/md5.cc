/*
 * Computes a file's MD5 and either prints it or writes it atomically to the digest file name
 * derived from the file name, then prints that path. The target name is worked out before hashing,
 * so a FILE that would map to itself is refused before any reading. By the help text's rule, a
 * file already ending in .md5 is such a case.
 */
#include <iostream>

#include "common/tool_command.h"
#include "integrity/md5_helper.h"
#include "offer/commands.h"
#include "platform/file_util.h"

namespace velm::tools {

int Md5Command(const std::vector<std::string>& args) {
  ArgParser parser(args, {}, {"--print"});
  if (!parser.ok())
    return Fail(parser.error(), 2);
  if (parser.positional().size() != 1)
    return Fail("usage: md5 FILE [--print]", 2);
  const std::string& file = parser.positional()[0];
  const std::string out = Md5FileNameFor(file);
  // Only writing can destroy FILE, so this check is skipped with --print.
  if (!parser.Has("--print") && out == file) {
    return Fail(file + " would be replaced by its own digest file");
  }
  StatusOr<std::string> digest = ComputeFileMd5(file);
  if (!digest.ok())
    return Fail(digest.status().message());
  if (parser.Has("--print")) {
    std::cout << *digest << "\n";
    return 0;
  }
  // Exactly the 32 digits: the installer downloads a digest file as 32 bytes.
  Status written = WriteFileAtomically(out, *digest);
  if (!written.ok())
    return Fail(written.message());
  std::cout << out << "\n";
  return 0;
}

}  // namespace velm::tools
