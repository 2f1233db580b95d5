/*
 * Turns an installer package's tables and the caller's property settings into an install plan:
 * features, components, folders, cabinets, files, registry values, a restart request and remarks.
 * PlanMsiInstall runs a Planner whose steps go in a fixed order, because each step reads what
 * earlier ones filled in. Properties come before folders, folder paths before components,
 * component folders before files and registry rows, and file paths before formatted registry text.
 * A fatal problem throws PlanFailure through Fail, which PlanMsiInstall turns into an MsiPlanError
 * and an empty result. Work the planner does not carry out is recorded as remarks instead.
 */
#include "install/msi_install_plan.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "install/install_constants.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace velm {
namespace {

// Tables whose work this installer does not carry out, with what is left out. They are named
// in the log whenever a package has rows in them, never dropped silently.
struct SkippedTable {
  const char* table;
  const char* reason;
};
// RemarkSkippedTables walks this array in order, so remarks follow it; a listed table with zero
// rows gives no remark.
constexpr SkippedTable kSkippedTables[] = {
    {"CustomAction", "custom actions that run code are not carried out"},
    {"ServiceInstall", "services are not installed"},
    {"ServiceControl", "services are not started, stopped or removed"},
    {"Class", "COM registration is not carried out"},
    {"ProgId", "COM registration is not carried out"},
    {"TypeLib", "COM registration is not carried out"},
    {"AppId", "COM registration is not carried out"},
    {"SelfReg", "self-registration (code in the files) is not carried out"},
    {"Extension", "file associations are not registered"},
    {"Verb", "file associations are not registered"},
    {"MIME", "file associations are not registered"},
    {"Shortcut", "shortcuts are not made"},
    {"IniFile", "INI files are not written"},
    {"Environment", "environment variables are not set"},
    {"RemoveFile", "files are not removed"},
    {"RemoveRegistry", "registry values are not removed"},
    {"MoveFile", "files are not moved or copied"},
    {"DuplicateFile", "files are not duplicated"},
    {"Font", "fonts are not registered"},
    {"LaunchCondition", "launch conditions are not evaluated"},
    {"Condition", "feature conditions are not evaluated"},
    {"AppSearch", "searches are not carried out"},
    {"Upgrade", "other products are not upgraded or removed"},
    {"MsiAssembly", "assemblies are not installed"},
    {"LockPermissions", "permissions are not set"},
    {"MsiLockPermissionsEx", "permissions are not set"},
    {"ODBCDriver", "ODBC drivers are not installed"},
    {"ODBCDataSource", "ODBC data sources are not installed"},
};

// Standard folders this system has no counterpart for; a component in one cannot install.
constexpr const char* kUnavailableFolders[] = {
    "WindowsFolder", "SystemFolder",    "System64Folder",   "System16Folder",
    "WindowsVolume", "FontsFolder",     "AdminToolsFolder", "FavoritesFolder",
    "NetHoodFolder", "PrintHoodFolder", "RecentFolder",     "SendToFolder",
    "StartupFolder", "TemplateFolder",  "MyPicturesFolder", "CommonAppDataFolder"};

// PlanFiles refuses any file row whose Attributes cell has this bit set.
constexpr uint32_t kFileAttributeNoncompressed = 0x2000;

// Carries an error out of nested Planner steps; PlanMsiInstall is where it is caught.
class PlanFailure {
 public:
  explicit PlanFailure(MsiPlanError error) : error_(std::move(error)) {}
  MsiPlanError error_;
};

// Never returns. CabinetFor relies on this by ending in a call to Fail with no return after it,
// and Resolve relies on it by leaving path unset in its failing branch.
[[noreturn]] void Fail(uint32_t result,
                       int note,
                       std::string arg2,
                       std::string arg3,
                       std::string message) {
  throw PlanFailure(
      MsiPlanError{result, note, std::move(arg2), std::move(arg3), std::move(message)});
}

// Reading a table by column names; cells the package leaves empty read as "".
class Table {
 public:
  // Holds no rows, so size() is 0 and loops over an absent optional table do nothing.
  Table() = default;
  explicit Table(PackageTable table) : table_(std::move(table)) {}
  size_t size() const { return table_.rows.size(); }
  // A missing column, a row shorter than the column index, and a null cell all read as "". Callers
  // that must tell null apart from empty use IsNull.
  std::string Get(size_t row, std::string_view column) const {
    const int index = table_.Column(column);
    if (index < 0 || static_cast<size_t>(index) >= table_.rows[row].size())
      return std::string();
    const auto& cell = table_.rows[row][index];
    return cell.has_value() ? *cell : std::string();
  }
  bool IsNull(size_t row, std::string_view column) const {
    const int index = table_.Column(column);
    return index < 0 || static_cast<size_t>(index) >= table_.rows[row].size() ||
           !table_.rows[row][index].has_value();
  }
  // Returns fallback whenever ParseInt64 does not accept the cell text. PlanFiles passes -1 for
  // FileSize so that a missing size is caught instead of reading as 0.
  long long Int(size_t row, std::string_view column, long long fallback = 0) const {
    long long value = 0;
    return ParseInt64(Get(row, column), &value) ? value : fallback;
  }

 private:
  PackageTable table_;
};

// A folder or file name as a package writes it must stay one plain name inside its folder.
bool IsPlainName(const std::string& name) {
  // Empty, "." and ".." are refused outright because each names no file of its own.
  if (name.empty() || name == "." || name == "..")
    return false;
  for (char c : name) {
    // Separators, ":" and wildcard or control characters are refused, so the name can add no path
    // component or drive.
    if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
        c == '>' || c == '|' || static_cast<unsigned char>(c) < 0x20)
      return false;
  }
  // Windows drops trailing dots and blanks, so "..." or ".. " would still climb.
  return name.find_first_not_of(". ") != std::string::npos;
}

// "short|long" -> "long".
std::string LongName(const std::string& name) {
  // Only the first bar counts: "PROGRA~1|Program Files" gives "Program Files", and a name without
  // a bar is returned unchanged.
  const size_t bar = name.find('|');
  return bar == std::string::npos ? name : name.substr(bar + 1);
}

// Holds references to the caller's input and to the plan it fills. Its private maps carry state
// from one Run step to the next.
class Planner {
 public:
  Planner(const MsiPlanInput& input, MsiInstallPlan* plan) : input_(input), plan_(*plan) {}

  void Run() {
    ReadTableNames();
    ReadProperties();
    RemarkSkippedTables();
    ResolveDirectories();
    SelectFeatures();
    SelectComponents();
    PlanMedia();
    PlanFiles();
    PlanCreateFolders();
    PlanRegistry();
    PlanReboot();
    // Copied last, so the plan sees the folder paths that ResolveDirectories wrote into the
    // properties.
    plan_.properties = properties_;
  }

 private:
  bool Has(const std::string& table) const { return tables_.count(table) != 0; }

  // A property's value; "" when it is not set (and it stays unset).
  std::string Prop(const std::string& name) const {
    const auto found = properties_.find(name);
    return found == properties_.end() ? std::string() : found->second;
  }

  // A missing required table is fatal, and a missing optional one reads as an empty Table. A table
  // that exists but cannot be read is fatal even when it is optional.
  Table Read(const std::string& name, bool required) {
    if (!Has(name)) {
      if (required)
        Fail(kMsiInstallPackageInvalid, kLogErrorOpenDatabase, input_.package_folder, "",
             "the package has no " + name + " table");
      return Table();
    }
    StatusOr<PackageTable> table = input_.package->ReadTable(name);
    if (!table.ok())
      Fail(kMsiInstallPackageInvalid, kLogErrorOpenDatabase, name, "", table.status().message());
    return Table(std::move(table).value());
  }

  // Fills tables_, which Has consults, so this step must run first.
  void ReadTableNames() {
    StatusOr<std::vector<std::string>> names = input_.package->TableNames();
    if (!names.ok())
      Fail(kMsiInstallPackageInvalid, kLogErrorOpenDatabase, "_Tables", "",
           names.status().message());
    tables_.insert(names->begin(), names->end());
  }

  // Caller settings are applied after the package's Property rows, so they override them. given_
  // keeps their names so that later steps can tell a caller's choice from a package default.
  void ReadProperties() {
    const Table properties = Read("Property", true);
    for (size_t i = 0; i < properties.size(); ++i)
      properties_[properties.Get(i, "Property")] = properties.Get(i, "Value");
    // Directory properties of the package's own table stand for Windows paths; only the
    // caller's (and the standard folders) name folders here.
    for (const auto& [name, value] : input_.command_line) {
      properties_[name] = value;
      given_.insert(name);
    }
    plan_.product_code = Prop("ProductCode");
    plan_.product_name = Prop("ProductName");
    plan_.product_version = Prop("ProductVersion");
    plan_.product_language = Prop("ProductLanguage");
    plan_.manufacturer = Prop("Manufacturer");
    plan_.upgrade_code = Prop("UpgradeCode");
    if (plan_.product_code.empty())
      Fail(kMsiInstallPackageInvalid, kLogErrorOpenDatabase, "ProductCode", "",
           "the package names no ProductCode");
    // Only exactly "1" counts as per-machine, which PlanRegistry uses for Root -1.
    plan_.per_machine = Prop("ALLUSERS") == "1";
  }

  // Produces remarks such as "Skipping table Shortcut (3 rows): shortcuts are not made."
  void RemarkSkippedTables() {
    for (const SkippedTable& skipped : kSkippedTables) {
      if (!Has(skipped.table))
        continue;
      const Table table = Read(skipped.table, false);
      if (table.size() == 0)
        continue;
      plan_.remarks.push_back(std::string("Skipping table ") + skipped.table + " (" +
                              std::to_string(table.size()) + " rows): " + skipped.reason + ".");
    }
  }

  // Directory table -----------------------------------------------------------------------
  void ResolveDirectories() {
    const Table directories = Read("Directory", false);
    for (size_t i = 0; i < directories.size(); ++i) {
      const std::string id = directories.Get(i, "Directory");
      std::string parent = directories.Get(i, "Directory_Parent");
      // A row that names itself as its parent is treated as a root, the same as an empty parent.
      if (parent == id)
        parent.clear();
      std::string target = directories.Get(i, "DefaultDir");
      // Keeps the target part of "target:source", then the long name: "PFiles|Program Files:Src"
      // becomes "Program Files".
      target = target.substr(0, target.find(':'));
      directory_rows_[id] = {parent, LongName(target)};
    }
    // Resolves every row; Resolve caches its results in directory_paths_, so each id is worked out
    // once.
    for (const auto& entry : directory_rows_)
      Resolve(entry.first, 0);
    // Each resolved folder overwrites the property of the same id, so [INSTALLDIR]-style
    // references in Format expand to folders on this system. Unavailable folders leave their
    // property as it was.
    for (const auto& [id, path] : directory_paths_) {
      if (path.has_value())
        properties_[id] = JoinPath(*path, "");
    }
    // ARPINSTALLLOCATION is checked second, so it wins when both resolve.
    for (const char* name : {"INSTALLDIR", "ARPINSTALLLOCATION"}) {
      const auto found = directory_paths_.find(name);
      if (found != directory_paths_.end() && found->second.has_value())
        plan_.install_location = *found->second;
    }
    // A caller-given ARPINSTALLLOCATION takes precedence over both, whether or not it is a
    // Directory row.
    if (given_.count("ARPINSTALLLOCATION") != 0)
      plan_.install_location = properties_["ARPINSTALLLOCATION"];
  }

  // A folder given by the caller must be a full path.
  std::string GivenFolder(const std::string& id) {
    // Only ids in given_ are passed in, so the lookup never adds a property. Trailing separators
    // are cut but a lone "/" is kept, so "/opt/app//" becomes "/opt/app".
    std::string value = properties_[id];
    while (value.size() > 1 && (value.back() == '/' || value.back() == '\\'))
      value.pop_back();
    if (!std::filesystem::path(value).is_absolute())
      Fail(kMsiInstallFailure, kLogErrorFolderUnavailable, value, "",
           "the folder " + id + " = \"" + value + "\" is not a full path");
    return value;
  }

  // Sources are tried in order: a caller's setting, a standard folder, a folder this system lacks
  // (nullopt), an unknown id (fatal), a root, then parent plus name. Results are cached only after
  // recursion returns, so a parent loop recurses until the depth check fails it, and any chain
  // deeper than 64 fails the same way.
  std::optional<std::string> Resolve(const std::string& id, int depth) {
    if (const auto done = directory_paths_.find(id); done != directory_paths_.end())
      return done->second;
    if (depth > 64)
      Fail(kMsiInstallPackageInvalid, kLogErrorFolderName, id, "",
           "the Directory table's parents of " + id + " form a loop");
    std::optional<std::string> path;
    // Looked up before the branches because both the unknown-id check and the parent branches read
    // it.
    const auto row = directory_rows_.find(id);
    if (given_.count(id) != 0) {
      path = GivenFolder(id);
    } else if (const auto standard = input_.standard_folders.find(id);
               standard != input_.standard_folders.end()) {
      path = standard->second;
    } else if (std::find_if(std::begin(kUnavailableFolders), std::end(kUnavailableFolders),
                            [&](const char* name) { return id == name; }) !=
               std::end(kUnavailableFolders)) {
      // The nullopt is cached, and children of this folder inherit it because their parent has no
      // value. The failure comes only when FolderOf is asked for one of them.
      path = std::nullopt;
    } else if (row == directory_rows_.end()) {
      Fail(kMsiInstallPackageInvalid, kLogErrorFolderName, id, "",
           "the Directory table has no folder " + id);
    } else if (row->second.parent.empty()) {
      // The root (TARGETDIR): the caller's TARGETDIR or ROOTDRIVE, else the programs folder.
      if (given_.count("ROOTDRIVE") != 0) {
        // StandardFolderPaths maps ROOTDRIVE to the same folder as the program-files ids.
        path = GivenFolder("ROOTDRIVE");
      } else {
        const auto root = input_.standard_folders.find("ROOTDRIVE");
        if (root == input_.standard_folders.end())
          Fail(kMsiInstallFailure, kLogErrorFolderUnavailable, id, "",
               "there is no folder for " + id);
        path = root->second;
      }
    } else {
      std::optional<std::string> parent = Resolve(row->second.parent, depth + 1);
      const std::string& name = row->second.name;
      if (parent.has_value()) {
        // "." means the folder is its parent itself.
        if (name == ".") {
          path = parent;
        } else if (!IsPlainName(name)) {
          Fail(kMsiInstallFailure, kLogErrorFolderName, name, "",
               "the folder name \"" + name + "\" of " + id + " would leave its parent folder");
        } else {
          path = JoinPath(*parent, name);
        }
      }
    }
    // Caches nullopt too, so an unavailable folder is not looked up again.
    directory_paths_[id] = path;
    return path;
  }

  // Separates an id the table never names, which makes the package invalid, from a known folder
  // this system lacks, which is an install failure.
  std::string FolderOf(const std::string& directory, const std::string& what) {
    const auto found = directory_paths_.find(directory);
    if (found == directory_paths_.end())
      Fail(kMsiInstallPackageInvalid, kLogErrorFolderName, directory, "",
           what + " names the unknown folder " + directory);
    if (!found->second.has_value())
      Fail(kMsiInstallFailure, kLogErrorFolderUnavailable, directory, "",
           what + " installs into " + directory + ", which this system does not have");
    return *found->second;
  }

  // Features ---------------------------------------------------------------------------------
  void SelectFeatures() {
    const Table features = Read("Feature", false);
    std::map<std::string, std::string> parents;
    std::vector<std::string> order;
    std::map<std::string, long long> levels;
    for (size_t i = 0; i < features.size(); ++i) {
      const std::string id = features.Get(i, "Feature");
      order.push_back(id);
      parents[id] = features.Get(i, "Feature_Parent");
      levels[id] = features.Int(i, "Level", 0);
    }
    std::set<std::string> chosen;
    // Walks up the parents and stops at an empty parent, after 64 steps, or at a feature already
    // chosen.
    const auto add_with_parents = [&](std::string id) {
      for (int depth = 0; !id.empty() && depth < 64 && chosen.insert(id).second; ++depth)
        id = parents[id];
    };
    const auto split_list = [](const std::string& list) {
      std::vector<std::string> names;
      for (const std::string& part : Split(list, ',')) {
        const std::string name = Trim(part);
        if (!name.empty())
          names.push_back(name);
      }
      return names;
    };
    // A caller's ADDLOCAL replaces level-based selection entirely. ADDLOCAL=Main,Extras chooses
    // those two features plus their parents; "ALL" chooses every feature, and an unknown name is
    // fatal.
    if (given_.count("ADDLOCAL") != 0) {
      for (const std::string& name : split_list(properties_["ADDLOCAL"])) {
        if (name == "ALL") {
          chosen.insert(order.begin(), order.end());
          continue;
        }
        if (parents.count(name) == 0)
          Fail(kMsiInstallFailure, kLogErrorUnknownFeature, name, "",
               "ADDLOCAL names the feature " + name + ", which the package does not have");
        add_with_parents(name);
      }
    } else {
      // Without a parsable INSTALLLEVEL the level is 1.
      long long install_level = 1;
      if (!ParseInt64(Prop("INSTALLLEVEL"), &install_level))
        install_level = 1;
      // A feature installs at a level from 1 to INSTALLLEVEL, and only under an installed parent.
      std::function<bool(const std::string&, int)> selected = [&](const std::string& id,
                                                                  int depth) {
        // A missing level reads as 0 and so never installs. With INSTALLLEVEL 1, a level-3 feature
        // is off, and so is each child under it even at level 1. A parent absent from the table
        // counts as no parent.
        const long long level = levels[id];
        if (level < 1 || level > install_level || depth > 64)
          return false;
        const std::string& parent = parents[id];
        return parent.empty() || levels.count(parent) == 0 || selected(parent, depth + 1);
      };
      for (const std::string& id : order) {
        if (selected(id, 0))
          chosen.insert(id);
      }
    }
    // REMOVE is applied after ADDLOCAL or the levels. "ALL" clears the whole choice, and other
    // names are erased one by one. Unknown names are ignored, and removing a parent does not
    // remove its children.
    if (given_.count("REMOVE") != 0) {
      for (const std::string& name : split_list(properties_["REMOVE"])) {
        if (name == "ALL") {
          plan_.remarks.push_back(
              "REMOVE=ALL: removing a product is not carried out; nothing "
              "is installed.");
          chosen.clear();
        }
        chosen.erase(name);
      }
    }
    // Output keeps the Feature table's order, not the order of selection.
    for (const std::string& id : order) {
      if (chosen.count(id) != 0)
        plan_.features.push_back(id);
    }
  }

  void SelectComponents() {
    const Table links = Read("FeatureComponents", false);
    const std::set<std::string> features(plan_.features.begin(), plan_.features.end());
    std::set<std::string> wanted;
    for (size_t i = 0; i < links.size(); ++i) {
      // A component is wanted if any chosen feature links to it.
      if (features.count(links.Get(i, "Feature_")) != 0)
        wanted.insert(links.Get(i, "Component_"));
    }
    const Table components = Read("Component", false);
    for (size_t i = 0; i < components.size(); ++i) {
      const std::string id = components.Get(i, "Component");
      if (wanted.count(id) == 0)
        continue;
      const std::string condition = components.Get(i, "Condition");
      if (!condition.empty()) {
        plan_.remarks.push_back("Component " + id + ": condition \"" + condition +
                                "\" is not evaluated; the component is installed.");
      }
      // Only wanted components reach FolderOf, so unwanted ones in unavailable folders cause no
      // failure. component_folders_ then holds exactly the installed components, and later steps
      // use it as that membership test.
      component_folders_[id] = FolderOf(components.Get(i, "Directory_"), "component " + id);
      plan_.components.push_back(id);
    }
  }

  // Media and files ---------------------------------------------------------------------------
  void PlanMedia() {
    const Table media = Read("Media", false);
    for (size_t i = 0; i < media.size(); ++i)
      media_.push_back(
          {media.Int(i, "LastSequence"), media.Int(i, "DiskId"), media.Get(i, "Cabinet")});
    // Sorting by LastSequence lets CabinetFor take the first medium whose range reaches a file's
    // sequence.
    std::sort(media_.begin(), media_.end(),
              [](const Media& a, const Media& b) { return a.last_sequence < b.last_sequence; });
  }

  // With media ending at 10 and 20, a file of sequence 15 goes to the second. If that medium has
  // no cabinet, or no medium reaches the sequence, the call is fatal.
  size_t CabinetFor(long long sequence, const std::string& file) {
    for (const Media& media : media_) {
      if (media.last_sequence < sequence)
        continue;
      if (media.cabinet.empty())
        break;
      // Files in the same cabinet share one PlannedCabinet, and PlannedFile::cabinet stores its
      // index.
      for (size_t i = 0; i < plan_.cabinets.size(); ++i) {
        if (plan_.cabinets[i].name == media.cabinet)
          return i;
      }
      PlannedCabinet cabinet;
      cabinet.disk_id = static_cast<int>(media.disk_id);
      cabinet.name = media.cabinet;
      cabinet.embedded = StartsWith(media.cabinet, "#");
      const std::string leaf = cabinet.embedded ? media.cabinet.substr(1) : media.cabinet;
      if (!IsPlainName(leaf))
        Fail(kMsiInstallFailure, kLogErrorFileName, media.cabinet, "",
             "the cabinet name \"" + media.cabinet + "\" would leave the package's folder");
      // A "#" name is a stream inside the package and keeps the name without "#"; any other name
      // is a file in the package's folder.
      cabinet.source = cabinet.embedded ? leaf : JoinPath(input_.package_folder, leaf);
      plan_.cabinets.push_back(cabinet);
      return plan_.cabinets.size() - 1;
    }
    Fail(kMsiInstallFailure, kLogErrorCabinetNotFound, file, "",
         "the file " + file + " is in no cabinet (uncompressed source files are not supported)");
  }

  void PlanFiles() {
    const Table files = Read("File", false);
    std::map<std::string, std::array<uint32_t, 4>> hashes;
    const Table hash_rows = Read("MsiFileHash", false);
    for (size_t i = 0; i < hash_rows.size(); ++i) {
      std::array<uint32_t, 4> parts{};
      for (int p = 0; p < 4; ++p)
        parts[p] = static_cast<uint32_t>(hash_rows.Int(i, "HashPart" + std::to_string(p + 1)));
      hashes[hash_rows.Get(i, "File_")] = parts;
    }
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string component = files.Get(i, "Component_");
      const auto folder = component_folders_.find(component);
      // Files of components that are not installed are skipped without error.
      if (folder == component_folders_.end())
        continue;  // its component is not installed
      PlannedFile file;
      file.key = files.Get(i, "File");
      file.component = component;
      const std::string name = LongName(files.Get(i, "FileName"));
      if (!IsPlainName(name))
        Fail(kMsiInstallFailure, kLogErrorFileName, name, "",
             "the file name \"" + name + "\" of " + file.key + " would leave its folder");
      file.destination = JoinPath(folder->second, name);
      const long long size = files.Int(i, "FileSize", -1);
      if (size < 0)
        Fail(kMsiInstallPackageInvalid, kLogErrorFileName, file.key, "",
             "the file " + file.key + " has no valid size");
      file.size = static_cast<uint64_t>(size);
      // Checked before CabinetFor so that such a file gets this message instead of the cabinet
      // one.
      if ((files.Int(i, "Attributes") & kFileAttributeNoncompressed) != 0)
        Fail(kMsiInstallFailure, kLogErrorCabinetNotFound, file.key, "",
             "the file " + file.key + " is an uncompressed source file, which is not supported");
      file.cabinet = CabinetFor(files.Int(i, "Sequence"), file.key);
      if (const auto hash = hashes.find(file.key); hash != hashes.end())
        file.hash = hash->second;
      // Feeds [#key] and [!key] references when PlanRegistry formats text later.
      file_paths_[file.key] = file.destination;
      plan_.files.push_back(std::move(file));
    }
  }

  void PlanCreateFolders() {
    std::set<std::string> seen;
    // Each installed component's folder comes first, in component order, then the CreateFolder
    // rows of installed components. seen keeps each folder to a single entry.
    for (const std::string& component : plan_.components) {
      const std::string& folder = component_folders_[component];
      if (seen.insert(folder).second)
        plan_.folders.push_back(folder);
    }
    const Table create = Read("CreateFolder", false);
    for (size_t i = 0; i < create.size(); ++i) {
      if (component_folders_.count(create.Get(i, "Component_")) == 0)
        continue;
      const std::string folder = FolderOf(create.Get(i, "Directory_"), "CreateFolder");
      if (seen.insert(folder).second)
        plan_.folders.push_back(folder);
    }
  }

  // Registry ------------------------------------------------------------------------------------
  void PlanRegistry() {
    const Table rows = Read("Registry", false);
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string id = rows.Get(i, "Registry");
      if (component_folders_.count(rows.Get(i, "Component_")) == 0)
        continue;
      PlannedRegistryValue value;
      // A missing or unparsable Root reads as 99 and ends in the default branch. Root -1 depends
      // on per_machine from ReadProperties.
      switch (rows.Int(i, "Root", 99)) {
        case -1:
          value.root = plan_.per_machine ? RegistryRoot::kLocalMachine : RegistryRoot::kCurrentUser;
          break;
        case 0:
          value.root = RegistryRoot::kClassesRoot;
          break;
        case 1:
          value.root = RegistryRoot::kCurrentUser;
          break;
        case 2:
          value.root = RegistryRoot::kLocalMachine;
          break;
        default:
          plan_.remarks.push_back("Registry " + id +
                                  ": the root HKEY_USERS is not written; skipped.");
          continue;
      }
      value.key = Format(rows.Get(i, "Key"));
      std::string name = rows.Get(i, "Name");
      const bool null_value = rows.IsNull(i, "Value");
      // A null value under "+", "-" or "*" plans the key alone, with no name or text set.
      if (null_value && (name == "+" || name == "-" || name == "*")) {
        plan_.registry.push_back(value);  // the key alone
        continue;
      }
      value.name = Format(name);
      std::string raw = rows.Get(i, "Value");
      // Any other null value plans the formatted name with no data set.
      if (null_value) {
        plan_.registry.push_back(value);
        continue;
      }
      // "#x" marks binary data and "[~]" marks multi-string data; such rows are only remarked.
      if (StartsWith(raw, "#x") || StartsWith(raw, "#X") || raw.find("[~]") != std::string::npos) {
        plan_.remarks.push_back("Registry " + id +
                                ": binary and multi-string values are not written; skipped.");
        continue;
      }
      // The "##" and "#%" prefixes are tested before "#". "##5" becomes the string "#5", and "#%"
      // text is kept as a plain string once its prefix is removed.
      if (StartsWith(raw, "##")) {
        value.kind = PlannedRegistryValue::Kind::kString;
        value.text = Format(raw.substr(1));
      } else if (StartsWith(raw, "#%")) {
        value.kind = PlannedRegistryValue::Kind::kString;
        value.text = Format(raw.substr(2));
      } else if (StartsWith(raw, "#")) {
        long long number = 0;
        // The number is formatted before parsing, so "#[COUNT]" works. The cast keeps the low 32
        // bits of the result.
        if (!ParseInt64(Format(raw.substr(1)), &number)) {
          plan_.remarks.push_back("Registry " + id + ": \"" + raw + "\" is not a number; skipped.");
          continue;
        }
        value.kind = PlannedRegistryValue::Kind::kDword;
        value.dword = static_cast<uint32_t>(number);
      } else {
        value.kind = PlannedRegistryValue::Kind::kString;
        value.text = Format(raw);
      }
      plan_.registry.push_back(std::move(value));
    }
  }

  void PlanReboot() {
    // Only the first letter counts, in either case: R suppresses every restart, and F forces one.
    const std::string reboot = ToUpperAscii(Prop("REBOOT"));
    if (StartsWith(reboot, "R"))
      return;  // ReallySuppress
    if (StartsWith(reboot, "F")) {
      plan_.reboot_requested = true;
      return;
    }
    const Table sequence = Read("InstallExecuteSequence", false);
    for (size_t i = 0; i < sequence.size(); ++i) {
      const std::string action = sequence.Get(i, "Action");
      if (action != "ScheduleReboot" && action != "ForceReboot")
        continue;
      const std::string condition = sequence.Get(i, "Condition");
      // Only unconditional ScheduleReboot or ForceReboot rows ask for a restart; conditional ones
      // are only remarked.
      if (condition.empty()) {
        plan_.reboot_requested = true;
      } else {
        plan_.remarks.push_back("Action " + action + ": condition \"" + condition +
                                "\" is not evaluated; no restart is asked for.");
      }
    }
  }

  // Reads the planner's current maps, so file and component references resolve only after
  // PlanFiles and SelectComponents have run.
  std::string Format(const std::string& text) {
    return FormatMsiValue(text, properties_, file_paths_, component_folders_);
  }

  struct DirectoryRow {
    std::string parent;
    std::string name;
  };
  struct Media {
    long long last_sequence;
    long long disk_id;
    std::string cabinet;
  };

  const MsiPlanInput& input_;
  MsiInstallPlan& plan_;
  std::set<std::string> tables_;
  std::map<std::string, std::string> properties_;
  // Names the caller set on the command line, as opposed to the package's Property rows.
  std::set<std::string> given_;
  std::map<std::string, DirectoryRow> directory_rows_;
  // nullopt marks a folder that is known but has no place on this system.
  std::map<std::string, std::optional<std::string>> directory_paths_;
  std::map<std::string, std::string> component_folders_;
  std::map<std::string, std::string> file_paths_;
  std::vector<Media> media_;
};

}  // namespace

// Maps standard installer folder ids to per-user folders. The program-files and common-files ids
// and ROOTDRIVE all sit under the roaming folder's "Programs". Without a roaming folder none of
// these are set, so a package root resolves only through a caller's ROOTDRIVE.
std::map<std::string, std::string> StandardFolderPaths(const KnownFolders& folders) {
  std::map<std::string, std::string> paths;
  const std::optional<std::string> roaming = folders.Get(KnownFolder::kRoamingAppData);
  if (roaming.has_value()) {
    // The space check counts program-files needs against this folder too (space_check.cc):
    // change both together.
    const std::string programs = JoinPath(*roaming, "Programs");
    for (const char* name :
         {"ProgramFilesFolder", "ProgramFiles64Folder", "ProgramFiles6432Folder", "ROOTDRIVE"})
      paths[name] = programs;
    for (const char* name : {"CommonFilesFolder", "CommonFiles64Folder", "CommonFiles6432Folder"})
      paths[name] = JoinPath(programs, "Common Files");
    paths["AppDataFolder"] = *roaming;
    paths["ProgramMenuFolder"] = JoinPath(*roaming, "applications");
    paths["StartMenuFolder"] = JoinPath(*roaming, "applications");
  }
  if (std::optional<std::string> local = folders.Get(KnownFolder::kLocalAppData))
    paths["LocalAppDataFolder"] = *local;
  if (std::optional<std::string> desktop = folders.Get(KnownFolder::kDesktop))
    paths["DesktopFolder"] = *desktop;
  if (std::optional<std::string> documents = folders.Get(KnownFolder::kDocuments))
    paths["PersonalFolder"] = *documents;
  std::string temp = folders.TempPath();
  // Trailing separators are cut, but a lone separator is kept; an empty temp path sets no
  // TempFolder.
  while (temp.size() > 1 && temp.back() == kPathSeparator)
    temp.pop_back();
  if (!temp.empty())
    paths["TempFolder"] = temp;
  return paths;
}

// Expands bracketed references from left to right. "[\x]" yields x, "[#key]" or "[!key]" a file
// path, "[$comp]" a component folder, and anything else a property. Unknown names expand to "",
// and expanded text is not scanned again.
std::string FormatMsiValue(const std::string& text,
                           const std::map<std::string, std::string>& properties,
                           const std::map<std::string, std::string>& file_paths,
                           const std::map<std::string, std::string>& component_folders) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('[', i);
    const size_t close = open == std::string::npos ? open : text.find(']', open + 1);
    // An unmatched "[" and everything after it are copied as they are.
    if (open == std::string::npos || close == std::string::npos) {
      out.append(text, i, std::string::npos);
      break;
    }
    out.append(text, i, open - i);
    const std::string inner = text.substr(open + 1, close - open - 1);
    const auto lookup = [](const std::map<std::string, std::string>& map, const std::string& key) {
      const auto found = map.find(key);
      return found == map.end() ? std::string() : found->second;
    };
    if (StartsWith(inner, "\\") && inner.size() == 2) {
      out.push_back(inner[1]);
    } else if (StartsWith(inner, "#") || StartsWith(inner, "!")) {
      out += lookup(file_paths, inner.substr(1));
    } else if (StartsWith(inner, "$")) {
      const std::string folder = lookup(component_folders, inner.substr(1));
      // An unknown component stays empty instead of being joined into a path.
      out += folder.empty() ? folder : JoinPath(folder, "");
    } else {
      out += lookup(properties, inner);
    }
    i = close + 1;
  }
  return out;
}

// error may be null. On failure the partly filled plan is dropped and only the error is reported.
std::optional<MsiInstallPlan> PlanMsiInstall(const MsiPlanInput& input, MsiPlanError* error) {
  MsiInstallPlan plan;
  try {
    Planner(input, &plan).Run();
  } catch (const PlanFailure& failure) {
    if (error != nullptr)
      *error = failure.error_;
    return std::nullopt;
  }
  return plan;
}

}  // namespace velm
