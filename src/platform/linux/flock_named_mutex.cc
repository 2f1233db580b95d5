/*
 * Provides cross-process named mutexes as flock()ed files, one per name, in a single folder. The
 * factory creates the folder if needed and joins it with an escaped file name; each
 * FlockNamedMutex opens that file on Wait and keeps the descriptor only while it holds the lock,
 * so Release or destruction closes it and drops the lock. IsHeldElsewhere probes with a
 * non-blocking lock on a separate descriptor that is closed again at once.
 */
#include "platform/linux/flock_named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <thread>

#include "platform/path.h"

namespace velm {
namespace {

// Mutex names may hold any character; the file name keeps letters, digits, "." and "-" and
// writes every other byte as "_" and two hex digits, so no name can leave the folder.
std::string LockFileName(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "velm-mutex-";
  for (unsigned char c : name) {
    // The byte is passed as unsigned char, so bytes above 127 are valid arguments to isalnum.
    if (std::isalnum(c) || c == '.' || c == '-') {
      out.push_back(static_cast<char>(c));
    } else {
      // Example: "/" becomes "_2F", so "../x" turns into ".._2Fx"; the dots stay, but with no
      // slash left they name no other folder.
      out.push_back('_');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out + ".lock";
}

class FlockNamedMutex : public NamedMutex {
 public:
  explicit FlockNamedMutex(std::string path) : path_(std::move(path)) {}
  ~FlockNamedMutex() override { Release(); }

  // A mutex that already holds the lock returns true at once; there is no count, so one Release
  // drops it.
  bool Wait(std::chrono::milliseconds timeout) override {
    if (fd_ >= 0)
      return true;
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
      return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      // Polls a non-blocking lock every 25 ms until the deadline; a zero timeout tries exactly
      // once, and 100 ms gives about five tries.
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fd_ = fd;
        return true;
      }
      // Any error other than contention or an interrupt ends the wait as a failure.
      if (errno != EWOULDBLOCK && errno != EINTR)
        break;
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline)
        break;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          std::chrono::milliseconds(25), deadline - now));
    }
    ::close(fd);
    // The descriptor was closed above, so a failed Wait leaves nothing open.
    return false;
  }

  void Release() override {
    if (fd_ < 0)
      return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }

  bool IsHeldElsewhere() override {
    // The holder asking about its own lock is told it is not held elsewhere.
    if (fd_ >= 0)
      return false;
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
      return false;
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);  // closing drops the lock when we took it
    return held;
  }

 private:
  std::string path_;
  // -1 whenever the lock is not held.
  int fd_ = -1;
};

}  // namespace

FlockNamedMutexFactory::FlockNamedMutexFactory(std::string lock_folder)
    : lock_folder_(std::move(lock_folder)) {}

std::unique_ptr<NamedMutex> FlockNamedMutexFactory::Create(const std::string& name) {
  std::error_code ec;
  // Errors are ignored here; a folder that cannot be made shows up later as open failing in Wait.
  std::filesystem::create_directories(lock_folder_, ec);
  return std::make_unique<FlockNamedMutex>(JoinPath(lock_folder_, LockFileName(name)));
}

}  // namespace velm
