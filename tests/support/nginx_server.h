#ifndef VELM_TESTS_SUPPORT_NGINX_SERVER_H_
#define VELM_TESTS_SUPPORT_NGINX_SERVER_H_

#include <sys/types.h>

#include <string>

#include "support/temp_dir.h"

namespace velm::testing {

struct NginxOptions {
  // With both set, the server speaks https with this PEM certificate and key.
  std::string tls_certificate_file;
  std::string tls_key_file;
  // Serves pages with their media types (.html, .htm and .php as text/html, .css, .js, .png,
  // .jpg), as a web server of pages does; otherwise every file is application/octet-stream.
  bool page_types = false;
};

// The real web server of production, for the ordinary paths: static files with Range and HEAD.
// Runs nginx in the foreground as a child process on a free port of 127.0.0.1, with a generated
// configuration and a temporary document root; the destructor stops it and removes everything.
class NginxServer {
 public:
  explicit NginxServer(NginxOptions options = {});  // throws std::runtime_error on failure
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path (https with TLS).
  std::string Url(const std::string& path) const;
  std::string Address() const;
  // The document root; files written below it are served at once.
  const std::string& root() const { return root_; }
  // Writes a file below the document root ("/a/b.bin" → root/a/b.bin).
  void WriteFile(const std::string& path, const std::string& content) const;
  // The access log so far: one line per request, "METHOD TARGET STATUS RANGE".
  std::string AccessLog() const;

 private:
  bool StartOnce(std::string* error);
  void Stop();

  NginxOptions options_;
  ScopedTempDir dir_;
  std::string root_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// Creates a self-signed certificate for `host` (and its key) with the openssl command; the
// certificate is its own trust anchor. Throws std::runtime_error on failure.
void MakeSelfSignedCertificate(const std::string& host,
                               const std::string& certificate_file,
                               const std::string& key_file);

}  // namespace velm::testing

#endif  // VELM_TESTS_SUPPORT_NGINX_SERVER_H_
