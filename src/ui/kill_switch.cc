/*
 * Keeps a per-user flag in the registry. RequestKillSwitch writes the value only for an exact GUID
 * match. IsKillSwitchSet reads it back, checks its shape, and compares it ignoring case.
 */
#include "ui/kill_switch.h"

#include "log/log.h"
#include "platform/strings.h"
#include "ui/page_constants.h"

namespace velm {
namespace {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with hexadecimal digits in either case.
bool IsGuidText(const std::string& text) {
  static const char kPattern[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  // sizeof counts the terminating NUL, so the pattern length is 38 characters.
  if (text.size() != sizeof(kPattern) - 1)
    return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Positions that are not 'X' (braces and dashes) must match literally.
    if (kPattern[i] != 'X') {
      if (c != kPattern[i])
        return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool RequestKillSwitch(RegistryStore* registry, const std::string& value) {
  // An exact comparison, so a lower-case spelling writes nothing here even though IsKillSwitchSet
  // would accept it.
  if (value != kKillSwitchGuid)
    return false;
  if (registry == nullptr)
    return false;
  Status status = registry->CreateKey(RegistryRoot::kCurrentUser, kKillSwitchKey);
  // The value is set only after the key exists; a failure at either step is logged and yields
  // false.
  if (status.ok()) {
    status = registry->SetString(RegistryRoot::kCurrentUser, kKillSwitchKey, kKillSwitchValueName,
                                 value);
  }
  if (!status.ok()) {
    VLOG_ERROR("Kill switch not written: " << status.message());
    return false;
  }
  VLOG_INFO("Kill switch set by the page");
  return true;
}

bool IsKillSwitchSet(RegistryStore* registry) {
  if (registry == nullptr)
    return false;
  StatusOr<std::string> value =
      registry->GetString(RegistryRoot::kCurrentUser, kKillSwitchKey, kKillSwitchValueName);
  // A missing, empty or malformed value counts as not set.
  if (!value.ok() || value->empty() || !IsGuidText(*value))
    return false;
  return EqualsIgnoreCase(*value, kKillSwitchGuid);
}

}  // namespace velm
