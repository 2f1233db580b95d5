#ifndef VELM_PLATFORM_MD5_HASHER_H_
#define VELM_PLATFORM_MD5_HASHER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace velm {

// MD5 (RFC 1321) over data given in pieces of any size. Not thread-safe; one object per
// digest. Large pieces digest fastest.
class Md5Hasher {
 public:
  virtual ~Md5Hasher() = default;
  virtual void Update(const void* data, size_t size) = 0;
  // The 16 digest bytes in the usual MD5 order; false when the library failed on the way. The
  // object starts over afterwards.
  virtual bool Finish(std::array<uint8_t, 16>* digest) = 0;
};

// The system's MD5, implemented by the platform layer (platform/linux: OpenSSL EVP MD5).
// Returns null when the library offers no MD5 (a FIPS-only configuration, for example).
std::unique_ptr<Md5Hasher> CreateMd5Hasher();

}  // namespace velm

#endif  // VELM_PLATFORM_MD5_HASHER_H_
