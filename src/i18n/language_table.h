#ifndef VELM_I18N_LANGUAGE_TABLE_H_
#define VELM_I18N_LANGUAGE_TABLE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace velm {

// A language value: an index into the language table, or one of the two special values.
using LanguageValue = int32_t;
inline constexpr LanguageValue kInvalidLanguage = -1;
// No language: the program's English source texts.
inline constexpr LanguageValue kNoLanguage = -2;

struct LanguageRow {
  uint16_t lang_id;
  const char* culture;
  const char* code;
  // A culture to fall back to instead of the same primary language; nullptr for most rows.
  const char* fallback_culture;
};

// The table's rows in their fixed order; the order decides the fallbacks.
const LanguageRow* LanguageTable();
int LanguageTableSize();

// The first row with `lang_id`. When there is none and `primary_fallback` is set: the first row
// with the same primary language (the low 10 bits), else row 0 (en-US); without the fallback
// kInvalidLanguage.
LanguageValue FromLangId(uint16_t lang_id, bool primary_fallback);
// Three letters compared after upper-casing; empty text gives kNoLanguage, anything else that is
// not a code of the table kInvalidLanguage.
LanguageValue FromCode(std::string_view code);
// A culture name of 5 to 19 characters compared without regard to case; empty text gives
// kNoLanguage, anything else that is not in the table kInvalidLanguage.
LanguageValue FromCulture(std::string_view culture);

// The language to try when switching to `language` failed: en-US for the special values; the
// row's fallback culture where it has one; else the first row of the same primary language when
// its sub-language differs, else en-US.
LanguageValue FallbackLanguage(LanguageValue language);

// The table's columns; empty (and 0) for the special values and out-of-range values.
std::string CultureName(LanguageValue language);
std::string LanguageCode(LanguageValue language);
uint16_t LangIdOf(LanguageValue language);

// The test language of the command line as a language id: the text's leading decimal number
// (optional white space and sign first; no digits give 0), cut to its low 16 bits.
uint16_t TestLanguageToLangId(std::string_view text);

}  // namespace velm

#endif  // VELM_I18N_LANGUAGE_TABLE_H_
