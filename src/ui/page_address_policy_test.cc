/*
 * Checks that the page address policy allows navigation only to addresses whose scheme, host and
 * port equal a listed origin, and that IsWebAddress accepts only http and https addresses that
 * name a host. Policies are built here from a list, by default, or from the page_allowed_origins
 * setting.
 */
#include "ui/page_address_policy.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

TEST(PageAddressPolicyTest, NavigationOnlyToAllowedOrigins) {
  std::vector<std::string> rejected;
  // Entries that do not read as origins are reported through the rejected list; an entry with a
  // path after the origin is still accepted.
  const PageAddressPolicy policy(
      {"https://pages.example.com", "http://127.0.0.1:8080/any/path", "not an origin"}, &rejected);
  EXPECT_EQ(rejected, std::vector<std::string>{"not an origin"});

  // Scheme and host match in any letter case, and the default port 443 or a leading zero in the
  // port counts as the same port; a look-alike host, user info, the origin only in the query or
  // fragment, surrounding blanks, another scheme, a scheme-relative or a relative address all
  // fail.
  const std::pair<const char*, bool> kCases[] = {
      {"https://pages.example.com/stub.php?x=1", true},
      {"HTTPS://Pages.Example.COM:443/a", true},
      {"https://pages.example.com", true},
      {"http://127.0.0.1:8080/page", true},
      {"http://127.0.0.1:08080/page", true},
      {"http://127.0.0.1/page", false},
      {"http://pages.example.com/", false},
      {"https://pages.example.com:444/", false},
      {"https://pages.example.com.evil.test/", false},
      {"https://pages.example.com@evil.test/", false},
      {"https://evil.test\\@pages.example.com/", false},
      {"https://evil.test/?u=https://pages.example.com/", false},
      {"https://evil.test#https://pages.example.com/", false},
      {" https://pages.example.com/", false},
      {"https://pages.example.com/\n", false},
      {"javascript:location='https://pages.example.com/'", false},
      {"//pages.example.com/", false},
      {"index.html", false},
      {"", false},
  };
  for (const auto& [url, allowed] : kCases) {
    EXPECT_EQ(policy.MayNavigate(url), allowed) << url;
  }
  // A policy built with no origins allows nothing.
  EXPECT_FALSE(PageAddressPolicy().MayNavigate("https://pages.example.com/"));
}

TEST(PageAddressPolicyTest, WebAddresses) {
  const std::pair<const char*, bool> kCases[] = {
      {"https://www.example.com/help", true},
      {"HTTP://example.com", true},
      {"http://[::1]:8080/x", true},
      {"file:///etc/passwd", false},
      {"javascript://%0aalert(1)", false},
      {"ftp://example.com/", false},
      {"velm-page://local/index.html", false},
      {"-https://example.com", false},
      {"https:example.com", false},
      {"https://", false},
  };
  for (const auto& [url, web] : kCases) {
    EXPECT_EQ(IsWebAddress(url), web) << url;
  }
}

TEST(PageAddressPolicyTest, FromSettings) {
  Settings settings;
  EXPECT_FALSE(PageAddressPolicy::FromSettings(settings).MayNavigate("https://a.example/"));
  // The setting is a comma-separated list with blanks allowed after the comma; a port given in an
  // origin must match, so port 81 is not the default port.
  ASSERT_TRUE(settings.Set("page_allowed_origins", "https://a.example, http://b.example:81"));
  const PageAddressPolicy policy = PageAddressPolicy::FromSettings(settings);
  EXPECT_TRUE(policy.MayNavigate("https://a.example/x"));
  EXPECT_TRUE(policy.MayNavigate("http://b.example:81/"));
  EXPECT_FALSE(policy.MayNavigate("http://b.example/"));
}

}  // namespace
}  // namespace velm
