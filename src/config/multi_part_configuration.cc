/*
 * Reads a configuration XML document through the platform pull reader into a
 * CMultiPartConfiguration. The Reader walks the nodes in one pass: each start tag pushes a frame
 * with its condition attributes and flag, and `file` and `include` tags append an entry. The text
 * of a known element is converted by its ItemSpec and stored in the model or the last entry, but
 * only when the innermost frame's conditions hold. An entry whose own element fails its conditions
 * is removed at its end tag. After the last node, PostProcess checks names, drops unverified
 * addresses, sorts, moves the entries into `files` and fills missing totals and selections.
 */
#include "config/multi_part_configuration.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

#include "config/config_constants.h"
#include "log/log.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace velm {
namespace {

using Model = CMultiPartConfiguration;

// How an item's text becomes a value.
enum class Syntax {
  kText,
  kBool,
  kInt32,    // left as it was when there is no digit
  kInt64,    // left as it was when there is no digit
  kTotal,    // int64 set to 0 before reading
  kSilence,  // int32 set to 0 before reading
  kColour,
  kVersion,           // must be a supported format version
  kChoice,            // selection steps
  kCases,             // selection steps
  kDownloadVersions,  // selection steps
  kSetupSubfolder,    // emptied when it contains ".."
  kExtractSubfolder,  // emptied when it contains "\", "/" or ".."
  kPi,                // 4 to 6 digits, else emptied
  kSpecialUrl,        // "offerhub" only
  kDownloadOrInstallation,
  kOfferId,        // leading digits
  kCreateFile,     // start tag creates an entry
  kCreateInclude,  // start tag creates an include entry
};

using Field = std::variant<std::monostate,
                           std::string Model::*,
                           bool Model::*,
                           int32_t Model::*,
                           int64_t Model::*,
                           std::string FileEntry::*,
                           bool FileEntry::*,
                           int32_t FileEntry::*,
                           int64_t FileEntry::*,
                           ColorRef FileEntry::*>;

// Tells at compile time whether T is one of the variant's alternatives; FieldOf uses it to drop
// the model branch for a member type the model has no pointer for.
template <typename T, typename Variant>
struct IsAlternativeOf;
template <typename T, typename... Types>
struct IsAlternativeOf<T, std::variant<Types...>>
    : std::bool_constant<(std::is_same_v<T, Types> || ...)> {};

// One known element: its name, how its text is converted, and where it goes. `field` is empty
// (monostate) for items whose Apply case writes a fixed member itself, such as choice, cases,
// specialUrl or offerId.
struct ItemSpec {
  const char* name;
  Syntax syntax;
  Field field;
  bool entry_item;  // stored in the last entry rather than in the model
};

// Every element the reader knows. Names are matched ignoring letter case.
const std::vector<ItemSpec>& ItemSpecs() {
  // A function-local static vector, so the pointers that FindItem and current_ hold stay valid for
  // the whole process.
  static const std::vector<ItemSpec> kSpecs = {
      // Entry-creating elements.
      {"file", Syntax::kCreateFile, {}, false},
      {"include", Syntax::kCreateInclude, {}, false},
      // Document items.
      {"version", Syntax::kVersion, &Model::version, false},
      {"statedGmId", Syntax::kText, &Model::statedGmId, false},
      {"replacedBy", Syntax::kText, &Model::replacedBy, false},
      {"productName", Syntax::kText, &Model::productName, false},
      {"minOsVersion", Syntax::kText, &Model::minOsVersion, false},
      {"choice", Syntax::kChoice, {}, false},
      {"cases", Syntax::kCases, {}, false},
      {"download-versions", Syntax::kDownloadVersions, {}, false},
      {"totalDownloadSize", Syntax::kTotal, &Model::totalDownloadSize, false},
      {"totalTempSize", Syntax::kTotal, &Model::totalTempSize, false},
      {"maxSizeWhileDownloading", Syntax::kTotal, &Model::maxSizeWhileDownloading, false},
      {"minProgramFilesSize", Syntax::kTotal, &Model::minProgramFilesSize, false},
      {"totalInstallationSize", Syntax::kTotal, &Model::totalInstallationSize, false},
      {"totalTargetSize", Syntax::kTotal, &Model::totalTargetSize, false},
      {"silence", Syntax::kSilence, &Model::silence, false},
      {"rotateRemainingTime", Syntax::kBool, &Model::rotateRemainingTime, false},
      {"rotateRemainingSize", Syntax::kBool, &Model::rotateRemainingSize, false},
      {"rotateDownloadSpeed", Syntax::kBool, &Model::rotateDownloadSpeed, false},
      {"startLauncher", Syntax::kBool, &Model::startLauncher, false},
      {"startLauncherAsFallback", Syntax::kBool, &Model::startLauncherAsFallback, false},
      {"createLauncherIcon", Syntax::kBool, &Model::createLauncherIcon, false},
      {"askForEmail", Syntax::kBool, &Model::askForEmail, false},
      {"emailSourceId", Syntax::kText, &Model::emailSourceId, false},
      {"isOffline", Syntax::kBool, &Model::isOffline, false},
      {"setupSubfolder", Syntax::kSetupSubfolder, &Model::setupSubfolder, false},
      {"extractSubfolder", Syntax::kExtractSubfolder, &Model::extractSubfolder, false},
      {"pi", Syntax::kPi, &Model::pi, false},
      // Entry items.
      {"name", Syntax::kText, &FileEntry::name, true},
      {"gmid", Syntax::kText, &FileEntry::name, true},
      {"remoteFileName", Syntax::kText, &FileEntry::remoteFileName, true},
      {"downloadId", Syntax::kText, &FileEntry::downloadId, true},
      {"md5", Syntax::kText, &FileEntry::md5, true},
      {"md5list", Syntax::kText, &FileEntry::md5list, true},
      {"sha512", Syntax::kText, &FileEntry::sha512, true},
      {"download", Syntax::kBool, &FileEntry::download, true},
      {"execute", Syntax::kBool, &FileEntry::execute, true},
      {"executeAlways", Syntax::kBool, &FileEntry::executeAlways, true},
      {"executeSteps", Syntax::kBool, &FileEntry::executeSteps, true},
      {"executeRetainGui", Syntax::kBool, &FileEntry::executeRetainGui, true},
      {"startMusicRecorder", Syntax::kBool, &FileEntry::startMusicRecorder, true},
      {"startPcTuner", Syntax::kBool, &FileEntry::startPcTuner, true},
      {"startsApplication", Syntax::kBool, &FileEntry::startsApplication, true},
      {"cmdLine", Syntax::kText, &FileEntry::cmdLine, true},
      {"successCodes", Syntax::kText, &FileEntry::successCodes, true},
      {"restartCodes", Syntax::kText, &FileEntry::restartCodes, true},
      {"order", Syntax::kInt32, &FileEntry::order, true},
      {"size", Syntax::kInt32, &FileEntry::size, true},
      {"tempSize", Syntax::kInt64, &FileEntry::tempSize, true},
      {"targetFolderSize", Syntax::kInt64, &FileEntry::targetFolderSize, true},
      {"programFilesSize", Syntax::kInt64, &FileEntry::programFilesSize, true},
      {"windowsFolderSize", Syntax::kInt64, &FileEntry::windowsFolderSize, true},
      {"showImage", Syntax::kBool, &FileEntry::showImage, true},
      {"showText1", Syntax::kText, &FileEntry::showText1, true},
      {"showText2", Syntax::kText, &FileEntry::showText2, true},
      {"showTextArea1", Syntax::kText, &FileEntry::showTextArea1, true},
      {"showTextArea2", Syntax::kText, &FileEntry::showTextArea2, true},
      {"showTextColor1", Syntax::kColour, &FileEntry::showTextColor1, true},
      {"showTextColor2", Syntax::kColour, &FileEntry::showTextColor2, true},
      {"showTextBkColor1", Syntax::kColour, &FileEntry::showTextBkColor1, true},
      {"showTextBkColor2", Syntax::kColour, &FileEntry::showTextBkColor2, true},
      {"showTextBold1", Syntax::kBool, &FileEntry::showTextBold1, true},
      {"showTextBold2", Syntax::kBool, &FileEntry::showTextBold2, true},
      {"showTextHeight1", Syntax::kInt32, &FileEntry::showTextHeight1, true},
      {"showTextHeight2", Syntax::kInt32, &FileEntry::showTextHeight2, true},
      {"showTextFont1", Syntax::kText, &FileEntry::showTextFont1, true},
      {"showTextFont2", Syntax::kText, &FileEntry::showTextFont2, true},
      {"eula", Syntax::kBool, &FileEntry::eula, true},
      {"themePack", Syntax::kBool, &FileEntry::themePack, true},
      {"themePack2", Syntax::kBool, &FileEntry::themePack2, true},
      {"themePack3", Syntax::kBool, &FileEntry::themePack3, true},
      {"extraLabelDesigner", Syntax::kBool, &FileEntry::extraLabelDesigner, true},
      {"audioEditor", Syntax::kBool, &FileEntry::audioEditor, true},
      {"audioMixer", Syntax::kBool, &FileEntry::audioMixer, true},
      {"pcTuner", Syntax::kBool, &FileEntry::pcTuner, true},
      {"isPanoViewer", Syntax::kBool, &FileEntry::isPanoViewer, true},
      {"immediate", Syntax::kBool, &FileEntry::immediate, true},
      {"fileExtractSubfolder", Syntax::kExtractSubfolder, &FileEntry::fileExtractSubfolder, true},
      {"specialUrl", Syntax::kSpecialUrl, {}, true},
      {"downloadOrInstallation", Syntax::kDownloadOrInstallation, {}, true},
      {"offerName", Syntax::kText, &FileEntry::offerName, true},
      {"offerId", Syntax::kOfferId, {}, true},
      {"offerEulaUrl", Syntax::kText, &FileEntry::offerEulaUrl, true},
      {"offerAnswerToken", Syntax::kText, &FileEntry::offerAnswerToken, true},
      {"appsInside", Syntax::kText, &FileEntry::appsInside, true},
      {"externalUrl", Syntax::kText, &FileEntry::externalUrl, true},
      {"externalUrlHash", Syntax::kText, &FileEntry::externalUrlHash, true},
  };
  return kSpecs;
}

const ItemSpec* FindItem(const std::string& name) {
  // The lowercase index is built once on first use and never freed. The looked-up name is
  // lowercased too, so "FILE" and "file" find the same spec; an unknown element gives null.
  static const auto* kByName = [] {
    auto* map = new std::unordered_map<std::string, const ItemSpec*>();
    for (const ItemSpec& spec : ItemSpecs())
      (*map)[ToLowerAscii(spec.name)] = &spec;
    return map;
  }();
  auto it = kByName->find(ToLowerAscii(name));
  return it == kByName->end() ? nullptr : it->second;
}

// The condition attributes that carry a value, in the order they are tested.
enum ConditionKind {
  // These values index ElementFrame::conditions and kConditionNames, so the enum, the names array
  // and the order of tests in ConditionsHold must stay in step; kConditionKindCount sizes both
  // arrays.
  kCase = 0,
  kDownloadVersion,
  kLanguage,
  kMinOsVersion,
  kOsVersionsBelow,
  kCountryCode,
  kRegValuePresent,
  kRegValueMissing,
  kProductInstalled,
  kProductNotInstalled,
  kConditionKindCount,
};

// Indexed by ConditionKind; FindCondition matches these names ignoring letter case.
constexpr const char* kConditionNames[kConditionKindCount] = {
    "case",        "download-version", "language",        "minOsVersion",     "osVersionsBelow",
    "countryCode", "regValuePresent",  "regValueMissing", "productInstalled", "productNotInstalled",
};

// The three attributes that share the element's flag.
enum class FlagKind { kNone, kHtmlGui, kMinStubVersion, kStubVersionsBelow };

// Any other attribute name gives kNone, so ReadConditions treats it as neither flag nor condition.
FlagKind FindFlag(const std::string& name) {
  if (EqualsIgnoreCase(name, "htmlGui"))
    return FlagKind::kHtmlGui;
  if (EqualsIgnoreCase(name, "minStubVersion"))
    return FlagKind::kMinStubVersion;
  if (EqualsIgnoreCase(name, "stubVersionsBelow"))
    return FlagKind::kStubVersionsBelow;
  return FlagKind::kNone;
}

// A linear search over the ten names; -1 means the attribute is not a condition, and
// ReadConditions then tries it as a flag.
int FindCondition(const std::string& name) {
  for (int kind = 0; kind < kConditionKindCount; ++kind) {
    if (EqualsIgnoreCase(name, kConditionNames[kind]))
      return kind;
  }
  return -1;
}

// One open element: its name, its condition values and its flag.
struct ElementFrame {
  // Kept exactly as read, because OnEndElement compares the end tag to it with letter case.
  std::string name;
  // An empty string means the condition is not set on this element.
  std::array<std::string, kConditionKindCount> conditions;
  // Starts true; each of htmlGui, minStubVersion or stubVersionsBelow on the element overwrites
  // it, so the last one read decides.
  bool flag = true;
};

// The operating systems `minOsVersion` can name.
struct OsTarget {
  uint32_t major;
  uint32_t minor;
  uint32_t service_pack;
  std::string display_name;
};

// Whole names (XP and Vista, with their service packs) are matched ignoring case. Other names are
// searched by substring, which is case-sensitive, so "w7" finds nothing.
std::optional<OsTarget> FindOsTarget(const std::string& name) {
  struct WholeName {
    const char* name;
    OsTarget target;
  };
  static const WholeName kWholeNames[] = {
      {"WXP", {5, 1, 0, "Windows XP"}},
      {"WXPSP1", {5, 1, 1, "Windows XP Service Pack 1"}},
      {"WXPSP2", {5, 1, 2, "Windows XP Service Pack 2"}},
      {"WXPSP3", {5, 1, 3, "Windows XP Service Pack 3"}},
      {"VISTA", {6, 0, 0, "Windows Vista"}},
      {"VISTASP1", {6, 0, 1, "Windows Vista Service Pack 1"}},
      {"VISTASP2", {6, 0, 2, "Windows Vista Service Pack 2"}},
  };
  for (const WholeName& whole : kWholeNames) {
    if (EqualsIgnoreCase(name, whole.name))
      return whole.target;
  }
  OsTarget target;
  // "W8.1" is tested before "W8" because "W8" is also found inside "W8.1".
  if (name.find("W8.1") != std::string::npos) {
    target = {6, 3, 0, "Windows 8.1"};
  } else if (name.find("W8") != std::string::npos) {
    target = {6, 2, 0, "Windows 8"};
  } else if (name.find("W7") != std::string::npos) {
    target = {6, 1, 0, "Windows 7"};
  } else {
    return std::nullopt;
  }
  // The first of SP1 to SP4 found sets the service pack: "W7SP1" gives 6.1.1, shown as "Windows 7
  // Service Pack 1"; no match leaves service pack 0.
  static const char* const kServicePacks[] = {"SP1", "SP2", "SP3", "SP4"};
  for (uint32_t i = 0; i < 4; ++i) {
    if (name.find(kServicePacks[i]) != std::string::npos) {
      target.service_pack = i + 1;
      target.display_name += " Service Pack " + std::to_string(i + 1);
      break;
    }
  }
  return target;
}

// Seconds since the epoch from the C clock; used only when the environment gives no time function.
int64_t SystemNowSeconds() {
  return static_cast<int64_t>(std::time(nullptr));
}

// Milliseconds of the steady clock cut to 32 bits, so it wraps about every 49.7 days; used only
// when the environment gives no tick function.
uint32_t SystemTickCount() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Decimal megabytes, truncated: 2,500,000 bytes gives "2 MB". Used only in log lines.
std::string Megabytes(uint64_t bytes) {
  return std::to_string(bytes / 1000000) + " MB";
}

}  // namespace

// Copies each of the three places from its setting; these are the places IsProdInstalled reads for
// offerhub and browsercleaner.
ProductLocations ProductLocationsFromSettings(const Settings& settings) {
  ProductLocations locations;
  locations.offerhub_value_path = settings.Get(config::kSettingOfferHubValue);
  locations.browsercleaner_key = settings.Get(config::kSettingBrowserCleanerKey);
  locations.browsercleaner_executable = settings.Get(config::kSettingBrowserCleanerExecutable);
  return locations;
}

// One reading of a configuration file into a model (ParseXmlFile after its first two steps).
class CMultiPartConfiguration::Reader {
 public:
  // Holds a reference to the model, so it must not outlive it; ParseXmlFile makes one on its stack
  // for each reading.
  explicit Reader(CMultiPartConfiguration* model) : model_(*model) {}

  // The four setup steps each map a failure to their own message, with the code the XML layer
  // returned. Read then gives kXmlFalse at the end of the document; any other non-OK result is a
  // structure error.
  bool Run(const std::string& path) {
    XmlReaderFactory* factory = model_.environment_.xml;
    XmlResult result = factory->OpenFileStream(path, &stream_);
    if (result != kXmlOk)
      return Fail(config::kFileReaderError, result);
    result = factory->CreateReader(&reader_);
    if (result != kXmlOk)
      return Fail(config::kXmlReaderError, result);
    result = reader_->ProhibitDtd();
    if (result != kXmlOk)
      return Fail(config::kDtdProcessingError, result);
    result = reader_->SetInput(stream_.get());
    if (result != kXmlOk)
      return Fail(config::kInputReaderError, result);

    for (;;) {
      XmlNodeType type = XmlNodeType::kNone;
      result = reader_->Read(&type);
      if (result == kXmlFalse)
        break;
      if (result != kXmlOk) {
        std::string detail = reader_->ErrorDetail();
        if (!detail.empty())
          VLOG_ERROR("Configuration file " << path << ": " << detail);
        // The reader's own code is not reported: the structure message has no format field, so 0
        // is passed. The reader's detail text is logged instead.
        return Fail(config::kXmlStructureError, 0);
      }
      bool ok = true;
      switch (type) {
        case XmlNodeType::kElement:
          ok = OnStartElement();
          break;
        case XmlNodeType::kText:
        case XmlNodeType::kCData:
        case XmlNodeType::kWhitespace:
          ok = OnText();
          break;
        case XmlNodeType::kEndElement:
          ok = OnEndElement();
          break;
        // Comments, processing instructions and other node types are passed over.
        default:
          break;
      }
      if (!ok)
        return false;
    }
    // End of document with frames still open is not an error here; only end tags are checked
    // against the frames.
    return PostProcess();
  }

 private:
  // Records the formatted message as last_error_ before handleError logs it and releases the
  // reader and the stream. Always false, so callers can return its result directly.
  bool Fail(const char* format, uint32_t code) {
    model_.last_error_ = FormatError(format, code);
    return handleError(format, code, &stream_, &reader_);
  }

  // The two failures that a newer program might not have: the controller then looks for one.
  bool FailUnsupported(const char* format) {
    // versionSupported goes false before the error is recorded, so the model shows both the
    // refusal and its reason.
    model_.versionSupported = false;
    return Fail(format, 0);
  }

  // current_ is reset on every start tag, so text only reaches the item whose start tag came last;
  // file and include leave it null because they take no text.
  bool OnStartElement() {
    std::string name;
    XmlResult result = reader_->GetLocalName(&name);
    if (result != kXmlOk)
      return Fail(config::kLocalNameError, result);
    const ItemSpec* spec = FindItem(name);
    current_ = nullptr;
    if (spec != nullptr && spec->syntax == Syntax::kCreateFile) {
      CreateEntry(false);
    } else if (spec != nullptr && spec->syntax == Syntax::kCreateInclude) {
      CreateEntry(true);
    } else {
      current_ = spec;
    }
    // An empty-element tag gets no end tag, so its element simply stays open: the next end tag
    // that is not its own fails below, and what comes before that (a `version` that asks for a
    // newer program, say) still counts.
    frames_.push_back(ElementFrame{name, {}, true});
    return ReadConditions(&frames_.back());
  }

  // Default attributes are skipped. An attribute that is neither condition nor flag is passed over
  // without reading its value, and a repeated condition keeps its last value. The loop ends on
  // kXmlFalse from MoveToNextAttribute; any other result fails the reading.
  bool ReadConditions(ElementFrame* frame) {
    XmlResult result = reader_->MoveToFirstAttribute();
    while (result == kXmlOk) {
      if (!reader_->IsDefault()) {
        std::string name;
        result = reader_->GetLocalName(&name);
        if (result != kXmlOk)
          return Fail(config::kAttributeGettingError, result);
        const int kind = FindCondition(name);
        const FlagKind flag = FindFlag(name);
        if (kind >= 0 || flag != FlagKind::kNone) {
          std::string value;
          result = reader_->GetValue(&value);
          if (result != kXmlOk)
            return Fail(config::kAttributeValueError, result);
          if (kind >= 0) {
            frame->conditions[kind] = value;
          } else {
            frame->flag = FlagTest(flag, value);
          }
        }
      }
      result = reader_->MoveToNextAttribute();
    }
    if (result != kXmlFalse)
      return Fail(config::kAttributeGettingError, result);
    // Moves the reader from the last attribute back to the element node before the next Read.
    reader_->MoveToElement();
    return true;
  }

  // An empty value makes every kind of flag false. htmlGui holds only for "true" in any letter
  // case; the two stub kinds take IsStubVersionAtLeast's answer or its negation.
  bool FlagTest(FlagKind flag, const std::string& value) {
    if (value.empty())
      return false;
    switch (flag) {
      case FlagKind::kHtmlGui:
        return EqualsIgnoreCase(value, "true");
      case FlagKind::kMinStubVersion:
        return velm::IsStubVersionAtLeast(value);
      case FlagKind::kStubVersionsBelow:
        return !velm::IsStubVersionAtLeast(value);
      case FlagKind::kNone:
        break;
    }
    return true;
  }

  // Only the innermost frame's conditions are tested here. Several text nodes in one element, such
  // as text plus CDATA, are each applied, so for plain text the last one wins. Whitespace nodes
  // count as text too.
  bool OnText() {
    if (current_ == nullptr || frames_.empty())
      return true;
    if (!ConditionsHold(frames_.back()))
      return true;
    std::string value;
    XmlResult result = reader_->GetValue(&value);
    if (result != kXmlOk)
      return Fail(config::kValueError, result);
    return Apply(*current_, value);
  }

  // The end tag must match the open frame exactly, letter case included, or the reading fails with
  // a structure error.
  bool OnEndElement() {
    std::string name;
    XmlResult result = reader_->GetLocalName(&name);
    if (result != kXmlOk)
      return Fail(config::kLocalNameError, result);
    if (frames_.empty() || frames_.back().name != name) {
      return Fail(config::kXmlStructureError, 0);
    }
    // A file or include whose own conditions fail removes the last entry, the one its start tag
    // appended, after its items have already been read into it.
    if ((EqualsIgnoreCase(name, "file") || EqualsIgnoreCase(name, "include")) &&
        !ConditionsHold(frames_.back()) && !entries_.empty()) {
      entries_.pop_back();
    }
    frames_.pop_back();
    // Text that follows a child's end tag, before the parent's end tag, goes nowhere.
    current_ = nullptr;
    return true;
  }

  // The element's conditions, tested in their fixed order; the first failing one decides, so
  // later ones are not asked of the machine.
  bool ConditionsHold(const ElementFrame& frame) {
    // Case and download version compare exactly; language matches either the culture or the code,
    // ignoring case, such as "de-DE" or "DEU".
    const auto& c = frame.conditions;
    if (!c[kCase].empty() && c[kCase] != model_.caseName)
      return false;
    if (!c[kDownloadVersion].empty() && c[kDownloadVersion] != model_.downloadVersion) {
      return false;
    }
    if (!c[kLanguage].empty() &&
        !EqualsIgnoreCase(c[kLanguage], model_.environment_.language_culture) &&
        !EqualsIgnoreCase(c[kLanguage], model_.environment_.language_code)) {
      return false;
    }
    // An OS name FindOsTarget does not know makes IsOsAtLeast false, so minOsVersion then fails
    // and osVersionsBelow holds.
    if (!c[kMinOsVersion].empty() && !model_.IsOsAtLeast(c[kMinOsVersion]))
      return false;
    if (!c[kOsVersionsBelow].empty() && model_.IsOsAtLeast(c[kOsVersionsBelow]))
      return false;
    if (!c[kCountryCode].empty() && !EqualsIgnoreCase(c[kCountryCode], model_.GetCountryCode())) {
      return false;
    }
    if (!c[kRegValuePresent].empty() && !model_.IsRegValuePresent(c[kRegValuePresent])) {
      return false;
    }
    if (!c[kRegValueMissing].empty() && model_.IsRegValuePresent(c[kRegValueMissing])) {
      return false;
    }
    if (!c[kProductInstalled].empty() && !model_.IsProdInstalled(c[kProductInstalled])) {
      return false;
    }
    if (!c[kProductNotInstalled].empty() && model_.IsProdInstalled(c[kProductNotInstalled])) {
      return false;
    }
    // Once every condition is met, the flag decides; it is true when the element had no flag
    // attribute.
    return frame.flag;
  }

  // Returns the model member when the spec holds a pointer into the model, else the last entry's
  // member. The entry branch uses std::get, which throws if the spec holds neither, and needs
  // entries_ non-empty; Apply ensures that for entry items.
  template <typename T>
  T& FieldOf(const ItemSpec& spec) {
    if constexpr (IsAlternativeOf<T Model::*, Field>::value) {
      if (auto* member = std::get_if<T Model::*>(&spec.field))
        return model_.**member;
    }
    return entries_.back().*std::get<T FileEntry::*>(spec.field);
  }

  bool Apply(const ItemSpec& spec, const std::string& value) {
    if (spec.entry_item && entries_.empty()) {
      // A special address must belong to an entry; any other entry item is simply lost.
      if (spec.syntax == Syntax::kSpecialUrl)
        return FailUnsupported(config::kNotSupportedSpecialUrl);
      return true;
    }
    switch (spec.syntax) {
      case Syntax::kText:
        FieldOf<std::string>(spec) = value;
        break;
      case Syntax::kBool:
        FieldOf<bool>(spec) = ReadBoolValue(value);
        break;
      case Syntax::kInt32:
        ReadInt32Value(value, &FieldOf<int32_t>(spec));
        break;
      case Syntax::kInt64:
        ReadInt64Value(value, &FieldOf<int64_t>(spec));
        break;
      case Syntax::kTotal:
        // Zeroed first, so an item without digits ends as 0 instead of keeping an earlier or
        // preset value.
        FieldOf<int64_t>(spec) = 0;
        ReadInt64Value(value, &FieldOf<int64_t>(spec));
        break;
      case Syntax::kSilence:
        FieldOf<int32_t>(spec) = 0;
        ReadInt32Value(value, &FieldOf<int32_t>(spec));
        break;
      case Syntax::kColour:
        FieldOf<ColorRef>(spec) = ReadColourValue(value);
        break;
      case Syntax::kVersion:
        // Stored before the check, so the model still shows the version it refused.
        model_.version = value;
        if (!velm::IsXmlVersionSupported(value))
          return FailUnsupported(config::kNotSupportedVersion);
        break;
      case Syntax::kChoice:
        SelectChoice(value);
        break;
      case Syntax::kCases:
        SelectCase(value);
        break;
      case Syntax::kDownloadVersions:
        SelectDownloadVersion(value);
        break;
      case Syntax::kSetupSubfolder:
        // "Velm\Setup" is kept and "..\Setup" is emptied. Separators are allowed here, unlike
        // extractSubfolder, where "sub" stays but "a\b" is emptied.
        FieldOf<std::string>(spec) = value.find("..") == std::string::npos ? value : "";
        break;
      case Syntax::kExtractSubfolder:
        FieldOf<std::string>(spec) =
            value.find_first_of("\\/") == std::string::npos && value.find("..") == std::string::npos
                ? value
                : "";
        break;
      case Syntax::kPi:
        FieldOf<std::string>(spec) = IsPiValue(value) ? value : "";
        break;
      case Syntax::kSpecialUrl: {
        // Any letter case is accepted and stored in the fixed spelling, so "OfferHub" becomes
        // "offerhub"; an entry without an offer name takes the text as written.
        if (!EqualsIgnoreCase(value, config::kSpecialUrlOfferHub)) {
          return FailUnsupported(config::kNotSupportedSpecialUrl);
        }
        FileEntry& entry = entries_.back();
        entry.specialUrl = config::kSpecialUrlOfferHub;
        if (entry.offerName.empty())
          entry.offerName = value;
        break;
      }
      case Syntax::kDownloadOrInstallation:
        entries_.back().downloadOrInstallation = ReadDownloadOrInstallation(value);
        break;
      case Syntax::kOfferId:
        // Only the leading digits count, through ReadLeadingDigits.
        entries_.back().offerId = ReadLeadingDigits(value);
        break;
      case Syntax::kCreateFile:
      case Syntax::kCreateInclude:
        break;  // their start tags act; they carry no value
    }
    return true;
  }

  void CreateEntry(bool include) {
    // The first entry counts as reading download versions: without a list it is version "1".
    if (!download_versions_read_) {
      model_.downloadVersion = "1";
      download_versions_read_ = true;
    }
    entry_created_ = true;
    FileEntry entry;
    entry.isInclude = include;
    // The entry keeps the download version in force at its start tag; a later download-versions
    // list does not change it.
    entry.declaredVersion = model_.downloadVersion;
    entries_.push_back(std::move(entry));
  }

  // The same choice in any letter case keeps both the preset choice and the case. A different one
  // replaces them: a switch away from a non-empty choice is tracked, the case is cleared for a new
  // pick, and a name that is not usable leaves the choice empty.
  void SelectChoice(const std::string& text) {
    choice_read_ = true;
    if (EqualsIgnoreCase(text, model_.choice))
      return;
    if (!model_.choice.empty()) {
      VLOG_INFO("Old choice name: " << model_.choice);
      Track(config::kActionChoiceSwitch);
    }
    model_.caseName.clear();
    model_.choice = text;
    if (!IsUsableSelectionName(model_.choice)) {
      model_.choice.clear();
    } else {
      VLOG_INFO("Choice name: " << model_.choice);
    }
  }

  // The preset case survives only when the list holds it exactly; otherwise it is cleared, the
  // switch is tracked, and a new case is picked below.
  void SelectCase(const std::string& text) {
    cases_read_ = true;
    const std::vector<std::string> names = velm::SplitList(text, " ,");
    if (!model_.caseName.empty() &&
        std::find(names.begin(), names.end(), model_.caseName) == names.end()) {
      VLOG_INFO("Case not available anymore: " << model_.caseName);
      model_.caseName.clear();
      Track(config::kActionCaseSwitch);
    }
    if (!model_.caseName.empty())
      return;
    VLOG_INFO("Cases: " << text);
    // A list without any name offers nothing to pick: the case stays empty.
    if (names.empty())
      return;
    // The pick changes every 15 minutes and differs between machines started at other times.
    const auto& env = model_.environment_;
    const int64_t now = env.now_seconds ? env.now_seconds() : SystemNowSeconds();
    const uint32_t tick = env.tick_count ? env.tick_count() : SystemTickCount();
    // The low 32 bits of the quarter-hour count are XORed with the tick count and the high bits
    // are kept. For example, 1800 s gives quarter 2 and tick 7 gives 2^7 = 5; with three names,
    // index 5 % 3 = 2 picks the third.
    const uint64_t quarter = static_cast<uint64_t>(now / 900);
    const uint64_t mixed =
        (quarter & 0xFFFFFFFF00000000ULL) | (static_cast<uint32_t>(quarter) ^ tick);
    const int64_t count = static_cast<int64_t>(names.size());
    int64_t index = static_cast<int64_t>(mixed) % count;
    // A clock before 1970 makes the number negative; the pick must still be in the list.
    if (index < 0)
      index += count;
    model_.caseName = names[static_cast<size_t>(index)];
    // A picked name that is not usable leaves the case empty; no other name is tried.
    if (!IsUsableSelectionName(model_.caseName)) {
      model_.caseName.clear();
    } else {
      VLOG_INFO("Case name: " << model_.caseName);
    }
  }

  // Same keep-or-switch rule as for cases, but a fresh pick is always the list's last name:
  // "1,2,3" gives "3".
  void SelectDownloadVersion(const std::string& text) {
    download_versions_read_ = true;
    const std::vector<std::string> names = velm::SplitList(text, " ,");
    if (!model_.downloadVersion.empty() &&
        std::find(names.begin(), names.end(), model_.downloadVersion) == names.end()) {
      VLOG_INFO("Version not available anymore: " << model_.downloadVersion);
      model_.downloadVersion.clear();
      Track(config::kActionVersionSwitch);
    }
    if (!model_.downloadVersion.empty())
      return;
    VLOG_INFO("Versions: " << text);
    if (names.empty())
      return;
    model_.downloadVersion = names.back();
    if (!IsUsableSelectionName(model_.downloadVersion)) {
      model_.downloadVersion.clear();
    } else {
      VLOG_INFO("Version: " << model_.downloadVersion);
    }
  }

  // Reports the switch under the environment's GM id; without a tracker, as in lint, nothing is
  // sent.
  void Track(const char* action) {
    if (model_.environment_.tracker != nullptr) {
      model_.environment_.tracker->TrackAction(model_.environment_.tracker_gm_id, action, "");
    }
  }

  // Names that are joined to local folders or server addresses must stay inside them. Checked
  // before anything of the entries reaches the model, so a refused file leaves `files` empty.
  bool CheckNames() {
    for (const FileEntry& entry : entries_) {
      // The offer answer token is held to the same containment rule as the two file names.
      for (const std::string* name :
           {&entry.name, &entry.remoteFileName, &entry.offerAnswerToken}) {
        if (!IsContainedFileName(*name)) {
          VLOG_ERROR("File entry name leaves its folder: \"" << *name << "\"");
          return Fail(config::kUnsafeFileName, 0);
        }
      }
    }
    return true;
  }

  bool PostProcess() {
    if (!CheckNames())
      return false;

    // 1. Signed external addresses.
    for (FileEntry& entry : entries_) {
      // Without a verifier every external address and its hash are cleared; with one, only the
      // pairs it accepts stay.
      if (entry.externalUrl.empty())
        continue;
      const auto& verify = model_.environment_.verify_external_url;
      if (!verify || !verify(entry.externalUrl, entry.externalUrlHash)) {
        VLOG_ERROR("External address of " << entry.name << " dropped: its signature is not valid");
        entry.externalUrl.clear();
        entry.externalUrlHash.clear();
      }
    }

    // 2. What the downloaded files add up to.
    int64_t download_sum = 0;
    int64_t largest_temp = 0;
    for (const FileEntry& entry : entries_) {
      // Only entries marked for download count toward download_sum and largest_temp.
      if (!entry.download)
        continue;
      download_sum += entry.size;
      largest_temp = std::max(largest_temp, entry.tempSize);
    }

    // 3. Order; equal orders keep document order.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const FileEntry& a, const FileEntry& b) { return a.order < b.order; });
    for (FileEntry& entry : entries_) {
      // Runs after the sort; an entry without a remote name is fetched under its local name.
      if (entry.remoteFileName.empty())
        entry.remoteFileName = entry.name;
    }
    model_.files = std::move(entries_);
    // After the move entries_ is valid but unspecified; clear makes it empty.
    entries_.clear();

    // 4. Totals the document did not give.
    if (model_.totalDownloadSize == 0) {
      model_.totalDownloadSize = download_sum;
      VLOG_INFO(
          "Calculated maximum download size, based on the xml alone: " << model_.totalDownloadSize);
    }
    if (model_.totalTempSize == 1) {
      model_.totalTempSize = largest_temp;
      VLOG_INFO("Calculated maximum temp size, based on the xml alone: " << model_.totalTempSize);
    }
    if (model_.maxSizeWhileDownloading == 0) {
      // The file in work may need 2.2 times its size (download plus unpacking) on top of the
      // files before it. Sizes are read from the document, so the sums wrap rather than trap.
      uint64_t largest = 0;
      uint64_t before = 0;
      // Walks the sorted files. For sizes 100 then 50: the first gives 220 + 0 = 220 and the
      // second 110 + 100 = 210, so 220 is kept. The product goes through double, and its fraction
      // is truncated.
      for (const FileEntry& entry : model_.files) {
        const uint64_t scaled = static_cast<uint64_t>(static_cast<int64_t>(entry.size * 2.2));
        largest = std::max(largest, scaled + before);
        before += static_cast<uint64_t>(static_cast<int64_t>(entry.size));
      }
      model_.maxSizeWhileDownloading = static_cast<int64_t>(largest);
      VLOG_INFO("Calculated maximum needed space while downloading, based on the xml alone: "
                << Megabytes(largest));
    }
    if (model_.totalTargetSize == 0) {
      model_.totalTargetSize = SumOver(&FileEntry::targetFolderSize);
      VLOG_INFO("Calculated target folder size, based on the xml alone: "
                << Megabytes(static_cast<uint64_t>(model_.totalTargetSize)));
    }
    if (model_.minProgramFilesSize == 0) {
      model_.minProgramFilesSize = SumOver(&FileEntry::programFilesSize);
      VLOG_INFO("Calculated program files folder size, based on the xml alone: "
                << Megabytes(static_cast<uint64_t>(model_.minProgramFilesSize)));
    }
    if (model_.totalWindowsFolderSize == 0) {
      model_.totalWindowsFolderSize = SumOver(&FileEntry::windowsFolderSize);
      VLOG_INFO("Calculated windows folder size, based on the xml alone: "
                << Megabytes(static_cast<uint64_t>(model_.totalWindowsFolderSize)));
    }
    if (model_.totalInstallationSize == 0) {
      // Program files plus target totals when either is non-zero, else the download total; with
      // both at 0 and a 30 MB download, 30 MB.
      model_.totalInstallationSize =
          model_.minProgramFilesSize != 0 || model_.totalTargetSize != 0
              ? static_cast<int64_t>(static_cast<uint64_t>(model_.minProgramFilesSize) +
                                     static_cast<uint64_t>(model_.totalTargetSize))
              : model_.totalDownloadSize;
    }

    // 5. Selections the document did not make.
    if (!choice_read_)
      model_.choice.clear();
    if (!cases_read_)
      model_.caseName.clear();
    if (!download_versions_read_ && !entry_created_)
      model_.downloadVersion = "1";
    return true;
  }

  // Sizes come from the document: summed with wrap-around, never with undefined overflow.
  int64_t SumOver(int64_t FileEntry::*field) const {
    uint64_t sum = 0;
    for (const FileEntry& entry : model_.files)
      sum += static_cast<uint64_t>(entry.*field);
    return static_cast<int64_t>(sum);
  }

  CMultiPartConfiguration& model_;
  std::unique_ptr<XmlInputStream> stream_;
  std::unique_ptr<XmlPullReader> reader_;
  std::vector<FileEntry> entries_;
  std::vector<ElementFrame> frames_;
  const ItemSpec* current_ = nullptr;
  bool choice_read_ = false;
  bool cases_read_ = false;
  bool download_versions_read_ = false;
  bool entry_created_ = false;
};

// Choice, case and silence start as the environment's presets; the download version is not taken
// from it.
CMultiPartConfiguration::CMultiPartConfiguration(ConfigurationEnvironment environment)
    : choice(environment.choice),
      caseName(environment.case_name),
      silence(environment.silence),
      environment_(std::move(environment)) {}

CMultiPartConfiguration::~CMultiPartConfiguration() = default;

// Only files, replacedBy, productName and the error are reset; other fields keep what the presets
// or an earlier reading left. A missing or empty path fails before any reader is made.
bool CMultiPartConfiguration::ParseXmlFile(const std::string& path) {
  files.clear();
  replacedBy.clear();
  productName.clear();
  last_error_.clear();
  std::error_code ec;
  // The error_code form makes a filesystem failure count as a missing file instead of throwing.
  if (path.empty() || !std::filesystem::exists(PathFromUtf8(path), ec)) {
    last_error_ = "No configuration file at " + path;
    return false;
  }
  Reader reader(this);
  return reader.Run(path);
}

// Formats into 256 bytes; snprintf truncates anything longer.
std::string CMultiPartConfiguration::FormatError(const char* format, uint32_t code) {
  char buffer[256];
  // The formats are the fixed texts of config_constants.h, each with at most one "%08x".
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
  std::snprintf(buffer, sizeof buffer, format, code);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  return buffer;
}

bool CMultiPartConfiguration::handleError(const char* format,
                                          uint32_t code,
                                          std::unique_ptr<XmlInputStream>* stream,
                                          std::unique_ptr<XmlPullReader>* reader) {
  // Logs the same text Fail stored; either pointer may be null.
  VLOG_ERROR(FormatError(format, code));
  // The reader reads from the stream: release it first.
  if (reader != nullptr)
    reader->reset();
  if (stream != nullptr)
    stream->reset();
  return false;
}

// Names are compared ignoring case. Three products are found by one registry value each, and
// browsercleaner by a file under the folder its HKCU key names. An unknown name is logged and
// counts as not installed.
bool CMultiPartConfiguration::IsProdInstalled(const std::string& name) {
  const ProductLocations& places = environment_.products;
  if (EqualsIgnoreCase(name, config::kProductOfferHub)) {
    return IsRegValuePresent(places.offerhub_value_path);
  }
  if (EqualsIgnoreCase(name, config::kProductPcTuner)) {
    return IsRegValuePresent(config::kPcTunerValuePath);
  }
  if (EqualsIgnoreCase(name, config::kProductVelmInfo)) {
    return IsRegValuePresent(config::kVelmInfoValuePath);
  }
  if (EqualsIgnoreCase(name, config::kProductBrowserCleaner)) {
    if (places.browsercleaner_key.empty())
      return false;
    // The folder value is read with at most 260 characters; a missing key or value means not
    // installed.
    std::optional<std::string> folder = environment_.machine->RegistryString(
        RegistryRoot::kCurrentUser, places.browsercleaner_key, config::kBrowserCleanerFolderValue,
        config::kBrowserCleanerFolderMaxChars);
    if (!folder.has_value())
      return false;
    std::string executable = *folder;
    // A separator is added unless the folder already ends in one, so "C:\BC" and "C:\BC\" give the
    // same path.
    if (executable.empty() || (executable.back() != '\\' && executable.back() != '/')) {
      executable += kPathSeparator;
    }
    executable += places.browsercleaner_executable;
    return IsFilePresent(executable);
  }
  VLOG_ERROR(config::kUnknownProduct);
  return false;
}

std::string CMultiPartConfiguration::GetMinOsDisplayName() const {
  std::optional<OsTarget> target = FindOsTarget(minOsVersion);
  // An OS name FindOsTarget does not know is shown as written.
  return target.has_value() ? target->display_name : minOsVersion;
}

bool CMultiPartConfiguration::IsOsAtLeast(const std::string& os_name) {
  // An empty name always holds; an unknown name and a non-workstation system never do.
  if (os_name.empty())
    return true;
  std::optional<OsTarget> target = FindOsTarget(os_name);
  if (!target.has_value())
    return false;
  const WindowsVersionInfo os = environment_.machine->WindowsVersion();
  if (!os.workstation)
    return false;
  // Compared as the system compares versions: the major number first, then the minor number,
  // then the service pack, so that Windows 8 counts as later than Windows 7 SP1.
  return std::make_tuple(os.major, os.minor, os.service_pack_major) >=
         std::make_tuple(target->major, target->minor, target->service_pack);
}

bool CMultiPartConfiguration::IsRegValuePresent(const std::string& path) {
  std::optional<RegistryValuePath> value = ParseRegistryValuePath(path);
  // A path that does not parse is false without asking the machine.
  return value.has_value() &&
         environment_.machine->RegistryValueExists(value->root, value->key, value->name);
}

std::string CMultiPartConfiguration::GetCountryCode() {
  return environment_.machine->CountryCode();
}

bool CMultiPartConfiguration::IsFilePresent(const std::string& path) {
  // An empty path is false without asking the machine.
  return !path.empty() && environment_.machine->IsFilePresent(path);
}

bool CMultiPartConfiguration::IsXmlVersionSupported(std::string_view version) {
  // These members forward to the velm free functions of the same name.
  return velm::IsXmlVersionSupported(version);
}

bool CMultiPartConfiguration::IsStubVersionAtLeast(std::string_view version) {
  return velm::IsStubVersionAtLeast(version);
}

bool CMultiPartConfiguration::IsValidSelectionName(std::string_view name) {
  return velm::IsValidSelectionName(name);
}

std::vector<std::string> CMultiPartConfiguration::SplitList(std::string_view text,
                                                            std::string_view separators) {
  return velm::SplitList(text, separators);
}

bool CMultiPartConfiguration::IsCodeInList(uint32_t code, std::string_view list) {
  return velm::IsCodeInList(code, list);
}

}  // namespace velm
