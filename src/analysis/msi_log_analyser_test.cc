/*
 * Tests CMsiLogAnalyser against installer logs written into a scoped temporary folder. Each test
 * builds lines with Server and Client, usually wraps them with OwnLog so the header marks the log
 * as ours, encodes them with Utf16Log and writes them with WriteLog. Check then builds a fresh
 * analyser and runs CheckMsiMessages on the fake temp folder. Expectations compare the analysis
 * text with English messages filled by Hint and framed by Paragraph, the reported-line set, and
 * the actions and lines the recording tracker received. Table-driven tests clear reported_ per
 * case because the fixture's set and tracker outlive each analyser.
 */
#include "analysis/msi_log_analyser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "analysis/analysis_constants.h"
#include "analysis/analysis_messages.h"
#include "platform/file_util.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "support/temp_dir.h"
#include "tracking/recording_action_tracker.h"
#include "tracking/tracking_text.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Only TempPath answers; Get reports every other known folder as absent.
class FakeFolders : public KnownFolders {
 public:
  // An empty string stands for a missing temp folder, which TracksAMissingTempFolderOrLog relies
  // on.
  explicit FakeFolders(std::string temp) : temp_(std::move(temp)) {}
  std::string TempPath() const override { return temp_; }
  std::optional<std::string> Get(KnownFolder) const override { return std::nullopt; }

 private:
  std::string temp_;
};

// Texts of the string resources the analyser uses besides the table.
std::string TestStrings(int id) {
  // Any id not listed here yields an empty string.
  switch (id) {
    case kMsgFileWrite:
      return "The file [PATH] could not be written.";
    case kMsgUserNameSafeCharacters:
      return "Use letters and digits.";
    case kMsgUserNameAdvice:
      return "Use another account.";
    default:
      return "";
  }
}

// A line as the installer service writes it, and the same line after the prefix rewriting.
std::string Server(const std::string& rest) {
  // The prefix is 32 characters including its trailing space, so tests cut it with substr(32)
  // before Rewritten, or with substr(31), keeping the space, after "MSI:SMSG".
  return "MSI (s) (A0:B4) [10:15:03:120]: " + rest;
}
std::string Client(const std::string& rest) {
  return "MSI (c) (9C:A0) [10:15:02:417]: " + rest;
}
// The form the tests expect for server lines in reports and tracked lines; client lines are
// expected with "MSI:CMSG" instead.
std::string Rewritten(const std::string& rest) {
  return "MSI:SMSG " + rest;
}

// The start of a log of ours: the calling process names the product.
const std::vector<std::string> kOwnHeader = {
    "=== Verbose logging started: 12.03.2024  10:15:02  Build type: SHIP UNICODE 5.00.10011.00  "
    "Calling process: C:\\Users\\Test\\AppData\\Roaming\\Velm\\VelmInstaller\\Demo\\Files\\"
    "VelmSuiteSetup.exe ===",
    Client("Resetting cached policy values"),
    Client("Machine policy value 'Debug' is 0"),
    Client("******* RunEngine:"),
};

// The header comes first so the log counts as ours, and the engine's closing line comes last, so
// lines passed here fall inside the window examined before the engine ends.
std::vector<std::string> OwnLog(const std::vector<std::string>& lines) {
  std::vector<std::string> log = kOwnHeader;
  log.insert(log.end(), lines.begin(), lines.end());
  // ExaminesTheTenLinesBeforeTheEngineEnds counts back from this line, so nothing may be inserted
  // after the caller's lines and before it.
  log.push_back(Server("MainEngineThread is returning 1603"));
  log.push_back("=== Verbose logging stopped: 12.03.2024  10:15:09 ===");
  return log;
}

// UTF-16LE with byte-order mark and CRLF line ends, as the installer writes its logs.
std::string Utf16Log(const std::vector<std::string>& lines) {
  std::string bytes = "\xFF\xFE";
  for (const std::string& line : lines) {
    // Each code unit is written low byte first; for example 'A' (0x0041) becomes the bytes 0x41,
    // 0x00.
    for (char16_t unit : Utf8ToUtf16(line + "\r\n")) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
  }
  return bytes;
}

class MsiLogAnalyserTest : public ::testing::Test {
 protected:
  MsiLogAnalyserTest() : folders_(temp_.path() + "/") {}

  void WriteLog(const std::string& name, const std::vector<std::string>& lines) {
    // Loop tests reuse one name, so each case overwrites the previous log and the analyser sees
    // only the current one.
    testing::WriteFile(temp_.Child(name), Utf16Log(lines));
  }

  // A new analyser per call resets all per-pass state, while tracker_ and reported_ keep
  // accumulating until a test clears them. The file id "VelmSuite" is what tests later expect as
  // gm_id.
  void Check(bool error_mode = true) {
    analyser_ = std::make_unique<CMsiLogAnalyser>(
        &tracker_, [this](int id) { return messages_.Load(id); },
        CMsiLogAnalyser::Options{error_mode, "VelmSuite", env_});
    analyser_->CheckMsiMessages(folders_, &reported_);
  }

  // The English text of a message with its placeholders filled.
  std::string Hint(int id, std::vector<std::pair<std::string, std::string>> values = {}) {
    // Placeholders are replaced in the given order; with the test string "The file [PATH] could
    // not be written." and [PATH] = C:\x the result is "The file C:\x could not be written."
    std::string text = messages_.Load(id);
    for (const auto& [name, value] : values)
      text = ReplaceAll(text, name, value);
    return text;
  }
  // Every hint in the analysis appears as "- ", its text and a CRLF blank line.
  static std::string Paragraph(const std::string& hint) { return "- " + hint + "\r\n\r\n"; }

  // msi_lines holds log lines and context reports alike, in tracking order.
  std::vector<std::string> TrackedLines() const {
    std::vector<std::string> lines;
    for (const auto& m : tracker_.msi_lines())
      lines.push_back(m.raw_line);
    return lines;
  }
  // The tracked lines without the context reports ("Before MainEngineThread: ...").
  std::vector<std::string> TrackedLogLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : TrackedLines()) {
      // Drops context reports of any kind, such as "Before CostFinalize: ..." as well as the
      // MainEngineThread ones.
      if (!StartsWith(line, "Before "))
        lines.push_back(line);
    }
    return lines;
  }
  const std::string& analysis() const { return analyser_->analysis_text(); }

  testing::ScopedTempDir temp_;
  FakeFolders folders_;
  // "ENU" selects the English texts; TestStrings supplies the ids the analyser loads besides the
  // table.
  CAnalysisMessages messages_{"ENU", TestStrings};
  RecordingActionTracker tracker_;
  EnvironmentBlock env_;
  std::set<std::string> reported_;
  std::unique_ptr<CMsiLogAnalyser> analyser_;
};

// The .txt file and the directory are newest but must be ignored; of the two real logs the
// lowercase one, written one minute ago, must beat the one from five minutes ago, so the name
// match is expected not to depend on case.
TEST_F(MsiLogAnalyserTest, ReadsTheNewestInstallerLogOfTheTempFolder) {
  const auto now = fs::file_time_type::clock::now();
  WriteLog("MSI1a2b3.LOG", OwnLog({Server("Note: 1: 1327 2: Q:\\")}));
  WriteLog("msi9f8e7.log", OwnLog({Server("Note: 1: 1601 2: D:\\ 3: 1048576")}));
  testing::WriteFile(temp_.Child("MSIdeadbeef.txt"), "not a log");
  fs::create_directory(temp_.Child("MSIfolder.LOG"));
  // Explicit times keep the choice independent of how quickly the files were written.
  fs::last_write_time(temp_.Child("MSI1a2b3.LOG"), now - std::chrono::minutes(5));
  fs::last_write_time(temp_.Child("msi9f8e7.log"), now - std::chrono::minutes(1));
  fs::last_write_time(temp_.Child("MSIdeadbeef.txt"), now);
  fs::last_write_time(temp_.Child("MSIfolder.LOG"), now);

  Check();
  EXPECT_EQ(analyser_->log_file_name(), "msi9f8e7.log");
  EXPECT_EQ(analysis(), Paragraph(Hint(kMsgDiskFull, {{"[DRIVE]", "D:"}})));
  ASSERT_THAT(tracker_.action_names(),
              ElementsAre("CheckingMsiErrors", "CheckingMsiErrorsFinished"));
  // gm_id must carry Options.file_id.
  EXPECT_EQ(tracker_.actions()[0].gm_id, "VelmSuite");
}

TEST_F(MsiLogAnalyserTest, TakesTheFirstListedLogWhenTwoWereWrittenAtTheSameTime) {
  WriteLog("MSIaaaa.LOG", OwnLog({}));
  WriteLog("MSIbbbb.LOG", OwnLog({}));
  const auto when = fs::file_time_type::clock::now();
  fs::last_write_time(temp_.Child("MSIaaaa.LOG"), when);
  fs::last_write_time(temp_.Child("MSIbbbb.LOG"), when);
  // Asked from ListFolder instead of fixed, since the listing order of tied files depends on the
  // file system.
  const std::string first_listed = ListFolder(temp_.path())->front().name;

  Check();
  EXPECT_EQ(analyser_->log_file_name(), first_listed);
}

// First run: error mode from default Options with an empty TempPath must track NoTempFolder.
// Second run: message mode over an empty existing folder must track FoundNoFile. Both runs share
// tracker_, hence the four actions in order.
TEST_F(MsiLogAnalyserTest, TracksAMissingTempFolderOrLog) {
  FakeFolders no_temp("");
  analyser_ = std::make_unique<CMsiLogAnalyser>(&tracker_, nullptr, CMsiLogAnalyser::Options{});
  analyser_->CheckMsiMessages(no_temp, &reported_);
  Check(/*error_mode=*/false);
  EXPECT_THAT(tracker_.action_names(),
              ElementsAre("CheckingMsiErrors", "CheckingMsiErrorsNoTempFolder",
                          "CheckingMsiMessages", "CheckingMsiMessagesFoundNoFile"));
  // This reflects the second run, which found no log.
  EXPECT_EQ(analyser_->log_file_name(), "");
}

// The message-number rules that take their placeholder from a position or a search.
TEST_F(MsiLogAnalyserTest, ExtractsThePlaceholderOfEachMessageNumberRule) {
  const struct {
    std::string line;
    int message;
    std::vector<std::pair<std::string, std::string>> values;
  } kCases[] = {
      {Server("Note: 1: 1327 2: Q:\\"), kMsgInvalidDrive, {{"[DRIVE]", "Q:"}}},
      {Client("Note: 1: 1336 2: 3 3: C:\\Windows\\Installer\\ "),
       kMsgTempFile,
       {{"[PATH]", "C:\\Windows\\Installer\\"}}},
      {Server("Note: 1: 1714 2: Velm Suite 2018 3: 1603"),
       kMsgOldVersionRemoval,
       {{"[PRODUCT]", "Velm Suite 2018"}}},
      {Server("Note: 1: 1706 2: -2147483647 3: VelmSuite.msi "),
       kMsgInstallSource,
       {{"[FILE_NAME]", "VelmSuite.msi"}}},
      {Server("Note: 1: 1601 2: C:\\ 3: 1048576 4: 1024"), kMsgDiskFull, {{"[DRIVE]", "C:"}}},
      {Server("Note: 1: 1310 2: 5 3: C:\\Program Files\\Velm\\Velm.exe "),
       kMsgFileWrite,
       {{"[PATH]", "C:\\Program Files\\Velm\\Velm.exe"}}},
      {Server("Note: 1: 1303 2: C:\\Program Files (x86)\\Velm\\ "),
       kMsgFolderAccess,
       {{"[PATH]", "C:\\Program Files (x86)\\Velm\\"}}},
      {Server("Note: 1: 1307 2: C:\\Program Files\\Velm\\media.pak "),
       kMsgFileWrite,
       {{"[PATH]", "C:\\Program Files\\Velm\\media.pak"}}},
      {Server("Note: 1: 2203 2: C:\\Users\\Test\\Downloads\\VelmSuite.msi 3: -2147287038"),
       kMsgPackageOpen,
       {{"[PATH]", "C:\\Users\\Test\\Downloads\\VelmSuite.msi"}}},
      {Server("Note: 1: 1101 2: D:\\Setup\\VelmSuite.cab 3: 21"),
       kMsgPackageOpen,
       {{"[PATH]", "D:\\Setup\\VelmSuite.cab"}}},
      {Server("Note: 1: 2329 2: 5 3: C:\\Program Files\\Velm\\codec.dll"),
       kMsgFileInUse,
       {{"[PATH]", "C:\\Program Files\\Velm\\codec.dll"}}},
      {"Unexpected or missing value (name: 'PackageCode', value: '') in key "
       "'HKLM\\Software\\Classes\\Installer\\Products\\8E4D2B1A'",
       kMsgRegistryValue,
       {{"[PATH]", "HKLM\\Software\\Classes\\Installer\\Products\\8E4D2B1A"}}},
  };
  // Each case overwrites MSI1.LOG, so only its own line can produce a hint.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    reported_.clear();
    WriteLog("MSI1.LOG", OwnLog({c.line}));
    Check();
    EXPECT_THAT(analysis(), HasSubstr(Paragraph(Hint(c.message, c.values))));
    // Exactly one line per case must be reported. Prefixed lines are expected with "MSI:SMSG" or
    // "MSI:CMSG" followed by the text from index 31, which starts with the space; unprefixed lines
    // are expected unchanged.
    ASSERT_EQ(reported_.size(), 1u);
    const std::string expected = StartsWith(c.line, "MSI (s)")   ? "MSI:SMSG" + c.line.substr(31)
                                 : StartsWith(c.line, "MSI (c)") ? "MSI:CMSG" + c.line.substr(31)
                                                                 : c.line;
    EXPECT_EQ(*reported_.begin(), expected);
  }
}

// The 2203 note names a file that the package-open rule must not treat as a failure, yet it is
// still tracked.
TEST_F(MsiLogAnalyserTest, KnownHarmlessLinesGiveNoHint) {
  WriteLog("MSI1.LOG",
           OwnLog({Server("Note: 1: 2203 2: C:\\Windows\\Installer\\inprogressinstallinfo.ipi 3: "
                          "-2147287038"),
                   Server("Note: 1: 2205 2:  3: Error"), Server("Note: 1: 2262 2: Binary 3: -2")}));
  Check();
  EXPECT_EQ(analysis(), "");
  EXPECT_THAT(reported_, IsEmpty());
  // Every line with a note was looked at and reported, except the two everyday ones.
  EXPECT_THAT(TrackedLogLines(), ElementsAre(HasSubstr("inprogressinstallinfo.ipi"),
                                             Rewritten("MainEngineThread is returning 1603")));
}

// Two different lines map to the same update-service hint; it must appear at position 0 and
// nowhere after, while both lines are reported. The set sorts "...Product" before "...UpAgent",
// which fixes the ElementsAre order.
TEST_F(MsiLogAnalyserTest, TheSameHintFromSeveralLinesIsShownOnceAndEveryLineIsKept) {
  const std::string by_agent = Server("UpAgent: installing the update agent failed");
  const std::string by_file =
      Server("Product: Velm Update -- Error 1939. Service 'Velm Update' could not be configured.");
  WriteLog("MSI1.LOG", OwnLog({by_agent, by_file}));
  Check();
  const std::string hint = Paragraph(Hint(kMsgUpdateService));
  EXPECT_EQ(analysis().find(hint), 0u);
  EXPECT_EQ(analysis().find(hint, 1), std::string::npos);
  EXPECT_THAT(reported_,
              ElementsAre(Rewritten(by_file.substr(32)), Rewritten(by_agent.substr(32))));
  // File-system trouble adds the closing advice.
  EXPECT_THAT(analysis(), HasSubstr(Hint(kMsgFileSystemSummary, {{"[TEXT]", "Note: 1: 1321"}}) +
                                    " " + Hint(kMsgAccessRightsAdvice) + "\r\n\r\n"));
}

// Of three 1402 failures, the first two give path hints cut at their key prefix, and the third,
// under the product's own key, gives neither a hint nor a tracked line. Expected order: two path
// paragraphs, the registry-errors paragraph, then summary and advice joined by one space in a
// single paragraph.
TEST_F(MsiLogAnalyserTest, GivesAtMostTwoRegistryPathHints) {
  const std::string low_rights =
      "HKEY_CURRENT_USER32\\SOFTWARE\\Microsoft\\Internet Explorer\\Low Rights";
  const std::string products = "UNKNOWN\\Installer\\Products\\";
  const std::string velm = "HKEY_LOCAL_MACHINE32\\SOFTWARE\\Velm\\";
  WriteLog("MSI1.LOG", OwnLog({Server("Note: 1: 1402 2: " + low_rights + "\\ElevationPolicy 3: 5"),
                               Server("Note: 1: 1402 2: " + products + "8E4D2B1A 3: 5"),
                               Server("Note: 1: 1402 2: " + velm + "Settings 3: 5")}));
  Check();
  EXPECT_EQ(analysis(), Paragraph(Hint(kMsgRegistryPath, {{"[PATH]", low_rights}})) +
                            Paragraph(Hint(kMsgRegistryPath, {{"[PATH]", products}})) +
                            Paragraph(Hint(kMsgRegistryErrors, {{"[TEXT]", "Note: 1: 1402"}})) +
                            Hint(kMsgRegistrySummary, {{"[TEXT]", "Note: 1: 1402"}}) + " " +
                            Hint(kMsgAccessRightsAdvice) + "\r\n\r\n");
  // Lexical set order: the bare note sorts before the "2: HKEY..." line, which sorts before the
  // "2: UNKNOWN..." line.
  EXPECT_THAT(reported_,
              ElementsAre("MSI:SMSG Note: 1: 1402", "MSI:SMSG Note: 1: 1402 2: " + low_rights,
                          "MSI:SMSG Note: 1: 1402 2: " + products));
  // Failures on our own key are not sent to the tracker.
  EXPECT_THAT(TrackedLogLines(), Not(::testing::Contains(HasSubstr(velm))));
}

// The same drive note, plus a user name with a space, must produce neither text nor reported lines
// here; lines are still tracked, unflagged as errors, with the encoded text beside the raw one.
TEST_F(MsiLogAnalyserTest, MessageModeOnlyReportsLines) {
  const std::string line = Server("Note: 1: 1327 2: Q:\\");
  WriteLog("MSI1.LOG", OwnLog({line}));
  env_ = {{"USERNAME", "John Doe"}};
  Check(/*error_mode=*/false);
  EXPECT_EQ(analysis(), "");
  EXPECT_THAT(reported_, IsEmpty());
  EXPECT_THAT(tracker_.action_names(),
              ElementsAre("CheckingMsiMessages", "CheckingMsiMessagesFinished"));
  const auto lines = tracker_.msi_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].raw_line, Rewritten("Note: 1: 1327 2: Q:\\"));
  EXPECT_EQ(lines[0].encoded_text, EncodeTrackingText(lines[0].raw_line));
  EXPECT_EQ(lines[0].gm_id, "VelmSuite");
  for (const auto& m : lines)
    EXPECT_FALSE(m.error) << m.raw_line;
}

// Two lines plus nine copies make eleven before the engine's last line; the 1903 note is the
// eleventh back and must not count, "Cloaking enabled." is the tenth and must give the hint.
TEST_F(MsiLogAnalyserTest, ExaminesTheTenLinesBeforeTheEngineEnds) {
  std::vector<std::string> lines = {
      // Eleven lines before the end: out of reach.
      Server("Note: 1: 1903 2: %CommonProgramFiles(x86)%\\Velm\\ 3: 5"),
      Server("Cloaking enabled."),
  };
  for (int i = 0; i < 9; ++i)
    lines.push_back(Server("Executing op: ComponentRegister()"));
  // OwnLog ends with the engine's last line.
  WriteLog("MSI1.LOG", OwnLog(lines));
  Check();
  EXPECT_EQ(analysis(), Paragraph(Hint(kMsgRestrictedRights)));
  EXPECT_THAT(reported_, ElementsAre(Rewritten("Cloaking enabled.")));
  int before = 0;
  for (const std::string& line : TrackedLines())
    before += StartsWith(line, "Before MainEngineThread: ");
  // One context report per line in the ten-line window: the nine ComponentRegister lines and the
  // cloaking line.
  EXPECT_EQ(before, 10);
}

// These logs have only the header, the folder line and the case line. Only an "Action ended" with
// return value 3 counts as a failure: for CostFinalize it gives the install-folder hint from the
// INSTALLDIR line, for ISPreventDowngrade it sets prevent_downgrade without any text.
TEST_F(MsiLogAnalyserTest, FailingCostFinalizationAndPreventDowngrade) {
  const std::string folder_line =
      Client("Dir (target): Key: INSTALLDIR\t, Object: C:\\Program Files\\Velm Suite\\");
  const struct {
    std::string line;
    bool cost_failed, downgrade_failed;
  } kCases[] = {
      {"Action ended 10:15:04: CostFinalize. Return value 3.", true, false},
      {"Action ended 10:15:04: CostFinalize. Return value 1.", false, false},
      {"Action start 10:15:04: CostFinalize.", false, false},
      {Client("Doing action: CostFinalize"), false, false},
      {Client("Skipping CostFinalize: not enough disk space"), false, false},
      {"Action ended 10:15:05: ISPreventDowngrade. Return value 3.", false, true},
      {"Action start 10:15:05: ISPreventDowngrade.", false, false},
      {Server("Skipping action: ISPreventDowngrade (condition is false)"), false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    reported_.clear();
    WriteLog("MSI1.LOG", {kOwnHeader[0], folder_line, c.line});
    // The tracker is never reset, so only lines tracked from here on belong to this case.
    const size_t tracked_before = TrackedLines().size();
    Check();
    EXPECT_EQ(analysis(), c.cost_failed
                              ? Paragraph(Hint(kMsgInstallFolder,
                                               {{"[PATH]", "C:\\Program Files\\Velm Suite\\"}}))
                              : "");
    EXPECT_EQ(analyser_->prevent_downgrade(), c.downgrade_failed);
    // Both earlier lines are reported as the context of a failure.
    int before_cost = 0;
    int before_downgrade = 0;
    const std::vector<std::string> tracked = TrackedLines();
    for (size_t i = tracked_before; i < tracked.size(); ++i) {
      const std::string& line = tracked[i];
      before_cost += StartsWith(line, "Before CostFinalize: ");
      before_downgrade += StartsWith(line, "Before ISPreventDowngrade: ");
    }
    EXPECT_EQ(before_cost, c.cost_failed ? 2 : 0);
    EXPECT_EQ(before_downgrade, c.downgrade_failed ? 2 : 0);
  }
}

// The environment keys differ in case from one another, and the expected values show they are
// looked up as given. The WIN64DUALFOLDERS folder with a failing CostFinalize must give the
// program-folders hint in place of the install-folder one.
TEST_F(MsiLogAnalyserTest, WindowsProgramFoldersComeFromTheEnvironment) {
  env_ = {{"programfiles", "C:\\Program Files"},
          {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
          {"ProgramW6432", "C:\\Program Files"}};
  WriteLog("MSI1.LOG",
           {kOwnHeader[0], Client("Dir (target): Key: WIN64DUALFOLDERS\t, Object: C:\\x\\"),
            "Action ended 10:15:04: CostFinalize. Return value 3."});
  Check();
  EXPECT_EQ(analysis(),
            Paragraph(Hint(kMsgProgramFolders, {{"[FOLDER1]", "C:\\Program Files"},
                                                {"[FOLDER2]", "C:\\Program Files (x86)"},
                                                {"[FOLDER3]", "C:\\Program Files"}})));
}

// The calling process here is the system installer, not the product's folder, so the log must be
// rejected by the twentieth line; the note and the product line further down must never produce a
// hint.
TEST_F(MsiLogAnalyserTest, SomeoneElsesLogIsRecognisedAfterTwentyLines) {
  std::vector<std::string> lines = {
      "=== Verbose logging started: 12.03.2024  11:00:00  Build type: SHIP UNICODE 5.00.10011.00"
      "  Calling process: C:\\Windows\\system32\\msiexec.exe ==="};
  for (int i = 0; i < 30; ++i)
    lines.push_back(Server("Executing op: FileCopy(Name=other.dll)"));
  lines[25] = Server("Note: 1: 1327 2: Q:\\");  // after the decision: never examined
  lines.push_back(Server("Product: Velm Suite"));
  WriteLog("MSIf00.LOG", lines);
  Check();
  const std::string text = "Latest msi*.log file is not a Velm log file";
  // The hint names the file through %TEMP% rather than the real folder.
  EXPECT_EQ(analysis(), Paragraph(Hint(kMsgForeignLog, {{"[FILE_NAME]", "%TEMP%\\MSIf00.LOG"}})));
  EXPECT_THAT(reported_, ElementsAre(text));
  EXPECT_THAT(TrackedLines(), ElementsAre(text));
  // A rejected log leaves the name empty, as the header describes.
  EXPECT_EQ(analyser_->log_file_name(), "");
  EXPECT_THAT(tracker_.action_names(),
              ElementsAre("CheckingMsiErrors", "CheckingMsiErrorsFalseLogFile"));
}

// The environment key is lowercase "username". Underscore and hyphen pass; space and apostrophe
// give the characters hint plus advice; a non-ASCII letter also adds the safe-characters sentence
// and reports which character it was.
TEST_F(MsiLogAnalyserTest, UserNameRules) {
  const struct {
    std::string user;
    std::string hint;
    std::string reported;
  } kCases[] = {
      {"john_doe-1", "", ""},
      {"John Doe", Hint(kMsgUserNameCharacters) + " Use another account.", ""},
      {"O'Neil", Hint(kMsgUserNameCharacters) + " Use another account.", ""},
      {"J\u00f6rg", Hint(kMsgUserNameCharacters) + " Use letters and digits. Use another account.",
       "USERNAME contains \u00f6"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.user);
    reported_.clear();
    env_ = {{"username", c.user}};
    // The expected text holds only the user-name sentences, so the run must succeed without
    // finding any log.
    Check();  // no log at all: the user name is checked before the log is looked for
    EXPECT_EQ(analysis(), c.hint.empty() ? "" : Paragraph(c.hint));
    EXPECT_EQ(reported_,
              c.reported.empty() ? std::set<std::string>{} : std::set<std::string>{c.reported});
  }
}

// TMP lies under a profile whose name contains a space. A TempFolder inside it must give a hint
// but report a fixed text without the path. A chainer command line with a literal path must name
// both variables; one using %LOCALAPPDATA% must only flag the blank in USERPROFILE.
TEST_F(MsiLogAnalyserTest, InstallerFoldersAndTheChainerCommandLine) {
  const std::string profile = "C:\\Users\\John Doe";
  const std::string temp = profile + "\\AppData\\Local\\Temp";
  env_ = {{"TMP", temp}, {"USERPROFILE", profile}};
  const struct {
    std::string line;
    std::string analysis;
    std::set<std::string> reported;
  } kCases[] = {
      {"Property(S): TempFolder = " + temp + "\\",
       Paragraph(Hint(kMsgTempFolderBlank, {{"[PATH]", temp + "\\"}})),
       {"Property(S): TempFolder contains space"}},
      {"Property(S): TempFolder = C:\\Temp\\", "", {}},
      {"Property(S): IS_CHAINER_POST_COMMANDLINE = /i\"\\\"C:\\Temp\\{7F}\\VelmSuite.msi\\\"\"",
       Paragraph(Hint(kMsgEnvironmentVariable, {{"[VAR_NAME]", "%TMP%"}, {"[VALUE]", temp}})) +
           Paragraph(Hint(kMsgEnvironmentVariable,
                          {{"[VAR_NAME]", "%USERPROFILE%"}, {"[VALUE]", profile}})),
       {"Property(S): IS_CHAINER_POST_COMMANDLINE = /i\"\\\"C:\\Temp\\{7F}\\VelmSuite.msi\\\"\""}},
      {"Property(S): IS_CHAINER_POST_COMMANDLINE = "
       "/i\"\\\"%LOCALAPPDATA%\\{7F}\\VelmSuite.msi\\\"\"",
       Paragraph(
           Hint(kMsgEnvironmentBlank, {{"[VAR_NAME]", "%USERPROFILE%"}, {"[VALUE]", profile}})),
       {"%USERPROFILE% contains space"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    reported_.clear();
    WriteLog("MSI1.LOG", {kOwnHeader[0], c.line});
    Check();
    EXPECT_EQ(analysis(), c.analysis);
    EXPECT_EQ(reported_, c.reported);
  }
  // The user's folder never reaches the tracker through the TempFolder rule.
  EXPECT_THAT(TrackedLines(), Not(::testing::Contains(HasSubstr("John Doe"))));
}

// Expected hint lists: ISSCHEDULEREBOOT and OTHER.PROP from the secure properties, ToolbarBundle
// and Rebootless from the release flags, joined by ", ". ISFOUNDNEWERPRODUCTVERSION,
// VELM.SKIP_INSTALL and HelpDEU must stay out of the hints, and the trailing semicolon must not
// add an empty entry.
TEST_F(MsiLogAnalyserTest, PropertyListsNameWhatIsNotOurs) {
  WriteLog(
      "MSI1.LOG",
      OwnLog({"Property(S): SecureCustomProperties = "
              "ISFOUNDNEWERPRODUCTVERSION;ISSCHEDULEREBOOT;VELM.SKIP_INSTALL;OTHER.PROP;",
              "Property(S): ISReleaseFlags = HelpDEU,ContentPackBasic,ToolbarBundle,Rebootless"}));
  Check();
  EXPECT_THAT(analysis(), HasSubstr(Paragraph(Hint(kMsgSecureProperties,
                                                   {{"[LIST]", "ISSCHEDULEREBOOT, OTHER.PROP"}}))));
  EXPECT_THAT(
      analysis(),
      HasSubstr(Paragraph(Hint(kMsgReleaseFlags, {{"[LIST]", "ToolbarBundle, Rebootless"}}))));
  // IsSupersetOf only requires these four lines; other tracked lines may appear too.
  EXPECT_THAT(TrackedLines(), ::testing::IsSupersetOf({
                                  "SecureCustomProperties contains VELM.SKIP_INSTALL",
                                  "SecureCustomProperties contains OTHER.PROP",
                                  "ISReleaseFlags contains HelpDEU",
                                  "ISReleaseFlags contains Rebootless",
                              }));
}

// A stream that delivers some bytes and then fails, as a log on a vanished drive does.
class FailingBuf : public std::streambuf {
 public:
  // The whole byte string is the get area from the start, so underflow runs only after every byte
  // has been consumed.
  explicit FailingBuf(std::string bytes) : bytes_(std::move(bytes)) {
    setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
  }

 protected:
  // A stream function that catches this exception sets badbit, and rethrows it only if badbit is
  // enabled in exceptions().
  int_type underflow() override { throw std::runtime_error("device gone"); }

 private:
  std::string bytes_;
};

TEST_F(MsiLogAnalyserTest, AReadErrorKeepsWhatWasFound) {
  // The first read of the analyser gets both lines; the next one fails inside the long line.
  FailingBuf buf(
      Utf16Log({kOwnHeader[0], Server("Note: 1: 1327 2: Q:\\"), std::string(40000, 'x')}));
  std::istream in(&buf);
  CMsiLogAnalyser analyser(
      &tracker_, [this](int id) { return messages_.Load(id); },
      CMsiLogAnalyser::Options{true, "VelmSuite", {}});
  analyser.AnalyseLogStream("/logs/MSI77.LOG", in, &reported_);
  // The hint found before the failure must survive it.
  EXPECT_EQ(analyser.analysis_text(), Paragraph(Hint(kMsgInvalidDrive, {{"[DRIVE]", "Q:"}})));
  // The name is the display name without its folder.
  EXPECT_EQ(analyser.log_file_name(), "MSI77.LOG");
  EXPECT_THAT(tracker_.action_names(), ElementsAre("CheckingMsiErrors", "CheckingMsiErrorsFailed"));
}

}  // namespace
}  // namespace velm
