#ifndef VELM_ANALYSIS_ANALYSIS_MESSAGES_H_
#define VELM_ANALYSIS_ANALYSIS_MESSAGES_H_

#include <functional>
#include <string>
#include <string_view>

namespace velm {

// Loads the localized string resource with a number: its English text, translated through the
// current interface language where a translation exists.
using LocalizedStringLoader = std::function<std::string(int id)>;

// The one lookup for the user-facing texts of the installation engine and the log analyser.
// Messages 213 to 253 come from the compiled-in table (hints/<CODE>.txt), so that the analysis
// can be shown in the interface language even where the dictionary has no entry; every other
// number comes from the localized strings, with "[APP_NAME]" replaced by "Velm Installation".
// Placeholders such as "[PATH]" are left for the caller to fill.
//
// Holds no mutable state; safe to use from any thread when the loader is.
class CAnalysisMessages {
 public:
  // `language_code`: the three-letter code of the current interface language; empty when
  // there is no localization, which selects English ("ENU").
  CAnalysisMessages(std::string language_code, LocalizedStringLoader strings);

  // The text of message `id`, UTF-8. `out` is emptied first.
  void Load(int id, std::string* out) const;
  std::string Load(int id) const;

  const std::string& language_code() const { return language_code_; }

 private:
  std::string language_code_;
  LocalizedStringLoader strings_;
};

// The messages in the process's interface language (i18n/localization.h): its three-letter code
// and its translating string loader. What the controller and the installation engine use.
CAnalysisMessages CurrentAnalysisMessages();

// The table's text of message `id` (213 to 253) in the language with `language_code` (compared
// without regard to case; unknown codes give English). Empty for numbers outside the table.
std::string_view AnalysisTableText(int id, std::string_view language_code);

}  // namespace velm

#endif  // VELM_ANALYSIS_ANALYSIS_MESSAGES_H_
