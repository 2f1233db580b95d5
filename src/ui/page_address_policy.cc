/*
 * Reduces absolute addresses to a normalised origin (scheme, host and non-default port) and checks
 * a page's address against a list of allowed origins. ParsePageOrigin rejects control characters,
 * addresses without "//", user information and non-numeric ports. It lower-cases the scheme and
 * host, trims leading zeros from the port and drops default ports. MayNavigate parses the address
 * the same way and requires exact equality with one allowed entry.
 */
#include "ui/page_address_policy.h"

#include "log/log.h"
#include "platform/strings.h"

namespace velm {
namespace {

// The first scheme character must be a letter; later ones may also be digits, '+', '-' or '.'.
bool IsSchemeChar(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first)
    return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::string PageOrigin::ToString() const {
  // An empty port is left out, so the result has no trailing colon.
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

std::optional<PageOrigin> ParsePageOrigin(std::string_view url) {
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    // Spaces, control bytes and DEL reject the whole address; bytes of 0x80 and above pass.
    if (byte <= 0x20 || byte == 0x7F)
      return std::nullopt;
  }
  const size_t colon = url.find(':');
  // A colon at position 0 would give an empty scheme.
  if (colon == std::string_view::npos || colon == 0)
    return std::nullopt;
  for (size_t i = 0; i < colon; ++i) {
    if (!IsSchemeChar(url[i], i == 0))
      return std::nullopt;
  }
  // Addresses such as "mailto:x" have no "//" and are refused; passing this check also makes the
  // next substr position valid.
  if (url.substr(colon + 1, 2) != "//")
    return std::nullopt;
  // Browsers end the authority at "\" as well as at "/", "?" and "#".
  const std::string_view rest = url.substr(colon + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos)
    return std::nullopt;

  PageOrigin origin;
  origin.scheme = ToLowerAscii(url.substr(0, colon));
  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 host keeps its brackets; anything after ']' must be ":port".
  if (authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos)
      return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':')
        return std::nullopt;
      port = after.substr(1);
    }
  } else if (const size_t port_colon = authority.find(':'); port_colon != std::string_view::npos) {
    host = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
  }
  if (host.empty())
    return std::nullopt;
  for (char c : port) {
    if (c < '0' || c > '9')
      return std::nullopt;
  }
  // At least one digit is kept: "0080" becomes "80" and "000" becomes "0".
  while (port.size() > 1 && port.front() == '0')
    port.remove_prefix(1);
  origin.host = ToLowerAscii(host);
  if (!((origin.scheme == "http" && port == "80") || (origin.scheme == "https" && port == "443"))) {
    origin.port = std::string(port);
  }
  return origin;
}

PageAddressPolicy::PageAddressPolicy(const std::vector<std::string>& origins,
                                     std::vector<std::string>* rejected) {
  for (const std::string& entry : origins) {
    // A full address counts only through its origin; its path is ignored.
    if (std::optional<PageOrigin> origin = ParsePageOrigin(entry)) {
      allowed_.push_back(*origin);
    } else if (rejected != nullptr) {
      rejected->push_back(entry);
    }
  }
}

PageAddressPolicy PageAddressPolicy::FromSettings(const Settings& settings) {
  std::vector<std::string> rejected;
  PageAddressPolicy policy(settings.GetList("page_allowed_origins"), &rejected);
  for (const std::string& entry : rejected) {
    // Every rejected entry is logged on its own line, and the others still apply.
    VLOG_ERROR("Setting page_allowed_origins: not an origin, ignored: " << entry);
  }
  return policy;
}

bool PageAddressPolicy::MayNavigate(std::string_view url) const {
  // An address that does not parse is never allowed.
  const std::optional<PageOrigin> origin = ParsePageOrigin(url);
  if (!origin)
    return false;
  for (const PageOrigin& allowed : allowed_) {
    // Scheme, host and port must all match; with no allowed origins every address is refused.
    if (allowed == *origin)
      return true;
  }
  return false;
}

}  // namespace velm
