/*
 * Copies an installer with a GM ID embedded by EmbedGmId and writes the result to the --out path.
 * The installer is read whole into memory, stamped, written atomically, and then given the source
 * file's permission bits before the output path is printed.
 */
#include <filesystem>
#include <iostream>

#include "app/gm_id.h"
#include "common/tool_command.h"
#include "offer/commands.h"
#include "platform/file_util.h"

namespace velm::tools {

int StampGmIdCommand(const std::vector<std::string>& args) {
  ArgParser parser(args, {"--out"});
  if (!parser.ok())
    return Fail(parser.error(), 2);
  if (parser.positional().size() != 2 || !parser.Has("--out")) {
    return Fail("usage: stamp-gmid INSTALLER GMID --out FILE", 2);
  }
  const std::string& installer = parser.positional()[0];
  const std::string& gm_id = parser.positional()[1];
  const std::string out = parser.Value("--out");
  StatusOr<std::string> bytes = ReadFileToString(installer);
  if (!bytes.ok())
    return Fail(bytes.status().message());
  StatusOr<std::string> stamped = EmbedGmId(*bytes, gm_id);
  if (!stamped.ok())
    return Fail(stamped.status().message());
  Status written = WriteFileAtomically(out, *stamped);
  if (!written.ok())
    return Fail(written.message());
  // Keep the installer executable when it was.
  std::error_code ec;
  // Errors from both the status lookup and the permissions call go into ec and are ignored, so a
  // failed permissions copy still returns 0.
  std::filesystem::permissions(out, std::filesystem::status(installer, ec).permissions(), ec);
  std::cout << out << "\n";
  return 0;
}

}  // namespace velm::tools
