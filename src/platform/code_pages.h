#ifndef VELM_PLATFORM_CODE_PAGES_H_
#define VELM_PLATFORM_CODE_PAGES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace velm {

// Windows code page numbers the installer names itself.
inline constexpr unsigned kCodePageSystemAnsi = 0;  // "the system's default ANSI code page"
inline constexpr unsigned kCodePageWestern = 1252;

// Conversion between 8-bit Windows code pages and the core's UTF-8 text, and the default ANSI
// code page that the operating system assigns to a language. Thread-safe.
class CodePageConverter {
 public:
  virtual ~CodePageConverter() = default;

  // The default ANSI code page of the Windows language id `lang_id`; kCodePageSystemAnsi when
  // the system knows none (an unknown language, or one that is written in Unicode only).
  virtual unsigned DefaultAnsiCodePage(uint16_t lang_id) const = 0;
  // The code page that kCodePageSystemAnsi stands for on this system.
  virtual unsigned SystemAnsiCodePage() const = 0;

  // `bytes` in `code_page` (kCodePageSystemAnsi allowed) as UTF-8. A byte sequence that is not
  // valid in the code page becomes U+FFFD and the conversion goes on after it. Fails only when
  // the code page itself is unknown.
  virtual StatusOr<std::string> ToUtf8(std::string_view bytes, unsigned code_page) const = 0;
  // UTF-8 `text` in `code_page`. Fails, naming the character, when the code page cannot
  // represent it; invalid UTF-8 fails too.
  virtual StatusOr<std::string> FromUtf8(std::string_view text, unsigned code_page) const = 0;
};

}  // namespace velm

#endif  // VELM_PLATFORM_CODE_PAGES_H_
