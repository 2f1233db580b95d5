/*
 * Front end shared by the command-line tools. RunTool picks a sub-command by its first argument,
 * answers help requests and unknown names with exit codes, and passes the remaining arguments to
 * the command's run function. That function can parse them with ArgParser and report errors
 * through Fail, which prefixes the tool name that RunTool stored.
 */
#include "common/tool_command.h"

#include <algorithm>
#include <iostream>

namespace velm::tools {
namespace {

// Prefix used by Fail; it stays "velm" until RunTool sets it.
const char* g_tool_name = "velm";

bool IsHelp(const std::string& arg) {
  return arg == "--help" || arg == "-h" || arg == "help";
}

void PrintHelp(const char* tool_name,
               const char* description,
               const std::vector<ToolCommand>& commands) {
  std::cout << "Usage: " << tool_name << " <command> [arguments]\n\n"
            << description << "\n\n"
            << "Commands:\n";
  for (const ToolCommand& c : commands) {
    std::cout << "  " << c.name << " " << c.usage << "\n      " << c.summary << "\n";
  }
  std::cout << "\nRun \"" << tool_name << " <command> --help\" for one command.\n";
}

}  // namespace

int RunTool(const char* tool_name,
            const char* description,
            const std::vector<ToolCommand>& commands,
            int argc,
            char** argv) {
  g_tool_name = tool_name;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || IsHelp(args[0])) {
    PrintHelp(tool_name, description, commands);
    // With no arguments, help is still printed but the exit code is 2, as for wrong usage; an
    // explicit help request exits 0.
    return args.empty() ? 2 : 0;
  }
  auto it = std::find_if(commands.begin(), commands.end(),
                         [&](const ToolCommand& c) { return args[0] == c.name; });
  if (it == commands.end()) {
    std::cerr << tool_name << ": unknown command \"" << args[0] << "\"; see --help\n";
    return 2;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  // A help word anywhere after the command name shows that command's usage instead of running it:
  // "tool cmd a --help" exits 0 without calling run. A positional argument spelled "help" triggers
  // this too.
  if (std::any_of(rest.begin(), rest.end(), IsHelp)) {
    std::cout << "Usage: " << tool_name << " " << it->name << " " << it->usage << "\n\n"
              << it->summary << "\n";
    return 0;
  }
  return it->run(rest);
}

ArgParser::ArgParser(const std::vector<std::string>& args,
                     std::vector<std::string> value_options,
                     std::vector<std::string> flag_options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only arguments longer than two characters that start with "--" count as options, so "--"
    // alone and "-x" are kept as positional.
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      if (std::find(value_options.begin(), value_options.end(), arg) != value_options.end()) {
        if (i + 1 >= args.size()) {
          error_ = "option " + arg + " needs a value";
          return;
        }
        // The value is simply the next argument, whatever it looks like: "--out --x" takes "--x"
        // as the value of --out.
        options_.emplace_back(arg, args[++i]);
      } else if (std::find(flag_options.begin(), flag_options.end(), arg) != flag_options.end()) {
        options_.emplace_back(arg, "");
      } else {
        // Parsing stops at the first unknown option or missing value, leaving options_ and
        // positional_ partly filled; callers must check ok() before using them.
        error_ = "unknown option " + arg;
        return;
      }
    } else {
      positional_.push_back(arg);
    }
  }
}

bool ArgParser::Has(const std::string& option) const {
  return std::any_of(options_.begin(), options_.end(),
                     [&](const auto& o) { return o.first == option; });
}

std::string ArgParser::Value(const std::string& option, const std::string& fallback) const {
  // The first occurrence wins, so "--a 1 --a 2" gives "1" here, while Values returns both.
  for (const auto& o : options_) {
    if (o.first == option)
      return o.second;
  }
  return fallback;
}

std::vector<std::string> ArgParser::Values(const std::string& option) const {
  std::vector<std::string> values;
  for (const auto& o : options_) {
    if (o.first == option)
      values.push_back(o.second);
  }
  return values;
}

int Fail(const std::string& message, int code) {
  std::cerr << g_tool_name << ": " << message << "\n";
  return code;
}

}  // namespace velm::tools
