/*
 * Reads and writes the serialised merged dictionary and turns one language's column into a UTF-8
 * lookup. Load parses the bytes through ByteReader into a map from English text to translations
 * keyed by language, and SerializeMergedDictionary writes the same layout.
 * CLocalizationDictionary::Fill takes one column of a loaded CMergedLocalizationDictionary,
 * converting keys and texts to UTF-8, and Translate answers from it. DictionaryColumn redirects
 * ESN to the ESP column for both HasLanguage and Fill.
 */
#include "i18n/merged_dictionary.h"

#include <algorithm>

#include "log/log.h"
#include "platform/strings.h"

namespace velm {
namespace {

// Reads the serialised form front to back; every read checks the bytes that remain first, so a
// damaged length can neither read past the end nor make the reader allocate more than the input.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  bool ReadUint32(uint32_t* value) {
    if (remaining() < 4)
      return false;
    // Little-endian, lowest byte first; the top byte is widened to uint32_t before its 24-bit
    // shift. The version 0x01000000 arrives as the bytes 00 00 00 01.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + position_);
    *value = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    position_ += 4;
    return true;
  }
  bool ReadBytes(size_t count, std::string_view* value) {
    if (remaining() < count)
      return false;
    *value = bytes_.substr(position_, count);
    position_ += count;
    return true;
  }
  // A text with its 4-byte length; it ends at a zero byte when it holds one.
  bool ReadText(std::string* value) {
    uint32_t length = 0;
    std::string_view text;
    if (!ReadUint32(&length) || !ReadBytes(length, &text))
      return false;
    // find gives npos when there is no zero byte, so substr keeps the whole text; length 5 with
    // "ab\0cd" yields "ab".
    value->assign(text.substr(0, text.find('\0')));
    return true;
  }
  size_t position() const { return position_; }
  size_t remaining() const { return bytes_.size() - position_; }

 private:
  std::string_view bytes_;
  size_t position_ = 0;
};

void AppendUint32(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void AppendText(std::string* out, std::string_view text) {
  AppendUint32(out, static_cast<uint32_t>(text.size()));
  out->append(text);
}

Status Overrun(const ByteReader& reader, const std::string& what) {
  return Status::Error(what + " runs past the end of the dictionary at byte " +
                       std::to_string(reader.position()) + " of " +
                       std::to_string(reader.position() + reader.remaining()));
}

}  // namespace

LanguageValue DictionaryColumn(LanguageValue language) {
  // The code is compared without regard to case; every other language is its own column.
  if (EqualsIgnoreCase(LanguageCode(language), "ESN"))
    return FromCode("ESP");
  return language;
}

Status CMergedLocalizationDictionary::Load(std::string_view bytes) {
  // Cleared first and filled only from the local map at the end, so every failure returns with the
  // dictionary empty.
  entries_.clear();
  ByteReader reader(bytes);
  std::string magic;
  // ReadText stops at a zero byte, so a magic text followed by zero padding inside its length
  // still matches.
  if (!reader.ReadText(&magic) || magic != kMergedDictionaryMagic) {
    return Status::Error("not a merged dictionary (magic text missing)");
  }
  uint32_t version = 0;
  uint32_t entry_count = 0;
  if (!reader.ReadUint32(&version))
    return Overrun(reader, "the format version");
  if (!reader.ReadUint32(&entry_count))
    return Overrun(reader, "the entry count");
  EntryMap entries;
  // A huge damaged count allocates nothing in advance; the loop ends at the first read that runs
  // out of bytes.
  for (uint32_t e = 0; e < entry_count; ++e) {
    const std::string entry_name = "entry " + std::to_string(e + 1);
    std::string english;
    uint32_t translation_count = 0;
    if (!reader.ReadText(&english))
      return Overrun(reader, entry_name + "'s English text");
    if (!reader.ReadUint32(&translation_count)) {
      return Overrun(reader, entry_name + "'s translation count");
    }
    // A repeated English text merges into one entry, and a translation whose code gives a language
    // already present replaces the earlier text.
    LanguageMap& languages = entries[english];
    for (uint32_t t = 0; t < translation_count; ++t) {
      std::string_view code;
      std::string text;
      // The code is three raw bytes; three zero bytes give kInvalidLanguage through FromCode.
      if (!reader.ReadBytes(3, &code) || !reader.ReadText(&text)) {
        return Overrun(reader, entry_name + "'s translation " + std::to_string(t + 1));
      }
      languages[FromCode(code)] = std::move(text);
    }
  }
  entries_ = std::move(entries);
  return Status::Ok();
}

bool CMergedLocalizationDictionary::HasLanguage(LanguageValue language) const {
  if (language == kNoLanguage)
    return true;
  if (language == kInvalidLanguage)
    return false;
  const LanguageValue column = DictionaryColumn(language);
  return std::any_of(entries_.begin(), entries_.end(),
                     [column](const auto& entry) { return entry.second.count(column) != 0; });
}

std::string SerializeMergedDictionary(std::vector<MergedDictionaryEntry> entries) {
  // Stable, so entries with equal English texts keep their given order; Load later merges them,
  // the last one winning per language.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const MergedDictionaryEntry& a, const MergedDictionaryEntry& b) {
                     return a.english < b.english;
                   });
  std::string out;
  AppendText(&out, kMergedDictionaryMagic);
  AppendUint32(&out, kMergedDictionaryVersion);
  AppendUint32(&out, static_cast<uint32_t>(entries.size()));
  for (const MergedDictionaryEntry& entry : entries) {
    AppendText(&out, entry.english);
    AppendUint32(&out, static_cast<uint32_t>(entry.translations.size()));
    for (const auto& [code, text] : entry.translations) {
      // Codes are cut or padded with zero bytes to exactly three: "ES" becomes "ES\0", and an
      // empty code becomes the three zero bytes that load as kInvalidLanguage.
      std::string code_bytes = code.substr(0, 3);
      code_bytes.resize(3, '\0');
      out.append(code_bytes);
      AppendText(&out, text);
    }
  }
  return out;
}

// code_pages is dereferenced at once, so it must not be null; the system code page is read only
// here.
CLocalizationDictionary::CLocalizationDictionary(const CodePageConverter* code_pages)
    : code_pages_(code_pages), system_code_page_(code_pages->SystemAnsiCodePage()) {}

bool CLocalizationDictionary::Fill(const CMergedLocalizationDictionary& merged,
                                   LanguageValue language) {
  texts_.clear();
  language_ = language;
  code_page_ = kCodePageSystemAnsi;
  // kNoLanguage succeeds with no texts, so Translate finds nothing and callers keep the English.
  if (language == kNoLanguage)
    return true;
  language = DictionaryColumn(language);
  language_ = language;
  const uint16_t lang_id = LangIdOf(language);
  // A language whose LANGID is 0 uses the system ANSI code page.
  code_page_ = lang_id != 0 ? code_pages_->DefaultAnsiCodePage(lang_id) : kCodePageSystemAnsi;
  for (const auto& [english, languages] : merged.entries()) {
    auto it = languages.find(language);
    if (it == languages.end())
      continue;
    // Keys are converted as Western text and translations from the language's own code page; an
    // entry failing either conversion is logged and skipped, the rest are kept.
    StatusOr<std::string> key = code_pages_->ToUtf8(english, kCodePageWestern);
    StatusOr<std::string> text = code_pages_->ToUtf8(it->second, code_page_);
    if (!key.ok() || !text.ok()) {
      VLOG_ERROR("Cannot convert the translation of \""
                 << english << "\" for " << LanguageCode(language) << ": "
                 << (key.ok() ? text.status() : key.status()).message());
      continue;
    }
    // Two English texts with the same UTF-8 form leave the later one in map order.
    texts_.insert_or_assign(std::move(*key), std::move(*text));
  }
  return !texts_.empty();
}

std::optional<std::string> CLocalizationDictionary::Translate(std::string_view english) const {
  // texts_ compares with std::less<>, so the string_view is looked up without building a string.
  if (auto it = texts_.find(english); it != texts_.end())
    return it->second;
  std::string stripped(english);
  stripped.erase(std::remove(stripped.begin(), stripped.end(), '&'), stripped.end());
  // Every "&" is removed, so the second lookup runs only when there was at least one: "&&OK" is
  // looked up as "OK".
  if (stripped.size() != english.size()) {
    if (auto it = texts_.find(stripped); it != texts_.end())
      return it->second;
  }
  return std::nullopt;
}

}  // namespace velm
