/*
 * Runs ParseUrl over a table of addresses and compares the scheme, host, port and path it returns.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

TEST(ParseUrlTest, SplitsAddressesAndRefusesBrokenOnes) {
  struct Case {
    const char* url;
    bool ok;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
  };
  // Rows marked false give only the address. Their other fields stay null or 0 and are never
  // compared.
  const Case cases[] = {
      {"http://dl.velm.example/stubinfo/x.xml", true, "http", "dl.velm.example", 80,
       "/stubinfo/x.xml"},
      {"HTTPS://Dl.velm.example", true, "https", "Dl.velm.example", 443, "/"},
      {"http://127.0.0.1:8080/a?b=c", true, "http", "127.0.0.1", 8080, "/a?b=c"},
      {"http://host?x=1", true, "http", "host", 80, "/?x=1"},
      {"http://[::1]:81/p", true, "http", "[::1]", 81, "/p"},
      {"ftp://host/file", true, "ftp", "host", 0, "/file"},
      {"dl.velm.example/x", false},
      {"http:///x", false},
      {"http://host:/x", false},
      {"http://host:70000/x", false},
      {"http://host:8a/x", false},
      {"http://user:pw@host/x", false},
      {"http://ho st/x", false},
      {"http://host/a b", false},
      {"http://host/a\nb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::optional<UrlParts> parts = ParseUrl(c.url);
    // ASSERT stops this row before the fields are read from an empty result.
    ASSERT_EQ(parts.has_value(), c.ok);
    if (!c.ok)
      continue;
    EXPECT_EQ(parts->scheme, c.scheme);
    EXPECT_EQ(parts->host, c.host);
    EXPECT_EQ(parts->port, c.port);
    EXPECT_EQ(parts->path, c.path);
  }
}

}  // namespace
}  // namespace velm
