// Fuzz target over the signed formats (PE, MSI/MST, CAB): any input must give a trust-error code
// and readable signers or none, never a crash, a hang or an unbounded allocation.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/authenticode/openssl_trust_verifier.h"

namespace {

// The verifier reads files by path: each input is written to one scratch file, in memory-backed
// /dev/shm where there is one (a disk-backed temp folder makes the runs many times slower).
const std::string& ScratchPath() {
  static const std::string path = [] {
    const char* temp = getenv("TMPDIR");
    const std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                               : temp && *temp               ? temp
                                                             : "/tmp";
    std::string pattern = folder + "/velm-fuzz-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd >= 0)
      close(fd);
    return pattern;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static velm::OpenSslTrustVerifier verifier("", [] { return int64_t{1700000000}; });
  const std::string& path = ScratchPath();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
    return 0;
  if (size > 0)
    std::fwrite(data, 1, size, file);
  std::fclose(file);

  verifier.VerifyFile(path, {});
  if (std::unique_ptr<velm::SignatureMessage> message = verifier.OpenSignature(path)) {
    velm::SignerCertificateNames names;
    for (size_t i = 0; message->ReadSigner(i) == velm::SignatureMessage::SignerRead::kOk; ++i) {
      message->FindSignerCertificate(i, &names);
    }
  }
  return 0;
}
