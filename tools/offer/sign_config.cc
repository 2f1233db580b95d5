/*
 * Signs one configuration file with a private PEM key and writes the signature to a hash file,
 * then prints that path. By default the hash file is kConfigurationHashFileName in the
 * configuration file's folder. The file's size is checked against kMaxSignedConfigurationSize
 * before the file is read, and a file of exactly that size passes.
 */
#include <filesystem>
#include <iostream>

#include "common/tool_command.h"
#include "integrity/integrity_constants.h"
#include "integrity/signature_signer.h"
#include "offer/commands.h"
#include "platform/file_util.h"
#include "platform/path.h"

namespace velm::tools {

int SignConfigCommand(const std::vector<std::string>& args) {
  ArgParser parser(args, {"--key", "--out"});
  if (!parser.ok())
    return Fail(parser.error(), 2);
  if (parser.positional().size() != 1 || !parser.Has("--key")) {
    return Fail("usage: sign-config FILE --key PEM [--out HASHFILE]", 2);
  }
  const std::string& file = parser.positional()[0];
  // --out overrides the default, which is placed beside FILE.
  const std::string out =
      parser.Value("--out", JoinPath(ParentFolder(file), kConfigurationHashFileName));
  // Look at the size first, so that a wrong (huge) file is refused without reading it.
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec)
    return Fail("cannot read " + file + ": " + ec.message());
  if (size > kMaxSignedConfigurationSize) {
    return Fail(file + " has " + std::to_string(size) + " bytes; the installer accepts at most " +
                std::to_string(kMaxSignedConfigurationSize));
  }
  StatusOr<std::string> configuration = ReadFileToString(file);
  if (!configuration.ok())
    return Fail(configuration.status().message());
  // The key is read only after the configuration has passed its checks. SignConfiguration's own
  // failures are reported with the file name in front.
  StatusOr<std::string> key = ReadFileToString(parser.Value("--key"));
  if (!key.ok())
    return Fail(key.status().message());
  StatusOr<std::string> signature = SignConfiguration(*key, *configuration);
  if (!signature.ok())
    return Fail(file + ": " + signature.status().message());
  // Only the signature text is written, with no newline added here.
  Status written = WriteFileAtomically(out, *signature);
  if (!written.ok())
    return Fail(written.message());
  std::cout << out << "\n";
  return 0;
}

}  // namespace velm::tools
