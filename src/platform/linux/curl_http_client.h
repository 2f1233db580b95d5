#ifndef VELM_PLATFORM_LINUX_CURL_HTTP_CLIENT_H_
#define VELM_PLATFORM_LINUX_CURL_HTTP_CLIENT_H_

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "platform/settings.h"

namespace velm {

struct CurlHttpClientOptions {
  std::string user_agent;
  // Connections to HOST:PORT go to ADDRESS:PORT instead, in libcurl's CONNECT_TO form
  // "HOST:PORT:ADDRESS:PORT". The request keeps its host name (Host header, TLS name check).
  std::vector<std::string> connect_to;
  // PEM files whose certificates are trusted for https in addition to the system's.
  std::vector<std::string> extra_ca_files;
  // A request whose HttpRequest::receive_timeout is 0 gives up after this long without a byte.
  std::chrono::milliseconds receive_timeout = kDefaultHttpReceiveTimeout;
};

// Reads the options from the deployment settings "http_connect_to" (comma-separated
// "host:port=address:port"), "tls_extra_ca_files" (comma-separated paths) and
// "http_receive_timeout_seconds". Entries that do not parse are described in `problems` and
// left out (the receive time-out then keeps its default).
CurlHttpClientOptions CurlHttpClientOptionsFromSettings(const Settings& settings,
                                                        const std::string& user_agent,
                                                        std::vector<std::string>* problems);

// HttpClient on libcurl: one easy handle per transfer, driven by a multi handle of its own so
// that Cancel can wake a blocked transfer with curl_multi_wakeup.
class CurlHttpClient : public HttpClient {
 public:
  explicit CurlHttpClient(CurlHttpClientOptions options);
  ~CurlHttpClient() override;

  std::unique_ptr<HttpTransfer> Open(const HttpRequest& request) override;

 private:
  std::shared_ptr<const CurlHttpClientOptions> options_;
};

}  // namespace velm

#endif  // VELM_PLATFORM_LINUX_CURL_HTTP_CLIENT_H_
