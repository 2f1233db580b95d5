#ifndef VELM_PLATFORM_LINUX_WEBKIT_ENGINE_PROBE_H_
#define VELM_PLATFORM_LINUX_WEBKIT_ENGINE_PROBE_H_

#include "platform/browser_engine.h"

namespace velm {

// On Linux the page is rendered by WebKitGTK 4.1. When that library can be loaded, the engine
// counts as new enough for the page, and the probe answers with the highest engine level the
// page is written for ("11.0"); when it cannot, the version is unreadable. The library is loaded
// in a short-lived child process, so that this process never maps it for the probe alone.
class WebKitEngineProbe : public BrowserEngineProbe {
 public:
  StatusOr<std::string> VersionText() override;
};

}  // namespace velm

#endif  // VELM_PLATFORM_LINUX_WEBKIT_ENGINE_PROBE_H_
