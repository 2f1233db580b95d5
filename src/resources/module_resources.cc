/*
 * Maps a resource type and number to embedded bytes: only type DICTIONARY, in any letter case,
 * with kDictionaryResourceId matches, giving a view over the generated dictionary array; every
 * other pair gives nothing.
 */
#include "resources/module_resources.h"

#include <cstddef>

#include "platform/strings.h"

// Written by velm-make-dictionary into the build folder.
extern const unsigned char kVelmDictionaryResource[];
extern const std::size_t kVelmDictionaryResourceSize;

namespace velm {

std::optional<std::string_view> FindModuleResource(std::string_view type, int id) {
  if (EqualsIgnoreCase(type, "DICTIONARY") && id == kDictionaryResourceId) {
    return std::string_view(reinterpret_cast<const char*>(kVelmDictionaryResource),
                            kVelmDictionaryResourceSize);
  }
  return std::nullopt;
}

}  // namespace velm
