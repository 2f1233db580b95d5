#ifndef VELM_INSTALL_MSI_INSTALL_PLAN_H_
#define VELM_INSTALL_MSI_INSTALL_PLAN_H_

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "install/msi_command_line.h"
#include "platform/known_folders.h"
#include "platform/package_reader.h"
#include "platform/registry_store.h"

namespace velm {

// Standard folder properties of a package (ProgramFilesFolder, DesktopFolder, ...) mapped to the
// user's folders here; folders this system has no counterpart for are left out. The mapping is
// the README's "Where packages install".
std::map<std::string, std::string> StandardFolderPaths(const KnownFolders& folders);

// A cabinet the plan takes files from.
struct PlannedCabinet {
  int disk_id = 0;
  std::string name;  // as the Media table writes it, "#" included for an embedded one
  bool embedded = false;
  std::string source;  // embedded: the stream name; external: the file beside the package
};

struct PlannedFile {
  std::string key;  // File table key: the file's name inside its cabinet
  std::string component;
  std::string destination;  // full path
  uint64_t size = 0;        // FileSize of the File table
  size_t cabinet = 0;       // index into MsiInstallPlan::cabinets
  // MsiFileHash: the MD5 of the file as four little-endian 32-bit parts, when the package has it.
  std::optional<std::array<uint32_t, 4>> hash;
};

struct PlannedRegistryValue {
  enum class Kind { kKeyOnly, kString, kDword };
  RegistryRoot root = RegistryRoot::kCurrentUser;
  std::string key;
  std::string name;  // "" for the key's default value
  Kind kind = Kind::kKeyOnly;
  std::string text;
  uint32_t dword = 0;
};

// What installing a package does, computed from its tables and the command line before anything
// is touched, so it can be tested without touching the machine.
struct MsiInstallPlan {
  std::string product_code;
  std::string product_name;
  std::string product_version;
  std::string product_language;
  std::string manufacturer;
  std::string upgrade_code;
  std::string install_location;  // INSTALLDIR (or ARPINSTALLLOCATION) when the package has it
  bool per_machine = false;      // ALLUSERS=1: registered under HKLM
  bool reboot_requested = false;

  std::vector<std::string> features;    // the features installed, in table order
  std::vector<std::string> components;  // the components installed
  std::vector<std::string> folders;     // folders to create (CreateFolder, component folders)
  std::vector<PlannedCabinet> cabinets;
  std::vector<PlannedFile> files;
  std::vector<PlannedRegistryValue> registry;
  // The final properties, for the log's property dump.
  std::map<std::string, std::string> properties;
  // Log lines about what is left out ("Skipping table CustomAction ...") or not evaluated.
  std::vector<std::string> remarks;
};

// Why a package cannot be installed: the result code and the "Note: 1: N 2: a 3: b" line of the
// log, with a sentence for the installer's own log.
struct MsiPlanError {
  uint32_t result = 0;
  int note = 0;
  std::string arg2;
  std::string arg3;
  std::string message;
};

struct MsiPlanInput {
  InstallerPackage* package = nullptr;
  std::string package_folder;                           // where external cabinets are looked for
  std::vector<MsiProperty> command_line;                // public properties given by the caller
  std::map<std::string, std::string> standard_folders;  // StandardFolderPaths()
};

// Reads the package's tables and plans the installation; on failure `error` says why and the
// plan is unusable. Refused: a package without Property table or ProductCode (1620), a folder or
// file name that would leave its folder ("..", "/", "\", ":" and the like; 1603), an unknown
// feature in ADDLOCAL (1603), a file whose media has no cabinet (1603).
std::optional<MsiInstallPlan> PlanMsiInstall(const MsiPlanInput& input, MsiPlanError* error);

// Expands the bracket references of a formatted value: [NAME] a property, [#File] and [!File] a
// file's installed path, [$Component] its folder, [\c] the character c. Unknown names give "".
std::string FormatMsiValue(const std::string& text,
                           const std::map<std::string, std::string>& properties,
                           const std::map<std::string, std::string>& file_paths,
                           const std::map<std::string, std::string>& component_folders);

}  // namespace velm

#endif  // VELM_INSTALL_MSI_INSTALL_PLAN_H_
