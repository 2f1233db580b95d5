// libFuzzer target: any bytes as a configuration file, read by ParseXmlFile exactly as the
// installer reads one. Besides the sanitizers' findings it checks the promises of the reader:
// a failed reading leaves no entry and says why, and no entry name that would leave its folder
// ever reaches the model.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/multi_part_configuration.h"
#include "config/value_syntax.h"
#include "platform/platform_factory.h"
#include "platform/preset_machine_facts.h"
#include "support/fuzz_promise.h"
#include "tracking/recording_action_tracker.h"

namespace {

// Names one scratch file per process on first use: under TMPDIR when it is set and non-empty, else
// /tmp. The process id in the name keeps parallel fuzzing processes from overwriting each other's
// input.
const std::string& ScratchPath() {
  static const std::string path = [] {
    const char* temp = std::getenv("TMPDIR");
    return std::string(temp != nullptr && temp[0] != '\0' ? temp : "/tmp") +
           "/velm-configuration-fuzz-" + std::to_string(getpid()) + ".xml";
  }();
  return path;
}

}  // namespace

using velm::testing::CheckPromise;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader takes a path, not bytes, so each input is written to the scratch file first; when
  // the file cannot be opened the input is skipped.
  FILE* file = std::fopen(ScratchPath().c_str(), "wb");
  if (file == nullptr)
    return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  // The factory is created on the first input and kept for the whole process. The machine, tracker
  // and model are built fresh for each input, so no state carries over between inputs.
  static const std::unique_ptr<velm::XmlReaderFactory> xml = velm::CreateXmlReaderFactory();
  velm::PresetMachineFacts machine;
  machine.windows_version = {6, 1, 1, true};
  machine.country_code = "49";
  machine.AddRegistryValue(velm::RegistryRoot::kLocalMachine, "Software\\A", "B");
  velm::RecordingActionTracker tracker;
  velm::ConfigurationEnvironment env;
  env.xml = xml.get();
  env.machine = &machine;
  env.tracker = &tracker;
  env.choice = "c1";
  env.case_name = "k1";
  env.language_culture = "de-DE";
  env.language_code = "DEU";
  env.products = {"HKLM\\Software\\A\\B", "Software\\C", "c.exe"};
  // Fixed clocks make the case pick depend only on the input, so any finding reproduces.
  env.now_seconds = [] { return int64_t{1700000000}; };
  env.tick_count = [] { return uint32_t{12345}; };
  // Accepts exactly the signatures of 256 characters, which is what the externalUrlHash promise
  // below tests for.
  env.verify_external_url = [](const std::string&, const std::string& signature) {
    return signature.size() == 256;
  };

  velm::CMultiPartConfiguration model(std::move(env));
  const bool parsed = model.ParseXmlFile(ScratchPath());
  // ParseXmlFile clears files first, and only PostProcess fills the list, so after any failure the
  // list must be empty and last_error set.
  if (!parsed) {
    CheckPromise(model.files.empty(), "a failed reading leaves no entry");
    CheckPromise(!model.last_error().empty(), "a failed reading names its failure");
  }
  for (const velm::FileEntry& entry : model.files) {
    CheckPromise(
        velm::IsContainedFileName(entry.name) && velm::IsContainedFileName(entry.remoteFileName),
        "entry names stay inside their folder");
    CheckPromise(entry.externalUrl.empty() || entry.externalUrlHash.size() == 256,
                 "only checked external addresses stay");
  }
  // The presets c1 and k1, and every name picked from the document, must still pass
  // IsUsableSelectionName after reading.
  CheckPromise(velm::IsUsableSelectionName(model.choice) &&
                   velm::IsUsableSelectionName(model.caseName) &&
                   velm::IsUsableSelectionName(model.downloadVersion),
               "selections are usable names");
  return 0;
}
