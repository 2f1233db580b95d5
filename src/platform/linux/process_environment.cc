#include <unistd.h>

#include <cstring>

#include "platform/environment.h"

extern char** environ;

namespace velm {

EnvironmentBlock ReadProcessEnvironment() {
  EnvironmentBlock block;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* text = *entry;
    // The separator is the first "=" after the first character, so that names which start
    // with "=" (as the per-drive folders of Windows do) stay whole.
    const char* equals = text[0] == '\0' ? nullptr : std::strchr(text + 1, '=');
    if (equals == nullptr)
      continue;
    block.emplace_back(std::string(text, equals), std::string(equals + 1));
  }
  return block;
}

}  // namespace velm
