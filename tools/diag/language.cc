/*
 * Shows how the installer would choose its interface language for a given user language, and which
 * string it would then load. The user's language id comes from the user locale unless --langid
 * gives one; --test-language and --string are optional. SelectInterfaceLanguage gets the user
 * locale, a code page converter and the module resource lookup, and its result is printed field by
 * field. The current culture, code and localized string are read after the selection has run.
 */
#include <cstdio>
#include <iostream>

#include "common/tool_command.h"
#include "diag/commands.h"
#include "i18n/localization.h"
#include "platform/platform_factory.h"
#include "platform/strings.h"
#include "resources/module_resources.h"
#include "resources/string_table.h"

namespace velm::tools {
namespace {

// Formats an id as four upper-case hex digits, such as 0x0407 for 1031.
std::string Hex4(uint16_t value) {
  char buffer[8];
  std::snprintf(buffer, sizeof(buffer), "0x%04X", value);
  return buffer;
}

std::string Describe(LanguageValue language) {
  // A negative language value stands for no language and prints as "none".
  if (language < 0)
    return "none";
  return CultureName(language) + " " + LanguageCode(language);
}

// Accepts one to four hex digits with an optional 0x prefix in either case, so the value always
// fits in 16 bits; "0x" alone or five digits are rejected. The output is written only on success.
bool ParseHexLangId(std::string text, uint16_t* lang_id) {
  if (StartsWithIgnoreCase(text, "0x"))
    text = text.substr(2);
  if (text.empty() || text.size() > 4)
    return false;
  unsigned value = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0)
      return false;
    value = value * 16 + digit;
  }
  *lang_id = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

int LanguageCommand(const std::vector<std::string>& args) {
  ArgParser parser(args, {"--langid", "--test-language", "--string"});
  if (!parser.ok())
    return Fail(parser.error(), 2);
  if (!parser.positional().empty())
    return Fail("language takes no positional arguments", 2);

  // Defaults to the user locale's interface language; a valid --langid replaces it.
  uint16_t user_lang_id = CreateUserLocale()->UserDefaultUiLanguage();
  if (parser.Has("--langid") && !ParseHexLangId(parser.Value("--langid"), &user_lang_id)) {
    return Fail("--langid needs a hexadecimal language id such as 0407", 2);
  }
  std::optional<uint16_t> test_lang_id;
  if (parser.Has("--test-language")) {
    test_lang_id = TestLanguageToLangId(parser.Value("--test-language"));
  }
  int string_id = ids::kAppTitle;
  if (parser.Has("--string") && !ParseInt32(parser.Value("--string"), &string_id)) {
    return Fail("--string needs a decimal string resource number", 2);
  }
  // A string number with no English text is rejected before any language is selected.
  if (EnglishString(string_id).empty()) {
    return Fail("there is no string resource " + std::to_string(string_id));
  }

  std::unique_ptr<CodePageConverter> code_pages = CreateCodePageConverter();
  FixedUserLocale user(user_lang_id);
  LanguageSelection selection =
      SelectInterfaceLanguage({&user, code_pages.get(), FindModuleResource}, test_lang_id);

  std::cout << "user-langid: " << Hex4(selection.user_lang_id) << "\n";
  if (test_lang_id)
    std::cout << "test-langid: " << Hex4(*test_lang_id) << "\n";
  std::cout << "requested: " << Describe(selection.requested) << "\n"
            << "in-dictionary: " << (IsLanguageAvailable(selection.requested) ? "yes" : "no")
            << "\n"
            << "switch: " << (selection.switched ? "succeeded" : "failed") << "\n";
  // The fallback is reported only when switching to the requested language failed.
  if (!selection.switched) {
    std::cout << "fallback: " << Describe(selection.fallback) << ", switch "
              << (selection.fallback_switched ? "succeeded" : "failed") << "\n";
  }
  // These are read after the selection, so they show the language actually in effect, including a
  // fallback.
  std::cout << "culture: " << CurrentCultureName() << "\n"
            << "code: " << CurrentLanguageCode() << "\n"
            << "string " << string_id << ": " << LoadLocalizedString(string_id) << "\n";
  return 0;
}

}  // namespace velm::tools
