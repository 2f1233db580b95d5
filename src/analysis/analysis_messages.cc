/*
 * Resolves message numbers to UTF-8 text. Numbers in the compiled-in table take the column picked
 * by the language code. Every other number goes through the injected loader and gets the
 * application name filled in. CurrentAnalysisMessages binds the process's language code and its
 * loader.
 */
#include "analysis/analysis_messages.h"

#include "analysis/analysis_message_table.h"
#include "i18n/localization.h"
#include "platform/strings.h"

namespace velm {

std::string_view AnalysisTableText(int id, std::string_view language_code) {
  using namespace analysis_table;
  if (id < kFirstId || id >= kFirstId + kMessageCount)
    return {};
  // Starting at the last column means a code that no entry matches, such as "XYZ", reads English.
  int column = kLanguageCount - 1;  // English, the last column
  for (int i = 0; i < kLanguageCount; ++i) {
    if (EqualsIgnoreCase(language_code, kLanguageCodes[i])) {
      column = i;
      break;
    }
  }
  // The row is the offset from kFirstId: message 222 reads row 9.
  return kTexts[id - kFirstId][column];
}

CAnalysisMessages::CAnalysisMessages(std::string language_code, LocalizedStringLoader strings)
    : language_code_(language_code.empty() ? "ENU" : std::move(language_code)),
      strings_(std::move(strings)) {}

void CAnalysisMessages::Load(int id, std::string* out) const {
  out->clear();
  std::string_view table_text = AnalysisTableText(id, language_code_);
  // A table text is returned as it stands; the [APP_NAME] replacement below applies only to
  // strings from the loader.
  if (!table_text.empty()) {
    out->assign(table_text);
    return;
  }
  if (strings_)
    *out = strings_(id);
  if (out->find(kAppNamePlaceholder) != std::string::npos) {
    *out = ReplaceAll(*out, kAppNamePlaceholder, kAppNameText);
  }
}

std::string CAnalysisMessages::Load(int id) const {
  std::string text;
  Load(id, &text);
  return text;
}

CAnalysisMessages CurrentAnalysisMessages() {
  return CAnalysisMessages(CurrentLanguageCode(), LoadLocalizedString);
}

}  // namespace velm
