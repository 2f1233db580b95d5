#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/embedded_module.h"
#include "support/temp_dir.h"

// What the probe module asks of the executable that opens it (platform_test exports it).
extern "C" int VelmProbeHostValue() {
  return 41;
}

namespace velm {
namespace {

using ::testing::HasSubstr;

std::vector<unsigned char> ProbeImage() {
  std::ifstream in(VELM_EMBEDDED_MODULE_PROBE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedModuleTest, OpensFromMemoryAndResolvesAgainstTheExecutable) {
  const std::vector<unsigned char> image = ProbeImage();
  ASSERT_FALSE(image.empty());
  StatusOr<void*> entry = OpenEmbeddedModule("velm_probe", image, "VelmProbeEntry");
  ASSERT_TRUE(entry.ok()) << entry.status().message();
  EXPECT_EQ(reinterpret_cast<int (*)()>(*entry)(), 42);
  // Mapped from the in-memory file, not from a file on disk.
  EXPECT_THAT(testing::ReadFile("/proc/self/maps"), HasSubstr("/memfd:velm_probe"));
  // An image opened later is read for itself, not taken for the module already loaded.
  const std::vector<unsigned char> not_a_module = {'#', '!', '/', 'b', 'i', 'n', '\n'};
  EXPECT_FALSE(OpenEmbeddedModule("velm_other", not_a_module, "VelmProbeEntry").ok());
}

TEST(EmbeddedModuleTest, FailuresCarryTheLoadersReason) {
  const std::vector<unsigned char> probe = ProbeImage();
  const std::vector<unsigned char> not_a_module = {'#', '!', '/', 'b', 'i', 'n', '\n'};
  struct Case {
    std::vector<unsigned char> image;
    const char* entry_point;
    const char* error;
  };
  for (const Case& c : {Case{not_a_module, "VelmProbeEntry", "cannot be loaded: "},
                        Case{{}, "VelmProbeEntry", "cannot be loaded: "},
                        Case{probe, "NoSuchEntry", "no entry point NoSuchEntry: "}}) {
    StatusOr<void*> entry = OpenEmbeddedModule("velm_probe", c.image, c.entry_point);
    ASSERT_FALSE(entry.ok()) << c.error;
    EXPECT_THAT(entry.status().message(), HasSubstr(std::string("Module velm_probe: ") + c.error));
    // The loader's own words follow.
    EXPECT_GT(entry.status().message().size(),
              entry.status().message().find(c.error) + std::string(c.error).size());
  }
}

}  // namespace
}  // namespace velm
