// velm-offer: what the vendor runs to prepare and publish an offer.
#include "common/tool_command.h"
#include "offer/commands.h"

int main(int argc, char** argv) {
  using velm::tools::ToolCommand;
  const std::vector<ToolCommand> commands = {
      {"stamp-gmid", "INSTALLER GMID --out FILE",
       "Writes a copy of INSTALLER that carries GMID, so that it installs that offer.",
       velm::tools::StampGmIdCommand},
  };
  return velm::tools::RunTool("velm-offer", "The vendor's tool to prepare and publish offers.",
                              commands, argc, argv);
}
