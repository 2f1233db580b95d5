/*
 * Reads a configuration file on a machine described by a LintRequest and prints the resulting
 * model as one JSON text. LintConfiguration first checks the three selection presets, then fills a
 * PresetMachineFacts from the registry paths and product names. PresetInstalledProduct arranges
 * each named product the way IsProdInstalled looks for it. It then builds a
 * ConfigurationEnvironment, with fixed clocks when asked, and calls ParseXmlFile.
 * ConfigurationToJson writes every model field and entry field through the local JsonObject
 * builder. A bad preset returns a failed Status; a failed reading still gives a result, with
 * parsed false and the model's last error.
 */
#include "config/configuration_lint.h"

#include <cstdio>

#include "config/config_constants.h"
#include "config/value_syntax.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace velm {
namespace {

// Builds one JSON object member by member, in the order they are added.
class JsonObject {
 public:
  // Each adder writes the separator and the quoted name, then the value, and returns the object so
  // the calls chain as in EntryToJson.
  JsonObject& String(const char* name, const std::string& value) {
    Name(name);
    AppendQuoted(value);
    return *this;
  }
  JsonObject& Bool(const char* name, bool value) {
    Name(name);
    text_ += value ? "true" : "false";
    return *this;
  }
  template <typename Number>
  JsonObject& Int(const char* name, Number value) {
    Name(name);
    // std::to_string gives the decimal form of any integer width, so 32-bit, 64-bit and colour
    // fields all come out as plain numbers.
    text_ += std::to_string(value);
    return *this;
  }
  // `json` is already a JSON value.
  JsonObject& Raw(const char* name, const std::string& json) {
    Name(name);
    text_ += json;
    return *this;
  }
  // Appends the closing brace to a copy and leaves text_ open, so calling it twice gives the same
  // text.
  std::string Finish() const { return text_ + "}"; }

 private:
  void Name(const char* name) {
    // text_ is just "{" until the first member is written, so a size above 1 means a member came
    // before and a comma is needed; the first member gets none.
    text_ += text_.size() > 1 ? "," : "";
    AppendQuoted(name);
    text_ += ":";
  }
  // Texts are UTF-8 from the XML reader; only the characters JSON reserves are escaped.
  void AppendQuoted(std::string_view value) {
    text_ += '"';
    for (char c : value) {
      switch (c) {
        case '"':
          text_ += "\\\"";
          break;
        case '\\':
          text_ += "\\\\";
          break;
        case '\n':
          text_ += "\\n";
          break;
        case '\r':
          text_ += "\\r";
          break;
        case '\t':
          text_ += "\\t";
          break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            text_ += escaped;
          } else {
            text_ += c;
          }
      }
    }
    text_ += '"';
  }

  // Starts as the opening brace; Name relies on this single character to tell whether a member has
  // been written yet.
  std::string text_ = "{";
};

// Writes every FileEntry field under its own name in the struct's order; colours go through Int,
// so they appear as integers.
std::string EntryToJson(const FileEntry& f) {
  JsonObject o;
  o.String("owningGmId", f.owningGmId)
      .String("downloadId", f.downloadId)
      .String("sha512", f.sha512)
      .String("md5", f.md5)
      .String("md5list", f.md5list)
      .String("name", f.name)
      .String("remoteFileName", f.remoteFileName)
      .String("offerName", f.offerName)
      .String("offerEulaUrl", f.offerEulaUrl)
      .String("offerAnswerToken", f.offerAnswerToken)
      .String("appsInside", f.appsInside)
      .String("externalUrl", f.externalUrl)
      .String("externalUrlHash", f.externalUrlHash)
      .String("fileExtractSubfolder", f.fileExtractSubfolder)
      .Int("offerId", f.offerId)
      .Bool("download", f.download)
      .Bool("execute", f.execute)
      .Bool("executeAlways", f.executeAlways)
      .Bool("executeSteps", f.executeSteps)
      .Bool("executeRetainGui", f.executeRetainGui)
      .Bool("isInclude", f.isInclude)
      .Bool("startMusicRecorder", f.startMusicRecorder)
      .Bool("startPcTuner", f.startPcTuner)
      .Bool("startsApplication", f.startsApplication)
      .String("cmdLine", f.cmdLine)
      .Int("order", f.order)
      .Int("size", f.size)
      .Int("tempSize", f.tempSize)
      .Int("targetFolderSize", f.targetFolderSize)
      .Int("programFilesSize", f.programFilesSize)
      .Int("windowsFolderSize", f.windowsFolderSize)
      .String("successCodes", f.successCodes)
      .String("declaredVersion", f.declaredVersion)
      .Bool("showImage", f.showImage)
      .String("showText1", f.showText1)
      .String("showTextArea1", f.showTextArea1)
      .Int("showTextColor1", f.showTextColor1)
      .Int("showTextBkColor1", f.showTextBkColor1)
      .Bool("showTextBold1", f.showTextBold1)
      .Int("showTextHeight1", f.showTextHeight1)
      .String("showTextFont1", f.showTextFont1)
      .String("showText2", f.showText2)
      .String("showTextArea2", f.showTextArea2)
      .Int("showTextColor2", f.showTextColor2)
      .Int("showTextBkColor2", f.showTextBkColor2)
      .Bool("showTextBold2", f.showTextBold2)
      .Int("showTextHeight2", f.showTextHeight2)
      .String("showTextFont2", f.showTextFont2)
      .Bool("eula", f.eula)
      .Bool("themePack", f.themePack)
      .Bool("themePack2", f.themePack2)
      .Bool("themePack3", f.themePack3)
      .Bool("extraLabelDesigner", f.extraLabelDesigner)
      .Bool("audioEditor", f.audioEditor)
      .Bool("audioMixer", f.audioMixer)
      .Bool("pcTuner", f.pcTuner)
      .Bool("isPanoViewer", f.isPanoViewer)
      .Bool("immediate", f.immediate)
      .String("restartCodes", f.restartCodes)
      .String("specialUrl", f.specialUrl)
      .Int("downloadOrInstallation", f.downloadOrInstallation);
  return o.Finish();
}

// Ok for a usable name; otherwise the error says which preset failed (`what`), the length limit
// and the text, for example: not a usable choice name ... "a b".
Status CheckSelectionPreset(const char* what, const std::string& name) {
  if (IsUsableSelectionName(name))
    return Status::Ok();
  return Status::Error(std::string("not a usable ") + what + " name (at most " +
                       std::to_string(kMaxSelectionNameLength) +
                       " letters, digits, \"-\" or \".\"): \"" + name + "\"");
}

}  // namespace

std::string ConfigurationToJson(const CMultiPartConfiguration& m,
                                bool parsed,
                                const std::string& error) {
  // The files array is built by hand with the same first-member test as JsonObject::Name: "["
  // alone means no entry yet, so no comma.
  std::string files = "[";
  for (const FileEntry& entry : m.files) {
    if (files.size() > 1)
      files += ",";
    files += EntryToJson(entry);
  }
  files += "]";
  JsonObject o;
  o.Raw("files", files)
      .String("statedGmId", m.statedGmId)
      .String("replacedBy", m.replacedBy)
      .String("productName", m.productName)
      .String("minOsVersion", m.minOsVersion)
      .Int("totalTempSize", m.totalTempSize)
      .Int("totalDownloadSize", m.totalDownloadSize)
      .Int("maxSizeWhileDownloading", m.maxSizeWhileDownloading)
      .Int("minProgramFilesSize", m.minProgramFilesSize)
      .Int("totalInstallationSize", m.totalInstallationSize)
      .Int("totalTargetSize", m.totalTargetSize)
      .Int("totalWindowsFolderSize", m.totalWindowsFolderSize)
      .String("version", m.version)
      .Bool("versionSupported", m.versionSupported)
      .String("choice", m.choice)
      .String("caseName", m.caseName)
      .String("downloadVersion", m.downloadVersion)
      .Bool("rotateRemainingTime", m.rotateRemainingTime)
      .Bool("rotateRemainingSize", m.rotateRemainingSize)
      .Bool("rotateDownloadSpeed", m.rotateDownloadSpeed)
      .Bool("startLauncher", m.startLauncher)
      .Bool("startLauncherAsFallback", m.startLauncherAsFallback)
      .Bool("isOffline", m.isOffline)
      .Int("silence", m.silence)
      .String("setupSubfolder", m.setupSubfolder)
      .String("extractSubfolder", m.extractSubfolder)
      .String("pi", m.pi)
      .Bool("askForEmail", m.askForEmail)
      .String("emailSourceId", m.emailSourceId)
      .Bool("createLauncherIcon", m.createLauncherIcon)
      .Bool("parsed", parsed);
  // The "error" key is written only after a failed reading; a successful result has none.
  if (!parsed)
    o.String("error", error);
  return o.Finish();
}

Status PresetInstalledProduct(const std::string& name,
                              const ProductLocations& locations,
                              PresetMachineFacts* facts) {
  // Parses one "root\key\value" path and records that value as existing; a path
  // ParseRegistryValuePath rejects becomes an error naming the path.
  auto add_value = [facts](const std::string& path) {
    std::optional<RegistryValuePath> value = ParseRegistryValuePath(path);
    if (!value.has_value())
      return Status::Error("not a registry value path: " + path);
    facts->AddRegistryValue(value->root, value->key, value->name);
    return Status::Ok();
  };
  // Names are compared ignoring case, the same way IsProdInstalled compares them. The offerhub
  // value comes from the deployment places; pctuner and velminfo use the fixed paths of
  // config_constants.h.
  if (EqualsIgnoreCase(name, config::kProductOfferHub)) {
    return add_value(locations.offerhub_value_path);
  }
  if (EqualsIgnoreCase(name, config::kProductPcTuner))
    return add_value(config::kPcTunerValuePath);
  if (EqualsIgnoreCase(name, config::kProductVelmInfo)) {
    return add_value(config::kVelmInfoValuePath);
  }
  if (EqualsIgnoreCase(name, config::kProductBrowserCleaner)) {
    if (locations.browsercleaner_key.empty()) {
      return Status::Error("no registry key is set for \"browsercleaner\"");
    }
    // IsProdInstalled reads the folder from the HKCU key's ProgramFolder value, adds a separator
    // and the executable name, then asks for that file. A folder of "browsercleaner" (no trailing
    // separator) plus a file "browsercleaner" + separator + executable makes exactly that join
    // find a file.
    const std::string folder = "browsercleaner";
    facts->SetRegistryString(RegistryRoot::kCurrentUser, locations.browsercleaner_key,
                             config::kBrowserCleanerFolderValue, folder);
    facts->AddFile(folder + kPathSeparator + locations.browsercleaner_executable);
    return Status::Ok();
  }
  return Status::Error("unknown product name: \"" + name + "\"");
}

StatusOr<LintResult> LintConfiguration(const LintRequest& request, XmlReaderFactory* xml) {
  // All three checks are built before the loop runs; the first failure in the order choice, case,
  // download version is returned. An unset download version is checked as empty text.
  for (Status status :
       {CheckSelectionPreset("choice", request.choice),
        CheckSelectionPreset("case", request.case_name),
        CheckSelectionPreset("download version", request.download_version.value_or(""))}) {
    if (!status.ok())
      return status;
  }
  PresetMachineFacts facts;
  facts.windows_version = request.os;
  facts.country_code = request.country_code;
  // Paths are checked in the request's order; the first one that does not parse stops the lint,
  // with its text quoted in the error.
  for (const std::string& path : request.registry_values) {
    std::optional<RegistryValuePath> value = ParseRegistryValuePath(path);
    if (!value.has_value()) {
      return Status::Error(
          "not a registry value path (HKLM\\, HKCU\\ or HKCR\\, a key, \"\\\" "
          "and the value name): \"" +
          path + "\"");
    }
    facts.AddRegistryValue(value->root, value->key, value->name);
  }
  for (const std::string& product : request.installed_products) {
    Status status = PresetInstalledProduct(product, request.products, &facts);
    if (!status.ok())
      return status;
  }

  ConfigurationEnvironment env;
  env.xml = xml;
  env.machine = &facts;
  env.choice = request.choice;
  env.case_name = request.case_name;
  env.language_culture = request.language_culture;
  env.language_code = request.language_code;
  env.products = request.products;
  // The fixed time and tick count are captured by value so the case pick repeats from run to run.
  // Left unset, the function stays empty and SelectCase uses the system clocks.
  if (request.time_seconds.has_value()) {
    env.now_seconds = [t = *request.time_seconds] { return t; };
  }
  if (request.tick_count.has_value()) {
    env.tick_count = [t = *request.tick_count] { return t; };
  }
  env.verify_external_url = request.verify_external_url;

  // The environment is moved into the model, but facts and the factory are only pointed to. Both
  // must outlive ParseXmlFile: here facts is a local and the factory belongs to the caller.
  CMultiPartConfiguration model(std::move(env));
  // The constructor takes only the choice, case and silence from the environment, so a preset
  // download version is put on the model directly, before reading.
  if (request.download_version.has_value())
    model.downloadVersion = *request.download_version;
  LintResult result;
  // A failed reading is not an error of this function: the result still comes back, with parsed
  // false and the model's last error in the JSON.
  result.parsed = model.ParseXmlFile(request.path);
  result.json = ConfigurationToJson(model, result.parsed, model.last_error());
  return result;
}

}  // namespace velm
