/*
 * Holds the one process-wide user-interface localization behind a reader-writer lock and builds
 * the translating string loader on it. SelectInterfaceLanguage replaces the object with a
 * CDictionaryLocalization, picks the requested language from the test LANGID or the user's
 * interface LANGID, switches to it or else to its fallback, and logs the outcome. The Current*
 * queries and TranslateText take the shared lock; selection, IsLanguageAvailable and
 * ResetLocalization take the exclusive one because they can change the object. LoadLocalizedString
 * fetches the English resource text and passes it through TranslateText.
 */
#include "i18n/localization.h"

#include <cstdio>
#include <mutex>
#include <shared_mutex>

#include "log/log.h"
#include "platform/strings.h"
#include "resources/string_table.h"

namespace velm {
namespace {

// The process-wide localization and its kind. Written by SelectInterfaceLanguage and
// ResetLocalization, read by every loader call from any thread.
struct ProcessLocalization {
  std::shared_mutex mutex;
  std::unique_ptr<CVfcUserInterfaceLocalization> object;
  LocalizationKind kind = LocalizationKind::kNone;
};

ProcessLocalization& Process() {
  static ProcessLocalization process;
  return process;
}

std::string Hex4(uint16_t value) {
  // Eight bytes hold "0x", four hex digits and the terminator, and a 16-bit value never needs more
  // digits: 1031 becomes "0x0407".
  char buffer[8];
  std::snprintf(buffer, sizeof(buffer), "0x%04X", value);
  return buffer;
}

std::string Describe(LanguageValue language) {
  if (language == kNoLanguage)
    return "no language";
  if (language == kInvalidLanguage)
    return "no valid language";
  return CultureName(language) + " (" + LanguageCode(language) + ")";
}

}  // namespace

CDictionaryLocalization::CDictionaryLocalization(const CodePageConverter* code_pages,
                                                 ResourceFinder find_resource)
    : find_resource_(std::move(find_resource)), dictionary_(code_pages) {}

bool CDictionaryLocalization::EnsureLoaded() {
  // loaded_ is set only after a successful load, so a missing or unreadable resource is looked up
  // and read again on the next call.
  if (loaded_)
    return true;
  std::optional<std::string_view> bytes;
  // Without a finder the resource counts as missing.
  if (find_resource_)
    bytes = find_resource_(kDictionaryResourceType, resource_id_);
  if (!bytes) {
    VLOG_ERROR("Dictionary resource " << resource_id_ << " not found; texts stay English");
    return false;
  }
  Status status = merged_.Load(*bytes);
  if (!status.ok()) {
    VLOG_ERROR("Dictionary resource " << resource_id_ << " cannot be read: " << status.message()
                                      << "; texts stay English");
    return false;
  }
  loaded_ = true;
  return true;
}

bool CDictionaryLocalization::Switch(LanguageValue language) {
  if (!EnsureLoaded())
    return false;
  // A language without texts leaves the language in force as it was.
  CLocalizationDictionary filled = dictionary_;
  // Fill clears its target before filling, so it works on a copy; only a successful copy is moved
  // into dictionary_.
  if (!filled.Fill(merged_, language))
    return false;
  dictionary_ = std::move(filled);
  // Records the language asked for, not its column: a switch to ESN reports ESN although the texts
  // come from the ESP column.
  current_language_ = language;
  return true;
}

bool CDictionaryLocalization::IsAvailable(LanguageValue language) {
  if (!EnsureLoaded())
    return false;
  return merged_.HasLanguage(language);
}

std::optional<std::string> CDictionaryLocalization::Translate(std::string_view english) const {
  return dictionary_.Translate(english);
}

LanguageSelection SelectInterfaceLanguage(const LocalizationServices& services,
                                          std::optional<uint16_t> test_lang_id) {
  ProcessLocalization& process = Process();
  std::unique_lock lock(process.mutex);
  // 1. The dictionary localization becomes the process-wide one.
  process.kind = LocalizationKind::kDictionary;
  // Any earlier object goes, so without a converter the process is left with no localization
  // object at all.
  process.object.reset();
  CDictionaryLocalization* localization = nullptr;
  if (services.code_pages != nullptr) {
    auto object =
        std::make_unique<CDictionaryLocalization>(services.code_pages, services.find_resource);
    localization = object.get();
    process.object = std::move(object);
  } else {
    VLOG_ERROR("No code page conversion available; texts stay English");
  }

  // 2. and 3. The user's interface language, or the test language of the command line.
  LanguageSelection selection;
  selection.user_lang_id =
      services.user_locale ? services.user_locale->UserDefaultUiLanguage() : 0x0409;
  selection.test_lang_id = test_lang_id;
  // A test language is looked up without fallback, so an unlisted test LANGID matches no row and
  // the fallback step decides; the user's LANGID falls back within its primary language or to row
  // 0.
  selection.requested =
      test_lang_id ? FromLangId(*test_lang_id, false) : FromLangId(selection.user_lang_id, true);

  // 4. to 6. Switch, else switch to the fallback.
  if (localization != nullptr) {
    localization->set_resource_id(kDictionaryResourceId);
    // The first Switch loads the dictionary; with a missing or damaged resource both this switch
    // and the fallback one fail.
    selection.switched = localization->Switch(selection.requested);
    if (!selection.switched) {
      // Computed only after a failed switch; otherwise `fallback` stays kInvalidLanguage.
      selection.fallback = FallbackLanguage(selection.requested);
      selection.fallback_switched = localization->Switch(selection.fallback);
    }
    // After two failed switches this is still the new object's initial kInvalidLanguage.
    selection.current = localization->current_language();
  }

  VLOG_INFO("Interface language: user language "
            << Hex4(selection.user_lang_id)
            << (test_lang_id ? ", test language " + Hex4(*test_lang_id) : std::string())
            << ", requested " << Describe(selection.requested)
            << (selection.switched
                    ? ""
                    : ", not in the dictionary; fallback " + Describe(selection.fallback) +
                          (selection.fallback_switched ? "" : " failed too"))
            << "; in force: " << Describe(selection.current));
  return selection;
}

LocalizationKind CurrentLocalizationKind() {
  std::shared_lock lock(Process().mutex);
  return Process().kind;
}

LanguageValue CurrentLanguage() {
  std::shared_lock lock(Process().mutex);
  // Without an object the answer is kInvalidLanguage, whose culture name and code are empty and
  // whose LANGID is 0.
  return Process().object ? Process().object->current_language() : kInvalidLanguage;
}

std::string CurrentCultureName() {
  return CultureName(CurrentLanguage());
}
std::string CurrentLanguageCode() {
  return LanguageCode(CurrentLanguage());
}
uint16_t CurrentLangId() {
  return LangIdOf(CurrentLanguage());
}

bool IsLanguageAvailable(LanguageValue language) {
  // Availability may load the dictionary, which changes the object.
  std::unique_lock lock(Process().mutex);
  // Exclusive, because EnsureLoaded may write loaded_ and the merged dictionary; without an object
  // nothing is available.
  return Process().object && Process().object->IsAvailable(language);
}

std::string TranslateText(std::string_view english) {
  std::shared_lock lock(Process().mutex);
  const ProcessLocalization& process = Process();
  if (process.kind == LocalizationKind::kDictionary && process.object) {
    if (std::optional<std::string> translated = process.object->Translate(english)) {
      return *translated;
    }
  }
  return std::string(english);
}

std::string LoadLocalizedString(int id) {
  const std::string& english = EnglishString(id);
  // An unknown id gives an empty English text, returned without a dictionary lookup.
  if (english.empty())
    return english;
  return TranslateText(english);
}

std::string LoadLocalizedStringWithAppName(int id) {
  // The placeholder is replaced after translation, so translated texts keep "[APP_NAME]" and the
  // application name itself is never translated.
  return ReplaceAll(LoadLocalizedString(id), kAppNamePlaceholder, kAppNameText);
}

void ResetLocalization() {
  std::unique_lock lock(Process().mutex);
  // With the kind back at kNone, loaders return English until the next selection.
  Process().object.reset();
  Process().kind = LocalizationKind::kNone;
}

}  // namespace velm
