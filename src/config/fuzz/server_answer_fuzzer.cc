// libFuzzer target: any bytes as the answer of the discovery service and of the minimum-version
// file, read by the same functions CServerManager uses. Besides the sanitizers' findings it
// checks their promises: an accepted prefix is a plain web address inside the vendor's domain,
// an error code stays short, and a minimum version holds only digits and dots.
#include <cstdint>
#include <optional>
#include <string>

#include "config/server_manager.h"
#include "support/fuzz_promise.h"

namespace {

constexpr char kDomainSuffix[] = ".velm.example";

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

using velm::testing::CheckPromise;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);

  if (std::optional<std::string> prefix = velm::AcceptServerPrefix(raw, kDomainSuffix)) {
    CheckPromise(StartsWith(*prefix, "http://") || StartsWith(*prefix, "https://"),
                 "a prefix is a web address");
    CheckPromise(prefix->find(kDomainSuffix) != std::string::npos, "a prefix is in the domain");
    for (size_t i = 7; i < prefix->size(); ++i) {
      const char c = (*prefix)[i];
      CheckPromise((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '.',
                   "a prefix has no port, hyphen, blank or line break");
    }
  } else {
    CheckPromise(velm::RejectedAnswerCode(raw).size() <= 100, "an error code stays short");
  }

  for (char c : velm::ParseMinVersion(raw))
    CheckPromise((c >= '0' && c <= '9') || c == '.', "a minimum version is digits and dots");
  return 0;
}
