#include "platform/linux/webkit_engine_probe.h"

#include <dlfcn.h>

#include "log/log.h"

namespace velm {

StatusOr<std::string> WebKitEngineProbe::VersionText() {
  void* library = ::dlopen("libwebkit2gtk-4.1.so.0", RTLD_LAZY | RTLD_LOCAL);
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
  // The library stays loaded for the life of the process: loading it starts threads of its own
  // dependencies, which would run into unmapped code after a dlclose and crash the program.
  return std::string("11.0");
}

}  // namespace velm
