/*
 * Reads an installer log line by line and turns known failure patterns into hint texts in
 * analysis_ and lines in the caller's set, sending progress actions and raw lines to the tracker.
 * Each entry point calls Start to reset the per-log state, then CheckUserName, then ReadLog.
 * ReadLog feeds every UTF-16 line through ProcessLine and calls Finish when reading succeeded.
 * ProcessLine normalises the line, runs look-back rules over a window of recent lines, decides
 * whether the log is ours, and passes the few lines worth a look to the property, chainer,
 * single-line and message-number rules. AddHint collects every finding, does nothing outside error
 * mode and bounds both hints and recorded lines.
 */
#include "analysis/msi_log_analyser.h"

#include <fstream>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "analysis/analysis_constants.h"
#include "analysis/msi_log_reader.h"
#include "log/log.h"
#include "platform/file_util.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "tracking/tracking_text.h"

namespace velm {
namespace {

using U16 = std::u16string;
using U16View = std::u16string_view;
constexpr size_t kNpos = U16::npos;

// ---- Fixed lists ----------------------------------------------------------------------------
// SecureCustomProperties of our own set-ups: not worth a hint.
constexpr U16View kOwnSecureCustomProperties[] = {
    u"ISFOUNDNEWERPRODUCTVERSION", u"NEWERVERSIONDETECTED",
    u"OLDERVERSIONDETECTED",       u"VELM.INSTALL_TRACK_ERROR_URL",
    u"VELM.SKIP_INSTALL",          u"VELM.SENDUSAGESTATISTICS",
    u"VELM.IS_EULA_ACCEPTED",      u"VELM.INSTALL_DESKTOPSHORTCUT",
    u"VELM.INSTALL_EXTENSIONS",
};

// ISReleaseFlags our packages carry: optional content packs, help files, prerequisites.
constexpr U16View kOwnReleaseFlags[] = {
    u"ContentPackBasic",
    u"ContentPackPremium",
    u"ContentPackTemplates",
    u"ContentPackEffects",
    u"ContentPackTransitions",
    u"ContentPackTitles",
    u"ContentPackMenus",
    u"ContentPackSounds",
    u"ContentPackFonts",
    u"ContentPackPhotoFrames",
    u"ContentPackSlideshows",
    u"ContentPackThemes",
    u"HelpCHS",
    u"HelpCHT",
    u"HelpDEU",
    u"HelpENU",
    u"HelpESP",
    u"HelpFRA",
    u"HelpITA",
    u"HelpJPN",
    u"HelpKOR",
    u"HelpNLD",
    u"HelpPLK",
    u"HelpPTB",
    u"HelpRUS",
    u"HelpSVE",
    u"VCRedist2010x86",
    u"VCRedist2012x86",
    u"VCRedist2013x86",
    u"VCRedist2015x86",
    u"VCRedist2015x64",
    u"DotNet35",
    u"DotNet40",
    u"DotNet452",
    u"DotNet48",
    u"DirectX9",
    u"MSXML6",
    u"SQLiteRuntime",
    u"QuickTime7",
    u"AdobeAir",
    u"WindowsMediaFormat11",
    u"HEVCCodec",
};

// Registry keys whose write failures (installer message 1402) get their own hint, in the order
// they are tried. Matched exactly as written, after kRegistryFailurePrefix.
constexpr U16View kRegistryFailurePrefix = u"MSI:SMSG Note: 1: 1402 2: ";
// The first path the line starts with is the one hinted, so a longer key must stay above any entry
// that is its prefix, as the Low Rights key does above HKEY_CURRENT_USER32\SOFTWARE\Microsoft\.
constexpr U16View kHintedRegistryPaths[] = {
    u"HKEY_CURRENT_USER32\\SOFTWARE\\Microsoft\\Internet Explorer\\Low Rights",
    u"HKEY_CURRENT_USER32\\SOFTWARE\\Microsoft\\",
    u"HKEY_LOCAL_"
    u"MACHINE32\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\AutoplayHandlers\\",
    u"HKEY_LOCAL_MACHINE32\\SOFTWARE\\Microsoft\\Windows\\",
    u"HKEY_LOCAL_"
    u"MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\AutoplayHandlers\\",
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\",
    u"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer",
    u"HKEY_LOCAL_MACHINE32\\Software\\Classes",
    u"HKEY_LOCAL_MACHINE32\\SOFTWARE\\Classes",
    u"HKEY_LOCAL_MACHINE32\\Software\\Velm\\Velm 10\\Installer\\",
    u"HKEY_LOCAL_MACHINE32\\Software\\Velm\\Velm 11\\Installer\\",
    u"HKEY_LOCAL_MACHINE32\\Software\\Velm\\Velm 12\\Installer\\",
    u"HKEY_LOCAL_MACHINE32\\SOFTWARE\\Velm\\Velm 2018\\",
    u"HKEY_LOCAL_MACHINE32\\SOFTWARE\\Velm\\",
    u"HKEY_LOCAL_MACHINE32\\Software\\Velm\\",
    u"HKEY_LOCAL_MACHINE\\Software\\Classes",
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes",
    u"UNKNOWN32\\AppID\\",
    u"UNKNOWN32\\APPID\\",
    u"UNKNOWN32\\CLSID\\",
    u"UNKNOWN\\Installer\\Products\\",
    u"UNKNOWN\\Installer\\Features\\",
    u"UNKNOWN\\Media",
    u"UNKNOWN\\Products\\",
    u"UNKNOWN\\Net",
};
// After two path hints in one log, later 1402 lines fall through to the general registry-errors
// branch.
constexpr int kMaxRegistryPathHints = 2;

// Lines never sent to the tracker: our own tracking address, and installer chatter that every
// log has.
constexpr U16View kNotReported[] = {
    u"Property(S): VELM.INSTALL_TRACK_ERROR_URL",
    u"Property(C): VELM.INSTALL_TRACK_ERROR_URL",
    u"Property(N): VELM.INSTALL_TRACK_ERROR_URL",
    u"Note: 1: 2205 2:  3:",
    u"Note: 1: 2262 2:",
    u"Note: 1: 1402 2: HKEY_LOCAL_MACHINE\\Software\\Classes\\",
    u"Note: 1: 1402 2: HKEY_LOCAL_MACHINE32\\Software\\Classes\\",
    u"Note: 1: 1402 2: HKEY_LOCAL_MACHINE\\Software\\Microsoft\\",
    u"Note: 1: 1402 2: HKEY_LOCAL_MACHINE32\\SOFTWARE\\Velm\\",
};

// The ten most recent non-empty lines before the current one; the MainEngineThread, CostFinalize
// and ISPreventDowngrade rules look back over them.
constexpr size_t kContextLines = 10;
// Lengths count UTF-16 units and are applied by Cut: a reported line keeps 250, a context line
// with its "Before ...: " label 260, and a SecureCustomProperties entry with its label 100;
// ISReleaseFlags entries are not cut.
constexpr size_t kReportedLineLength = 250;
constexpr size_t kContextReportLength = 260;
constexpr size_t kPropertyReportLength = 100;
// A log whose first 20 unexamined lines never name the product is someone else's.
constexpr int kForeignLogLines = 20;

// "/i" followed by an escaped quote: /i"\"
constexpr U16View kEscapedInstallSwitch = u"/i\"\\\"";

// ---- Text helpers on UTF-16 lines (positions count UTF-16 units, as the rules do) ----------
bool Has(U16View text, U16View part) {
  return text.find(part) != kNpos;
}

bool HasAny(U16View text, std::initializer_list<U16View> parts) {
  for (U16View part : parts) {
    if (Has(text, part))
      return true;
  }
  return false;
}

// Only ASCII letters are raised, so keyword tests on the upper copy, such as "FEHL", match any
// case while other characters stay as they were.
U16 UpperAscii(U16View text) {
  U16 upper(text);
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z')
      c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return upper;
}

bool IsTrimmed(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

U16 Trim(U16View text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsTrimmed(text[begin]))
    ++begin;
  while (end > begin && IsTrimmed(text[end - 1]))
    --end;
  return U16(text.substr(begin, end - begin));
}

// The text after the first `pattern` found at or after `from`; empty when there is none.
U16 After(U16View text, U16View pattern, size_t from = 0) {
  // A `from` beyond the end gives empty text.
  const size_t at = from <= text.size() ? text.find(pattern, from) : kNpos;
  return at == kNpos ? U16() : U16(text.substr(at + pattern.size()));
}

// The text before the first `pattern` (all of it when there is none).
U16 Before(U16View text, U16View pattern) {
  return U16(text.substr(0, text.find(pattern)));
}

// The text from `pos` on, at most `count` units; empty when the line is shorter.
U16 Mid(U16View text, size_t pos, size_t count = kNpos) {
  // substr throws std::out_of_range for a position beyond the size; the check turns that into an
  // empty result.
  return pos > text.size() ? U16() : U16(text.substr(pos, count));
}

U16 Cut(U16 text, size_t length) {
  if (text.size() > length)
    text.resize(length);
  return text;
}

U16 Join(const std::vector<U16>& parts, U16View separator) {
  U16 joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0)
      joined += separator;
    joined += parts[i];
  }
  return joined;
}

// Every part is trimmed and empty parts are dropped: "A; ;B;" gives {"A", "B"}.
std::vector<U16> SplitNonEmpty(U16View text, char16_t separator) {
  std::vector<U16> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    U16 part = Trim(text.substr(start, end == kNpos ? kNpos : end - start));
    if (!part.empty())
      parts.push_back(std::move(part));
    if (end == kNpos)
      return parts;
    start = end + 1;
  }
}

template <size_t N>
bool Listed(const U16View (&list)[N], U16View value) {
  for (U16View entry : list) {
    if (entry == value)
      return true;
  }
  return false;
}

// The installer's line prefix "MSI (s) (A0:B4) [12:34:56:789]: " becomes "MSI:SMSG" ("MSI!SMSG"
// for custom-action threads, "CMSG" for the client side) followed by the rest from the blank on,
// so that the rules can match message numbers at fixed positions.
U16 RewritePrefix(U16 line) {
  // In the example prefix '[' is at 16, ']' at 29, and ':' and the blank are at 30 and 31; a line
  // not laid out this way is returned unchanged.
  if (line.size() < 32 || line[16] != u'[' || line[29] != u']' || line[30] != u':' ||
      line[31] != u' ') {
    return line;
  }
  const bool server = line.starts_with(u"MSI (s) (");
  if (!server && !line.starts_with(u"MSI (c) ("))
    return line;
  // Index 11 is the character between the two thread numbers, ':' in the example.
  const char16_t separator = line[11];
  if (separator != u':' && separator != u'!')
    return line;
  U16 rewritten = u"MSI";
  rewritten += separator;
  rewritten += server ? u"SMSG" : u"CMSG";
  // Appending from 31 keeps the blank: "MSI (s) (A0:B4) [..]: Note: 1: 1327 2: C:" becomes
  // "MSI:SMSG Note: 1: 1327 2: C:", with the second argument at 26.
  rewritten.append(line, 31);
  return rewritten;
}

// Whether the line shows the action `name` failing: it names the action with more than one
// character after the name (the "Action start ...: Name." lines end right after it; the rule
// is that the name starts before the last `tail` characters, `tail` being its length plus
// one), no " 1." (return value 1, also with the ideographic full stop of East Asian logs)
// follows, and the line does not contain `unless`.
bool ShowsFailingAction(U16View line, U16View name, size_t tail, U16View unless) {
  const size_t at = line.find(name);
  if (at == kNpos)
    return false;
  // The return-value test searches only from the name on, so a " 1." earlier in the line does not
  // count.
  if (line.find(u" 1.", at) != kNpos || line.find(u" 1\u3002", at) != kNpos)
    return false;
  // For "CostFinalize." alone, at is 0 and tail is 13, and 0 + 13 >= 13 rejects it; a line running
  // on past the name is accepted.
  if (at + tail >= line.size())
    return false;
  return !Has(line, unless);
}

}  // namespace

// tracker_ may be null; Track and Report then send nothing.
CMsiLogAnalyser::CMsiLogAnalyser(ActionTrackerInterface* tracker,
                                 MessageLoader messages,
                                 Options options)
    : tracker_(tracker), messages_(std::move(messages)), options_(std::move(options)) {}

// ---- Entry points ---------------------------------------------------------------------------

void CMsiLogAnalyser::CheckMsiMessages(const KnownFolders& folders,
                                       std::set<std::string>* reported_lines) {
  // Start comes before any early return, so every call clears the previous log's state and tracks
  // the checking action first.
  Start(reported_lines);
  const std::string temp = folders.TempPath();
  if (temp.empty()) {
    VLOG_ERROR("Checking installer logs: the temporary folder cannot be read");
    Track(kActionNoTempFolder);
    return;
  }
  CheckUserName();

  StatusOr<std::vector<FolderEntry>> entries = ListFolder(temp);
  if (!entries.ok())
    VLOG_ERROR("Checking installer logs: " << entries.status().message());
  const FolderEntry* newest = nullptr;
  if (entries.ok()) {
    for (const FolderEntry& entry : *entries) {
      // "MSI*.LOG" as the system's file search matches it: without regard to case.
      const bool matches = !entry.is_folder && entry.name.size() >= 7 &&
                           StartsWithIgnoreCase(entry.name, "MSI") &&
                           EndsWithIgnoreCase(entry.name, ".LOG");
      // Only a strictly later file replaces the candidate: on a tie the first listed wins.
      if (matches && (newest == nullptr || entry.last_write_time > newest->last_write_time)) {
        // newest points into *entries, which lives until the end of this method.
        newest = &entry;
      }
    }
  }
  if (newest == nullptr) {
    VLOG_INFO("Checking installer logs: no MSI*.LOG in " << temp);
    Track(kActionFoundNoFile);
    return;
  }
  const std::string path = JoinPath(temp, newest->name);
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) {
    VLOG_ERROR("Unknown error while reading log file \"" << path << "\" at line 0, cannot open");
    Track(kActionFailed);
    return;
  }
  // Set only once the file has opened; the foreign-log hint names it after %TEMP%\.
  log_file_name_ = newest->name;
  ReadLog(path, in);
}

void CMsiLogAnalyser::AnalyseLogFile(const std::string& path,
                                     std::set<std::string>* reported_lines) {
  Start(reported_lines);
  CheckUserName();
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) {
    VLOG_ERROR("Unknown error while reading log file \"" << path << "\" at line 0, cannot open");
    Track(kActionFailed);
    return;
  }
  // Only the file name is kept, as the foreign-log hint writes it after %TEMP%\.
  log_file_name_ = FileNameOf(path);
  ReadLog(path, in);
}

void CMsiLogAnalyser::AnalyseLogStream(const std::string& display_name,
                                       std::istream& in,
                                       std::set<std::string>* reported_lines) {
  Start(reported_lines);
  CheckUserName();
  log_file_name_ = FileNameOf(display_name);
  ReadLog(display_name, in);
}

// ---- Preparation ----------------------------------------------------------------------------

void CMsiLogAnalyser::Start(std::set<std::string>* reported_lines) {
  // Owned by the caller and may be null; AddHint then records no lines.
  reported_ = reported_lines;
  Track(kActionChecking);
  analysis_.clear();
  log_file_name_.clear();
  // A finding of an earlier call belongs to another log.
  prevent_downgrade_ = false;
  context_.clear();
  lines_not_own_ = 0;
  own_log_ = false;
  file_system_errors_ = false;
  registry_errors_ = false;
  registry_path_hints_ = 0;
  hints_ = 0;
  limit_logged_ = false;
}

void CMsiLogAnalyser::CheckUserName() {
  // USERNAME is read from options_.environment through Env, not from the running process.
  const U16 user = Utf8ToUtf16(Env("USERNAME"));
  // Quotes and blanks break the command lines of some set-ups.
  if (user.find_first_of(u"'\"\u00B4` ") != kNpos) {
    AddHint(Message(kMsgUserNameCharacters) + " " + Message(kMsgUserNameAdvice), std::string());
    return;
  }
  for (size_t i = 0; i < user.size(); ++i) {
    const char16_t c = user[i];
    const bool safe = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                      (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
    if (safe)
      continue;
    // The whole character, also when it takes two UTF-16 units.
    const size_t length = (c >= 0xD800 && c <= 0xDBFF && i + 1 < user.size()) ? 2 : 1;
    const U16 text = u"USERNAME contains " + user.substr(i, length);
    Report(text);
    AddHint(Message(kMsgUserNameCharacters) + " " + Message(kMsgUserNameSafeCharacters) + " " +
                Message(kMsgUserNameAdvice),
            text);
    return;
  }
}

// ---- Reading --------------------------------------------------------------------------------

void CMsiLogAnalyser::ReadLog(const std::string& display_name, std::istream& in) {
  VLOG_INFO("Checking installer log " << display_name);
  CMsiLogReader reader(&in);
  std::string failure;
  try {
    U16 line;
    while (reader.ReadLine(&line)) {
      // ProcessLine returns false once the log is judged foreign; reading stops there, the status
      // is still ok, and Finish runs.
      if (!ProcessLine(std::move(line)))
        break;
      // The moved-from string is cleared so that ReadLine starts from a known empty value.
      line.clear();
    }
    if (!reader.status().ok())
      failure = reader.status().message();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  // On a failure Finish is skipped: no summary is added, and kActionFailed is tracked in place of
  // the finished action.
  if (!failure.empty()) {
    // What was found up to here stays.
    VLOG_ERROR("Unknown error while reading log file \""
               << display_name << "\" at line " << reader.line_number() << ", " << failure);
    Track(kActionFailed);
    context_.clear();
    return;
  }
  Finish();
}

bool CMsiLogAnalyser::ProcessLine(U16 line) {
  // 1. The text reader leaves the carriage return of the line end in place.
  if (!line.empty() && line.back() == u'\r')
    line.pop_back();

  // 2. The temporary folder of the installer itself: a blank in it breaks set-ups.
  constexpr U16View kTempFolderProperty = u"Property(S): TempFolder = ";
  // A TempFolder value with a blank is replaced by a fixed text, so that text, not the path, is
  // examined, reported and kept. Without a blank the line is emptied and is neither examined,
  // reported nor kept.
  if (Has(line, kTempFolderProperty)) {
    if (line.size() > kTempFolderProperty.size() &&
        line.find(u' ', kTempFolderProperty.size()) != kNpos) {
      const U16 replacement = u"Property(S): TempFolder contains space";
      AddHint(Message(kMsgTempFolderBlank, "[PATH]", line.substr(kTempFolderProperty.size())),
              replacement);
      line = replacement;
    } else {
      line.clear();
    }
  }

  // 3.
  line = RewritePrefix(std::move(line));
  // The upper copy is made after the rewrite; keyword tests use it, while tests on exact installer
  // texts use the line.
  const U16 upper = UpperAscii(line);

  // 4. The engine ends: the lines just before tell why.
  if (Has(upper, u"MAINENGINETHREAD"))
    ExamineContextForMainEngineThread();

  // 5. and 6. Failing cost finalisation or prevent-downgrade condition.
  const bool cost_failed = ShowsFailingAction(line, u"CostFinalize", 13, u"pace");
  if (cost_failed)
    ExamineContextForCostFinalize();
  const bool downgrade_failed =
      ShowsFailingAction(line, u"ISPreventDowngrade", 19, u"(condition is false)");
  if (downgrade_failed) {
    // Stays set for the rest of this log; only Start clears it.
    prevent_downgrade_ = true;
    for (const U16& context : context_) {
      Report(Cut(u"Before ISPreventDowngrade: " + context, kContextReportLength));
    }
  }

  // 7. Most lines are not worth a look; they only tell whether the log is ours.
  bool examine = true;
  // These extra keywords count only once the log is known to be ours, so an ERROR line before the
  // product name appears is not examined.
  const bool own_keyword = own_log_ && HasAny(upper, {u"ERROR", u"STATUS", u"IN USE", u"REBOOT"});
  if (!own_keyword && !HasAny(upper, {u"MAINENGINETHREAD", u"NOTE: 1:", u"FAIL", u"FEHL"}) &&
      !HasAny(line, {u"Unexpected or missing value", u"Property(S): TempFolder ",
                     u"Property(S): IS_CHAINER_POST_COMMANDLINE"}) &&
      !cost_failed && !downgrade_failed) {
    examine = false;
    // Only unexamined lines decide ownership: an examined line naming the product neither sets
    // own_log_ nor counts towards the foreign limit.
    if (!own_log_ && lines_not_own_ < 21 && Has(upper, u"VELM")) {
      own_log_ = true;
    } else if (!own_log_) {
      ++lines_not_own_;
    }
  }

  // 8. to 11.
  if (examine) {
    ExaminePropertyLists(line);
    if (Has(upper, u"IS_CHAINER_POST_COMMANDLINE"))
      ExamineChainerCommandLine(line);
    ExamineSingleLineRules(line, upper);
    // Runs last; its rules form one else-if chain.
    ExamineMessageNumbers(line, upper);
  }

  // 12. Report what was examined, except our tracking address and everyday chatter.
  bool reportable = examine;
  // The parts match anywhere in the line, so the rewritten "MSI:SMSG Note: 1: 2205 2:  3:" is
  // caught too.
  for (U16View part : kNotReported) {
    if (reportable && Has(line, part))
      reportable = false;
  }
  // The line is cut before it is reported and before it enters the window, so context lines are at
  // most 250 units.
  line = Cut(std::move(line), kReportedLineLength);
  if (reportable)
    Report(line);

  // 13. Someone else's log: say so and stop.
  if (!own_log_ && lines_not_own_ >= kForeignLogLines) {
    const U16 text = u"Latest msi*.log file is not a Velm log file";
    Report(text);
    AddHint(Message(kMsgForeignLog, "[FILE_NAME]", Utf8ToUtf16("%TEMP%\\" + log_file_name_)), text);
    log_file_name_.clear();
    return false;
  }

  // 14.
  if (!line.empty()) {
    context_.push_back(std::move(line));
    // A sliding window: with kContextLines at 10, the 11th push drops the oldest line.
    if (context_.size() > kContextLines)
      context_.pop_front();
  }
  return true;
}

void CMsiLogAnalyser::ExamineContextForMainEngineThread() {
  // Every window line is reported with its label, and each line gives at most one hint, from the
  // first branch it matches.
  for (const U16& line : context_) {
    Report(Cut(u"Before MainEngineThread: " + line, kContextReportLength));
    if ((Has(line, u"1: 1603 2: ") && Has(line, u"\\Update\\ 3: UpSvcPx.dll")) ||
        (Has(line, u": Velm Update.") && Has(line, u": 1603.")) ||
        (Has(line, u": Velm Update\u3002") && Has(line, u": 1603\u3002"))) {
      AddHint(Message(kMsgUpdateService), line);
      file_system_errors_ = true;
    } else if ((Has(line, u"1: 1603 2: ") && Has(line, u"\\PromoCtr6\\ 3: PromoCtr6.dll ")) ||
               Has(line, u"1: 1903 2: %ProgramFiles(x86)%\\Common Files\\Velm\\") ||
               Has(line, u"1: 1903 2: %CommonProgramFiles(x86)%\\Velm\\")) {
      AddHint(Message(kMsgSharedFolder, "[PATH]", u"%CommonProgramFiles(x86)%\\Velm\\"), line);
      file_system_errors_ = true;
    } else if (Has(line, u"1603") &&
               (Has(line, u"\\Velm ControlCenter\\") || Has(line, u": Velm ControlCenter"))) {
      AddHint(Message(kMsgApplicationRunning, "[APPLICATION]", u"Velm ControlCenter"), line);
      file_system_errors_ = true;
    } else if (const size_t at = line.find(u"Cloaking enabled."); at != kNpos && at > 0) {
      AddHint(Message(kMsgRestrictedRights), line);
    } else if (Has(line, u"1: 1310 2:")) {
      AddHint(Message(kMsgFileWrite, "[PATH]", Trim(After(line, u"3: ", 10))), line);
    }
  }
}

void CMsiLogAnalyser::ExamineContextForCostFinalize() {
  for (const U16& line : context_) {
    Report(Cut(u"Before CostFinalize: " + line, kContextReportLength));
    // WIN64DUALFOLDERS gives the program-folders hint with the three folder variables from the
    // environment option, and no folder-key search on that line.
    if (Has(UpperAscii(line), u"WIN64DUALFOLDERS")) {
      AddHint(Message(kMsgProgramFolders, {{"[FOLDER1]", Env("ProgramFiles")},
                                           {"[FOLDER2]", Env("ProgramFiles(x86)")},
                                           {"[FOLDER3]", Env("ProgramW6432")}}),
              line);
      continue;
    }
    // "Dir (target): Key: INSTALLDIR	, Object: C:\Program Files\Velm\" names the folder.
    for (U16View key : {U16View(u": INSTALLDIR"), U16View(u": ProgramFilesFolder"),
                        U16View(u": ALLUSERSPROFILE")}) {
      const size_t at = line.find(key);
      if (at == kNpos)
        continue;
      // For "Dir (target): Key: INSTALLDIR, Object: C:\Program Files\Velm\", the ": " after the
      // key leads to "C:\Program Files\Velm\", and with no later comma all of it is the folder.
      const U16 folder = Before(After(line, u": ", at + key.size()), u",");
      AddHint(Message(kMsgInstallFolder, "[PATH]", Trim(folder)), line);
      // Only the first key found in a line gives a hint.
      break;
    }
  }
}

void CMsiLogAnalyser::ExaminePropertyLists(const U16& line) {
  for (U16View side : {U16View(u"S"), U16View(u"C"), U16View(u"N")}) {
    const U16 prefix = u"Property(" + U16(side) + u"): SecureCustomProperties = ";
    const size_t at = line.find(prefix);
    if (at == kNpos)
      continue;
    std::vector<U16> foreign;
    // Every name is reported, listed or not; "A;VELM.SKIP_INSTALL;" reports both and leaves only A
    // as foreign.
    for (U16& name : SplitNonEmpty(U16View(line).substr(at + prefix.size()), u';')) {
      Report(Cut(u"SecureCustomProperties contains " + name, kPropertyReportLength));
      if (!Listed(kOwnSecureCustomProperties, name))
        foreign.push_back(std::move(name));
    }
    if (!foreign.empty()) {
      AddHint(Message(kMsgSecureProperties, "[LIST]", Join(foreign, u", ")), line);
    }
    // Only the first side whose prefix appears is examined; the same holds for ISReleaseFlags
    // below.
    break;
  }
  for (U16View side : {U16View(u"S"), U16View(u"C"), U16View(u"N")}) {
    const U16 prefix = u"Property(" + U16(side) + u"): ISReleaseFlags = ";
    const size_t at = line.find(prefix);
    if (at == kNpos)
      continue;
    std::vector<U16> foreign;
    for (U16& flag : SplitNonEmpty(U16View(line).substr(at + prefix.size()), u',')) {
      Report(u"ISReleaseFlags contains " + flag);
      if (!Listed(kOwnReleaseFlags, flag))
        foreign.push_back(std::move(flag));
    }
    if (!foreign.empty()) {
      AddHint(Message(kMsgReleaseFlags, "[LIST]", Join(foreign, u", ")), line);
    }
    break;
  }
}

void CMsiLogAnalyser::ExamineChainerCommandLine(const U16& line) {
  // The chainer installs the package with /i and a folder written through a variable; a
  // folder written out means the variable could not stand for it.
  if (Has(line, u"/i") && !Has(line, U16(kEscapedInstallSwitch) + u"%") && !Has(line, u"/i%")) {
    // Reached when "/i" appears but neither the escaped switch followed by "%" nor "/i%" does; the
    // line then gives both variable hints and one report.
    AddHint(Message(kMsgEnvironmentVariable, {{"[VAR_NAME]", "%TMP%"}, {"[VALUE]", Env("TMP")}}),
            line);
    AddHint(Message(kMsgEnvironmentVariable,
                    {{"[VAR_NAME]", "%USERPROFILE%"}, {"[VALUE]", Env("USERPROFILE")}}),
            line);
    Report(std::string(
        "There could be a problem with %TMP%, %USERPROFILE%, %LOCALAPPDATA%: neither matched in "
        "IS_CHAINER_POST_COMMANDLINE /i replacement"));
  }
  const size_t escaped = line.find(kEscapedInstallSwitch);
  if (escaped == kNpos)
    return;
  const size_t local_app_data = line.find(u"%LOCALAPPDATA%");
  const size_t tmp = line.find(u"%TMP%");
  const bool through_variable =
      (local_app_data != kNpos && local_app_data > 0) || (tmp != kNpos && tmp > 0);
  const std::string user_profile = Env("USERPROFILE");
  // When the folder goes through %LOCALAPPDATA% or %TMP% and the profile path has a blank, this
  // hint is given and the stub-folder check below is skipped.
  if (through_variable && user_profile.find(' ') != std::string::npos) {
    AddHint(
        Message(kMsgEnvironmentBlank, {{"[VAR_NAME]", "%USERPROFILE%"}, {"[VALUE]", user_profile}}),
        std::string("%USERPROFILE% contains space"));
    return;
  }
  // The folder runs up to the escaped closing quote.
  const U16 rest = line.substr(escaped + kEscapedInstallSwitch.size());
  // For /i"\"C:\T\VelmStubInstaller\B\"", rest is C:\T\VelmStubInstaller\B\"", and cutting at the
  // first backslash-quote leaves C:\T\VelmStubInstaller\B; without one, the text up to a plain
  // quote is used.
  const size_t close = rest.find(u"\\\"");
  const U16 folder = close != kNpos ? rest.substr(0, close) : Before(rest, u"\"");
  if (Has(folder, u"\\VelmStubInstaller\\")) {
    AddHint(Message(kMsgInstallFolder, "[PATH]", folder),
            std::string("IS_CHAINER_POST_COMMANDLINE contains a double escaped folder in /i"));
  }
}

void CMsiLogAnalyser::ExamineSingleLineRules(const U16& line, const U16& upper) {
  constexpr U16View kUpgradeCodes = u"Multiple product codes installed with the same upgrade code ";
  if (Has(line, kUpgradeCodes)) {
    AddHint(Message(kMsgMultipleProductCodes, "[CODE]", Trim(After(line, kUpgradeCodes))), line);
  }
  // The repair keyword matches in any case, but "Error" must appear exactly so.
  if ((Has(upper, u"SECUREREPAIR") || Has(upper, u"SECREPAIR")) && Has(line, u"Error")) {
    AddHint(Message(kMsgSecureRepair), line);
  }
}

void CMsiLogAnalyser::ExamineMessageNumbers(const U16& line, const U16& upper) {
  // Rows 1 to 6 accept the client and the server form of the prefix.
  auto note = [&line](U16View rest) {
    return line.starts_with(U16(u"MSI:CMSG Note: 1: ") + U16(rest)) ||
           line.starts_with(U16(u"MSI:SMSG Note: 1: ") + U16(rest));
  };
  auto server_note = [&line](U16View rest) {
    return line.starts_with(U16(u"MSI:SMSG Note: 1: ") + U16(rest));
  };
  auto hinted_registry_path = [&line]() -> std::optional<U16View> {
    for (U16View path : kHintedRegistryPaths) {
      if (line.starts_with(U16(kRegistryFailurePrefix) + U16(path)))
        return path;
    }
    return std::nullopt;
  };
  // Installer message positions in the rewritten line "MSI:SMSG Note: 1: 1327 2: C:".
  constexpr size_t kArgument2 = 26;

  // Tried in order, with at most one hint per line. For "MSI:SMSG Note: 1: 1327 2: C:", Mid(line,
  // 26, 2) gives "C:".
  if (note(u"1327 2:")) {
    AddHint(Message(kMsgInvalidDrive, "[DRIVE]", Mid(line, kArgument2, 2)), line);
  } else if (note(u"1336 2:")) {
    AddHint(Message(kMsgTempFile, "[PATH]", Trim(After(line, u"3: ", kArgument2))), line);
    file_system_errors_ = true;
  } else if (note(u"1714 2:")) {
    // The text from 26 up to " 3: " is the second argument, the product.
    AddHint(
        Message(kMsgOldVersionRemoval, "[PRODUCT]", Trim(Before(Mid(line, kArgument2), u"3: "))),
        line);
  } else if (note(u"1706 ")) {
    AddHint(Message(kMsgInstallSource, "[FILE_NAME]", Trim(After(line, u"3: ", 20))), line);
  } else if (note(u"1711")) {
    AddHint(Message(kMsgWriteInstallInfo), line);
  } else if (note(u"1601 2:")) {
    AddHint(Message(kMsgDiskFull, "[DRIVE]", Mid(line, kArgument2, 2)), line);
  } else if ((Has(line, u"Velm Update") && Has(line, u"1939")) ||
             (Has(line, u": Velm Update.") && Has(line, u": 1603.")) ||
             (server_note(u"1321 2: ") && Has(line, u"\\Velm\\Update\\")) ||
             (Has(line, u"\\Velm\\Update\\UpSvcPx.dll") && Has(line, u"1603")) ||
             (Has(line, u"UpAgent") && HasAny(upper, {u"FAIL", u"FEHL", u"ERROR"}) &&
              !Has(upper, u"SERVICEINSTALL"))) {
    AddHint(Message(kMsgUpdateService), line);
    file_system_errors_ = true;
  } else if ((server_note(u"1321 2: ") && Has(line, u"\\Velm BackupTool\\")) ||
             (Has(line, u"1921") && Has(line, u"Velm BackupTool Background Service"))) {
    AddHint(Message(kMsgBackupToolService), line);
  } else if ((Has(line, u"Velm_CAD_AddApplicationToFirewallExceptionList") && Has(line, u"1603")) ||
             (Has(line, u"CAD_AddApplicationToFirewallExceptionList") && Has(line, u"error")) ||
             (Has(line, u"CAD_RemoveApplicationFromFirewallExceptionList") &&
              Has(line, u"error"))) {
    AddHint(Message(kMsgFirewall), line);
  } else if ((Has(line, u"Velm_CA_CheckRebootPending") &&
              (Has(line, u" 1.") || Has(line, u" 1\u3002"))) ||
             Has(line, u"Property(S): ISSCHEDULEREBOOT = 1")) {
    AddHint(Message(kMsgPendingReboot), line);
  } else if ((server_note(u"1321 2: ") && Has(line, u"\\Velm ControlCenter\\")) ||
             (Has(line, u"1603") && Has(line, u"\\Velm ControlCenter\\")) ||
             (Has(line, u"1603") && Has(line, u": Velm ControlCenter"))) {
    AddHint(Message(kMsgApplicationRunning, "[APPLICATION]", u"Velm ControlCenter"), line);
    file_system_errors_ = true;
  } else if (std::optional<U16View> path; registry_path_hints_ < kMaxRegistryPathHints &&
                                          (path = hinted_registry_path()).has_value()) {
    ++registry_path_hints_;
    registry_errors_ = true;
    // The recorded text is the prefix and listed path only, so 1402 lines that differ after the
    // path add a single entry to the set.
    AddHint(Message(kMsgRegistryPath, "[PATH]", U16(*path)),
            U16(kRegistryFailurePrefix) + U16(*path));
  } else if (line.starts_with(kRegistryFailurePrefix)) {
    registry_errors_ = true;
    AddHint(Message(kMsgRegistryErrors, "[TEXT]", u"Note: 1: 1402"),
            std::string("MSI:SMSG Note: 1: 1402"));
  } else if (Has(line,
                 u"1: 1321 2: %ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\Velm\\")) {
    AddHint(Message(kMsgRegistryPath, "[PATH]",
                    u"%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\Velm\\"),
            line);
  } else if (server_note(u"1321 2: %ProgramFiles(x86)%\\Velm\\")) {
    AddHint(Message(kMsgFolderAccess, "[PATH]", u"%ProgramFiles(x86)%\\Velm"), line);
  } else if (Has(line, u"1: 1310 2:")) {
    AddHint(Message(kMsgFileWrite, "[PATH]", Trim(After(line, u" 3: ", 5))), line);
    file_system_errors_ = true;
  } else if (Has(line, u"1: 1303 2:")) {
    AddHint(Message(kMsgFolderAccess, "[PATH]", Trim(After(line, u" 2: ", 5))), line);
  } else if (Has(line, u"1: 1307 2:")) {
    AddHint(Message(kMsgFileWrite, "[PATH]", Trim(After(line, u" 2: ", 5))), line);
  } else if (Has(line, u"SRSetRestorePoint API") && Has(line, u"GetLastError()")) {
    AddHint(Message(kMsgRestorePoint), line);
  } else if (server_note(u"1321 2: %CommonProgramFiles(x86)%\\Velm\\") ||
             server_note(u"1321 2: %ProgramFiles(x86)%\\Common Files\\Velm\\")) {
    AddHint(Message(kMsgSharedFolder, "[PATH]", u"%CommonProgramFiles(x86)%\\Velm"), line);
  } else if (Has(upper, u"RESTART MANAGER:") && Has(line, u"Error: 351")) {
    AddHint(Message(kMsgRestartManager), line);
  } else if (Has(line, u"Note: 1: 2203 2:") &&
             !Has(line, u"\\Installer\\inprogressinstallinfo.ipi")) {
    // Failures to open the installer's in-progress file do not count here.
    AddHint(Message(kMsgPackageOpen, "[PATH]",
                    Trim(Before(After(line, u"Note: 1: 2203 2: "), u" 3: "))),
            line);
  } else if (Has(line, u"Note: 1: 1101 2:")) {
    // The system error code follows as " 3: n"; it is not part of the path.
    AddHint(Message(kMsgPackageOpen, "[PATH]",
                    Trim(Before(After(line, u"Note: 1: 1101 2: "), u" 3: "))),
            line);
  } else if (Has(line, u"Note: 1: 2329 2:")) {
    AddHint(Message(kMsgFileInUse, "[PATH]", Trim(After(line, u" 3: "))), line);
  } else if (Has(line, u"Unexpected or missing value")) {
    // For "... in key 'HKLM\Foo'", the text between "in key '" and the next quote, HKLM\Foo, is
    // the path.
    AddHint(Message(kMsgRegistryValue, "[PATH]", Trim(Before(After(line, u"in key '"), u"'"))),
            line);
  }
}

void CMsiLogAnalyser::Finish() {
  // The summaries are appended directly, not through AddHint, so they count against no limit and
  // come after all hints.
  if (options_.error_mode) {
    if (file_system_errors_) {
      analysis_ += Message(kMsgFileSystemSummary, "[TEXT]", u"Note: 1: 1321") + " ";
    }
    if (registry_errors_) {
      analysis_ += Message(kMsgRegistrySummary, "[TEXT]", u"Note: 1: 1402") + " ";
    }
    if (file_system_errors_ || registry_errors_) {
      analysis_ += Message(kMsgAccessRightsAdvice) + "\r\n\r\n";
    }
  }
  // A log that never named the product, including one stopped as foreign, is tracked as
  // kActionFalseLogFile.
  Track(own_log_ ? kActionFinished : kActionFalseLogFile);
  context_.clear();
}

// ---- Output ---------------------------------------------------------------------------------

std::string CMsiLogAnalyser::Action(const std::string& errors_name) const {
  // Outside error mode every "Errors" in the name becomes "Messages"; kActionFailed keeps its name
  // in both modes.
  if (options_.error_mode || errors_name == kActionFailed)
    return errors_name;
  return ReplaceAll(errors_name, "Errors", "Messages");
}

void CMsiLogAnalyser::Track(const std::string& errors_name) {
  if (tracker_ != nullptr)
    tracker_->TrackAction(options_.file_id, Action(errors_name), "");
}

void CMsiLogAnalyser::Report(const U16& text) {
  Report(Utf16ToUtf8(text));
}

void CMsiLogAnalyser::Report(const std::string& text) {
  if (tracker_ == nullptr)
    return;
  // Unlike AddHint, reporting happens in both modes; the tracker receives the encoded and the raw
  // text with the mode.
  tracker_->TrackMSIErrorMessage(options_.file_id, EncodeTrackingText(text), text,
                                 options_.error_mode);
}

void CMsiLogAnalyser::AddHint(const std::string& hint, const U16& reported) {
  AddHint(hint, Utf16ToUtf8(reported));
}

void CMsiLogAnalyser::AddHint(const std::string& hint, const std::string& reported) {
  if (!options_.error_mode)
    return;
  if (hint.empty()) {
    VLOG_ERROR("Checking installer log: a hint has no text; the line was \"" << reported << "\"");
    return;
  }
  // The duplicate test is a substring search over the whole analysis so far: a hint contained in
  // an earlier one counts as present.
  const bool new_hint = analysis_.find(hint) == std::string::npos;
  const bool hint_room = hints_ < kMaxHints;
  const bool line_room = reported_ == nullptr || reported_->size() < kMaxReportedLines;
  if ((!hint_room && new_hint) || !line_room) {
    // The overflow note is logged once per log; Start clears limit_logged_.
    if (!limit_logged_) {
      VLOG_ERROR("Checking installer log: more findings than shown; the rest is left out");
      limit_logged_ = true;
    }
  }
  if (new_hint && hint_room) {
    // Each hint becomes "- " plus the text and a blank line (two CRLFs).
    analysis_ += "- " + hint + "\r\n\r\n";
    ++hints_;
  }
  // A repeated hint still records its line while there is room; the set drops duplicates.
  if (reported_ != nullptr && line_room && !reported.empty())
    reported_->insert(reported);
}

std::string CMsiLogAnalyser::Message(int id) const {
  // Without a loader every message is empty, and AddHint then logs the line and drops the hint.
  return messages_ ? messages_(id) : "";
}

std::string CMsiLogAnalyser::Message(int id,
                                     const std::string& placeholder,
                                     const U16& value) const {
  return Message(id, {{placeholder, Utf16ToUtf8(value)}});
}

std::string CMsiLogAnalyser::Message(int id, const Placeholders& values) const {
  std::string text = Message(id);
  // Each placeholder is replaced everywhere it occurs, in the order given.
  for (const auto& [placeholder, value] : values)
    text = ReplaceAll(text, placeholder, value);
  return text;
}

std::string CMsiLogAnalyser::Env(const char* name) const {
  std::string value;
  // Names compare without regard to case, and the last matching entry wins; an absent name gives
  // empty text.
  for (const auto& [entry_name, entry_value] : options_.environment) {
    if (EqualsIgnoreCase(entry_name, name))
      value = entry_value;
  }
  return value;
}

}  // namespace velm
