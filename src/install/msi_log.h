#ifndef VELM_INSTALL_MSI_LOG_H_
#define VELM_INSTALL_MSI_LOG_H_

#include <cstdio>
#include <string>

namespace velm {

// The Windows-Installer-style log of one package installation: "MSI" + five random characters
// + ".LOG" in the temp folder, UTF-16LE with a byte-order mark and CR LF line ends, in the line
// shapes the log analyser reads ("MSI (s) (PP:TT) [hh:mm:ss:mmm]: text", "Note: 1: N 2: ...",
// "Property(S): NAME = value", "MainEngineThread is returning N").
//
// Each line is written through at once, so a log cut short by a crash still shows the road up
// to it. Without a usable temp folder no file is made and the lines are dropped. One object per
// installation, used by the installing thread.
class CMsiLog {
 public:
  // Creates a new log file in `temp_folder` (never an existing one).
  explicit CMsiLog(const std::string& temp_folder);
  ~CMsiLog();
  CMsiLog(const CMsiLog&) = delete;
  CMsiLog& operator=(const CMsiLog&) = delete;

  // The file's full path; empty when none could be made.
  const std::string& path() const { return path_; }

  // "MSI (s) (PP:TT) [hh:mm:ss:mmm]: " + text.
  void Server(const std::string& text);
  // A "Note: 1: N 2: a 3: b" line, as a server line.
  void Note(int error, const std::string& arg2 = "", const std::string& arg3 = "");
  // "Property(S): NAME = value".
  void Property(const std::string& name, const std::string& value);
  // A line written as it stands ("=== ... ===", "Action start ...").
  void Raw(const std::string& text);
  // The local time as "hh:mm:ss", for "Action start" lines.
  static std::string ClockTime();
  // The local date and time as "MM/DD/YYYY  hh:mm:ss", for the header and footer lines.
  static std::string DateTime();

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  std::string process_tag_;  // the "PP" of the server prefix
};

}  // namespace velm

#endif  // VELM_INSTALL_MSI_LOG_H_
