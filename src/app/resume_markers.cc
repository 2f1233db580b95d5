/*
 * Reads and writes the small files in a working folder that let a later run pick up where one
 * stopped: saved choice lines, the downloaded version, the setup target folder, the page
 * selections and empty flag files. It also handles per-offer declined markers in the base folder.
 * Each content reader goes through ReadMarkerText, which tells a missing file from an unreadable
 * or oversized one, and then SplitLines. Each line-based reader keeps only values that pass its
 * checks and logs the rest. Each writer goes through WriteMarkerFile, which creates the parent
 * folder and writes atomically. Paths for installed markers and the newer installer are built here
 * as well.
 */
#include "app/resume_markers.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "app/marker_constants.h"
#include "app/working_folder.h"
#include "config/value_syntax.h"
#include "log/log.h"
#include "platform/file_util.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

// The words of "Selected.txt" for the page's components, by component index.
constexpr std::array<const char*, 8> kComponentLines = {
    "ThemePack1",  "ThemePack2", "ThemePack3", "ExtraLabelDesigner",
    "AudioEditor", "AudioMixer", "PcTuner",    "PanoViewer"};

// The application features with an exclusion line, in the order the lines are written.
struct FeatureLine {
  // Key looked up in the selections' features_off set.
  const char* feature;
  // Word written to and read from the selections marker for that key.
  const char* line;
};
// SaveCommonData writes the exclusion lines in this order. ReadSelectedMarker only matches them,
// so the order matters only to the written file.
constexpr std::array<FeatureLine, 11> kFeatureLines = {{
    {"labeldesignerApp", "NoLabeldesignerApp"},
    {"videoauthorApp", "NoVideoauthorApp"},
    {"updaterApp", "NoUpdaterApp"},
    {"recoveryApp", "NoRecoveryApp"},
    {"medialibApp", "NoMedialibApp"},
    {"quickwriterApp", "NoQuickwriterApp"},
    {"disctransferApp", "NoDisctransferApp"},
    {"discwriterApp", "NoDiscwriterApp"},
    {"converterApp", "NoConverterApp"},
    {"dupfinderApp", "NoDupFinder"},
    {"backupApp", "NoBackupTool"},
}};

const char* MarkerFileName(Marker marker) {
  switch (marker) {
    case Marker::kDownloadComplete:
      return kDownloadCompleteFile;
    case Marker::kChoice:
      return kChoiceFile;
    case Marker::kVersion:
      return kVersionFile;
    case Marker::kSelected:
      return kSelectedFile;
    case Marker::kSetupIn:
      return kSetupInFile;
    case Marker::kEulaAccepted:
      return kEulaAcceptedFile;
    case Marker::kProductImprovement:
      return kProductImprovementFile;
  }
  // Reached only for a value outside the enum's cases.
  return kDownloadCompleteFile;
}

// What reading a marker file found.
struct MarkerText {
  enum class State { kAbsent, kUnreadable, kRead };
  State state = State::kAbsent;
  std::string text;   // kRead
  std::string error;  // kUnreadable
};

MarkerText ReadMarkerText(const std::string& path) {
  MarkerText result;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // A status error counts as absent, not unreadable, so callers treat it like a missing marker.
  if (ec || !fs::exists(status))
    return result;
  // From here on, every early return reports the file as unreadable, with a reason in error.
  result.state = MarkerText::State::kUnreadable;
  if (!fs::is_regular_file(status)) {
    result.error = path + " is not a file";
    return result;
  }
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    result.error = "Cannot read the size of " + path + ": " + ec.message();
    return result;
  }
  // Checked before reading, so an oversized file is never loaded whole.
  if (size > kMaxMarkerFileBytes) {
    result.error = path + " holds " + std::to_string(size) + " bytes, more than a marker file (" +
                   std::to_string(kMaxMarkerFileBytes) + ")";
    return result;
  }
  StatusOr<std::string> text = ReadFileToString(path);
  if (!text.ok()) {
    result.error = text.status().message();
    return result;
  }
  result.state = MarkerText::State::kRead;
  result.text = std::move(*text);
  return result;
}

// Text lines: each ends at a line feed and loses one carriage return before it; text after the
// last line feed is a last line.
std::vector<std::string> SplitLines(std::string_view text) {
  // For example, "a\r\nb" gives "a" and "b", "a\n\n" gives "a" and an empty line, and empty text
  // gives no lines.
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.emplace_back(line);
    begin = next;
  }
  return lines;
}

// A choice, case or version line is used only when it could be a selection name.
std::optional<std::string> SelectionLine(const std::vector<std::string>& lines, size_t index) {
  // Out-of-range and unusable lines both give nothing, so a short file leaves the later fields
  // empty.
  if (index >= lines.size() || !IsUsableSelectionName(lines[index]))
    return std::nullopt;
  return lines[index];
}

// Writes a marker through a temporary file, creating its folder when it is missing, so a
// reader never sees half a marker.
Status WriteMarkerFile(const std::string& path, const std::string& content) {
  // A failed folder creation is returned as is, before any write is tried.
  Status folder = CreateFolders(ParentFolder(path));
  if (!folder.ok())
    return folder;
  return WriteFileAtomically(path, content);
}

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    // Tabs and every other byte below 0x20 count, as does DEL.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return true;
  }
  return false;
}

bool IsUtf8(std::string_view text) {
  // Text counts as UTF-8 only when converting it to UTF-16 and back gives the same bytes.
  return Utf16ToUtf8(Utf8ToUtf16(text)) == text;
}

bool IsUsableAnswerToken(std::string_view token) {
  // The token becomes part of a file name in the base folder, so it must be a single non-empty
  // name other than "." with no control characters.
  return !token.empty() && token != "." && IsContainedFileName(token) &&
         !HasControlCharacter(token);
}

}  // namespace

std::string MarkerPath(const std::string& working_folder, Marker marker) {
  return JoinPath(working_folder, MarkerFileName(marker));
}

bool MarkerExists(const std::string& working_folder, Marker marker) {
  std::error_code ec;
  // A filesystem error reads as no marker.
  return fs::exists(MarkerPath(working_folder, marker), ec);
}

Status CreateEmptyMarkerFile(const std::string& path, CleanupList* cleanup) {
  // The path is listed before writing, so it is cleaned up even when the write fails.
  if (cleanup != nullptr)
    cleanup->AddFile(path);
  Status written = WriteMarkerFile(path, std::string());
  if (!written.ok())
    VLOG_ERROR("Cannot create the marker " << path << ": " << written.message());
  return written;
}

Status CreateEmptyMarker(const std::string& working_folder, Marker marker, CleanupList* cleanup) {
  return CreateEmptyMarkerFile(MarkerPath(working_folder, marker), cleanup);
}

void DeleteMarker(const std::string& working_folder, Marker marker) {
  const std::string path = MarkerPath(working_folder, marker);
  std::error_code ec;
  // symlink_status lets a dangling link still be deleted; a missing path is not an error.
  if (!fs::exists(fs::symlink_status(path, ec)))
    return;
  Status deleted = DeletePath(path);
  if (!deleted.ok())
    VLOG_ERROR("Cannot delete the marker " << path << ": " << deleted.message());
}

std::optional<SavedChoice> ReadChoiceMarker(const std::string& working_folder) {
  MarkerText file = ReadMarkerText(MarkerPath(working_folder, Marker::kChoice));
  if (file.state == MarkerText::State::kAbsent)
    return std::nullopt;
  if (file.state == MarkerText::State::kUnreadable) {
    VLOG_ERROR(kLogReadingChoice << file.error);
    return std::nullopt;
  }
  SavedChoice saved;
  const std::vector<std::string> lines = SplitLines(file.text);
  // The four fields come from lines one to four, in the order WriteChoiceMarker writes them. Each
  // line is checked on its own, so one bad line leaves the others usable.
  saved.xml_choice = SelectionLine(lines, 0);
  saved.xml_case = SelectionLine(lines, 1);
  saved.app_choice = SelectionLine(lines, 2);
  saved.app_case = SelectionLine(lines, 3);
  if (saved.xml_choice)
    VLOG_INFO(kLogFoundXmlChoice << *saved.xml_choice);
  if (saved.xml_case)
    VLOG_INFO(kLogFoundXmlCase << *saved.xml_case);
  if (saved.app_choice)
    VLOG_INFO(kLogFoundChoice << *saved.app_choice);
  if (saved.app_case)
    VLOG_INFO(kLogFoundCase << *saved.app_case);
  // Lines past the fourth are ignored without a log.
  for (size_t i = 0; i < lines.size() && i < 4; ++i) {
    if (!IsUsableSelectionName(lines[i])) {
      VLOG_ERROR("Line " << i + 1 << " of " << kChoiceFile
                         << " is not a selection name and is ignored");
    }
  }
  return saved;
}

Status WriteChoiceMarker(const std::string& working_folder,
                         const std::string& xml_choice,
                         const std::string& xml_case,
                         const std::string& app_choice,
                         const std::string& app_case) {
  // The line order matches the fields that ReadChoiceMarker reads.
  Status written =
      WriteMarkerFile(MarkerPath(working_folder, Marker::kChoice),
                      xml_choice + "\n" + xml_case + "\n" + app_choice + "\n" + app_case + "\n");
  if (!written.ok())
    VLOG_ERROR(kLogSavingChoice << written.message());
  return written;
}

std::optional<std::string> ReadVersionMarker(const std::string& working_folder,
                                             CleanupList* cleanup) {
  const std::string path = MarkerPath(working_folder, Marker::kVersion);
  // Listed for cleanup before reading, so the path is listed even when the file is missing.
  if (cleanup != nullptr)
    cleanup->AddFile(path);
  MarkerText file = ReadMarkerText(path);
  if (file.state == MarkerText::State::kAbsent)
    return std::nullopt;
  if (file.state == MarkerText::State::kUnreadable) {
    VLOG_ERROR(kLogReadingVersion << file.error);
    return std::nullopt;
  }
  const std::vector<std::string> lines = SplitLines(file.text);
  std::optional<std::string> version = SelectionLine(lines, 0);
  if (version) {
    VLOG_INFO(kLogFoundVersion << *version);
  } else if (!lines.empty()) {
    VLOG_ERROR("The first line of " << kVersionFile << " is not a version and is ignored");
  }
  return version;
}

Status WriteVersionMarker(const std::string& working_folder, const std::string& version) {
  Status written = WriteMarkerFile(MarkerPath(working_folder, Marker::kVersion), version + "\n");
  if (!written.ok())
    VLOG_ERROR(kLogSavingVersion << written.message());
  return written;
}

// Unlike the other readers, this one returns an error status for an unreadable file. A missing
// file, or one whose folder is refused, gives an empty value.
StatusOr<std::optional<std::string>> ReadSetupInMarker(const std::string& working_folder) {
  MarkerText file = ReadMarkerText(MarkerPath(working_folder, Marker::kSetupIn));
  if (file.state == MarkerText::State::kAbsent)
    return std::optional<std::string>();
  if (file.state == MarkerText::State::kUnreadable) {
    VLOG_ERROR("Reading setup location: " << file.error);
    return Status::Error(file.error);
  }
  const std::vector<std::string> lines = SplitLines(file.text);
  // Only the first line is used; an empty first line or an empty file means no folder.
  const std::string folder = lines.empty() ? std::string() : lines.front();
  if (folder.empty())
    return std::optional<std::string>();
  // The length limit counts UTF-16 units, so UTF-8 is checked first. kRefusedSetupInFolder is
  // refused in any letter case.
  if (HasControlCharacter(folder) || !IsUtf8(folder) ||
      Utf8ToUtf16(folder).size() > kMaxSetupInLength ||
      EqualsIgnoreCase(folder, kRefusedSetupInFolder)) {
    VLOG_ERROR("The target folder in " << kSetupInFile << " cannot be restored and is ignored");
    return std::optional<std::string>();
  }
  return std::optional<std::string>(folder);
}

Status WriteSetupInMarker(const std::string& working_folder,
                          const std::string& target_folder,
                          CleanupList* cleanup) {
  const std::string path = MarkerPath(working_folder, Marker::kSetupIn);
  if (cleanup != nullptr)
    cleanup->AddFile(path);
  // A line break is refused because the reader keeps only the first line, e.g. "a\nb" would come
  // back as "a".
  Status written = target_folder.find_first_of("\r\n") != std::string::npos
                       ? Status::Error("The target folder holds a line break")
                       : WriteMarkerFile(path, target_folder + "\n");
  if (!written.ok())
    VLOG_ERROR("Saving setup location: " << written.message());
  return written;
}

Status SaveCommonData(const std::string& working_folder, const PageSelections& selections) {
  std::string text;
  // Lines end in CR LF; SplitLines drops the CR on reading.
  auto add = [&text](std::string_view line) {
    text += line;
    text += "\r\n";
  };
  // The first line is always the download or install word. The rest follow in a fixed order, each
  // written only when set.
  add(selections.download_only ? kSelectedDownload : kSelectedInstall);
  for (size_t i = 0; i < kComponentLines.size(); ++i) {
    // components is indexed like kComponentLines, e.g. a set index 4 writes "AudioEditor".
    if (selections.components[i])
      add(kComponentLines[i]);
  }
  if (selections.optional_offer)
    add(kSelectedOptionalOffer);
  for (const FeatureLine& feature : kFeatureLines) {
    if (selections.features_off.count(feature.feature) != 0)
      add(feature.line);
  }
  if (selections.no_monthly_check)
    add(kSelectedNoMonthlyCheck);
  if (selections.no_shortcut)
    add(kSelectedNoShortcut);
  if (selections.no_file_assoc)
    add(kSelectedNoFileAssoc);
  Status written = WriteMarkerFile(MarkerPath(working_folder, Marker::kSelected), text);
  if (!written.ok())
    VLOG_ERROR(kLogWritingSelected << written.message());
  return written;
}

std::optional<PageSelections> ReadSelectedMarker(const std::string& working_folder) {
  MarkerText file = ReadMarkerText(MarkerPath(working_folder, Marker::kSelected));
  if (file.state == MarkerText::State::kAbsent)
    return std::nullopt;
  if (file.state == MarkerText::State::kUnreadable) {
    VLOG_ERROR("Reading selections: " << file.error);
    return std::nullopt;
  }
  PageSelections selections;
  // Each line is compared, ignoring case, against every known word, so order, duplicates and
  // unknown lines do not matter. The install word sets nothing.
  for (const std::string& line : SplitLines(file.text)) {
    if (EqualsIgnoreCase(line, kSelectedDownload))
      selections.download_only = true;
    if (EqualsIgnoreCase(line, kSelectedOptionalOffer))
      selections.optional_offer = true;
    if (EqualsIgnoreCase(line, kSelectedNoMonthlyCheck))
      selections.no_monthly_check = true;
    if (EqualsIgnoreCase(line, kSelectedNoShortcut))
      selections.no_shortcut = true;
    if (EqualsIgnoreCase(line, kSelectedNoFileAssoc))
      selections.no_file_assoc = true;
    for (size_t i = 0; i < kComponentLines.size(); ++i) {
      if (EqualsIgnoreCase(line, kComponentLines[i]))
        selections.components[i] = true;
    }
    for (const FeatureLine& feature : kFeatureLines) {
      if (EqualsIgnoreCase(line, feature.line))
        selections.features_off.insert(feature.feature);
    }
  }
  return selections;
}

std::optional<std::string> OfferDeclinedMarkerPath(const std::string& base_folder,
                                                   std::string_view answer_token) {
  if (!IsUsableAnswerToken(answer_token))
    return std::nullopt;
  return JoinPath(base_folder, std::string(answer_token) + kOfferDeclinedSuffix);
}

Status WriteOfferDeclinedMarker(const std::string& base_folder, std::string_view answer_token) {
  std::optional<std::string> path = OfferDeclinedMarkerPath(base_folder, answer_token);
  if (!path) {
    Status refused = Status::Error("The offer answer token \"" + std::string(answer_token) +
                                   "\" cannot name a file");
    VLOG_ERROR("Cannot record the declined offer: " << refused.message());
    return refused;
  }
  // No cleanup list is passed, so the declined marker is not listed for removal.
  return CreateEmptyMarkerFile(*path, nullptr);
}

bool IsOfferDeclined(const std::string& base_folder, std::string_view answer_token) {
  std::optional<std::string> path = OfferDeclinedMarkerPath(base_folder, answer_token);
  std::error_code ec;
  // A token that cannot name a file reads as not declined.
  return path && fs::exists(*path, ec);
}

std::string InstalledMarkerPath(const std::string& working_folder,
                                std::string_view file_name,
                                InstalledMarker marker) {
  // Any marker other than the two named ones gets kInstalledSuffix.
  const char* suffix = marker == InstalledMarker::kPrerequisites ? kPrerequisitesInstalledSuffix
                       : marker == InstalledMarker::kProduct     ? kProductInstalledSuffix
                                                                 : kInstalledSuffix;
  // Installed markers live in the kFilesFolder subfolder of the working folder, named after the
  // file with the suffix appended.
  return JoinPath(working_folder, kFilesFolder, std::string(file_name) + suffix);
}

std::string NewerInstallerPath(const std::string& working_folder) {
  return JoinPath(working_folder, std::string(kNewerInstallerBaseName) + kExecutableSuffix);
}

std::string NewerInstallerDigestPath(const std::string& working_folder) {
  return JoinPath(working_folder, kNewerInstallerDigestFile);
}

}  // namespace velm
