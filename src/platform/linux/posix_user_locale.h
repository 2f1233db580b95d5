#ifndef VELM_PLATFORM_LINUX_POSIX_USER_LOCALE_H_
#define VELM_PLATFORM_LINUX_POSIX_USER_LOCALE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/user_locale.h"

namespace velm {

inline constexpr uint16_t kLangIdEnglishUs = 0x0409;

// The Windows language id of a POSIX locale name such as "de_AT.UTF-8", "pt_BR", "sr_RS@latin"
// or "de"; the code set is ignored. A known language with an unknown territory gives that
// language's main id ("de_XX" gives 0x0407); "C" and "POSIX" give en-US; 0 when the language is
// not known at all.
uint16_t LangIdFromLocaleName(std::string_view name);

// The user's interface language from the environment, as gettext reads it: LANGUAGE (a
// colon-separated preference list; its first known entry wins), then the first of LC_ALL,
// LC_MESSAGES and LANG that is set. An unknown language or no setting at all gives en-US.
class PosixUserLocale : public UserLocale {
 public:
  using EnvReader = std::function<std::string(const char* name)>;
  // `env` reads an environment variable (empty when unset); by default the process environment.
  explicit PosixUserLocale(EnvReader env = {});
  uint16_t UserDefaultUiLanguage() const override;

 private:
  EnvReader env_;
};

}  // namespace velm

#endif  // VELM_PLATFORM_LINUX_POSIX_USER_LOCALE_H_
