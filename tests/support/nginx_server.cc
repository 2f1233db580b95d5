/*
 * Runs a real nginx binary as a child process. The constructor creates the root and temp folders
 * under dir_. Then, up to five times, StartOnce picks a free loopback port, writes a config that
 * keeps every nginx file inside dir_, spawns nginx in the foreground and polls until the port
 * accepts. Stop ends the process with SIGTERM, then SIGKILL, and the destructor calls it.
 * MakeSelfSignedCertificate uses the openssl command line to make the optional TLS files.
 */
#include "support/nginx_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

// environ is passed to posix_spawn so children inherit the test's environment.
extern char** environ;

namespace velm::testing {
namespace {

namespace fs = std::filesystem;

// The extra folders are searched before PATH, and the first executable candidate wins. The result
// is "" when none is found.
std::string FindProgram(const std::string& name, const std::vector<std::string>& extra_folders) {
  std::vector<std::string> folders = extra_folders;
  if (const char* path = std::getenv("PATH")) {
    std::string all = path;
    size_t start = 0;
    // Using "<=" processes the last segment too. For example, "/a::/b" yields "/a" and "/b", and
    // the empty entry is skipped.
    while (start <= all.size()) {
      size_t end = all.find(':', start);
      if (end == std::string::npos)
        end = all.size();
      if (end > start)
        folders.push_back(all.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const std::string& folder : folders) {
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

// Starts `argv` with standard output and error going to `log_file`.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log_file) {
  // The child's descriptor 1 is opened on the log in append mode and then copied to 2, so both
  // streams share it. posix_spawn does not search PATH, so argv[0] must be a full path.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The port is only free at this moment, because the socket closes before nginx binds. The result
// is 0 if bind fails.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// A connect probe that succeeds once something listens on the port.
bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

}  // namespace

NginxServer::NginxServer(NginxOptions options) : options_(std::move(options)) {
  root_ = dir_.Child("root");
  fs::create_directories(root_);
  fs::create_directories(dir_.Child("temp"));
  std::string error;
  // Another process may take the free port between the check and nginx's bind: try again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (StartOnce(&error))
      return;
  }
  throw std::runtime_error("nginx did not start: " + error);
}

NginxServer::~NginxServer() {
  Stop();
}

bool NginxServer::StartOnce(std::string* error) {
  const std::string nginx = FindProgram("nginx", {"/usr/sbin", "/sbin"});
  if (nginx.empty()) {
    *error = "nginx not found (scripts/setup.sh installs it)";
    return false;
  }
  // Each attempt takes a fresh port.
  port_ = FreeLoopbackPort();
  const bool tls = !options_.tls_certificate_file.empty() && !options_.tls_key_file.empty();
  const std::string d = dir_.path();
  // With daemon and master_process off, the spawned process is the server itself, so pid_ reaches
  // it. The access-log format records the method, URI, status and Range header for AccessLog.
  std::string conf =
      "daemon off;\n"
      "master_process off;\n"
      "worker_processes 1;\n"
      "pid " +
      d +
      "/nginx.pid;\n"
      "error_log " +
      d +
      "/error.log warn;\n"
      "events { worker_connections 256; }\n"
      "http {\n"
      "  log_format velm '$request_method $request_uri $status \"$http_range\"';\n"
      "  access_log " +
      d +
      "/access.log velm;\n"
      "  client_body_temp_path " +
      d +
      "/temp/body;\n"
      "  proxy_temp_path " +
      d +
      "/temp/proxy;\n"
      "  fastcgi_temp_path " +
      d +
      "/temp/fastcgi;\n"
      "  uwsgi_temp_path " +
      d +
      "/temp/uwsgi;\n"
      "  scgi_temp_path " +
      d +
      "/temp/scgi;\n"
      "  default_type application/octet-stream;\n" +
      (options_.page_types ? std::string("  types { text/html html htm php; text/css css; "
                                         "text/javascript js; image/png png; image/jpeg jpg; }\n")
                           : std::string()) +
      "  sendfile on;\n"
      "  server {\n"
      "    listen 127.0.0.1:" +
      std::to_string(port_) + (tls ? " ssl" : "") +
      ";\n"
      "    server_name _;\n"
      "    root " +
      root_ + ";\n";
  if (tls) {
    conf += "    ssl_certificate " + options_.tls_certificate_file + ";\n" +
            "    ssl_certificate_key " + options_.tls_key_file + ";\n";
  }
  conf += "    location / { }\n  }\n}\n";
  const std::string conf_file = dir_.Child("nginx.conf");
  velm::testing::WriteFile(conf_file, conf);

  // -p and -e point at d, so even errors before the config is read land in dir_.
  pid_ = Spawn({nginx, "-p", d, "-e", d + "/error.log", "-c", conf_file}, d + "/output.log");
  if (pid_ < 0) {
    *error = "cannot start " + nginx;
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // nginx exiting during startup, for example on a taken port, is reaped here. The logs become
    // the error, and the constructor tries again.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *error = ReadFile(d + "/error.log") + ReadFile(d + "/output.log");
      return false;
    }
    if (Accepts(port_))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A server that never accepts is killed so the next attempt starts clean.
  Stop();
  *error = "nginx did not accept connections within 10 s";
  return false;
}

void NginxServer::Stop() {
  // Repeated calls do nothing once pid_ is reset.
  if (pid_ <= 0)
    return;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    // After 5 s, SIGKILL and a blocking wait make sure the child is reaped.
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
}

std::string NginxServer::Url(const std::string& path) const {
  const bool tls = !options_.tls_certificate_file.empty() && !options_.tls_key_file.empty();
  return (tls ? "https://" : "http://") + Address() + path;
}

std::string NginxServer::Address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

// path is appended to root_ unchanged, so it needs a leading "/".
void NginxServer::WriteFile(const std::string& path, const std::string& content) const {
  velm::testing::WriteFile(root_ + path, content);
}

std::string NginxServer::AccessLog() const {
  return ReadFile(dir_.Child("access.log"));
}

void MakeSelfSignedCertificate(const std::string& host,
                               const std::string& certificate_file,
                               const std::string& key_file) {
  const std::string openssl = FindProgram("openssl", {"/usr/bin"});
  if (openssl.empty())
    throw std::runtime_error("openssl not found (scripts/setup.sh installs it)");
  const std::string log = certificate_file + ".log";
  // Creates a P-256 key with no passphrase and a certificate valid for 2 days, with CN and
  // subjectAltName both set to host. The call blocks until openssl exits.
  pid_t pid =
      Spawn({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", key_file, "-out", certificate_file, "-days", "2", "-subj",
             "/CN=" + host, "-addext", "subjectAltName=DNS:" + host},
            log);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    throw std::runtime_error("openssl req failed: " + ReadFile(log));
  }
}

}  // namespace velm::testing
