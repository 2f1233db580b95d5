#ifndef VELM_APP_COMMAND_LINE_H_
#define VELM_APP_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace velm {

// The installer's command line: GMID=<id>, RESTART and TEST_LANGUAGE=<decimal language id>, each
// with or without a leading "-" or "/", in any letter case.
class CStubCommandLineInfo {
 public:
  // Called once per argument with the leading "-" or "/" already removed (`is_flag` tells
  // whether there was one), as the framework does.
  void ParseParam(const std::string& param, bool is_flag, bool is_last);

  // Splits the arguments the way the framework does and calls ParseParam for each.
  void ParseCommandLine(const std::vector<std::string>& args);

  const std::string& test_language() const { return test_language_; }
  const std::string& gm_id() const { return gm_id_; }
  bool restart() const { return restart_; }
  // Arguments the installer does not know; left to the framework, which ignores them.
  const std::vector<std::string>& other_params() const { return other_params_; }

 private:
  std::string test_language_;
  std::string gm_id_;
  bool restart_ = false;
  std::vector<std::string> other_params_;
};

}  // namespace velm

#endif  // VELM_APP_COMMAND_LINE_H_
