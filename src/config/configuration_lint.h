#ifndef VELM_CONFIG_CONFIGURATION_LINT_H_
#define VELM_CONFIG_CONFIGURATION_LINT_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/multi_part_configuration.h"
#include "platform/machine_facts.h"
#include "platform/preset_machine_facts.h"
#include "platform/status.h"
#include "platform/xml_reader.h"

// Reading a configuration file exactly as the installer does, on a machine described in
// advance, and showing the resulting model: what `velm-offer lint` prints for the vendor before
// publishing and for support to see what a given machine would get.
namespace velm {

struct LintRequest {
  std::string path;
  // What the controller would preset: the tracker's choice and case, and the download version
  // of an earlier run. Each must be a usable selection name.
  std::string choice;
  std::string case_name;
  std::optional<std::string> download_version;
  // The interface language.
  std::string language_culture;
  std::string language_code;
  // What the machine would answer.
  WindowsVersionInfo os{10, 0, 0, true};
  std::string country_code;
  std::vector<std::string> registry_values;     // "HKLM\key\value" paths that exist
  std::vector<std::string> installed_products;  // names of `productInstalled` conditions
  ProductLocations products;
  // For the case pick; unset: the system's clocks.
  std::optional<int64_t> time_seconds;
  std::optional<uint32_t> tick_count;
  // The address signature check; unset: every external address is dropped.
  std::function<bool(const std::string& url, const std::string& signature)> verify_external_url;
};

struct LintResult {
  bool parsed = false;
  std::string json;  // one object, no line break
};

// Reads the file into a fresh model. An error (not a failed reading) for a preset or a machine
// fact that cannot be expressed: a bad selection name, registry path or product name.
StatusOr<LintResult> LintConfiguration(const LintRequest& request, XmlReaderFactory* xml);

// The model as one JSON object: every field under its name, "files" with every entry field,
// booleans as true/false and colours as integers; then "parsed" and, when false, "error".
std::string ConfigurationToJson(const CMultiPartConfiguration& model,
                                bool parsed,
                                const std::string& error);

// Arranges `facts` so that IsProdInstalled(name) holds. An error for a name the model does not
// know.
Status PresetInstalledProduct(const std::string& name,
                              const ProductLocations& locations,
                              PresetMachineFacts* facts);

}  // namespace velm

#endif  // VELM_CONFIG_CONFIGURATION_LINT_H_
