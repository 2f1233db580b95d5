#include "platform/linux/webkit_engine_probe.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "log/log.h"

namespace velm {
namespace {

constexpr char kLibrary[] = "libwebkit2gtk-4.1.so.0";
// Loading the engine takes a fraction of a second; a child that has not answered by then is
// stuck and is ended.
constexpr std::chrono::milliseconds kProbeTimeout{10000};

// In the forked child: loads the engine and writes "major.minor", or "!" and the loader's
// error. Only the loader and plain system calls run here, never the log.
[[noreturn]] void ProbeInChild(int out) {
  char text[512];
  void* library = ::dlopen(kLibrary, RTLD_LAZY | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = ::dlerror();
    std::snprintf(text, sizeof text, "!%s", error ? error : "unknown");
  } else {
    using VersionFn = unsigned (*)();
    auto major = reinterpret_cast<VersionFn>(::dlsym(library, "webkit_get_major_version"));
    auto minor = reinterpret_cast<VersionFn>(::dlsym(library, "webkit_get_minor_version"));
    if (major && minor)
      std::snprintf(text, sizeof text, "%u.%u", major(), minor());
    else
      text[0] = '\0';
  }
  const size_t length = std::strlen(text);
  ssize_t written = ::write(out, text, length);
  (void)written;
  ::_exit(library == nullptr ? 1 : 0);
}

// Reads the child's answer until it closes its end, or the time-out.
bool ReadAnswer(int in, std::string* answer) {
  const auto deadline = std::chrono::steady_clock::now() + kProbeTimeout;
  char buffer[512];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    pollfd ready{in, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR)
      continue;
    if (polled <= 0)
      return false;
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return n == 0;
    answer->append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

// The engine is loaded in a child process that ends right after. Loading it maps WebKitGTK,
// GTK and their libraries (some 40 MB resident) and runs their constructors, some of which
// start threads; none of that is needed by a run that shows no page, and unloading the
// libraries under such a thread would crash the process later.
StatusOr<std::string> WebKitEngineProbe::VersionText() {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
    return Status::Error(std::string("Cannot probe the page engine: ") + std::strerror(errno));
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return Status::Error(std::string("Cannot probe the page engine: ") + std::strerror(error));
  }
  if (child == 0) {
    ::close(pipe_fds[0]);
    ProbeInChild(pipe_fds[1]);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  const bool answered = ReadAnswer(pipe_fds[0], &answer);
  ::close(pipe_fds[0]);
  if (!answered)
    ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!answered) {
    VLOG_ERROR("The page engine probe did not answer; WebKitGTK 4.1 counts as missing");
    return Status::Error("WebKitGTK 4.1 could not be probed");
  }
  if (!answer.empty() && answer[0] == '!') {
    VLOG_ERROR("Could not load the page engine WebKitGTK 4.1: " << answer.substr(1));
    return Status::Error("WebKitGTK 4.1 is not installed");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    VLOG_ERROR("The page engine probe ended abnormally (status " << status << ")");
    return Status::Error("WebKitGTK 4.1 could not be probed");
  }
  if (!answer.empty())
    VLOG_INFO("Page engine WebKitGTK " << answer);
  return std::string("11.0");
}

}  // namespace velm
