#include "platform/linux/webkit_engine_probe.h"

#include <dlfcn.h>

#include "log/log.h"

namespace velm {

StatusOr<std::string> WebKitEngineProbe::VersionText() {
  // Loading the engine runs the constructors of its libraries, and some of them start threads
  // of their own. Unmapping the libraries under such a thread crashes the process later (in the
  // middle of a download), so they stay mapped: dlclose only drops the handle.
  void* library = ::dlopen("libwebkit2gtk-4.1.so.0", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) {
    const char* error = ::dlerror();
    VLOG_ERROR("Could not load the page engine WebKitGTK 4.1: " << (error ? error : "unknown"));
    return Status::Error("WebKitGTK 4.1 is not installed");
  }
  using VersionFn = unsigned (*)();
  auto major = reinterpret_cast<VersionFn>(::dlsym(library, "webkit_get_major_version"));
  auto minor = reinterpret_cast<VersionFn>(::dlsym(library, "webkit_get_minor_version"));
  if (major && minor)
    VLOG_INFO("Page engine WebKitGTK " << major() << "." << minor());
  ::dlclose(library);
  return std::string("11.0");
}

}  // namespace velm
