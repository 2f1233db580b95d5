#ifndef VELM_UI_PAGE_ADDRESS_POLICY_H_
#define VELM_UI_PAGE_ADDRESS_POLICY_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_shell.h"  // IsWebAddress, the one rule for web addresses
#include "platform/settings.h"

// Which addresses a page may open. A page is the least trusted party in the process: it may
// open only web addresses in the user's browser, and may load into the installer's own windows
// only addresses of the origins the deployment allows.
namespace velm {

// The origin of an absolute address: scheme and host in lower case, the port only when it is
// not the scheme's default ("https://example.com:8443").
struct PageOrigin {
  std::string scheme;
  std::string host;
  std::string port;
  std::string ToString() const;
  bool operator==(const PageOrigin&) const = default;
};

// The origin of `url`, or nothing when it is not an absolute address with an authority, holds
// blanks or control characters, or carries user information ("user@host"), which is refused
// because it makes an address look like another one's.
std::optional<PageOrigin> ParsePageOrigin(std::string_view url);

class PageAddressPolicy {
 public:
  PageAddressPolicy() = default;  // allows nothing
  // Each entry is an origin or an address whose origin counts; entries that do not parse are
  // skipped and reported in `rejected` when given.
  explicit PageAddressPolicy(const std::vector<std::string>& origins,
                             std::vector<std::string>* rejected = nullptr);
  // The origins of the deployment setting "page_allowed_origins".
  static PageAddressPolicy FromSettings(const Settings& settings);

  void AllowOrigin(const PageOrigin& origin) { allowed_.push_back(origin); }
  // Whether a page may load `url` into one of the installer's windows.
  bool MayNavigate(std::string_view url) const;

 private:
  std::vector<PageOrigin> allowed_;
};

}  // namespace velm

#endif  // VELM_UI_PAGE_ADDRESS_POLICY_H_
