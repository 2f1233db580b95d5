/*
 * Declares the velm-offer command functions that the tool's command table binds to names. Each
 * gets the arguments after the command name, since its parser's first positional is the FILE, URL
 * or DIR operand, and returns the process exit code.
 */
#ifndef VELM_TOOLS_OFFER_COMMANDS_H_
#define VELM_TOOLS_OFFER_COMMANDS_H_

#include <string>
#include <vector>

namespace velm::tools {

// One function per velm-offer command; each lives in its own file.
int StampGmIdCommand(const std::vector<std::string>& args);
int KeygenCommand(const std::vector<std::string>& args);
int SignConfigCommand(const std::vector<std::string>& args);
int VerifyConfigCommand(const std::vector<std::string>& args);
int SignUrlCommand(const std::vector<std::string>& args);
int Md5Command(const std::vector<std::string>& args);
int Md5ListCommand(const std::vector<std::string>& args);
int LintCommand(const std::vector<std::string>& args);
int PublishCommand(const std::vector<std::string>& args);

}  // namespace velm::tools

#endif  // VELM_TOOLS_OFFER_COMMANDS_H_
