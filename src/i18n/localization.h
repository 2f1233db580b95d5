#ifndef VELM_I18N_LOCALIZATION_H_
#define VELM_I18N_LOCALIZATION_H_

// The interface language of the process and the translating string loader. Everything that
// shows text to the user or reports the interface language includes this header:
//
//   LoadLocalizedString(id)              the text of string resource `id` in the interface
//                                        language (English when it has no translation)
//   LoadLocalizedStringWithAppName(id)   the same with "[APP_NAME]" replaced by the application
//                                        name
//   TranslateText(english)               a fixed English text of the dictionary, translated
//   CurrentLanguage(), CurrentCultureName(), CurrentLanguageCode(), CurrentLangId()
//                                        the language chosen at start-up ("de-DE", "DEU",
//                                        0x0407); empty and 0 while no language is in force
//
// SelectInterfaceLanguage runs once on the main thread at start-up, before any window exists.
// All other functions may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/language_table.h"
#include "i18n/merged_dictionary.h"
#include "platform/code_pages.h"
#include "platform/user_locale.h"
#include "resources/module_resources.h"

namespace velm {

// The program's own resources: the bytes of resource `id` of `type` (type names compare without
// regard to case), or nothing when there is no such resource.
using ResourceFinder =
    std::function<std::optional<std::string_view>(std::string_view type, int id)>;

// The type name under which the dictionary resource (kDictionaryResourceId) is looked up.
inline constexpr char kDictionaryResourceType[] = "Dictionary";

// The framework's kinds of user-interface localization; the installer uses the dictionary kind.
enum class LocalizationKind : int {
  kNone = 0,
  kDictionary = 1,
};

// A source of translated user-interface texts for one current language.
class CVfcUserInterfaceLocalization {
 public:
  virtual ~CVfcUserInterfaceLocalization() = default;
  // Makes `language` the current language; false (and the current language unchanged) when its
  // texts cannot be had.
  virtual bool Switch(LanguageValue language) = 0;
  // Whether a switch to `language` could succeed.
  virtual bool IsAvailable(LanguageValue language) = 0;
  // The translation of an English text in the current language, if there is one.
  virtual std::optional<std::string> Translate(std::string_view english) const = 0;

  LanguageValue current_language() const { return current_language_; }

 protected:
  LanguageValue current_language_ = kInvalidLanguage;
};

// Takes its translations from the merged dictionary resource, loaded on the first switch (a
// failed load is tried again on the next one). Not thread-safe by itself: the process-wide
// object below is guarded.
class CDictionaryLocalization : public CVfcUserInterfaceLocalization {
 public:
  CDictionaryLocalization(const CodePageConverter* code_pages, ResourceFinder find_resource);

  void set_resource_id(int id) { resource_id_ = id; }
  int resource_id() const { return resource_id_; }
  bool loaded() const { return loaded_; }

  bool Switch(LanguageValue language) override;
  bool IsAvailable(LanguageValue language) override;
  std::optional<std::string> Translate(std::string_view english) const override;

 private:
  bool EnsureLoaded();

  ResourceFinder find_resource_;
  int resource_id_ = kDictionaryResourceId;
  bool loaded_ = false;
  CMergedLocalizationDictionary merged_;
  CLocalizationDictionary dictionary_;
};

// What language selection needs of the operating system and the program's resources.
struct LocalizationServices {
  const UserLocale* user_locale = nullptr;
  const CodePageConverter* code_pages = nullptr;
  ResourceFinder find_resource;
};

// How SelectInterfaceLanguage decided, for the log and for diagnostics.
struct LanguageSelection {
  uint16_t user_lang_id = 0;
  std::optional<uint16_t> test_lang_id;
  LanguageValue requested = kInvalidLanguage;  // from the user's or the test language
  bool switched = false;                       // the switch to `requested` succeeded
  LanguageValue fallback = kInvalidLanguage;   // tried when it did not
  bool fallback_switched = false;
  LanguageValue current = kInvalidLanguage;  // the language in force afterwards
};

// Installs the dictionary localization as the process-wide one and switches it to the user's
// interface language, or to `test_lang_id` (the command line's test language) when given; when
// that fails, to the fallback language. Without a usable dictionary every text stays English
// and the current language stays kInvalidLanguage. Logs its decision.
LanguageSelection SelectInterfaceLanguage(const LocalizationServices& services,
                                          std::optional<uint16_t> test_lang_id);

// The kind of localization in force (kNone until SelectInterfaceLanguage ran).
LocalizationKind CurrentLocalizationKind();
LanguageValue CurrentLanguage();
std::string CurrentCultureName();
std::string CurrentLanguageCode();
uint16_t CurrentLangId();
// Whether the process-wide localization could switch to `language`.
bool IsLanguageAvailable(LanguageValue language);

// The application name that replaces "[APP_NAME]" in texts. The same text is kAppName in
// app/app_constants.h: change both together.
inline constexpr char kAppNamePlaceholder[] = "[APP_NAME]";
inline constexpr char kAppNameText[] = "Velm Installation";

// The translating string loader: the English text of string resource `id` translated through the
// dictionary when the dictionary localization is in force, else the English text. Empty for an
// unknown id.
std::string LoadLocalizedString(int id);
// LoadLocalizedString with every "[APP_NAME]" replaced by kAppNameText.
std::string LoadLocalizedStringWithAppName(int id);
// A fixed English text (one without a string resource) through the same dictionary.
std::string TranslateText(std::string_view english);

// Removes the process-wide localization again: for tests and tools that select more than once.
void ResetLocalization();

}  // namespace velm

#endif  // VELM_I18N_LOCALIZATION_H_
