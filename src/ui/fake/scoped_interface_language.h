#ifndef VELM_UI_FAKE_SCOPED_INTERFACE_LANGUAGE_H_
#define VELM_UI_FAKE_SCOPED_INTERFACE_LANGUAGE_H_

#include <cstdint>

#include "i18n/localization.h"
#include "platform/platform_factory.h"
#include "resources/module_resources.h"

namespace velm {

// Selects the interface language for a test, from the program's own dictionary, and removes
// the process-wide localization again at the end. One at a time.
class ScopedInterfaceLanguage {
 public:
  explicit ScopedInterfaceLanguage(uint16_t lang_id) {
    FixedUserLocale user(lang_id);
    SelectInterfaceLanguage({&user, code_pages_.get(), FindModuleResource}, std::nullopt);
  }
  ~ScopedInterfaceLanguage() { ResetLocalization(); }
  ScopedInterfaceLanguage(const ScopedInterfaceLanguage&) = delete;
  ScopedInterfaceLanguage& operator=(const ScopedInterfaceLanguage&) = delete;

 private:
  std::unique_ptr<CodePageConverter> code_pages_ = CreateCodePageConverter();
};

}  // namespace velm

#endif  // VELM_UI_FAKE_SCOPED_INTERFACE_LANGUAGE_H_
