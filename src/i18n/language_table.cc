/*
 * Maps between language ids, culture names, three-letter codes and language values, where a
 * language value is the index of a row in one fixed table. Every lookup scans the table in order
 * and returns the first match, so row order decides both which row an id resolves to and which row
 * a language falls back to. The test-language parser turns command-line text into a 16-bit id for
 * FromLangId.
 */
#include "i18n/language_table.h"

#include <climits>

#include "platform/strings.h"

namespace velm {
namespace {

// Row indexes are the language values, so inserting or reordering rows changes what stored values
// mean and which row comes first for each primary language.
constexpr LanguageRow kRows[] = {
    {0x0409, "en-US", "ENU", nullptr}, {0x0809, "en-GB", "ENG", nullptr},
    {0x1009, "en-CA", "ENC", nullptr}, {0x0C09, "en-AU", "ENA", nullptr},
    {0x0422, "uk-UK", "UKR", nullptr}, {0x0411, "ja-JP", "JPN", nullptr},
    {0x0419, "ru-RU", "RUS", nullptr}, {0x0407, "de-DE", "DEU", nullptr},
    {0x040C, "fr-FR", "FRA", nullptr}, {0x0C0C, "fr-CA", "FRC", nullptr},
    {0x0410, "it-IT", "ITA", nullptr}, {0x0416, "pt-BR", "PTB", nullptr},
    {0x0816, "pt-PT", "PTG", nullptr}, {0x0406, "da-DK", "DAN", nullptr},
    {0x0413, "nl-NL", "NLD", nullptr}, {0x0404, "zh-TW", "CHT", nullptr},
    {0x0804, "zh-CN", "CHS", nullptr}, {0x0C04, "zh-HK", "ZHH", nullptr},
    {0x1004, "zh-SG", "ZHI", nullptr}, {0x1404, "zh-MO", "ZHM", nullptr},
    {0x040B, "fi-FI", "FIN", nullptr}, {0x040E, "hu-HU", "HUN", nullptr},
    {0x0415, "pl-PL", "PLK", nullptr}, {0x041D, "sv-SE", "SVE", nullptr},
    {0x0414, "nb-NO", "NOR", nullptr}, {0x0405, "cs-CZ", "CSY", nullptr},
    {0x0412, "ko-KR", "KOR", nullptr}, {0x041B, "sk-SK", "SKY", nullptr},
    {0x0424, "sl-SI", "SLV", nullptr}, {0x0408, "el-GR", "ELL", nullptr},
    {0x041F, "tr-TR", "TRK", nullptr}, {0x041E, "th-TH", "THA", nullptr},
    {0x0C0A, "es-ES", "ESN", nullptr}, {0x040A, "es-ES_tradnl", "ESP", nullptr},
    {0x2C0A, "es-AR", "ESS", nullptr}, {0x400A, "es-BO", "ESB", nullptr},
    {0x340A, "es-CL", "ESL", nullptr}, {0x240A, "es-CO", "ESO", nullptr},
    {0x140A, "es-CR", "ESC", nullptr}, {0x1C0A, "es-DO", "ESD", nullptr},
    {0x300A, "es-EC", "ESF", nullptr}, {0x440A, "es-SV", "ESE", nullptr},
    {0x100A, "es-GT", "ESG", nullptr}, {0x480A, "es-HN", "ESH", nullptr},
    {0x080A, "es-MX", "ESM", nullptr}, {0x4C0A, "es-NI", "ESI", nullptr},
    {0x180A, "es-PA", "ESA", nullptr}, {0x3C0A, "es-PY", "ESZ", nullptr},
    {0x280A, "es-PE", "ESR", nullptr}, {0x500A, "es-PR", "ESU", nullptr},
    {0x380A, "es-UY", "ESY", nullptr}, {0x200A, "es-VE", "ESV", nullptr},
    {0x0403, "ca-ES", "CAT", "es-ES"}, {0x041A, "hr-HR", "HRV", nullptr},
    {0x0401, "ar-SA", "ARA", nullptr}, {0x1401, "ar-DZ", "ARG", nullptr},
    {0x3C01, "ar-BH", "ARH", nullptr}, {0x0C01, "ar-EG", "ARE", nullptr},
    {0x0801, "ar-IQ", "ARI", nullptr}, {0x2C01, "ar-JO", "ARJ", nullptr},
    {0x3401, "ar-KW", "ARK", nullptr}, {0x3001, "ar-LB", "ARB", nullptr},
    {0x1001, "ar-LY", "ARL", nullptr}, {0x1801, "ar-MA", "ARM", nullptr},
    {0x2001, "ar-OM", "ARO", nullptr}, {0x4001, "ar-QA", "ARQ", nullptr},
    {0x2801, "ar-SY", "ARS", nullptr}, {0x1C01, "ar-TN", "ART", nullptr},
    {0x3801, "ar-AE", "ARU", nullptr}, {0x2401, "ar-YE", "ARY", nullptr},
    {0x040D, "he-HE", "HEB", nullptr}, {0x0421, "id-ID", "IND", nullptr},
    {0x043E, "ms-MY", "MSL", nullptr},
};
constexpr int kRowCount = static_cast<int>(sizeof(kRows) / sizeof(kRows[0]));
// Adding or removing a row fails the build until this count is changed.
static_assert(kRowCount == 73);

// The low 10 bits; rows sharing them share a primary language. SubLanguage below takes the
// remaining high 6 bits.
constexpr uint16_t PrimaryLanguage(uint16_t lang_id) {
  return lang_id & 0x3FF;
}
constexpr uint16_t SubLanguage(uint16_t lang_id) {
  return lang_id >> 10;
}

bool IsRow(LanguageValue language) {
  return language >= 0 && language < kRowCount;
}

// The first row in table order, which makes that row the fallback for the other rows of its
// primary language.
LanguageValue FirstRowOfPrimary(uint16_t primary) {
  for (int i = 0; i < kRowCount; ++i) {
    if (PrimaryLanguage(kRows[i].lang_id) == primary)
      return i;
  }
  return kInvalidLanguage;
}

}  // namespace

const LanguageRow* LanguageTable() {
  return kRows;
}
int LanguageTableSize() {
  return kRowCount;
}

// Example: with primary_fallback, an id absent from the table whose low 10 bits match de-DE's
// gives de-DE's row; an id matching no primary gives row 0.
LanguageValue FromLangId(uint16_t lang_id, bool primary_fallback) {
  for (int i = 0; i < kRowCount; ++i) {
    if (kRows[i].lang_id == lang_id)
      return i;
  }
  if (!primary_fallback)
    return kInvalidLanguage;
  const LanguageValue same_primary = FirstRowOfPrimary(PrimaryLanguage(lang_id));
  return same_primary != kInvalidLanguage ? same_primary : 0;
}

LanguageValue FromCode(std::string_view code) {
  if (code.empty())
    return kNoLanguage;
  if (code.size() != 3)
    return kInvalidLanguage;
  const std::string upper = ToUpperAscii(code);
  for (int i = 0; i < kRowCount; ++i) {
    if (upper == kRows[i].code)
      return i;
  }
  return kInvalidLanguage;
}

LanguageValue FromCulture(std::string_view culture) {
  if (culture.empty())
    return kNoLanguage;
  // The length window rejects text that cannot match any culture before the scan.
  if (culture.size() < 5 || culture.size() > 19)
    return kInvalidLanguage;
  for (int i = 0; i < kRowCount; ++i) {
    if (EqualsIgnoreCase(culture, kRows[i].culture))
      return i;
  }
  return kInvalidLanguage;
}

// Worked example: es-MX has no fallback culture; the first row of its primary language is es-ES
// (0x0C0A), whose sub-language 3 differs from es-MX's 2, so es-MX falls back to es-ES. es-ES finds
// its own row first, so it falls back to row 0.
LanguageValue FallbackLanguage(LanguageValue language) {
  if (!IsRow(language))
    return 0;
  const LanguageRow& row = kRows[language];
  // Sends ca-ES to es-ES by culture instead of to a row of its own primary language.
  if (row.fallback_culture != nullptr)
    return FromCulture(row.fallback_culture);
  // The row itself has this primary language, so first is always a valid row and kRows[first]
  // stays in range.
  const LanguageValue first = FirstRowOfPrimary(PrimaryLanguage(row.lang_id));
  if (SubLanguage(kRows[first].lang_id) != SubLanguage(row.lang_id))
    return first;
  return 0;
}

std::string CultureName(LanguageValue language) {
  return IsRow(language) ? kRows[language].culture : "";
}

std::string LanguageCode(LanguageValue language) {
  return IsRow(language) ? kRows[language].code : "";
}

uint16_t LangIdOf(LanguageValue language) {
  return IsRow(language) ? kRows[language].lang_id : 0;
}

// Reads leading blanks and tabs, an optional sign, then digits up to the first other character;
// text without digits gives 0.
uint16_t TestLanguageToLangId(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // A number beyond the 32-bit range saturates, as the C library's conversion does.
    value = value * 10 + (text[i] - '0');
    // Capping at INT_MAX + 1 keeps the accumulator from overflowing and lets a negated value reach
    // INT_MIN exactly.
    if (value > static_cast<long long>(INT_MAX) + 1)
      value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative)
    value = -value;
  // Only a positive value is clamped here; negatives already stop at INT_MIN through the magnitude
  // cap.
  if (value > INT_MAX)
    value = INT_MAX;
  // Keeps the low 16 bits of the 32-bit value: "70000" gives 4464, "-1" gives 65535, and anything
  // at or below INT_MIN gives 0.
  return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xFFFF);
}

}  // namespace velm
