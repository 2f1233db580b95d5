#ifndef VELM_PLATFORM_BROWSER_ENGINE_H_
#define VELM_PLATFORM_BROWSER_ENGINE_H_

#include <string>

#include "platform/registry_store.h"
#include "platform/status.h"

namespace velm {

// Answers which browser engine version would render the installer's page, as the version text
// the engine publishes ("11.0.9600.18665"). An error means the version could not be read; the
// implementation has logged why.
class BrowserEngineProbe {
 public:
  virtual ~BrowserEngineProbe() = default;
  virtual StatusOr<std::string> VersionText() = 0;
};

// Reads the version from HKLM\Software\Microsoft\Internet Explorer ("svcVersion", else
// "Version"), as the engine's installer records it.
class RegistryBrowserEngineProbe : public BrowserEngineProbe {
 public:
  explicit RegistryBrowserEngineProbe(RegistryStore* registry) : registry_(registry) {}
  StatusOr<std::string> VersionText() override;

 private:
  RegistryStore* registry_;
};

}  // namespace velm

#endif  // VELM_PLATFORM_BROWSER_ENGINE_H_
