#include "platform/linux/curl_http_client.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/strings.h"

namespace velm {
namespace {

// The longest the transfer loop sleeps in one poll; also how often it looks at the clock.
constexpr int kPollMilliseconds = 1000;
// libcurl's receive buffer. Its default of 16 KiB costs one socket read and one pass through
// curl_multi_perform per 16 KiB; a large buffer takes what a fast connection has ready in one
// read, as the curl command line does with its own 100 KiB.
constexpr long kReceiveBufferBytes = 256 * 1024;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Adds the certificates of the extra PEM files to the trust store of a TLS context that
// already holds the system's anchors. Runs on the transfer's thread inside libcurl.
CURLcode AddExtraCertificates(CURL*, void* ssl_ctx, void* user) {
  const auto* files = static_cast<const std::vector<std::string>*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  for (const std::string& file : *files) {
    FILE* in = std::fopen(file.c_str(), "r");
    if (in == nullptr)
      return CURLE_SSL_CACERT_BADFILE;
    int added = 0;
    while (X509* cert = PEM_read_X509(in, nullptr, nullptr, nullptr)) {
      // A certificate already present is not an error.
      X509_STORE_add_cert(store, cert);
      X509_free(cert);
      ++added;
    }
    std::fclose(in);
    if (added == 0)
      return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

HttpErrorKind KindOf(CURLcode code) {
  switch (code) {
    case CURLE_OUT_OF_MEMORY:
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR:
    case CURLE_FILE_COULDNT_READ_FILE:
      return HttpErrorKind::kFile;
    default:
      return HttpErrorKind::kInternet;
  }
}

bool IsFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

class CurlTransfer : public HttpTransfer {
 public:
  CurlTransfer(std::shared_ptr<const CurlHttpClientOptions> options, HttpRequest request)
      : options_(std::move(options)), request_(std::move(request)) {
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    error_buffer_[0] = '\0';
  }

  ~CurlTransfer() override {
    if (added_)
      curl_multi_remove_handle(multi_, easy_);
    if (easy_)
      curl_easy_cleanup(easy_);
    if (multi_)
      curl_multi_cleanup(multi_);
    curl_slist_free_all(request_headers_);
    curl_slist_free_all(connect_to_);
  }

  bool Send() override {
    if (easy_ == nullptr || multi_ == nullptr) {
      return Fail(HttpErrorKind::kFile, "Could not create a transfer handle");
    }
    if (added_)
      return Fail(HttpErrorKind::kFile, "Request already sent");
    if (!Configure())
      return false;
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
      return Fail(HttpErrorKind::kFile, "Could not start the transfer");
    }
    added_ = true;
    if (!Pump([this] { return headers_done_; }))
      return false;
    // A failure after the headers (a connection cut short) shows in Read, after the bytes that
    // did arrive.
    if (!headers_done_ && finished_ && result_ != CURLE_OK)
      return FailWithResult();
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    status_ = static_cast<int>(code);
    headers_done_ = true;
    return true;
  }

  int status_code() const override { return status_; }

  std::optional<std::string> ResponseHeader(std::string_view name) const override {
    for (const auto& [key, value] : response_headers_) {
      if (EqualsIgnoreCase(key, name))
        return value;
    }
    return std::nullopt;
  }

  long long Read(char* buffer, size_t size) override {
    if (!added_ || error_.kind != HttpErrorKind::kNone) {
      if (error_.kind == HttpErrorKind::kNone)
        Fail(HttpErrorKind::kFile, "Request not sent");
      return -1;
    }
    size_t got = 0;
    while (got < size) {
      const size_t available = pending_.size() - pending_pos_;
      if (available > 0) {
        const size_t take = std::min(available, size - got);
        std::memcpy(buffer + got, pending_.data() + pending_pos_, take);
        pending_pos_ += take;
        got += take;
        if (pending_pos_ == pending_.size()) {
          pending_.clear();
          pending_pos_ = 0;
        }
        continue;
      }
      bool going = true;
      if (paused_) {
        // libcurl holds back what the body callback could not take; it hands it over now.
        paused_ = false;
        got += IntoReader(buffer + got, size - got, [&] {
          const CURLcode code = curl_easy_pause(easy_, CURLPAUSE_CONT);
          if (code != CURLE_OK)
            going = Fail(HttpErrorKind::kInternet, curl_easy_strerror(code));
        });
      } else if (finished_) {
        break;
      } else {
        got += IntoReader(buffer + got, size - got, [&] {
          going = Pump([this] { return direct_room_ == 0 || pending_pos_ < pending_.size(); });
        });
      }
      if (!going) {
        // Bytes already read are handed out first; the failure shows on the next call.
        return got > 0 ? static_cast<long long>(got) : -1;
      }
    }
    if (got == 0 && finished_ && result_ != CURLE_OK) {
      FailWithResult();
      return -1;
    }
    return static_cast<long long>(got);
  }

  void Cancel() override {
    cancelled_.store(true);
    if (multi_)
      curl_multi_wakeup(multi_);
  }

  const HttpError& error() const override { return error_; }

 private:
  bool Configure() {
    const bool head = request_.method == "HEAD";
    if (!head && request_.method != "GET") {
      return Fail(HttpErrorKind::kInternet, "Unsupported request method " + request_.method);
    }
    curl_easy_setopt(easy_, CURLOPT_URL, request_.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, request_.follow_redirects ? 1L : 0L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request_.connect_timeout.count()));
    curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!options_->user_agent.empty()) {
      curl_easy_setopt(easy_, CURLOPT_USERAGENT, options_->user_agent.c_str());
    }
    if (head) {
      curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    }
    for (const auto& [name, value] : request_.headers) {
      const std::string line = name + ": " + value;
      request_headers_ = curl_slist_append(request_headers_, line.c_str());
    }
    if (request_headers_)
      curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, request_headers_);
    for (const std::string& entry : options_->connect_to) {
      connect_to_ = curl_slist_append(connect_to_, entry.c_str());
    }
    if (connect_to_)
      curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connect_to_);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_->extra_ca_files.empty()) {
      // The store is built per transfer, so that the extra anchors are always in it.
      curl_easy_setopt(easy_, CURLOPT_CA_CACHE_TIMEOUT, 0L);
      curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, &AddExtraCertificates);
      curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, &options_->extra_ca_files);
    }
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    return true;
  }

  // Runs `step` (which drives libcurl) with the body callback writing into the reader's buffer
  // at `at`, `room` bytes at most, and keeping only the rest: most bytes are copied once on
  // their way from libcurl to the reader. Returns the bytes written there.
  template <typename Step>
  size_t IntoReader(char* at, size_t room, Step step) {
    direct_ = at;
    direct_room_ = room;
    step();
    const size_t written = room - direct_room_;
    direct_ = nullptr;
    direct_room_ = 0;
    return written;
  }

  // The receive time-out in force: the request's own, else the client's.
  std::chrono::milliseconds ReceiveTimeout() const {
    return request_.receive_timeout.count() > 0 ? request_.receive_timeout
                                                : options_->receive_timeout;
  }

  // Whether the connection stands and the request has gone out; until then only the connect
  // time-out applies.
  bool RequestSent() const {
    curl_off_t pretransfer = 0;
    return curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK &&
           pretransfer > 0;
  }

  // Drives the transfer until `ready` holds or it has ended. False on cancel, on the receive
  // time-out, or when the multi interface itself fails (error() is set then).
  //
  // The receive time-out counts only time spent waiting here: a caller that is slow to come
  // back for the next piece (writing to a slow disk) is never taken for a silent server.
  template <typename Ready>
  bool Pump(Ready ready) {
    using Clock = std::chrono::steady_clock;
    const std::chrono::milliseconds timeout = ReceiveTimeout();
    Clock::time_point last_byte = Clock::now();
    unsigned long long seen = received_;
    while (!ready() && !finished_) {
      if (cancelled_.load())
        return Fail(HttpErrorKind::kCancelled, "The transfer was cancelled");
      int running = 0;
      CURLMcode code = curl_multi_perform(multi_, &running);
      if (code != CURLM_OK)
        return Fail(HttpErrorKind::kInternet, curl_multi_strerror(code));
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE) {
          finished_ = true;
          result_ = message->data.result;
        }
      }
      if (ready() || finished_)
        break;
      const Clock::time_point now = Clock::now();
      if (received_ != seen || !RequestSent()) {
        seen = received_;
        last_byte = now;
      }
      int wait_ms = kPollMilliseconds;
      if (timeout.count() > 0) {
        const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_byte);
        if (silent >= timeout) {
          return Fail(HttpErrorKind::kInternet, "Operation timed out: no data received for " +
                                                    std::to_string(timeout.count() / 1000) +
                                                    " seconds");
        }
        wait_ms = static_cast<int>(std::min<long long>(wait_ms, (timeout - silent).count() + 1));
      }
      code = curl_multi_poll(multi_, nullptr, 0, wait_ms, nullptr);
      if (code != CURLM_OK)
        return Fail(HttpErrorKind::kInternet, curl_multi_strerror(code));
    }
    if (cancelled_.load() && !ready()) {
      return Fail(HttpErrorKind::kCancelled, "The transfer was cancelled");
    }
    return true;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlTransfer*>(user);
    const size_t length = size * count;
    if (self->direct_room_ == 0 && self->pending_pos_ < self->pending_.size()) {
      // One pass of libcurl reads the socket for as long as it has data; pausing here keeps
      // the bytes held for the reader to one receive buffer instead of all that arrived.
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->received_ += length;
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    if (StartsWith(line, "HTTP/")) {
      // A new answer (an interim one, a redirect, or the final one) starts.
      self->response_headers_.clear();
      self->block_has_location_ = false;
      self->block_status_ = 0;
      const size_t blank = line.find(' ');
      if (blank != std::string::npos) {
        int status = 0;
        if (ParseInt32(line.substr(blank + 1, 3), &status))
          self->block_status_ = status;
      }
    } else if (line.empty()) {
      const int status = self->block_status_;
      const bool interim = status >= 100 && status < 200;
      const bool followed = self->request_.follow_redirects && IsFollowedRedirect(status) &&
                            self->block_has_location_;
      if (!interim && !followed)
        self->headers_done_ = true;
    } else {
      const size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = Trim(line.substr(0, colon));
        if (EqualsIgnoreCase(name, "location"))
          self->block_has_location_ = true;
        self->response_headers_.emplace_back(std::move(name), Trim(line.substr(colon + 1)));
      }
    }
    return length;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<CurlTransfer*>(user);
    self->headers_done_ = true;
    const size_t length = size * count;
    if (self->direct_room_ == 0 && self->pending_pos_ < self->pending_.size()) {
      // One pass of libcurl reads the socket for as long as it has data; pausing here keeps
      // the bytes held for the reader to one receive buffer instead of all that arrived.
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->received_ += length;
    const size_t direct = std::min(length, self->direct_room_);
    if (direct > 0) {
      std::memcpy(self->direct_, data, direct);
      self->direct_ += direct;
      self->direct_room_ -= direct;
    }
    if (direct < length)
      self->pending_.append(data + direct, length - direct);
    return length;
  }

  bool Fail(HttpErrorKind kind, const std::string& message) {
    if (error_.kind == HttpErrorKind::kNone)
      error_ = {kind, message};
    return false;
  }

  bool FailWithResult() {
    std::string message = error_buffer_[0] != '\0' ? error_buffer_ : curl_easy_strerror(result_);
    return Fail(KindOf(result_), message);
  }

  std::shared_ptr<const CurlHttpClientOptions> options_;
  HttpRequest request_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* request_headers_ = nullptr;
  curl_slist* connect_to_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE];
  std::atomic<bool> cancelled_{false};
  bool added_ = false;
  bool headers_done_ = false;
  bool finished_ = false;
  // Header and body bytes received so far; the receive time-out watches it move.
  unsigned long long received_ = 0;
  CURLcode result_ = CURLE_OK;
  int status_ = 0;
  int block_status_ = 0;
  bool block_has_location_ = false;
  std::vector<std::pair<std::string, std::string>> response_headers_;
  // Body bytes received beyond what the reader's buffer could take, handed out first.
  std::string pending_;
  size_t pending_pos_ = 0;
  // While Read pumps: where in the reader's buffer the body callback writes, and how much room
  // is left there.
  char* direct_ = nullptr;
  size_t direct_room_ = 0;
  // The body callback has paused the transfer; libcurl holds the bytes it was offered.
  bool paused_ = false;
  HttpError error_;
};

// "host:port=address:port" to libcurl's "host:port:address:port".
std::optional<std::string> ConnectToEntry(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos)
    return std::nullopt;
  auto split = [](const std::string& part, std::string* host, std::string* port) {
    const size_t colon = part.rfind(':');
    if (colon == std::string::npos || colon == 0)
      return false;
    *host = Trim(part.substr(0, colon));
    *port = Trim(part.substr(colon + 1));
    int number = 0;
    return !host->empty() && host->find_first_of(" \t/") == std::string::npos &&
           ParseInt32(*port, &number) && number >= 1 && number <= 65535 &&
           port->find_first_not_of("0123456789") == std::string::npos;
  };
  std::string from_host, from_port, to_host, to_port;
  if (!split(Trim(text.substr(0, eq)), &from_host, &from_port) ||
      !split(Trim(text.substr(eq + 1)), &to_host, &to_port)) {
    return std::nullopt;
  }
  return from_host + ":" + from_port + ":" + to_host + ":" + to_port;
}

}  // namespace

CurlHttpClientOptions CurlHttpClientOptionsFromSettings(const Settings& settings,
                                                        const std::string& user_agent,
                                                        std::vector<std::string>* problems) {
  CurlHttpClientOptions options;
  options.user_agent = user_agent;
  for (const std::string& entry : settings.GetList("http_connect_to")) {
    if (std::optional<std::string> mapped = ConnectToEntry(entry)) {
      options.connect_to.push_back(*mapped);
    } else {
      problems->push_back("http_connect_to: entry \"" + entry +
                          "\" is not host:port=address:port, ignored");
    }
  }
  const std::string& timeout_text = settings.Get(kHttpReceiveTimeoutSetting);
  int seconds = 0;
  if (ParseInt32(Trim(timeout_text), &seconds) && seconds >= 1 &&
      seconds <= kMaxHttpReceiveTimeoutSeconds &&
      Trim(timeout_text).find_first_not_of("0123456789") == std::string::npos) {
    options.receive_timeout = std::chrono::seconds(seconds);
  } else {
    problems->push_back(std::string(kHttpReceiveTimeoutSetting) + ": \"" + timeout_text +
                        "\" is not a number of seconds from 1 to " +
                        std::to_string(kMaxHttpReceiveTimeoutSeconds) + ", " +
                        std::to_string(kDefaultHttpReceiveTimeout.count() / 1000) + " used");
  }
  for (const std::string& file : settings.GetList("tls_extra_ca_files")) {
    if (FILE* in = std::fopen(file.c_str(), "r")) {
      std::fclose(in);
      options.extra_ca_files.push_back(file);
    } else {
      problems->push_back("tls_extra_ca_files: cannot read \"" + file + "\", ignored");
    }
  }
  return options;
}

CurlHttpClient::CurlHttpClient(CurlHttpClientOptions options)
    : options_(std::make_shared<const CurlHttpClientOptions>(std::move(options))) {
  GlobalInit();
}

CurlHttpClient::~CurlHttpClient() = default;

std::unique_ptr<HttpTransfer> CurlHttpClient::Open(const HttpRequest& request) {
  return std::make_unique<CurlTransfer>(options_, request);
}

}  // namespace velm
