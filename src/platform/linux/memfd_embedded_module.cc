// The embedded module on Linux: its bytes go to an anonymous in-memory file, which the loader
// opens by its /proc name. Nothing is written to disk, so nothing is left behind or can be
// replaced under the process, and the mapping shows as "/memfd:<name>".
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/embedded_module.h"

namespace velm {
namespace {

std::string LoaderError() {
  const char* error = ::dlerror();
  return error ? error : "unknown error";
}

}  // namespace

StatusOr<void*> OpenEmbeddedModule(const std::string& name,
                                   std::span<const unsigned char> image,
                                   const std::string& entry_point) {
  const std::string context = "Module " + name;
  const int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
  if (fd < 0)
    return Status::Error(context + ": memfd_create: " + std::strerror(errno));
  for (size_t written = 0; written < image.size();) {
    const ssize_t count = ::write(fd, image.data() + written, image.size() - written);
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0) {
      const std::string reason = count < 0 ? std::strerror(errno) : "nothing written";
      ::close(fd);
      return Status::Error(context + ": cannot write its " + std::to_string(image.size()) +
                           " bytes: " + reason);
    }
    written += static_cast<size_t>(count);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const std::string reason = LoaderError();
    ::close(fd);
    return Status::Error(context + ": cannot be loaded: " + reason);
  }
  // The file stays open while the module is loaded, that is for good: the loader knows a module
  // by its path, and would take a later file under the same descriptor number for this one.
  ::dlerror();
  void* entry = ::dlsym(module, entry_point.c_str());
  if (entry == nullptr)
    return Status::Error(context + ": no entry point " + entry_point + ": " + LoaderError());
  return entry;
}

}  // namespace velm
