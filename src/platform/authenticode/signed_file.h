#ifndef VELM_PLATFORM_AUTHENTICODE_SIGNED_FILE_H_
#define VELM_PLATFORM_AUTHENTICODE_SIGNED_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/trust_verifier.h"

// The file formats that carry an embedded Authenticode signature: where the signature sits and
// which bytes it covers. Hostile input is expected: every offset and size read from a file is
// checked against the file before use, reading is bounded, and allocations never exceed what
// the file's own size allows.
namespace velm::authenticode {

// The outcome of a step of the check: kTrustOk, or a trust-error code with a message for the
// log.
struct TrustStatus {
  uint32_t code = kTrustOk;
  std::string message;

  bool ok() const { return code == kTrustOk; }
  static TrustStatus Ok() { return {}; }
  static TrustStatus Error(uint32_t code, std::string message) {
    return {code, std::move(message)};
  }
};

// A digest being computed over a file's signed content.
class ContentHasher {
 public:
  virtual ~ContentHasher() = default;
  virtual void Update(const uint8_t* data, size_t size) = 0;
  // A fresh hasher of the same algorithm, for digests nested in the content.
  virtual std::unique_ptr<ContentHasher> NewOfSameKind() const = 0;
  virtual std::vector<uint8_t> Finish() = 0;
  virtual size_t digest_size() const = 0;
};

// Reads a file by offset, in bounded pieces; never the whole file into memory.
class FileReader {
 public:
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  static TrustStatus Open(const std::string& path, std::unique_ptr<FileReader>* reader);

  uint64_t size() const { return size_; }
  // Reads exactly `size` bytes at `offset`; false when the file is shorter or unreadable.
  bool ReadAt(uint64_t offset, void* buffer, size_t size) const;
  // Feeds [offset, offset + length) to `hasher`; false when the range is outside the file.
  bool HashRange(uint64_t offset, uint64_t length, ContentHasher& hasher) const;
  // Little-endian integers at `offset`; false when outside the file.
  bool ReadU16(uint64_t offset, uint16_t* value) const;
  bool ReadU32(uint64_t offset, uint32_t* value) const;

 private:
  FileReader(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  uint64_t size_;
};

enum class SignedFileFormat { kPe, kMsi, kCab };

// One file in a signable format.
class SignedFile {
 public:
  virtual ~SignedFile() = default;
  virtual SignedFileFormat format() const = 0;
  // The DER of the embedded PKCS #7 SignedData; kTrustErrorNoSignature when there is none.
  virtual TrustStatus ReadSignature(std::vector<uint8_t>* der) = 0;
  // Feeds the bytes the signature covers, in order, to `hasher`.
  virtual TrustStatus HashContent(ContentHasher& hasher) = 0;
};

// The largest embedded signature read; larger ones count as damaged.
inline constexpr uint64_t kMaxSignatureSize = 16 * 1024 * 1024;

// Opens the file at `path` and recognises its format by its first bytes.
TrustStatus OpenSignedFile(const std::string& path, std::unique_ptr<SignedFile>* file);

// The readers of each format, over an open file.
std::unique_ptr<SignedFile> NewPeFile(std::unique_ptr<FileReader> reader);
std::unique_ptr<SignedFile> NewCabinetFile(std::unique_ptr<FileReader> reader);
std::unique_ptr<SignedFile> NewMsiFile(std::unique_ptr<FileReader> reader);

}  // namespace velm::authenticode

#endif  // VELM_PLATFORM_AUTHENTICODE_SIGNED_FILE_H_
