#include "install/pe_version.h"

#include <gtest/gtest.h>

#include <fstream>

#include "install/install_manager.h"
#include "support/temp_dir.h"

namespace velm {
namespace {

const std::string kFixtures = VELM_VERSION_FIXTURES;

// Real Windows programs with version resources: what is read, and whether the rule refuses it.
TEST(PeVersionTest, ReadsTheFixedVersionAndAppliesTheRule) {
  struct Case {
    std::string file;
    std::optional<std::string> version;  // none: the file counts as having no version
    bool refused;
  };
  const Case cases[] = {
      {"version_16.0.0.0.exe", "16.0.0.0", true},
      {"version_0.9.0.0.exe", "0.9.0.0", true},
      {"version_1.13.5.0.exe", "1.13.5.0", true},
      {"version_1.14.0.0.exe", "1.14.0.0", false},
      {"version_2.0.0.0.exe", "2.0.0.0", false},
      {"version64_2.0.0.0.exe", "2.0.0.0", false},
      {"no_version.exe", std::nullopt, false},
      {VELM_SETUP_PROBE, std::nullopt, false},  // not a PE image at all
      {"missing.exe", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = c.file[0] == '/' ? c.file : kFixtures + "/" + c.file;
    const std::optional<FileVersion> version = ReadPeFileVersion(path);
    ASSERT_EQ(version.has_value(), c.version.has_value());
    if (version) {
      EXPECT_EQ(FormatFileVersion(*version), *c.version);
      EXPECT_EQ(IsRefusedFileVersion(*version), c.refused);
    }
  }
}

// Damaged copies: cut anywhere, or with the fixed part's signature broken, a file reads as
// having no version and nothing runs past its end.
TEST(PeVersionTest, DamagedFilesHaveNoVersion) {
  std::ifstream in(kFixtures + "/version_2.0.0.0.exe", std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string::size_type signature = image.find(std::string("\xBD\x04\xEF\xFE", 4));
  ASSERT_NE(signature, std::string::npos);

  testing::ScopedTempDir dir;
  const std::string path = dir.Child("damaged.exe");
  std::string bad_signature = image;
  bad_signature[signature] = 0;
  testing::WriteFile(path, bad_signature);
  EXPECT_FALSE(ReadPeFileVersion(path).has_value());

  for (std::string::size_type cut : {std::string::size_type{0}, std::string::size_type{64},
                                     std::string::size_type{400}, signature + 8}) {
    SCOPED_TRACE(cut);
    testing::WriteFile(path, image.substr(0, cut));
    EXPECT_FALSE(ReadPeFileVersion(path).has_value());
  }
}

}  // namespace
}  // namespace velm
