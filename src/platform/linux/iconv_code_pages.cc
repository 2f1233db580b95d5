#include "platform/linux/iconv_code_pages.h"

#include <errno.h>
#include <iconv.h>

#include <cstdio>
#include <vector>

namespace velm {
namespace {

constexpr unsigned kCodePageUtf8 = 65001;

// Windows' default ANSI code page per primary language (the low 10 bits of a LANGID). Languages
// that Windows writes in Unicode only are absent and give the system code page. Chinese and the
// languages written in two scripts depend on the sub-language and are handled before this table.
struct PrimaryCodePage {
  uint16_t primary;
  unsigned code_page;
};
constexpr PrimaryCodePage kPrimaryCodePages[] = {
    {0x01, 1256},  // Arabic
    {0x02, 1251},  // Bulgarian
    {0x03, 1252},  // Catalan
    {0x05, 1250},  // Czech
    {0x06, 1252},  // Danish
    {0x07, 1252},  // German
    {0x08, 1253},  // Greek
    {0x09, 1252},  // English
    {0x0A, 1252},  // Spanish
    {0x0B, 1252},  // Finnish
    {0x0C, 1252},  // French
    {0x0D, 1255},  // Hebrew
    {0x0E, 1250},  // Hungarian
    {0x0F, 1252},  // Icelandic
    {0x10, 1252},  // Italian
    {0x11, 932},   // Japanese
    {0x12, 949},   // Korean
    {0x13, 1252},  // Dutch
    {0x14, 1252},  // Norwegian
    {0x15, 1250},  // Polish
    {0x16, 1252},  // Portuguese
    {0x18, 1250},  // Romanian
    {0x19, 1251},  // Russian
    {0x1A, 1250},  // Croatian (Serbian and Bosnian in Cyrillic are handled by sub-language)
    {0x1B, 1250},  // Slovak
    {0x1C, 1250},  // Albanian
    {0x1D, 1252},  // Swedish
    {0x1E, 874},   // Thai
    {0x1F, 1254},  // Turkish
    {0x20, 1256},  // Urdu
    {0x21, 1252},  // Indonesian
    {0x22, 1251},  // Ukrainian
    {0x23, 1251},  // Belarusian
    {0x24, 1250},  // Slovenian
    {0x25, 1257},  // Estonian
    {0x26, 1257},  // Latvian
    {0x27, 1257},  // Lithuanian
    {0x29, 1256},  // Persian
    {0x2A, 1258},  // Vietnamese
    {0x2C, 1254},  // Azerbaijani (Latin)
    {0x2D, 1252},  // Basque
    {0x2F, 1251},  // Macedonian
    {0x36, 1252},  // Afrikaans
    {0x38, 1252},  // Faroese
    {0x3E, 1252},  // Malay
    {0x3F, 1251},  // Kazakh
    {0x41, 1252},  // Swahili
    {0x43, 1254},  // Uzbek (Latin)
    {0x44, 1251},  // Tatar
    {0x50, 1251},  // Mongolian (Cyrillic)
    {0x56, 1252},  // Galician
};

std::string IconvName(unsigned code_page) {
  if (code_page == kCodePageUtf8)
    return "UTF-8";
  return "CP" + std::to_string(code_page);
}

// The code point of the UTF-8 sequence at the start of `text`, for error messages.
std::string DescribeCharacter(std::string_view text) {
  if (text.empty())
    return "end of text";
  const auto b0 = static_cast<unsigned char>(text[0]);
  unsigned code = b0;
  size_t length = 1;
  if (b0 >= 0xF0) {
    code = b0 & 0x07;
    length = 4;
  } else if (b0 >= 0xE0) {
    code = b0 & 0x0F;
    length = 3;
  } else if (b0 >= 0xC0) {
    code = b0 & 0x1F;
    length = 2;
  }
  if (length > text.size())
    return "an incomplete UTF-8 sequence";
  for (size_t i = 1; i < length; ++i)
    code = (code << 6) | (text[i] & 0x3F);
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "U+%04X", code);
  return buffer;
}

class IconvHandle {
 public:
  IconvHandle(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~IconvHandle() {
    if (ok())
      iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

unsigned IconvCodePages::DefaultAnsiCodePage(uint16_t lang_id) const {
  const uint16_t primary = lang_id & 0x3FF;
  const uint16_t sub = lang_id >> 10;
  if (primary == 0x04) {
    // Chinese: simplified for the mainland and Singapore, traditional for the rest.
    if (sub == 0x02 || sub == 0x04)
      return 936;
    if (sub == 0x01 || sub == 0x03 || sub == 0x05)
      return 950;
    return kCodePageSystemAnsi;
  }
  // Serbian and Bosnian in Cyrillic script, Azerbaijani and Uzbek in Cyrillic script.
  if (lang_id == 0x0C1A || lang_id == 0x1C1A || lang_id == 0x201A || lang_id == 0x082C ||
      lang_id == 0x0843) {
    return 1251;
  }
  for (const PrimaryCodePage& row : kPrimaryCodePages) {
    if (row.primary == primary)
      return row.code_page;
  }
  return kCodePageSystemAnsi;
}

StatusOr<std::string> IconvCodePages::ToUtf8(std::string_view bytes, unsigned code_page) const {
  if (code_page == kCodePageSystemAnsi)
    code_page = SystemAnsiCodePage();
  IconvHandle cd("UTF-8", IconvName(code_page));
  if (!cd.ok())
    return Status::Error("unknown code page " + std::to_string(code_page));
  std::string out;
  std::vector<char> buffer(bytes.size() * 4 + 16);
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  while (in_left > 0) {
    char* out_ptr = buffer.data();
    size_t out_left = buffer.size();
    const size_t result = iconv(cd.get(), &in, &in_left, &out_ptr, &out_left);
    out.append(buffer.data(), buffer.size() - out_left);
    if (result != static_cast<size_t>(-1))
      break;
    if (errno == E2BIG)
      continue;
    // EILSEQ: a byte sequence the code page does not define; EINVAL: a lead byte cut off by the
    // end of the text. Either way the reader sees a replacement character instead.
    out.append("\xEF\xBF\xBD");
    if (errno != EILSEQ)
      break;
    ++in;
    --in_left;
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

StatusOr<std::string> IconvCodePages::FromUtf8(std::string_view text, unsigned code_page) const {
  if (code_page == kCodePageSystemAnsi)
    code_page = SystemAnsiCodePage();
  IconvHandle cd(IconvName(code_page), "UTF-8");
  if (!cd.ok())
    return Status::Error("unknown code page " + std::to_string(code_page));
  std::string out;
  std::vector<char> buffer(text.size() * 2 + 16);
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  while (in_left > 0) {
    char* out_ptr = buffer.data();
    size_t out_left = buffer.size();
    const size_t result = iconv(cd.get(), &in, &in_left, &out_ptr, &out_left);
    out.append(buffer.data(), buffer.size() - out_left);
    if (result != static_cast<size_t>(-1))
      break;
    if (errno == E2BIG)
      continue;
    const size_t offset = text.size() - in_left;
    return Status::Error(DescribeCharacter(text.substr(offset)) + " at byte " +
                         std::to_string(offset) + " cannot be written in code page " +
                         std::to_string(code_page));
  }
  return out;
}

}  // namespace velm
