#ifndef VELM_ANALYSIS_MSI_LOG_ANALYSER_H_
#define VELM_ANALYSIS_MSI_LOG_ANALYSER_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "platform/known_folders.h"
#include "tracking/action_tracker_interface.h"

namespace velm {

// Reads the newest Windows Installer log and looks for known causes of a failure: the logic of
// the controller operation CheckMsiMessages.
//
// In error mode it builds a text of translated hints for the user ("- hint" paragraphs) and
// collects the log lines that led to them; in message mode it only reports interesting lines
// to the action tracker. The rules are a fixed, ordered list of text patterns (see the .cc).
//
// One object per analysis: construct, call one of the Analyse/Check functions once, read the
// results. Runs on the caller's thread (the controller's); not thread-safe.
//
// Wiring in the controller (CStubInstallerDlg::CheckMsiMessages(error_mode, reported_lines)):
//   CMsiLogAnalyser analyser(tracker, [&](int id) { return messages.Load(id); },
//                            {error_mode, current_file_id, ReadProcessEnvironment()});
//   analyser.CheckMsiMessages(*platform.folders, reported_lines);
//   m_analysis = analyser.analysis_text(); m_logFileName = analyser.log_file_name();
//   m_preventDowngrade = analyser.prevent_downgrade();
// where `messages` is CurrentAnalysisMessages() (analysis_messages.h), the same lookup the
// failure report uses for its boxes (213, 222, 235, 240, 251).
class CMsiLogAnalyser {
 public:
  // The translated text of a message number (CAnalysisMessages::Load), placeholders unfilled.
  using MessageLoader = std::function<std::string(int id)>;

  struct Options {
    bool error_mode = true;
    // The current file identifier, passed with every tracked action and line.
    std::string file_id;
    // The process environment, read once per analysis.
    EnvironmentBlock environment;
  };

  // Guards against hostile logs; realistic logs never come near them.
  static constexpr size_t kMaxReportedLines = 1000;
  static constexpr size_t kMaxHints = 50;

  CMsiLogAnalyser(ActionTrackerInterface* tracker, MessageLoader messages, Options options);

  // The controller operation: finds the newest "MSI*.LOG" in the temporary folder and analyses
  // it. Lines that led to hints are inserted into `reported_lines` (error mode).
  void CheckMsiMessages(const KnownFolders& folders, std::set<std::string>* reported_lines);

  // The same for a log the caller names (support looking at a log a user sent in).
  void AnalyseLogFile(const std::string& path, std::set<std::string>* reported_lines);

  // The same for a log that is already open; `display_name` names it in the hints and the log.
  void AnalyseLogStream(const std::string& display_name,
                        std::istream& in,
                        std::set<std::string>* reported_lines);

  // Results of the analysis. The text uses "\r\n" line breaks.
  const std::string& analysis_text() const { return analysis_; }
  // The analysed file's name without folder; empty when none was found or it was not ours.
  const std::string& log_file_name() const { return log_file_name_; }
  // The log shows a failing prevent-downgrade condition.
  bool prevent_downgrade() const { return prevent_downgrade_; }

 private:
  void Start(std::set<std::string>* reported_lines);
  void CheckUserName();
  void ReadLog(const std::string& display_name, std::istream& in);
  // False when reading must stop (the log is not ours).
  bool ProcessLine(std::u16string line);
  void ExamineContextForMainEngineThread();
  void ExamineContextForCostFinalize();
  void ExaminePropertyLists(const std::u16string& line);
  void ExamineChainerCommandLine(const std::u16string& line);
  void ExamineSingleLineRules(const std::u16string& line, const std::u16string& upper);
  void ExamineMessageNumbers(const std::u16string& line, const std::u16string& upper);
  void Finish();

  std::string Action(const std::string& errors_name) const;
  void Track(const std::string& errors_name);
  // Reports a text to the tracker as one installer-log line.
  void Report(const std::u16string& text);
  void Report(const std::string& text);
  // Adds a hint: in error mode, appends "- hint" once and inserts `reported` into the set.
  void AddHint(const std::string& hint, const std::string& reported);
  void AddHint(const std::string& hint, const std::u16string& reported);
  // Placeholder names and their UTF-8 values.
  using Placeholders = std::vector<std::pair<std::string, std::string>>;
  std::string Message(int id) const;
  std::string Message(int id, const std::string& placeholder, const std::u16string& value) const;
  std::string Message(int id, const Placeholders& values) const;
  std::string Env(const char* name) const;

  ActionTrackerInterface* tracker_;
  MessageLoader messages_;
  Options options_;

  std::string analysis_;
  std::string log_file_name_;
  bool prevent_downgrade_ = false;
  std::set<std::string>* reported_ = nullptr;

  // State of one pass over a log.
  std::deque<std::u16string> context_;
  int lines_not_own_ = 0;
  bool own_log_ = false;
  bool file_system_errors_ = false;
  bool registry_errors_ = false;
  int registry_path_hints_ = 0;
  size_t hints_ = 0;
  bool limit_logged_ = false;
};

}  // namespace velm

#endif  // VELM_ANALYSIS_MSI_LOG_ANALYSER_H_
