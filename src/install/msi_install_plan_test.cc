/*
 * Checks FormatMsiValue against a table of inputs and expected outputs, using one property map,
 * one file map and one component map, covering property, file and component references, escaped
 * brackets and unknown names.
 */
#include "install/msi_install_plan.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

TEST(MsiInstallPlanTest, FormatsBracketReferences) {
  const std::map<std::string, std::string> properties = {{"INSTALLDIR", "/opt/Velm/"},
                                                         {"ProductVersion", "1.2"}};
  const std::map<std::string, std::string> files = {{"app.exe", "/opt/Velm/app.exe"}};
  const std::map<std::string, std::string> components = {{"Main", "/opt/Velm"}};
  struct Case {
    const char* text;
    const char* formatted;
  };
  // An unclosed "[" stays as written, and a braced code with no brackets passes through unchanged.
  const Case cases[] = {
      {"plain", "plain"},
      {"[INSTALLDIR]", "/opt/Velm/"},
      {"v[ProductVersion] at [INSTALLDIR]bin", "v1.2 at /opt/Velm/bin"},
      {"[#app.exe] --x", "/opt/Velm/app.exe --x"},
      {"[!app.exe]", "/opt/Velm/app.exe"},
      {"[$Main]data", "/opt/Velm/data"},
      {"[\\[]literal[\\]]", "[literal]"},
      {"[Unknown]", ""},
      {"[#missing]", ""},
      {"open [ only", "open [ only"},
      {"{6F1A0E55-3C1B-4C53-9E0A-11A000000001}", "{6F1A0E55-3C1B-4C53-9E0A-11A000000001}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatMsiValue(c.text, properties, files, components), c.formatted) << c.text;
}

}  // namespace
}  // namespace velm
