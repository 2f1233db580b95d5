/*
 * Tests FileRegistryStore against a fresh temporary folder: keys and value names match regardless
 * of case and persist for a second store on the same folder, a damaged file makes calls fail
 * without being overwritten, RunOnce values appear and disappear as autostart entries, and Parse
 * rejects malformed text. Each fixture test builds its store on the "registry" and "autostart"
 * children of its own temporary directory.
 */
#include "platform/linux/file_registry_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace velm {
namespace {
namespace fs = std::filesystem;

constexpr RegistryRoot kHkcu = RegistryRoot::kCurrentUser;
constexpr RegistryRoot kHklm = RegistryRoot::kLocalMachine;
constexpr char kRunOnce[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

class FileRegistryStoreTest : public ::testing::Test {
 protected:
  testing::ScopedTempDir dir_;
  std::string autostart_ = dir_.Child("autostart");
  // Members initialize in declaration order, so dir_ and autostart_ must stay declared above
  // store_, which uses both.
  FileRegistryStore store_{dir_.Child("registry"), autostart_};
};

TEST_F(FileRegistryStoreTest, KeysAndValuesIgnoreCaseAndPersist) {
  EXPECT_FALSE(store_.SetString(kHkcu, "Software\\Velm", "a", "b").ok());  // key must exist
  ASSERT_TRUE(store_.CreateKey(kHkcu, "Software\\Velm\\Setup").ok());
  EXPECT_TRUE(store_.KeyExists(kHkcu, "software\\velm"));   // parents are created
  EXPECT_FALSE(store_.KeyExists(kHklm, "Software\\Velm"));  // roots are separate
  // The value mixes a backslash, quotes and a newline, all of which must survive being written to
  // the file and read back by the second store below.
  ASSERT_TRUE(store_.SetString(kHkcu, "SOFTWARE\\velm\\setup", "Path", "C:\\x \"q\"\nz").ok());
  ASSERT_TRUE(store_.SetDword(kHkcu, "Software\\Velm\\Setup", "Count", 42).ok());

  // A second store on the same folder (another process) sees the same data.
  FileRegistryStore other(dir_.Child("registry"), autostart_);
  EXPECT_EQ(*other.GetString(kHkcu, "Software\\Velm\\Setup", "PATH"), "C:\\x \"q\"\nz");
  EXPECT_EQ(*other.GetDword(kHkcu, "Software\\Velm\\Setup", "count"), 42u);
  EXPECT_FALSE(other.GetDword(kHkcu, "Software\\Velm\\Setup", "Path").ok());  // wrong type
  // Names come back in their written case, ordered here as "Count" before "Path".
  EXPECT_EQ(*other.ValueNames(kHkcu, "Software\\Velm\\Setup"),
            (std::vector<std::string>{"Count", "Path"}));
  // Only direct children are listed: "Velm", not "Velm\Setup".
  EXPECT_EQ(*other.SubKeyNames(kHkcu, "Software"), (std::vector<std::string>{"Velm"}));

  ASSERT_TRUE(store_.DeleteValue(kHkcu, "Software\\Velm\\Setup", "count").ok());
  EXPECT_FALSE(store_.ValueExists(kHkcu, "Software\\Velm\\Setup", "Count"));
  // Deleting a value that is already gone is reported as an error, not ignored.
  EXPECT_FALSE(store_.DeleteValue(kHkcu, "Software\\Velm\\Setup", "count").ok());
  // DeleteKey takes the subkeys with it but leaves the parent "Software" in place.
  ASSERT_TRUE(store_.DeleteKey(kHkcu, "Software\\Velm").ok());
  EXPECT_FALSE(store_.KeyExists(kHkcu, "Software\\Velm\\Setup"));
  EXPECT_TRUE(store_.KeyExists(kHkcu, "Software"));
}

TEST_F(FileRegistryStoreTest, CorruptFileIsReportedAndLeftAlone) {
  ASSERT_TRUE(store_.CreateKey(kHkcu, "Software").ok());
  const std::string file = dir_.Child("registry/HKEY_CURRENT_USER.reg");
  // The value line lacks its closing quote; the file is overwritten behind the store's back.
  const std::string damaged = "VELM REGISTRY 1\n[Software]\n\"broken=\n";
  testing::WriteFile(file, damaged);
  StatusOr<std::string> read = store_.GetString(kHkcu, "Software", "x");
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.status().message().find("corrupt"), std::string::npos);
  EXPECT_FALSE(store_.CreateKey(kHkcu, "Software\\New").ok());
  // Byte-for-byte unchanged: the refused CreateKey did not replace the damaged file.
  EXPECT_EQ(testing::ReadFile(file), damaged);
}

TEST_F(FileRegistryStoreTest, RunOnceValuesBecomeAutostartEntries) {
  ASSERT_TRUE(store_.CreateKey(kHkcu, kRunOnce).ok());
  ASSERT_TRUE(store_
                  .SetString(kHkcu, kRunOnce, "Velm Stub Installer abc",
                             "\"/home/u s/VelmInstallation.exe\" -RESTART -GMID=abc")
                  .ok());
  // The spaces in the value name appear as "_20" in the entry's file name.
  const std::string entry = autostart_ + "/velm-runonce-Velm_20Stub_20Installer_20abc.desktop";
  ASSERT_TRUE(fs::exists(entry));
  const std::string content = testing::ReadFile(entry);
  // The already-quoted program path keeps its space, and each further argument is quoted on its
  // own.
  EXPECT_NE(content.find("Exec=\"/home/u s/VelmInstallation.exe\" \"-RESTART\" \"-GMID=abc\"\n"),
            std::string::npos)
      << content;
  // Other values of HKCU do not make entries; deleting the value removes the entry.
  ASSERT_TRUE(store_.CreateKey(kHkcu, "Software\\Other").ok());
  ASSERT_TRUE(store_.SetString(kHkcu, "Software\\Other", "x", "y").ok());
  // Exactly one entry: the value under Software\Other made none.
  EXPECT_EQ(std::distance(fs::directory_iterator(autostart_), fs::directory_iterator()), 1);
  // The name is given in another case and still removes the entry.
  ASSERT_TRUE(store_.DeleteValue(kHkcu, kRunOnce, "velm stub installer ABC").ok());
  EXPECT_FALSE(fs::exists(entry));
}

TEST(FileRegistryFormatTest, ParseRejectsDamage) {
  FileRegistryStore::Hive hive;
  EXPECT_TRUE(
      FileRegistryStore::Parse("VELM REGISTRY 1\n[A\\B]\n\"v\"=dword:0000000a\n", &hive).ok());
  // Keys are found by lower-case path, and the hex dword 0000000a reads as 10.
  EXPECT_EQ(hive["a\\b"].values["v"].dword, 10u);
  EXPECT_TRUE(hive.count("a"));  // parents exist
  // Empty text, a missing header, a value before any key, an unclosed key bracket, a two-digit
  // dword and an unterminated string.
  for (const char* bad :
       {"", "garbage\n", "VELM REGISTRY 1\n\"v\"=\"x\"\n", "VELM REGISTRY 1\n[A\n",
        "VELM REGISTRY 1\n[A]\n\"v\"=dword:12\n", "VELM REGISTRY 1\n[A]\n\"v\"=\"unterminated\n"}) {
    EXPECT_FALSE(FileRegistryStore::Parse(bad, &hive).ok()) << bad;
  }
}

}  // namespace
}  // namespace velm
