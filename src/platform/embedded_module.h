#ifndef VELM_PLATFORM_EMBEDDED_MODULE_H_
#define VELM_PLATFORM_EMBEDDED_MODULE_H_

#include <span>
#include <string>

#include "platform/status.h"

namespace velm {

// Code that the executable carries as the bytes of a loadable module and opens only when a run
// needs it, so that runs without it map none of the libraries it links (the window's module and
// the toolkit). The module resolves the core's symbols against the executable, which exports
// them: the process holds one copy of the core and its state.
//
// Opens the module whose whole file is `image` and returns the address of its exported function
// `entry_point`; `name` names the module in errors and in the process's memory map. Every symbol
// the module needs is resolved here, so that a missing one fails now rather than part-way
// through the run. The module stays loaded until the process ends: the libraries it brings
// start threads of their own, and unloading would take their code from under them. An error
// carries the system loader's reason. Each platform implementation defines it.
StatusOr<void*> OpenEmbeddedModule(const std::string& name,
                                   std::span<const unsigned char> image,
                                   const std::string& entry_point);

}  // namespace velm

#endif  // VELM_PLATFORM_EMBEDDED_MODULE_H_
