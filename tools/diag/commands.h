/*
 * Declares the entry point of each velm-diag command: each takes the command's own argument list
 * and returns the process exit code, where the commands defined here use 2 for a usage error.
 */
#ifndef VELM_TOOLS_DIAG_COMMANDS_H_
#define VELM_TOOLS_DIAG_COMMANDS_H_

#include <string>
#include <vector>

namespace velm::tools {

// One function per velm-diag command; each lives in its own file.
int GmIdCommand(const std::vector<std::string>& args);
int Md5DiagCommand(const std::vector<std::string>& args);
int LanguageCommand(const std::vector<std::string>& args);
int VerifySignatureCommand(const std::vector<std::string>& args);
int DiscoverCommand(const std::vector<std::string>& args);
int MinVersionCommand(const std::vector<std::string>& args);
int AnalyseMsiLogCommand(const std::vector<std::string>& args);
int DownloadDiagCommand(const std::vector<std::string>& args);
int InstallMsiCommand(const std::vector<std::string>& args);
// Collects logs, working-folder markers and file lists, and settings without keys into a scratch
// folder, then packs it with the external tar program.
int BundleCommand(const std::vector<std::string>& args);

}  // namespace velm::tools

#endif  // VELM_TOOLS_DIAG_COMMANDS_H_
