// velm-diag: what support runs to exercise one subsystem of the installer.
#include "common/tool_command.h"
#include "diag/commands.h"

int main(int argc, char** argv) {
  using velm::tools::ToolCommand;
  const std::vector<ToolCommand> commands = {
      {"gmid", "FILE", "Prints the GM id the installer would read from FILE (empty line: none).",
       velm::tools::GmIdCommand},
  };
  return velm::tools::RunTool("velm-diag", "Support diagnostics for one subsystem at a time.",
                              commands, argc, argv);
}
