#include <iostream>

#include "app/gm_id.h"
#include "common/tool_command.h"
#include "diag/commands.h"

namespace velm::tools {

int GmIdCommand(const std::vector<std::string>& args) {
  ArgParser parser(args, {});
  if (!parser.ok())
    return Fail(parser.error(), 2);
  if (parser.positional().size() != 1)
    return Fail("usage: gmid FILE", 2);
  StatusOr<std::string> gm_id = ReadEmbeddedGmId(parser.positional()[0]);
  if (!gm_id.ok())
    return Fail(gm_id.status().message());
  // The value the installer would go on with: an invalid one counts as none.
  std::cout << ValidatedGmId(*gm_id) << "\n";
  return 0;
}

}  // namespace velm::tools
