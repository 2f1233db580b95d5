// libFuzzer target: any bytes as the answer of the discovery service and of the minimum-version
// file, read by the same functions CServerManager uses. Besides the sanitizers' findings it
// checks their promises: an accepted prefix is a plain web address inside the vendor's domain,
// an error code stays short, and a minimum version holds only digits and dots.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/server_manager.h"

namespace {

constexpr char kDomainSuffix[] = ".velm.example";

void Check(bool condition, const char* promise) {
  if (!condition) {
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
  }
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);

  if (std::optional<std::string> prefix = velm::AcceptServerPrefix(raw, kDomainSuffix)) {
    Check(StartsWith(*prefix, "http://") || StartsWith(*prefix, "https://"),
          "a prefix is a web address");
    Check(prefix->find(kDomainSuffix) != std::string::npos, "a prefix is in the domain");
    for (size_t i = 7; i < prefix->size(); ++i) {
      const char c = (*prefix)[i];
      Check((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '/' || c == '.',
            "a prefix has no port, hyphen, blank or line break");
    }
  } else {
    Check(velm::RejectedAnswerCode(raw).size() <= 100, "an error code stays short");
  }

  for (char c : velm::ParseMinVersion(raw))
    Check((c >= '0' && c <= '9') || c == '.', "a minimum version is digits and dots");
  return 0;
}
