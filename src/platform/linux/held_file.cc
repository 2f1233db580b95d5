#include "platform/held_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velm {
namespace {

class FlockHeldFile : public HeldFile {
 public:
  FlockHeldFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~FlockHeldFile() override { ::close(fd_); }  // closing drops the lock
  FlockHeldFile(const FlockHeldFile&) = delete;
  FlockHeldFile& operator=(const FlockHeldFile&) = delete;
  const std::string& path() const override { return path_; }

 private:
  std::string path_;
  int fd_;
};

}  // namespace

StatusOr<std::unique_ptr<HeldFile>> HoldFileForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return Status::Error("open: " + std::string(std::strerror(errno)));
  // Non-blocking: a writer holding an exclusive lock is reported, never waited for on the
  // window's thread.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    const std::string error = std::strerror(errno);
    ::close(fd);
    return Status::Error("flock: " + error);
  }
  return std::unique_ptr<HeldFile>(std::make_unique<FlockHeldFile>(path, fd));
}

}  // namespace velm
