#ifndef VELM_PLATFORM_FAKE_FAKE_BROWSER_ENGINE_H_
#define VELM_PLATFORM_FAKE_FAKE_BROWSER_ENGINE_H_

#include "platform/browser_engine.h"

namespace velm {

// Answers the version text the test sets; an empty text counts as unreadable.
class FakeBrowserEngineProbe : public BrowserEngineProbe {
 public:
  StatusOr<std::string> VersionText() override {
    if (version.empty())
      return Status::Error("Could not read Internet Version from Registry");
    return version;
  }
  std::string version = "11.0.9600.18665";
};

}  // namespace velm

#endif  // VELM_PLATFORM_FAKE_FAKE_BROWSER_ENGINE_H_
