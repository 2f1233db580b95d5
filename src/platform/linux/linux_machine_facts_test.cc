/*
 * Tests the Linux machine facts: the mapping from locale to country code, the parsing of the
 * configured Windows version, and a LinuxMachineFacts backed by a file registry store in a
 * temporary folder. The locale variables are set only for the duration of the test. The country
 * code comes from the locale until the registry holds iCountry, and from the registry after that.
 */
#include "platform/linux/linux_machine_facts.h"

#include <gtest/gtest.h>

#include "platform/linux/file_registry_store.h"
#include "support/temp_dir.h"

namespace velm {
namespace {

TEST(LinuxMachineFactsTest, CountryCodeOfLocale) {
  // The cases cover codeset and modifier suffixes and a lower-case territory. Locales without a
  // territory, an unknown territory and the empty string each give an empty code.
  const std::pair<const char*, const char*> kCases[] = {
      {"de_DE.UTF-8", "49"},
      {"de_AT", "43"},
      {"en_US.UTF-8@x", "1"},
      {"pt_br.utf8", "55"},
      {"C", ""},
      {"C.UTF-8", ""},
      {"POSIX", ""},
      {"xx_QQ", ""},
      {"", ""},
      {"ca_ES@valencia", "34"},
  };
  for (const auto& [locale, code] : kCases)
    EXPECT_EQ(CountryCodeOfLocale(locale), code) << locale;
}

TEST(LinuxMachineFactsTest, ParsesTheConfiguredWindowsVersion) {
  // MAJOR.MINOR takes an optional service pack and an optional suffix. The last field is false
  // only with ":server", and a missing service pack gives 0.
  EXPECT_EQ(ParseWindowsVersion("6.1.1"), (WindowsVersionInfo{6, 1, 1, true}));
  EXPECT_EQ(ParseWindowsVersion("10.0:server"), (WindowsVersionInfo{10, 0, 0, false}));
  EXPECT_EQ(ParseWindowsVersion("6.3:Workstation"), (WindowsVersionInfo{6, 3, 0, true}));
  // Each of these is rejected: empty, a missing minor part, non-digits, a fourth part, an unknown
  // suffix, a sign and an empty part.
  for (const char* bad : {"", "10", "6.x", "6.1.1.1", "6.1:desktop", "-6.1", "6..1"}) {
    EXPECT_FALSE(ParseWindowsVersion(bad).has_value()) << bad;
  }
}

TEST(LinuxMachineFactsTest, AnswersFromRegistryLocaleAndFiles) {
  testing::ScopedTempDir temp;
  FileRegistryStore registry(temp.Child("registry"), temp.Child("autostart"));
  LinuxMachineFacts facts(&registry, {6, 1, 0, true});
  // With LC_ALL unset, LC_TELEPHONE wins over LANG, so fr_CH gives 41 rather than de_DE's 49.
  testing::ScopedEnv lc_all("LC_ALL", nullptr);
  testing::ScopedEnv lc_telephone("LC_TELEPHONE", "fr_CH.UTF-8");
  testing::ScopedEnv lang("LANG", "de_DE.UTF-8");

  // Without a regional setting in the registry, the locale's territory decides.
  EXPECT_EQ(facts.CountryCode(), "41");
  ASSERT_TRUE(registry.CreateKey(RegistryRoot::kCurrentUser, "Control Panel\\International").ok());
  ASSERT_TRUE(
      registry
          .SetString(RegistryRoot::kCurrentUser, "Control Panel\\International", "iCountry", "44")
          .ok());
  EXPECT_EQ(facts.CountryCode(), "44");

  // Key and value names match without regard to case.
  EXPECT_TRUE(facts.RegistryValueExists(RegistryRoot::kCurrentUser, "control panel\\international",
                                        "ICOUNTRY"));
  EXPECT_FALSE(facts.RegistryValueExists(RegistryRoot::kLocalMachine,
                                         "Control Panel\\International", "iCountry"));
  EXPECT_EQ(facts.RegistryString(RegistryRoot::kCurrentUser, "Control Panel\\International",
                                 "iCountry", 2),
            "44");
  // A max_chars of 1 is too small for "44", so no value comes back rather than a shortened one.
  EXPECT_FALSE(
      facts
          .RegistryString(RegistryRoot::kCurrentUser, "Control Panel\\International", "iCountry", 1)
          .has_value());

  testing::WriteFile(temp.Child("file"), "x");
  EXPECT_TRUE(facts.IsFilePresent(temp.Child("file")));
  // A directory does not count as a present file.
  EXPECT_FALSE(facts.IsFilePresent(temp.path()));
  EXPECT_FALSE(facts.IsFilePresent(temp.Child("missing")));
  EXPECT_FALSE(facts.IsFilePresent(""));
}

}  // namespace
}  // namespace velm
