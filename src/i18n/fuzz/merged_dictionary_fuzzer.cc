// libFuzzer target for the dictionary reader: any bytes as a dictionary resource. Loading must
// fail cleanly or succeed; a loaded dictionary must fill and translate for every column it
// claims. Seeded with a small dictionary and the one the build generates.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "i18n/merged_dictionary.h"
#include "platform/platform_factory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velm;
  static const std::unique_ptr<CodePageConverter> code_pages = CreateCodePageConverter();
  CMergedLocalizationDictionary merged;
  if (!merged.Load(std::string_view(reinterpret_cast<const char*>(data), size)).ok()) {
    if (!merged.entries().empty())
      __builtin_trap();
    return 0;
  }
  CLocalizationDictionary dictionary(code_pages.get());
  for (const char* code : {"DEU", "JPN", "ESN"}) {
    const LanguageValue language = FromCode(code);
    if (dictionary.Fill(merged, language) != merged.HasLanguage(language))
      __builtin_trap();
    for (const auto& entry : merged.entries())
      dictionary.Translate(entry.first);
  }
  return 0;
}
