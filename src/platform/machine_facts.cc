/*
 * Parses version strings such as "6.1.1:server" into a WindowsVersionInfo. An optional edition
 * after the first colon is matched case-insensitively, then the rest is split on dots into two or
 * three decimal numbers.
 */
#include "platform/machine_facts.h"

#include "platform/strings.h"

namespace velm {
namespace {

// Accepts only 1 to 9 ASCII digits, so the largest input, 999999999, fits in uint32_t without
// overflow; signs, spaces and empty parts are rejected.
bool ParseNumber(std::string_view text, uint32_t* value) {
  if (text.empty() || text.size() > 9)
    return false;
  uint32_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    result = result * 10 + static_cast<uint32_t>(c - '0');
  }
  *value = result;
  return true;
}

}  // namespace

std::optional<WindowsVersionInfo> ParseWindowsVersion(std::string_view text) {
  WindowsVersionInfo info;
  // In "6.3:server", colon is at 3, the edition is "server" (workstation becomes false) and "6.3"
  // is left for the number parts.
  size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    std::string_view edition = text.substr(colon + 1);
    if (EqualsIgnoreCase(edition, "server")) {
      info.workstation = false;
    } else if (!EqualsIgnoreCase(edition, "workstation")) {
      return std::nullopt;
    }
    text = text.substr(0, colon);
  }
  std::vector<std::string> parts = Split(text, '.');
  if (parts.size() < 2 || parts.size() > 3)
    return std::nullopt;
  if (!ParseNumber(parts[0], &info.major) || !ParseNumber(parts[1], &info.minor)) {
    return std::nullopt;
  }
  if (parts.size() == 3 && !ParseNumber(parts[2], &info.service_pack_major))
    return std::nullopt;
  return info;
}

}  // namespace velm
