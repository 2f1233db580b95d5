/*
 * Splits http and https addresses into their parts, and fetches a body of capped size through an
 * HttpClient. ParseUrl works on the text alone: it checks the scheme, cuts the authority at the
 * first "/", "?" or "#", and refuses credentials, blanks, control bytes and bad ports. FetchUrl
 * sends one request, reads once into a buffer of max_body bytes, then drops the transfer.
 */
#include "platform/http_client.h"

#include "platform/strings.h"

namespace velm {
namespace {

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// Counts every byte up to and including space, plus DEL. The cast keeps bytes above 0x7F from
// being negative, so they pass.
bool IsControlOrBlank(char c) {
  return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
}

}  // namespace

std::optional<UrlParts> ParseUrl(std::string_view url) {
  // The first "://" ends the scheme. An address that starts with it (colon 0) has no scheme and is
  // refused.
  const size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0)
    return std::nullopt;
  UrlParts parts;
  for (char c : url.substr(0, colon)) {
    if (!IsSchemeChar(c))
      return std::nullopt;
  }
  parts.scheme = ToLowerAscii(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 3);
  const size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  if (authority_end == std::string_view::npos) {
    parts.path = "/";
  } else if (rest[authority_end] == '/') {
    parts.path = std::string(rest.substr(authority_end));
  } else {
    parts.path = std::string("/") + std::string(rest.substr(authority_end));
  }
  if (authority.find('@') != std::string_view::npos)
    return std::nullopt;  // no credentials

  std::string_view port_text;
  // A bracketed host keeps its brackets, and only a ':' right after ']' starts a port: "[::1]:81"
  // gives host "[::1]" and port 81.
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos)
      return std::nullopt;
    parts.host = std::string(authority.substr(0, close + 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':')
        return std::nullopt;
      port_text = after.substr(1);
      parts.explicit_port = true;
    }
  } else {
    // Uses the first colon, so "host:" leaves empty port text, which is refused below.
    const size_t port_colon = authority.find(':');
    parts.host = std::string(authority.substr(0, port_colon));
    if (port_colon != std::string_view::npos) {
      port_text = authority.substr(port_colon + 1);
      parts.explicit_port = true;
    }
  }
  if (parts.host.empty())
    return std::nullopt;
  for (char c : parts.host) {
    if (IsControlOrBlank(c))
      return std::nullopt;
  }
  for (char c : parts.path) {
    if (IsControlOrBlank(c))
      return std::nullopt;
  }
  if (parts.explicit_port) {
    int port = 0;
    // The digit check refuses any sign or other character. "70000" passes it but fails the range
    // check.
    if (port_text.empty() || port_text.find_first_not_of("0123456789") != std::string_view::npos ||
        !ParseInt32(port_text, &port) || port < 1 || port > 65535) {
      return std::nullopt;
    }
    parts.port = port;
  } else if (parts.scheme == "http") {
    parts.port = 80;
  } else if (parts.scheme == "https") {
    // Other schemes keep port 0 unless one is given.
    parts.port = 443;
  }
  return parts;
}

bool FetchUrl(HttpClient& client,
              const HttpRequest& request,
              size_t max_body,
              int* status,
              std::string* body,
              HttpError* error) {
  std::unique_ptr<HttpTransfer> transfer = client.Open(request);
  if (!transfer->Send()) {
    if (error)
      *error = transfer->error();
    return false;
  }
  // Read blocks until the buffer is full or the body ends, so one call fills it. The buffer is
  // then cut to the count. When max_body is 0, Read is skipped and the body is empty.
  std::string received(max_body, '\0');
  long long count = max_body == 0 ? 0 : transfer->Read(received.data(), max_body);
  if (count < 0) {
    if (error)
      *error = transfer->error();
    return false;
  }
  received.resize(static_cast<size_t>(count));
  if (status)
    *status = transfer->status_code();
  if (body)
    *body = std::move(received);
  // Whatever the server still sends beyond max_body is never read: the transfer is dropped.
  return true;
}

}  // namespace velm
