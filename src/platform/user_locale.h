#ifndef VELM_PLATFORM_USER_LOCALE_H_
#define VELM_PLATFORM_USER_LOCALE_H_

#include <cstdint>

namespace velm {

// The user's language settings as the operating system reports them. Thread-safe.
class UserLocale {
 public:
  virtual ~UserLocale() = default;
  // The Windows language id (LANGID) of the user's default user-interface language.
  virtual uint16_t UserDefaultUiLanguage() const = 0;
};

// A user locale with a fixed answer: for tools and tests that name the language themselves.
class FixedUserLocale : public UserLocale {
 public:
  explicit FixedUserLocale(uint16_t lang_id) : lang_id_(lang_id) {}
  uint16_t UserDefaultUiLanguage() const override { return lang_id_; }

 private:
  uint16_t lang_id_;
};

}  // namespace velm

#endif  // VELM_PLATFORM_USER_LOCALE_H_
