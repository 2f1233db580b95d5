#ifndef VELM_TOOLS_COMMON_TOOL_COMMAND_H_
#define VELM_TOOLS_COMMON_TOOL_COMMAND_H_

#include <string>
#include <vector>

namespace velm::tools {

// One sub-command of a tool: "velm-offer <name> ...". `run` gets the arguments after the name
// and returns the process exit code (0 success, 1 failure, 2 wrong usage).
struct ToolCommand {
  const char* name;
  const char* usage;    // the arguments, for the help text
  const char* summary;  // one line
  int (*run)(const std::vector<std::string>& args);
};

// Dispatches argv to the matching command; prints help for "--help", "-h", "help" or no
// arguments, and for "<command> --help".
int RunTool(const char* tool_name,
            const char* description,
            const std::vector<ToolCommand>& commands,
            int argc,
            char** argv);

// Parsing helpers for commands: options "--name value" and positional arguments.
class ArgParser {
 public:
  // `value_options` take a value; `flag_options` do not.
  ArgParser(const std::vector<std::string>& args,
            std::vector<std::string> value_options,
            std::vector<std::string> flag_options = {});
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::vector<std::string>& positional() const { return positional_; }
  bool Has(const std::string& option) const;
  std::string Value(const std::string& option, const std::string& fallback = "") const;
  // Every value of a repeatable option, in command-line order.
  std::vector<std::string> Values(const std::string& option) const;

 private:
  std::vector<std::pair<std::string, std::string>> options_;
  std::vector<std::string> positional_;
  std::string error_;
};

// Prints "<tool>: <message>" to standard error and returns `code`.
int Fail(const std::string& message, int code = 1);

}  // namespace velm::tools

#endif  // VELM_TOOLS_COMMON_TOOL_COMMAND_H_
