#include "platform/linux/webkit_engine_probe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace velm {
namespace {

bool MappedHere(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find(library) != std::string::npos;
}

// The engine is found, and this process never maps it: loading it here would add its whole
// library tree to the installer's memory and leave its threads behind.
TEST(WebKitEngineProbeTest, FindsTheEngineWithoutLoadingItHere) {
  ASSERT_FALSE(MappedHere("libwebkit2gtk-4.1"));
  WebKitEngineProbe probe;
  StatusOr<std::string> version = probe.VersionText();
  ASSERT_TRUE(version.ok()) << version.status().message();
  EXPECT_EQ(version.value(), "11.0");
  EXPECT_FALSE(MappedHere("libwebkit2gtk-4.1"));
}

}  // namespace
}  // namespace velm
