#include "app/command_line.h"

#include "log/log.h"
#include "platform/strings.h"

namespace velm {
namespace {

// The text after the first "=", leading white space removed; empty when there is no "=".
std::string ValueAfterEquals(const std::string& text) {
  size_t eq = text.find('=');
  if (eq == std::string::npos)
    return std::string();
  return TrimLeft(text.substr(eq + 1));
}

}  // namespace

void CStubCommandLineInfo::ParseParam(const std::string& param, bool is_flag, bool is_last) {
  (void)is_flag;
  (void)is_last;
  VLOG_INFO("Parser command line.");
  const std::string upper = ToUpperAscii(param);
  if (StartsWith(upper, "TEST_LANGUAGE")) {
    test_language_ = ValueAfterEquals(upper);
  } else if (upper == "RESTART") {
    VLOG_INFO("Restart OK.");
    restart_ = true;
  } else if (StartsWith(upper, "GMID")) {
    // The value keeps its letter case: it is read from the parameter, not the upper-cased copy.
    gm_id_ = ValueAfterEquals(param);
    VLOG_INFO("GMID=" << gm_id_);
  } else {
    other_params_.push_back(param);
  }
}

void CStubCommandLineInfo::ParseCommandLine(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool is_flag = !arg.empty() && (arg[0] == '-' || arg[0] == '/');
    ParseParam(is_flag ? arg.substr(1) : arg, is_flag, i + 1 == args.size());
  }
}

}  // namespace velm
