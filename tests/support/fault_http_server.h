#ifndef VELM_TESTS_SUPPORT_FAULT_HTTP_SERVER_H_
#define VELM_TESTS_SUPPORT_FAULT_HTTP_SERVER_H_

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velm::testing {

// How the fault server misbehaves for one path. The default rule serves the path's file as a
// well-behaved server would (200, or 206 with Content-Range for a Range request, HEAD too).
struct FaultRule {
  // Answer with this status and `body` (or an empty body) instead of the file; 0: no override.
  int status = 0;
  // With a 3xx `status`: the Location header.
  std::string location;
  // The answer's body instead of the path's file (for discovery answers and the like).
  std::optional<std::string> body;
  // Range requests get 200 with the whole file.
  bool ignore_range = false;
  // Range requests get 206 without a Content-Range header.
  bool omit_content_range = false;
  // Close the connection after this many body bytes (the headers promise the whole length).
  long long cut_after = -1;
  // Send `stall_after` body bytes, then nothing until ReleaseStalls() or the server stops.
  bool stall = false;
  long long stall_after = 0;
  // Read the request, then send nothing at all until ReleaseStalls() or the server stops.
  bool no_answer = false;
  // Answer HEAD with 405.
  bool refuse_head = false;
  // Send the body at about this many bytes per second (0: as fast as possible).
  long long bytes_per_second = 0;
  // Extra response headers.
  std::vector<std::pair<std::string, std::string>> headers;
};

// A request as the server received it.
struct LoggedRequest {
  std::string method;
  std::string target;  // as sent: "/path?query", or "http://host/path" through a proxy
  std::string path;    // the target's path without the query
  std::map<std::string, std::string> headers;  // names in lower case
};

// A small HTTP/1.1 server for tests, with switches per path that make it misbehave. It binds
// 127.0.0.1 on a free port, serves from memory, keeps connections alive, and logs every request.
// Thread-safe: tests configure it while client threads talk to it. The destructor stops it,
// closing every open connection.
class FaultHttpServer {
 public:
  FaultHttpServer();  // starts serving; throws std::runtime_error when it cannot
  ~FaultHttpServer();
  FaultHttpServer(const FaultHttpServer&) = delete;
  FaultHttpServer& operator=(const FaultHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path.
  std::string Url(const std::string& path) const;
  // "127.0.0.1:PORT", for connect-to mappings.
  std::string Address() const;

  void SetFile(const std::string& path, std::string content);
  void SetRule(const std::string& path, FaultRule rule);
  // A rule for every path that has no rule of its own.
  void SetDefaultRule(FaultRule rule);
  void ClearRules();
  // Lets every stalled answer go on.
  void ReleaseStalls();

  std::vector<LoggedRequest> requests() const;
  void ClearRequests();
  // Waits until at least `count` requests have arrived; false on time-out.
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;

 private:
  void AcceptLoop();
  void Serve(int fd);
  bool Answer(int fd, const LoggedRequest& request, bool* keep_alive);
  bool SendAll(int fd, const char* data, size_t size);
  bool SendBody(int fd, const std::string& body, const FaultRule& rule);
  bool WaitUnlessStopped(std::chrono::milliseconds delay);

  int listen_fd_ = -1;
  int port_ = 0;
  std::thread accept_thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  int stall_generation_ = 0;
  std::map<std::string, std::string> files_;
  std::map<std::string, FaultRule> rules_;
  std::optional<FaultRule> default_rule_;
  std::vector<LoggedRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> connection_threads_;
};

}  // namespace velm::testing

#endif  // VELM_TESTS_SUPPORT_FAULT_HTTP_SERVER_H_
