#ifndef VELM_I18N_MERGED_DICTIONARY_H_
#define VELM_I18N_MERGED_DICTIONARY_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/language_table.h"
#include "platform/code_pages.h"
#include "platform/status.h"

namespace velm {

// The serialised merged dictionary (all integers little-endian): the 4-byte length of the magic
// text and the text, a 4-byte format version, the 4-byte entry count, then per entry the English
// text (4-byte length, code page 1252 bytes), the 4-byte translation count and per translation
// the 3-letter language code (three zero bytes: no valid language) and the text (4-byte length,
// bytes in the language's default ANSI code page). Texts carry no terminator.
inline constexpr char kMergedDictionaryMagic[] = "PolyGlossator merged dictionary file";
inline constexpr uint32_t kMergedDictionaryVersion = 0x01000000;

// For every English text its translation per language, as 8-bit text in the language's code
// page. One per process, filled once from the dictionary resource; not thread-safe by itself.
class CMergedLocalizationDictionary {
 public:
  using LanguageMap = std::map<LanguageValue, std::string>;
  using EntryMap = std::map<std::string, LanguageMap>;

  // Reads a serialised dictionary. Every length is checked against the bytes that remain; a
  // wrong magic text or any overrun fails, naming where, and leaves the dictionary empty.
  Status Load(std::string_view bytes);
  void Clear() { entries_.clear(); }

  // Whether any entry translates into `language`: always for kNoLanguage, never for
  // kInvalidLanguage; "ESN" stands for the "ESP" column.
  bool HasLanguage(LanguageValue language) const;

  const EntryMap& entries() const { return entries_; }

 private:
  EntryMap entries_;
};

// The column that holds a language's texts: the dictionary carries modern Spanish ("ESN") under
// traditional Spanish ("ESP").
LanguageValue DictionaryColumn(LanguageValue language);

// One entry as the dictionary tool writes it: translations in the order given, each with its
// three-letter code (or three zero bytes) and its bytes in the language's code page.
struct MergedDictionaryEntry {
  std::string english;
  std::vector<std::pair<std::string, std::string>> translations;
};
// The serialised form of `entries`, written in ascending byte order of the English text.
std::string SerializeMergedDictionary(std::vector<MergedDictionaryEntry> entries);

// The dictionary of one language at run time: English text to translated text, both UTF-8, with
// the language it was filled for and that language's code page. Not thread-safe by itself.
class CLocalizationDictionary {
 public:
  explicit CLocalizationDictionary(const CodePageConverter* code_pages);

  // Clears the dictionary and fills it with `language`'s column of `merged`. Succeeds for
  // kNoLanguage (nothing to translate) and when at least one text was taken over.
  bool Fill(const CMergedLocalizationDictionary& merged, LanguageValue language);

  // The translation of `english`; when it has none, the translation of the text without its "&"
  // characters (so "&Cancel" finds "Cancel"); nothing when neither is there.
  std::optional<std::string> Translate(std::string_view english) const;

  LanguageValue language() const { return language_; }
  unsigned code_page() const { return code_page_; }
  unsigned system_code_page() const { return system_code_page_; }
  size_t size() const { return texts_.size(); }

 private:
  const CodePageConverter* code_pages_;
  std::map<std::string, std::string, std::less<>> texts_;
  LanguageValue language_ = kInvalidLanguage;
  unsigned code_page_ = kCodePageSystemAnsi;
  unsigned system_code_page_;
};

}  // namespace velm

#endif  // VELM_I18N_MERGED_DICTIONARY_H_
