/*
 * Table tests for the locale-name mapping and for the order in which PosixUserLocale reads the
 * environment, with the environment supplied from a map through the reader.
 */
#include "platform/linux/posix_user_locale.h"

#include <gtest/gtest.h>

#include <map>

namespace velm {
namespace {

TEST(PosixUserLocaleTest, LocaleNamesMapToLanguageIds) {
  struct Case {
    const char* name;
    uint16_t lang_id;
  };
  // Covers code sets, known and unknown modifiers, a dash separator, unlisted territories and
  // names that mean nothing.
  const Case cases[] = {
      {"de_DE.UTF-8", 0x0407},
      {"de_AT.UTF-8", 0x0C07},
      {"de_AT", 0x0C07},
      {"de_BE.UTF-8", 0x0407},  // a territory not listed: the language's main id
      {"de", 0x0407},
      {"pt_BR", 0x0416},
      {"pt_PT.utf8", 0x0816},
      {"es_ES.UTF-8", 0x0C0A},
      {"es_MX", 0x080A},
      {"en_GB.ISO-8859-1", 0x0809},
      {"zh_CN.GB2312", 0x0804},
      {"zh_TW.UTF-8", 0x0404},
      {"zh_HK", 0x0C04},
      {"ja_JP.eucJP", 0x0411},
      {"uk_UA.UTF-8", 0x0422},
      {"ca_ES@valencia", 0x0803},
      {"ca_ES@euro", 0x0403},
      {"sr_RS@latin", 0x241A},
      {"nb_NO", 0x0414},
      {"fr-CA", 0x0C0C},
      {"C", 0x0409},
      {"POSIX", 0x0409},
      {"C.UTF-8", 0x0409},
      {"xx_YY", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LangIdFromLocaleName(c.name), c.lang_id) << c.name;
  }
}

TEST(PosixUserLocaleTest, VariablesAreReadInGettextOrder) {
  struct Case {
    std::map<std::string, std::string> env;
    uint16_t lang_id;
  };
  // Each case adds a higher-priority variable: LC_MESSAGES beats LANG, LC_ALL beats both, and
  // LANGUAGE beats LC_ALL.
  const Case cases[] = {
      {{}, 0x0409},
      {{{"LANG", "de_AT.UTF-8"}}, 0x0C07},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, 0x040C},
      {{{"LANG", "de_DE"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "it_IT"}}, 0x0410},
      {{{"LC_ALL", "it_IT"}, {"LANGUAGE", "pt_BR:pt"}}, 0x0416},
      // LANGUAGE entries that mean nothing are passed over; then the locale decides.
      {{{"LANGUAGE", "xx:yy"}, {"LANG", "ja_JP.UTF-8"}}, 0x0411},
      {{{"LANGUAGE", "xx:sv"}, {"LANG", "ja_JP.UTF-8"}}, 0x041D},
      // The locale in force is unknown: English rather than a later variable.
      {{{"LC_ALL", "xx_YY"}, {"LANG", "de_DE"}}, 0x0409},
      {{{"LC_ALL", "C"}, {"LANG", "de_DE"}}, 0x0409},
  };
  for (const Case& c : cases) {
    // Unset variables read as empty, as the reader contract requires.
    PosixUserLocale locale([&](const char* name) {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    });
    // The failure message shows the value of the map's first key in sort order.
    EXPECT_EQ(locale.UserDefaultUiLanguage(), c.lang_id)
        << (c.env.empty() ? "(empty)" : c.env.begin()->second);
  }
}

}  // namespace
}  // namespace velm
