#ifndef VELM_PLATFORM_LINUX_ICONV_CODE_PAGES_H_
#define VELM_PLATFORM_LINUX_ICONV_CODE_PAGES_H_

#include "platform/code_pages.h"

namespace velm {

// Code page conversion through glibc's iconv. The default ANSI code page of a language is the one
// Windows assigns to it, kept here as a table because Linux has no such notion; the system ANSI
// code page is 1252. Thread-safe: every conversion opens its own iconv descriptor.
class IconvCodePages : public CodePageConverter {
 public:
  unsigned DefaultAnsiCodePage(uint16_t lang_id) const override;
  unsigned SystemAnsiCodePage() const override { return kCodePageWestern; }
  StatusOr<std::string> ToUtf8(std::string_view bytes, unsigned code_page) const override;
  StatusOr<std::string> FromUtf8(std::string_view text, unsigned code_page) const override;
};

}  // namespace velm

#endif  // VELM_PLATFORM_LINUX_ICONV_CODE_PAGES_H_
