/*
 * Implements the analyse-msi-log command. It parses the options, runs the MSI log analyser over
 * one file with a tracker that records entries instead of sending them, and prints three sections
 * separated by "---": the analysis text, the lines the analyser reported, and the tracked entries
 * in order. Exit code 2 marks wrong usage; 1 marks an unopenable file or a failed action among the
 * entries.
 */
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "analysis/analysis_constants.h"
#include "analysis/analysis_messages.h"
#include "analysis/msi_log_analyser.h"
#include "common/tool_command.h"
#include "diag/commands.h"
#include "i18n/localization.h"
#include "platform/strings.h"
#include "tracking/action_tracker_interface.h"

namespace velm::tools {
namespace {

// Keeps what the analyser would send, in order: action names, and the log lines as
// "msierror: line" (error mode) or "msimsg: line" (message mode), after the URL keys.
class ListingTracker : public ActionTrackerInterface {
 public:
  void TrackAction(const std::string&, const std::string& action, const std::string&) override {
    // Every access to entries_ takes the mutex, including the copy made in the const entries(),
    // which is why mutex_ is mutable.
    std::lock_guard<std::mutex> guard(mutex_);
    entries_.push_back(action);
  }
  void TrackMSIErrorMessage(const std::string&,
                            const std::string&,
                            const std::string& raw_line,
                            bool error) override {
    std::lock_guard<std::mutex> guard(mutex_);
    entries_.push_back((error ? "msierror: " : "msimsg: ") + raw_line);
  }
  void SetExtraParameters(const std::string&) override {}
  void Flush() override {}

  std::vector<std::string> entries() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

}  // namespace

int AnalyseMsiLogCommand(const std::vector<std::string>& args) {
  // --lang and --mode are accepted as other spellings of --language and --messages.
  ArgParser parser(args, {"--language", "--lang", "--env", "--mode"}, {"--messages"});
  if (!parser.ok())
    return Fail(parser.error(), 2);
  if (parser.positional().size() != 1) {
    return Fail("usage: analyse-msi-log FILE [--language CODE] [--messages] [--env NAME=VALUE]...",
                2);
  }
  const std::string mode = parser.Value("--mode", "error");
  if (mode != "error" && mode != "message")
    return Fail("--mode is error or message", 2);
  // Message mode is chosen if either --messages is given or --mode is message; error mode needs
  // both to be absent.
  const bool error_mode = !parser.Has("--messages") && mode == "error";

  CMsiLogAnalyser::Options options;
  options.error_mode = error_mode;
  for (const std::string& assignment : parser.Values("--env")) {
    // The search starts at index 1, so a name is never empty: "=x" has no '=' after its first
    // character and is rejected, while "A==b" splits into name "A" and value "=b".
    const size_t equals = assignment.find('=', 1);
    if (equals == std::string::npos)
      return Fail("--env takes NAME=VALUE: " + assignment, 2);
    options.environment.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
  }

  const std::string& path = parser.positional()[0];
  // This only checks that the file opens; the temporary stream closes at once, and the analyser
  // opens the path itself.
  if (!std::ifstream(path, std::ios::binary))
    return Fail("cannot open " + path);

  // --language wins over --lang; with neither option, an empty code is passed.
  const CAnalysisMessages messages(parser.Value("--language", parser.Value("--lang")),
                                   LoadLocalizedString);
  ListingTracker tracker;
  CMsiLogAnalyser analyser(
      &tracker, [&messages](int id) { return messages.Load(id); }, options);
  std::set<std::string> reported;
  analyser.AnalyseLogFile(path, &reported);

  const std::vector<std::string> tracked = tracker.entries();
  bool failed = false;
  // failed ends up true if any tracked entry equals kActionFailed; the listing is still printed
  // before the failure is reported.
  for (const std::string& entry : tracked)
    failed = failed || entry == kActionFailed;

  // CRLF line ends become LF, and a final newline is added so that "---" always starts a line of
  // its own.
  std::string text = ReplaceAll(analyser.analysis_text(), "\r\n", "\n");
  if (!text.empty() && text.back() != '\n')
    text += '\n';
  std::cout << text << "---\n";
  for (const std::string& line : reported)
    std::cout << line << "\n";
  std::cout << "---\n";
  for (const std::string& entry : tracked)
    std::cout << entry << "\n";
  // What was found before a read error is printed all the same.
  if (failed)
    return Fail("reading " + path + " failed part-way");
  return 0;
}

}  // namespace velm::tools
