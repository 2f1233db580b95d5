/*
 * Runs CPackageInstaller against fixture packages on one user's machine built in a temporary
 * folder. The fixture points HOME, the XDG folders and TMPDIR at children of that folder, then
 * creates the real platform services so they see those paths, and wires them into one installer.
 * Each test installs through Install or InstallProduct and checks three things afterwards: the
 * files below the home folder, the registry store, and the UTF-16 log read back through
 * CMsiLogReader. One table-driven test covers success and refusal for each package; the others
 * cover registry values and repair, rollback with the analyser's hint, cancellation, the busy lock
 * and the interface level.
 */
#include "install/package_installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <utility>

#include "analysis/analysis_messages.h"
#include "analysis/msi_log_analyser.h"
#include "analysis/msi_log_reader.h"
#include "i18n/localization.h"
#include "install/install_constants.h"
#include "platform/platform_factory.h"
#include "platform/strings.h"
#include "support/temp_dir.h"
#include "tracking/recording_action_tracker.h"

namespace velm {
namespace {
namespace fs = std::filesystem;

// Folder of the fixture packages, given by the VELM_MSI_FIXTURES macro; package names are joined
// onto it with "/".
const std::string kFixtures = VELM_MSI_FIXTURES;

// Every file below `folder`, relative to it, sorted.
std::set<std::string> FilesBelow(const std::string& folder) {
  // A std::set keeps the paths sorted, so the result compares directly with a case's expected set.
  std::set<std::string> files;
  std::error_code error;
  // The error_code overloads keep a missing folder from throwing: when home was just removed and
  // nothing was installed, the result is simply empty.
  for (auto it = fs::recursive_directory_iterator(folder, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Folders are left out, so an empty folder left behind, or one made by a test, never shows in
    // the result.
    if (!it->is_directory())
      files.insert(fs::relative(it->path(), folder).string());
  }
  return files;
}

// The real store, with a hook that runs at the first value written: a cancel arriving in the
// middle of an installation, at a moment a test can choose.
class HookedRegistryStore : public RegistryStore {
 public:
  // Forwards every call to `store`, which it does not own. Only SetString and SetDword run the
  // hook first.
  HookedRegistryStore(RegistryStore* store, std::function<void()> hook)
      : store_(store), hook_(std::move(hook)) {}
  bool KeyExists(RegistryRoot root, const std::string& key) override {
    return store_->KeyExists(root, key);
  }
  Status CreateKey(RegistryRoot root, const std::string& key) override {
    return store_->CreateKey(root, key);
  }
  Status DeleteKey(RegistryRoot root, const std::string& key) override {
    return store_->DeleteKey(root, key);
  }
  StatusOr<std::string> GetString(RegistryRoot root,
                                  const std::string& key,
                                  const std::string& name) override {
    return store_->GetString(root, key, name);
  }
  StatusOr<uint32_t> GetDword(RegistryRoot root,
                              const std::string& key,
                              const std::string& name) override {
    return store_->GetDword(root, key, name);
  }
  bool ValueExists(RegistryRoot root, const std::string& key, const std::string& name) override {
    return store_->ValueExists(root, key, name);
  }
  Status SetString(RegistryRoot root,
                   const std::string& key,
                   const std::string& name,
                   const std::string& value) override {
    // The hook runs before the value is passed on, so this write still reaches the real store and
    // the installation has to undo it.
    Fire();
    return store_->SetString(root, key, name, value);
  }
  Status SetDword(RegistryRoot root,
                  const std::string& key,
                  const std::string& name,
                  uint32_t value) override {
    Fire();
    return store_->SetDword(root, key, name, value);
  }
  Status DeleteValue(RegistryRoot root, const std::string& key, const std::string& name) override {
    return store_->DeleteValue(root, key, name);
  }
  StatusOr<std::vector<std::string>> ValueNames(RegistryRoot root,
                                                const std::string& key) override {
    return store_->ValueNames(root, key);
  }
  StatusOr<std::vector<std::string>> SubKeyNames(RegistryRoot root,
                                                 const std::string& key) override {
    return store_->SubKeyNames(root, key);
  }

 private:
  // std::exchange swaps in an empty function and calls the old one, so the hook fires at most
  // once. Later writes in the same installation, and any later installation, pass through
  // untouched.
  void Fire() {
    if (hook_)
      std::exchange(hook_, nullptr)();
  }
  RegistryStore* store_;
  std::function<void()> hook_;
};

// One user's machine in a temporary folder: XDG folders, temp folder, registry and lock files,
// with the real package reader, registry store and busy lock.
class PackageInstallerTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: root_, then the environment overrides, then the
  // services. That order lets CreateKnownFolders see the sandboxed HOME, XDG and TMPDIR. registry_
  // and mutexes_ then bind to the services' objects, and installer_ comes last.
  PackageInstallerTest()
      : home_("HOME", root_.Child("home").c_str()),
        data_("XDG_DATA_HOME", root_.Child("home/data").c_str()),
        state_("XDG_STATE_HOME", root_.Child("home/state").c_str()),
        config_("XDG_CONFIG_HOME", root_.Child("home/config").c_str()),
        tmp_("TMPDIR", root_.Child("tmp").c_str()),
        folders_(CreateKnownFolders()),
        reader_(CreatePackageReader()),
        registry_store_(CreateRegistryStore(root_.Child("registry"), root_.Child("autostart"))),
        mutex_factory_(CreateNamedMutexFactory(root_.Child("locks"))),
        registry_(*registry_store_),
        mutexes_(*mutex_factory_),
        installer_({reader_.get(), &registry_, folders_.get(), &mutexes_}) {
    // Creates the temp folder that receives logs and scratch folders, the lock folder the mutex
    // factory was given, and two XDG folders. The config folder is not created.
    fs::create_directories(root_.Child("tmp"));
    fs::create_directories(root_.Child("locks"));
    fs::create_directories(root_.Child("home/data"));
    fs::create_directories(root_.Child("home/state"));
  }

  // Where the fixtures' default install folders land, e.g. Programs("Velm Failing") is
  // home/data/Programs/Velm Failing.
  std::string Programs(const std::string& rest) const {
    return root_.Child("home/data/Programs/" + rest);
  }
  // What the installations put into the user's folders (the temp folder aside).
  std::set<std::string> Installed() const { return FilesBelow(root_.Child("home")); }

  // The last installation's log as UTF-8 lines, each ending in "\n".
  std::string LogText() const {
    // Reads whatever log the latest installation made. Carriage returns are dropped, so the tests
    // can match a whole line as "]: message\n".
    std::ifstream in(installer_.last_log_path(), std::ios::binary);
    CMsiLogReader reader(&in);
    std::string text;
    for (std::u16string line; reader.ReadLine(&line);)
      text += ReplaceAll(Utf16ToUtf8(line), "\r", "") + "\n";
    return text;
  }

  // Passes the package path as the fixtures folder plus "/" plus `package`, with an empty command
  // line by default.
  uint32_t Install(const std::string& package, const std::string& command_line = "") {
    return installer_.InstallProduct(kFixtures + "/" + package, command_line);
  }

  // Declared first so it outlives everything else. Destruction runs in reverse: the installer and
  // services go first, then the variables are restored, then the folder is removed.
  testing::ScopedTempDir root_;
  testing::ScopedEnv home_, data_, state_, config_, tmp_;
  std::unique_ptr<KnownFolders> folders_;
  std::unique_ptr<PackageReader> reader_;
  std::unique_ptr<RegistryStore> registry_store_;
  std::unique_ptr<NamedMutexFactory> mutex_factory_;
  // The same store the installer writes to, so the tests read exactly what it wrote.
  RegistryStore& registry_;
  NamedMutexFactory& mutexes_;
  CPackageInstaller installer_;
};

TEST_F(PackageInstallerTest, InstallsOrRefusesEachPackage) {
  const std::string custom = "/custom/My Registry";
  // One installation: its package, command line, expected result, the files expected below home
  // afterwards, and a log line it must contain.
  struct Case {
    std::string package;
    std::string command_line;
    uint32_t result;
    std::set<std::string> files;  // below the home folder afterwards
    std::string log;              // a line the log must hold (after the "MSI (s) (..) [..]: ")
  };
  // Prefix of the package paths that appear inside the broken and missing packages' log lines.
  const std::string fixtures = kFixtures + "/";
  // Final log line whose number matches the result. For example, the REBOOT=Force case expects
  // kMsiSuccessRebootRequired and "returning 3010".
  const std::string done = "MainEngineThread is returning ";
  const Case cases[] = {
      {"embedded.msi",
       "",
       0,
       {"data/Programs/Velm Embedded/readme.txt", "data/Programs/Velm Embedded/bin/tool.dat"},
       done + "0"},
      {"external/external.msi", "", 0, {"state/Velm External/readme.txt"}, done + "0"},
      {"features.msi", "", 0, {"data/Programs/Velm Features/core.txt"}, "Features: Core"},
      {"features.msi",
       "ADDLOCAL=Extras",
       0,
       {"data/Programs/Velm Features/extra.dat"},
       "Features: Extras"},
      {"features.msi",
       "ADDLOCAL=Core,Extras",
       0,
       {"data/Programs/Velm Features/core.txt", "data/Programs/Velm Features/extra.dat"},
       "Features: Core,Extras"},
      {"features.msi",
       "ADDLOCAL=ALL REMOVE=Core",
       0,
       {"data/Programs/Velm Features/extra.dat"},
       "Features: Extras"},
      {"features.msi", "ADDLOCAL=Nothing", kMsiInstallFailure, {}, "Note: 1: 2711 2: Nothing"},
      {"registry.msi",
       "INSTALLDIR=\"" + root_.Child("home") + custom + "\"",
       0,
       {"custom/My Registry/readme.txt"},
       done + "0"},
      {"embedded.msi",
       "REBOOT=Force",
       kMsiSuccessRebootRequired,
       {"data/Programs/Velm Embedded/readme.txt", "data/Programs/Velm Embedded/bin/tool.dat"},
       done + "3010"},
      {"embedded.msi",
       "INSTALLDIR=relative/path",
       kMsiInstallFailure,
       {},
       "Note: 1: 1606 2: relative/path"},
      {"embedded.msi", "INSTALLDIR", kMsiInvalidCommandLine, {}, done + "1639"},
      {"embedded.msi",
       "A=\"unclosed",
       kMsiInvalidCommandLine,
       {},
       "Invalid command line: the value of A has no closing double quote"},
      {"hash/hash_mismatch.msi",
       "",
       kMsiInstallFailure,
       {},
       "Note: 1: 1335 2: #data.cab 3: readme.txt"},
      {"escape/file_escape.msi",
       "",
       kMsiInstallFailure,
       {},
       "Note: 1: 1325 2: ..\\..\\escaped.txt"},
      {"escape/folder_escape.msi", "", kMsiInstallFailure, {}, "Note: 1: 1324 2: .."},
      {"lying/external.msi", "", kMsiInstallFailure, {}, "Note: 1: 1335 2: ext.cab 3: 1"},
      {"broken/truncated.msi",
       "",
       kMsiInstallPackageInvalid,
       {},
       "Note: 1: 2203 2: " + fixtures + "broken/truncated.msi 3: -2147286960"},
      {"broken/not_a_package.msi", "", kMsiInstallPackageInvalid, {}, done + "1620"},
      {"missing.msi",
       "",
       kMsiInstallPackageOpenFailed,
       {},
       "Note: 1: 2203 2: " + fixtures + "missing.msi 3: -2147287038"},
  };
  // Cases run in order in one fixture. The installer, the temp folder and the lock folder are
  // shared, so the logs of earlier cases stay behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.package + " " + c.command_line);
    // Home and registry are wiped so each case starts empty. The temp folder is not wiped, which
    // is why the loop below accepts any number of MSI*.LOG files there.
    fs::remove_all(root_.Child("home"));
    fs::remove_all(root_.Child("registry"));
    EXPECT_EQ(Install(c.package, c.command_line), c.result);
    EXPECT_EQ(Installed(), c.files);
    // The "]: " prefix and the trailing "\n" pin the match to the whole message part of one line.
    EXPECT_NE(LogText().find("]: " + c.log + "\n"), std::string::npos) << LogText();
    // The scratch folder goes in every case; only the log stays in the temp folder.
    for (const std::string& left : FilesBelow(root_.Child("tmp")))
      EXPECT_TRUE(StartsWith(left, "MSI") && EndsWith(left, ".LOG")) << left;
    // Nothing the escape fixtures name may turn up at the sandbox root, whatever the result.
    EXPECT_FALSE(fs::exists(root_.Child("escaped.txt")));
    // Neither scratch folders nor kept copies of replaced files stay behind.
    std::error_code error;
    // A name containing ".velm" anywhere below home fails the case.
    for (auto it = fs::recursive_directory_iterator(root_.Child("home"), error);
         it != fs::recursive_directory_iterator(); it.increment(error))
      EXPECT_EQ(it->path().filename().string().find(".velm"), std::string::npos) << it->path();
    // Both success results count as installed; every other result must leave the product
    // unregistered.
    const bool installed = c.result == 0 || c.result == kMsiSuccessRebootRequired;
    // Packages that cannot be opened or read are skipped here. For the rest, the product code is
    // chosen by package name, so "lying/external.msi" shares the external package's code.
    if (c.package != "missing.msi" && c.package.find("broken") == std::string::npos) {
      const std::string code =
          c.package == "registry.msi"   ? "{6F1A0E55-3C1B-4C53-9E0A-11A000000004}"
          : c.package == "features.msi" ? "{6F1A0E55-3C1B-4C53-9E0A-11A000000003}"
          : StartsWith(c.package, "external") || StartsWith(c.package, "lying")
              ? "{6F1A0E55-3C1B-4C53-9E0A-11A000000002}"
              : "{6F1A0E55-3C1B-4C53-9E0A-11A000000001}";
      // The product is found under an Uninstall key exactly when the installation counts as done,
      // so a refused case must leave no registration.
      EXPECT_EQ(FindInstalledProduct(registry_, code).has_value(), installed);
    }
  }
}

TEST_F(PackageInstallerTest, WritesRegistryValuesAndRegistersTheProduct) {
  const std::string folder = root_.Child("home/My Registry");
  // The folder name contains a space, so the value is quoted on the command line.
  ASSERT_EQ(Install("registry.msi", "INSTALLDIR=\"" + folder + "\""), 0u);
  const std::string key = "Software\\Velm\\Registry Sample";
  // The InstallPath value ends in "/", while the registered install_location below does not.
  EXPECT_EQ(*registry_.GetString(RegistryRoot::kCurrentUser, key, "InstallPath"), folder + "/");
  EXPECT_EQ(*registry_.GetDword(RegistryRoot::kCurrentUser, key, "Build"), 42u);
  // The same package also writes under the machine root, with the key spelt "SOFTWARE".
  EXPECT_EQ(*registry_.GetString(RegistryRoot::kLocalMachine, "SOFTWARE\\Velm\\Registry Sample",
                                 "Channel"),
            "stable");
  std::optional<InstalledProduct> product =
      FindInstalledProduct(registry_, "{6F1A0E55-3C1B-4C53-9E0A-11A000000004}");
  ASSERT_TRUE(product.has_value());
  EXPECT_EQ(product->name, "Velm Registry Sample");
  EXPECT_EQ(product->version, "4.0.1");
  EXPECT_EQ(product->install_location, folder);
  // FindInstalledProduct tries the current user first, and this product was registered there.
  EXPECT_FALSE(product->per_machine);
  // Installing again over the installed product repairs it in place.
  EXPECT_EQ(Install("registry.msi", "INSTALLDIR=\"" + folder + "\""), 0u);
  EXPECT_EQ(testing::ReadFile(folder + "/readme.txt"), "Velm sample readme\n");
}

TEST_F(PackageInstallerTest, AFailurePartWayRollsBackAndItsLogYieldsAHint) {
  // The second file's target is taken by a folder, so writing it fails after the first file was
  // written over a file of the user's, which must come back.
  const std::string folder = Programs("Velm Failing");
  // A folder with a child now stands where second.dat must be written, so that write fails after
  // first.txt has been replaced.
  fs::create_directories(folder + "/second.dat/inside");
  testing::WriteFile(folder + "/first.txt", "the user's own file");
  EXPECT_EQ(Install("failing.msi"), kMsiInstallFailure);
  EXPECT_EQ(testing::ReadFile(folder + "/first.txt"), "the user's own file");
  // Only files are listed, so the blocking folder does not appear. Its presence here shows no copy
  // of second.dat was left.
  EXPECT_EQ(FilesBelow(folder), (std::set<std::string>{"first.txt"}));
  EXPECT_FALSE(registry_.KeyExists(RegistryRoot::kCurrentUser, "Software\\Velm\\Failing Sample"));
  EXPECT_FALSE(FindInstalledProduct(registry_, "{6F1A0E55-3C1B-4C53-9E0A-11A000000005}"));

  // The log: UTF-16LE with a byte-order mark, in the analyser's line shapes.
  const std::string log_path = installer_.last_log_path();
  ASSERT_FALSE(log_path.empty());
  // The log lies directly in the sandbox's TMPDIR.
  EXPECT_EQ(fs::path(log_path).parent_path(), fs::path(root_.Child("tmp")));
  std::ifstream in(log_path, std::ios::binary);
  CMsiLogReader reader(&in);
  std::vector<std::string> lines;
  for (std::u16string line; reader.ReadLine(&line);)
    lines.push_back(Utf16ToUtf8(line));
  EXPECT_EQ(reader.encoding(), CMsiLogReader::Encoding::kUtf16Le);
  // These lines keep their "\r", unlike LogText, which is why the expected parts below end in
  // "\r".
  const auto has = [&](const std::string& part) {
    for (const std::string& line : lines) {
      if (line.find(part) != std::string::npos)
        return true;
    }
    return false;
  };
  EXPECT_TRUE(has("]: Note: 1: 1310 2: 29 3: " + folder + "/second.dat\r"));
  EXPECT_TRUE(has("]: Product: Velm Failing Sample -- Installation failed.\r"));
  EXPECT_TRUE(has("]: MainEngineThread is returning 1603\r"));
  EXPECT_TRUE(has("Property(S): ProductCode = {6F1A0E55-3C1B-4C53-9E0A-11A000000005}\r"));

  // The repo's own analyser finds the log in the temp folder and gives the translated hint.
  RecordingActionTracker tracker;
  const CAnalysisMessages messages("ENU", LoadLocalizedString);
  CMsiLogAnalyser analyser(
      &tracker, [&messages](int id) { return messages.Load(id); },
      CMsiLogAnalyser::Options{true, "VelmFailing", {}});
  std::set<std::string> reported;
  // The analyser is given the sandboxed known folders, so it searches the same temp folder the
  // installer wrote to.
  analyser.CheckMsiMessages(*folders_, &reported);
  EXPECT_EQ(analyser.log_file_name(), fs::path(log_path).filename().string());
  // The expected hint is loaded message 255 with its [PATH] placeholder filled by the blocked
  // target.
  const std::string hint = ReplaceAll(messages.Load(255), "[PATH]", folder + "/second.dat");
  EXPECT_NE(analyser.analysis_text().find("- " + hint), std::string::npos)
      << analyser.analysis_text();
}

TEST_F(PackageInstallerTest, ACancelRollsBackFilesAndRegistryValues) {
  // The user's own value under the package's key must come back as it was.
  const std::string key = "Software\\Velm\\Registry Sample";
  // A value of the user's, under the key registry.msi writes, that the rollback must restore.
  ASSERT_TRUE(registry_.CreateKey(RegistryRoot::kCurrentUser, key).ok());
  ASSERT_TRUE(registry_.SetDword(RegistryRoot::kCurrentUser, key, "Build", 7).ok());
  // The lambda captures by reference, so it reads this pointer when it fires, after it has been
  // set to the installer built next.
  CPackageInstaller* installer = nullptr;
  HookedRegistryStore hooked(&registry_, [&] { installer->Cancel(); });
  // A second installer over the hooked store; installer_ takes no part in this test.
  CPackageInstaller cancelled({reader_.get(), &hooked, folders_.get(), &mutexes_});
  installer = &cancelled;
  EXPECT_EQ(cancelled.InstallProduct(kFixtures + "/registry.msi", ""), kMsiInstallUserExit);
  EXPECT_TRUE(Installed().empty());
  // The package writes 42 to Build, as the previous test shows, so 7 means the overwritten value
  // was put back.
  EXPECT_EQ(*registry_.GetDword(RegistryRoot::kCurrentUser, key, "Build"), 7u);
  EXPECT_FALSE(registry_.ValueExists(RegistryRoot::kCurrentUser, key, "InstallPath"));
  // Keys the installation created are removed too, not only the values in them.
  EXPECT_FALSE(registry_.KeyExists(RegistryRoot::kLocalMachine, "SOFTWARE\\Velm"));
  EXPECT_FALSE(FindInstalledProduct(registry_, "{6F1A0E55-3C1B-4C53-9E0A-11A000000004}"));
  // The next installation starts afresh.
  EXPECT_EQ(cancelled.InstallProduct(kFixtures + "/registry.msi", ""), 0u);
}

TEST_F(PackageInstallerTest, RefusesWhileAnotherInstallationHoldsTheBusyLock) {
  // A second handle to the same named lock, taken with a zero timeout so the test never blocks.
  std::unique_ptr<NamedMutex> other = mutexes_.Create(kMsiExecuteMutexName);
  ASSERT_TRUE(other->Wait(std::chrono::milliseconds(0)));
  EXPECT_EQ(Install("embedded.msi"), kMsiInstallAlreadyRunning);
  EXPECT_TRUE(Installed().empty());
  // Releasing it frees the lock for the next installation.
  other->Release();
  EXPECT_EQ(Install("embedded.msi"), 0u);
  // The installation gave the lock back.
  EXPECT_TRUE(other->Wait(std::chrono::milliseconds(0)));
}

TEST_F(PackageInstallerTest, RecordsTheInterfaceLevelAndListsWhatItSkips) {
  // SetInternalUI returns the previous level: first the initial kMsiUiLevelDefault, then the
  // kMsiUiLevelNone set here.
  EXPECT_EQ(installer_.SetInternalUI(kMsiUiLevelNone, 42), kMsiUiLevelDefault);
  EXPECT_EQ(Install("embedded.msi"), 0u);
  EXPECT_EQ(installer_.SetInternalUI(kMsiUiLevelFull, 42), kMsiUiLevelNone);
  std::ifstream in(installer_.last_log_path(), std::ios::binary);
  CMsiLogReader reader(&in);
  std::string text;
  // Carriage returns are kept, so the searches below match parts of lines, not whole lines.
  for (std::u16string line; reader.ReadLine(&line);)
    text += Utf16ToUtf8(line) + "\n";
  // The logged level is the one in force during the installation, not the one set after it.
  EXPECT_NE(text.find("Internal UI level: 2"), std::string::npos);
  // The skipped table is named with its row count, and no code from it is run.
  EXPECT_NE(text.find("Skipping table CustomAction (1 rows): custom actions that run code are "
                      "not carried out."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Product: Velm Embedded Sample -- Installation completed successfully."),
            std::string::npos);
}

}  // namespace
}  // namespace velm
