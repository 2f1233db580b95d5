#ifndef VELM_PLATFORM_HTTP_CLIENT_H_
#define VELM_PLATFORM_HTTP_CLIENT_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velm {

// A silent server must not hang a run: every request gives up as an internet failure when no
// byte has arrived for this long (the Windows HTTP stack gives up on a silent peer too). The
// deployment setting below changes it for the whole client; keep settings_keys.cc and README.md
// in step.
inline constexpr std::chrono::milliseconds kDefaultHttpReceiveTimeout{30000};
inline constexpr char kHttpReceiveTimeoutSetting[] = "http_receive_timeout_seconds";
inline constexpr int kMaxHttpReceiveTimeoutSeconds = 3600;

// The two failure classes the installer's callers tell apart, as the Windows code caught file
// and internet exceptions: kInternet for everything on the network side (name resolution,
// connection, TLS, protocol, time-outs), kFile for local-side failures (memory, buffers).
// kCancelled is an internet failure caused by Cancel(); callers that stop a transfer on purpose
// use it to stay quiet. Values never change.
enum class HttpErrorKind {
  kNone = 0,
  kInternet = 1,
  kFile = 2,
  kCancelled = 3,
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::kNone;
  // The HTTP library's own message text, for the log and for error codes such as "Iexc%s".
  std::string message;
};

struct HttpRequest {
  std::string method = "GET";  // "GET" or "HEAD"
  std::string url;             // http:// or https://
  // Extra request headers, such as {"Range", "bytes=100-"}.
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds connect_timeout{20000};
  // Give up when no byte has arrived for this long after the request went out; 0: the
  // client's receive time-out (http_receive_timeout_seconds, 30 s by default). There is no
  // way to wait for ever.
  std::chrono::milliseconds receive_timeout{0};
  // Redirects are followed (as the Windows client does), but only to http and https.
  bool follow_redirects = true;
};

// One request in flight. The owner thread calls Send, then Read until it returns 0; any other
// thread may call Cancel while the owner keeps the object alive, and a blocked Send or Read then
// returns promptly with a kCancelled error.
class HttpTransfer {
 public:
  virtual ~HttpTransfer() = default;

  // Sends the request and waits for the status line and headers of the final answer.
  // False on failure; error() tells why.
  virtual bool Send() = 0;
  // The final answer's status code (after Send succeeded).
  virtual int status_code() const = 0;
  // A header of the final answer, by name without regard to letter case; nullopt when absent.
  virtual std::optional<std::string> ResponseHeader(std::string_view name) const = 0;
  // Reads the body: blocks until `size` bytes are in `buffer` or the body has ended, and returns
  // the number of bytes read (0 at the end of the body), or -1 on failure (see error()).
  virtual long long Read(char* buffer, size_t size) = 0;
  // Thread-safe; may be called before, during or after Send and Read.
  virtual void Cancel() = 0;
  virtual const HttpError& error() const = 0;
};

// Opens transfers. Thread-safe: every transfer is independent of the others. The proxy comes
// from the environment (http_proxy, https_proxy, no_proxy); https is always verified.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual std::unique_ptr<HttpTransfer> Open(const HttpRequest& request) = 0;
};

// The parts of an http or https address. ParseHttpUrl is the check the installer applies before
// a request ("could not parse url" / "url is not an http -address!").
struct UrlParts {
  std::string scheme;  // lower case: "http", "https", or whatever the address names
  std::string host;
  int port = 0;  // the explicit port, else 80 for http and 443 for https, else 0
  bool explicit_port = false;
  std::string path;  // from the first "/" after the host (with the query), or "/"
};
std::optional<UrlParts> ParseUrl(std::string_view url);

// Sends `request` and keeps at most `max_body` bytes of the body. On success fills `status` and
// `body` (when not null) and returns true; on failure fills `error` (when not null).
bool FetchUrl(HttpClient& client,
              const HttpRequest& request,
              size_t max_body,
              int* status,
              std::string* body,
              HttpError* error);

}  // namespace velm

#endif  // VELM_PLATFORM_HTTP_CLIENT_H_
