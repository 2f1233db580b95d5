/*
 * Runs an HTTP/1.1 server on loopback inside the test process. The constructor binds a
 * kernel-chosen port and starts an accept thread, which starts one thread per connection running
 * Serve. Serve splits request heads off the stream, logs each request and hands it to Answer,
 * which chooses the path's rule or the default rule and builds the status, headers and body.
 * SendBody then streams the body, applying cuts, stalls and throttling. Every shared field is
 * guarded by mutex_, and changed_ wakes both request waiters and stalled senders.
 */
#include "support/fault_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace velm::testing {
namespace {

// Each byte goes through unsigned char because std::tolower is undefined for negative char values.
std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Only spaces and tabs are trimmed, and an all-blank string gives "".
std::string TrimBlanks(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos)
    return "";
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// Any status not listed gets the generic phrase "Status", which clients that read only the code
// ignore.
const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 416:
      return "Range Not Satisfiable";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Parses "bytes=A-B", "bytes=A-" or "bytes=-N" against a body of `size` bytes. Returns false
// for a range the server does not understand (then the whole body is served).
bool ParseRange(const std::string& value, long long size, long long* first, long long* last) {
  if (value.compare(0, 6, "bytes=") != 0)
    return false;
  const std::string spec = value.substr(6);
  const size_t dash = spec.find('-');
  // A multi-range list such as "bytes=0-1,5-6" is rejected, so the whole body is served with 200.
  if (dash == std::string::npos || spec.find(',') != std::string::npos)
    return false;
  const std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
  try {
    if (a.empty()) {
      if (b.empty())
        return false;
      // This is the suffix form. For size 10, "bytes=-4" gives first 6 and last 9, and "bytes=-40"
      // clamps first to 0. A start beyond the body is not rejected here; Answer turns it into a
      // 416.
      const long long n = std::stoll(b);
      *first = std::max(0LL, size - n);
      *last = size - 1;
    } else {
      *first = std::stoll(a);
      *last = b.empty() ? size - 1 : std::min(std::stoll(b), size - 1);
    }
  } catch (...) {
    // std::stoll throws on non-digits or overflow, and such a header then counts as not
    // understood.
    return false;
  }
  return true;
}

}  // namespace

FaultHttpServer::FaultHttpServer() {
  // SOCK_CLOEXEC keeps the listening socket out of any process the tests exec.
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0)
    throw std::runtime_error("fault server: socket failed");
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, and getsockname below reads back which one.
  address.sin_port = 0;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listen_fd_, 64) != 0) {
    // The socket is closed here because a constructor that throws never runs the destructor.
    close(listen_fd_);
    throw std::runtime_error(std::string("fault server: bind/listen failed: ") +
                             std::strerror(errno));
  }
  socklen_t length = sizeof(address);
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // The accept thread starts last, once port_ and the socket are ready.
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

// The order matters. Under the lock, stopping_ is set and each open connection is shut down, so
// blocked recv/send calls in Serve return. The notify wakes stalled senders. Shutting down the
// listener makes accept4 return, so AcceptLoop sees stopping_ and adds no more threads. Connection
// threads are joined outside the lock because Serve takes mutex_ as it ends.
FaultHttpServer::~FaultHttpServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (int fd : open_fds_)
      shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  shutdown(listen_fd_, SHUT_RDWR);
  accept_thread_.join();
  close(listen_fd_);
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(connection_threads_);
  }
  for (std::thread& t : threads)
    t.join();
}

std::string FaultHttpServer::Url(const std::string& path) const {
  return "http://" + Address() + path;
}

std::string FaultHttpServer::Address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

void FaultHttpServer::SetFile(const std::string& path, std::string content) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A later call for the same path replaces the content.
  files_[path] = std::move(content);
}

void FaultHttpServer::SetRule(const std::string& path, FaultRule rule) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_[path] = std::move(rule);
}

void FaultHttpServer::SetDefaultRule(FaultRule rule) {
  std::lock_guard<std::mutex> lock(mutex_);
  default_rule_ = std::move(rule);
}

// Files stay. Only the rules go, and every path falls back to plain serving.
void FaultHttpServer::ClearRules() {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.clear();
  default_rule_.reset();
}

void FaultHttpServer::ReleaseStalls() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A counter is used, not a flag. Each waiter remembers the generation it began in, so a
    // release frees only stalls already waiting, and later stalls wait for the next release.
    ++stall_generation_;
  }
  changed_.notify_all();
}

std::vector<LoggedRequest> FaultHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void FaultHttpServer::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

bool FaultHttpServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked first, so requests logged before the call count. ClearRequests resets
  // that count.
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void FaultHttpServer::AcceptLoop() {
  for (;;) {
    // accept4 blocks without the lock. The check that follows closes a connection that arrives
    // during shutdown instead of serving it.
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      if (fd >= 0)
        close(fd);
      return;
    }
    if (fd < 0) {
      // Interrupted or aborted accepts are retried. Any other error ends the loop.
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      return;
    }
    // The descriptor is registered before its thread starts, so the destructor can always shut it
    // down.
    open_fds_.push_back(fd);
    connection_threads_.emplace_back([this, fd] { Serve(fd); });
  }
}

// The loop handles one request per pass. Bytes after a request head stay in buffer for the next
// pass, so pipelined requests work.
void FaultHttpServer::Serve(int fd) {
  std::string buffer;
  char chunk[8192];
  bool keep_alive = true;
  while (keep_alive) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      // A head over 64 KiB with no blank line ends the connection without a response.
      if (buffer.size() > 65536)
        break;
      const ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
      if (n <= 0) {
        end = std::string::npos;
        keep_alive = false;
        break;
      }
      buffer.append(chunk, static_cast<size_t>(n));
    }
    if (!keep_alive || end == std::string::npos)
      break;
    const std::string head = buffer.substr(0, end);
    // The head and its four terminator bytes are dropped, and anything after them is kept.
    buffer.erase(0, end + 4);

    LoggedRequest request;
    size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    const size_t first_blank = request_line.find(' ');
    const size_t second_blank = request_line.find(' ', first_blank + 1);
    // A request line without two blanks closes the connection unanswered.
    if (first_blank == std::string::npos || second_blank == std::string::npos)
      break;
    request.method = request_line.substr(0, first_blank);
    request.target = request_line.substr(first_blank + 1, second_blank - first_blank - 1);
    const std::string version = request_line.substr(second_blank + 1);
    // Lines without a colon are skipped, and a repeated header name keeps its last value.
    while (line_end != std::string::npos) {
      const size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      const std::string line =
          head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
      const size_t colon = line.find(':');
      if (colon == std::string::npos)
        continue;
      request.headers[Lower(TrimBlanks(line.substr(0, colon)))] =
          TrimBlanks(line.substr(colon + 1));
    }
    // Through a proxy the target is absolute: "http://host:port/path?query".
    std::string path = request.target;
    if (const size_t scheme = path.find("://"); scheme != std::string::npos) {
      const size_t slash = path.find('/', scheme + 3);
      path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    request.path = path.substr(0, path.find('?'));
    if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
      // Request bodies are not expected; drop what arrived of one.
      const size_t length = static_cast<size_t>(std::atoll(it->second.c_str()));
      buffer.erase(0, std::min(length, buffer.size()));
    }

    // Only HTTP/1.1 without "Connection: close" keeps the connection. HTTP/1.0 always closes.
    keep_alive = version == "HTTP/1.1" && Lower(request.headers["connection"]) != "close";
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The request is logged before it is answered, so WaitForRequests also sees requests under a
      // no_answer rule.
      requests_.push_back(request);
    }
    changed_.notify_all();
    if (!Answer(fd, request, &keep_alive))
      break;
  }
  // Removing and closing under the lock keeps the destructor from shutting down a descriptor that
  // is already closed.
  std::lock_guard<std::mutex> lock(mutex_);
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  close(fd);
}

bool FaultHttpServer::Answer(int fd, const LoggedRequest& request, bool* keep_alive) {
  FaultRule rule;
  std::optional<std::string> file;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The rule is copied under the lock, so SetRule during an answer does not change it. A path's
    // own rule beats the default, and with neither, a default FaultRule serves the file normally.
    if (auto it = rules_.find(request.path); it != rules_.end()) {
      rule = it->second;
    } else if (default_rule_) {
      rule = *default_rule_;
    }
    if (auto it = files_.find(request.path); it != files_.end())
      file = it->second;
  }
  // Nothing is sent. Returning false after a release or stop closes the connection.
  if (rule.no_answer) {
    std::unique_lock<std::mutex> lock(mutex_);
    const int generation = stall_generation_;
    changed_.wait(lock, [&] { return stopping_ || stall_generation_ != generation; });
    return false;
  }
  const bool head = request.method == "HEAD";
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers = rule.headers;

  // Precedence: methods other than GET or HEAD, then refused HEAD, then the status override, then
  // 404 when there is neither body nor file, then content. Rule headers go out with every status.
  if (request.method != "GET" && !head) {
    status = 405;
  } else if (head && rule.refuse_head) {
    status = 405;
    headers.emplace_back("Allow", "GET");
  } else if (rule.status != 0) {
    status = rule.status;
    body = rule.body.value_or("");
    if (!rule.location.empty())
      headers.emplace_back("Location", rule.location);
  } else if (!rule.body && !file) {
    status = 404;
    body = "not found\n";
  } else {
    // The rule's body wins over the path's file.
    body = rule.body ? *rule.body : *file;
    headers.emplace_back("Accept-Ranges", "bytes");
    auto range = request.headers.find("range");
    long long first = 0, last = 0;
    const long long size = static_cast<long long>(body.size());
    if (range != request.headers.end() && !rule.ignore_range &&
        ParseRange(range->second, size, &first, &last)) {
      if (first >= size || first > last) {
        status = 416;
        headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        body.clear();
      } else {
        status = 206;
        if (!rule.omit_content_range) {
          headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                    std::to_string(last) + "/" +
                                                    std::to_string(size));
        }
        body = body.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
      }
    }
  }

  // Cut or stalled bodies force Connection: close, so the client does not reuse that connection.
  const bool breaks = rule.cut_after >= 0 || rule.stall;
  if (breaks)
    *keep_alive = false;
  // Content-Length is always the full body, even when cut_after will send less.
  std::string response = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
                         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  for (const auto& [name, value] : headers)
    response += name + ": " + value + "\r\n";
  response += *keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  if (!SendAll(fd, response.data(), response.size()))
    return false;
  // HEAD gets the same headers as GET but no body.
  if (head)
    return *keep_alive;
  return SendBody(fd, body, rule) && *keep_alive;
}

bool FaultHttpServer::SendBody(int fd, const std::string& body, const FaultRule& rule) {
  // limit applies cut_after. Example: a 1000-byte body with cut_after 300 sends 300 bytes.
  size_t limit = body.size();
  if (rule.cut_after >= 0)
    limit = std::min(limit, static_cast<size_t>(rule.cut_after));
  const size_t stall_at =
      rule.stall ? std::min(limit, static_cast<size_t>(rule.stall_after)) : std::string::npos;
  // Pieces go out every 50 ms, so bps/20 bytes each gives about bps. For example, 1000 B/s sends
  // 50-byte pieces. Rates under 20 send 1 byte per piece.
  const size_t piece = rule.bytes_per_second > 0
                           ? std::max<size_t>(1, static_cast<size_t>(rule.bytes_per_second / 20))
                           : 65536;
  size_t sent = 0;
  bool stalled = false;
  while (sent < limit) {
    // The stall happens once, exactly at stall_at, and the wait ends on release or stop.
    if (!stalled && sent == stall_at) {
      stalled = true;
      std::unique_lock<std::mutex> lock(mutex_);
      const int generation = stall_generation_;
      changed_.wait(lock, [&] { return stopping_ || stall_generation_ != generation; });
      if (stopping_)
        return false;
    }
    size_t count = std::min(piece, limit - sent);
    // Before the stall, pieces are capped so sending stops exactly at stall_at. For stall_after
    // 100 that means one 100-byte send, then the wait.
    if (stall_at != std::string::npos && !stalled)
      count = std::min(count, stall_at - sent);
    if (!SendAll(fd, body.data() + sent, count))
      return false;
    sent += count;
    // The pause comes only between pieces and gives up as soon as the server stops.
    if (rule.bytes_per_second > 0 && sent < limit &&
        !WaitUnlessStopped(std::chrono::milliseconds(50))) {
      return false;
    }
  }
  // A stall_at equal to limit is never met inside the loop. An empty body with stall_after 0 waits
  // here.
  if (rule.stall && !stalled && sent == stall_at) {
    // Stalling at the very end: hold the connection open without finishing it.
    std::unique_lock<std::mutex> lock(mutex_);
    const int generation = stall_generation_;
    changed_.wait(lock, [&] { return stopping_ || stall_generation_ != generation; });
  }
  // A cut body returns false, so Answer closes the connection.
  return sent == body.size();
}

bool FaultHttpServer::SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE in
    // the test process.
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR)
        continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool FaultHttpServer::WaitUnlessStopped(std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> lock(mutex_);
  // This returns true after the full delay, and false as soon as stopping_ is set.
  return !changed_.wait_for(lock, delay, [&] { return stopping_; });
}

}  // namespace velm::testing
