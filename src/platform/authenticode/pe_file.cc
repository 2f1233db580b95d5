// PE images (.exe, .dll): the signature is the attribute certificate table named by the
// security data directory; the digest covers the whole file except the header checksum, the
// security directory entry and the certificate table itself.
#include <string>

#include "platform/authenticode/signed_file.h"

namespace velm::authenticode {
namespace {

// Lazily parses the image on the first ReadSignature or HashContent call and caches the header and
// table offsets it finds, so both calls work from the same layout; NewPeFile is the only way the
// rest of the program creates one.
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kSecurityDirectoryIndex = 4;
constexpr uint16_t kWinCertRevision2 = 0x0200;
constexpr uint16_t kWinCertTypePkcsSignedData = 0x0002;
constexpr uint32_t kWinCertHeaderSize = 8;

class PeFile : public SignedFile {
 public:
  explicit PeFile(std::unique_ptr<FileReader> reader) : reader_(std::move(reader)) {}

  SignedFileFormat format() const override { return SignedFileFormat::kPe; }

  TrustStatus ReadSignature(std::vector<uint8_t>* der) override {
    TrustStatus status = Parse();
    if (!status.ok())
      return status;
    // A zero offset here means DoParse found an empty security directory entry, which it treats as
    // an unsigned image rather than a parse failure.
    if (cert_offset_ == 0 || cert_size_ == 0) {
      return TrustStatus::Error(kTrustErrorNoSignature, "the PE file has no certificate table");
    }
    // The first entry of the table holds the signature.
    uint32_t length = 0;
    uint16_t revision = 0, type = 0;
    if (!reader_->ReadU32(cert_offset_, &length) ||
        !reader_->ReadU16(cert_offset_ + 4, &revision) ||
        !reader_->ReadU16(cert_offset_ + 6, &type)) {
      return TrustStatus::Error(kTrustErrorNoSignature, "the certificate table is unreadable");
    }
    // The entry length counts its own 8-byte header, so a length of exactly 8 would leave no
    // signature, and a length beyond cert_size_ would read past the table DoParse validated.
    if (length <= kWinCertHeaderSize || length > cert_size_ || revision != kWinCertRevision2 ||
        type != kWinCertTypePkcsSignedData) {
      return TrustStatus::Error(kTrustErrorNoSignature,
                                "the certificate table holds no PKCS #7 signature");
    }
    // Example: a length of 0x1008 gives 0x1000 bytes read from cert_offset_ + 8; the size limit is
    // checked before resize so a hostile length cannot force a huge allocation.
    const uint64_t size = length - kWinCertHeaderSize;
    if (size > kMaxSignatureSize) {
      return TrustStatus::Error(kTrustErrorNoSignature, "the embedded signature is too large");
    }
    der->resize(static_cast<size_t>(size));
    if (!reader_->ReadAt(cert_offset_ + kWinCertHeaderSize, der->data(), der->size())) {
      return TrustStatus::Error(kTrustErrorReadFault, "cannot read the embedded signature");
    }
    return TrustStatus::Ok();
  }

  TrustStatus HashContent(ContentHasher& hasher) override {
    TrustStatus status = Parse();
    if (!status.ok())
      return status;
    // Four ranges are hashed, skipping three holes. Example: checksum at 0xD8, entry at 0x128,
    // table at 0x5000 of size 0x800, file of 0x6000 gives [0,0xD8), [0xDC,0x128), [0x130,0x5000),
    // [0x5800,0x6000). With no table, end and after_table both equal the file size and the last
    // range is empty. DoParse guarantees checksum < entry and table >= entry + 8, so no length
    // here wraps.
    const uint64_t end = cert_offset_ != 0 ? cert_offset_ : reader_->size();
    const uint64_t after_table = cert_offset_ != 0 ? cert_offset_ + cert_size_ : reader_->size();
    // Data appended after the certificate table is covered too, so that appending anything to
    // a signed file breaks its signature.
    if (!reader_->HashRange(0, checksum_offset_, hasher) ||
        !reader_->HashRange(checksum_offset_ + 4, security_entry_offset_ - checksum_offset_ - 4,
                            hasher) ||
        !reader_->HashRange(security_entry_offset_ + 8, end - security_entry_offset_ - 8, hasher) ||
        !reader_->HashRange(after_table, reader_->size() - after_table, hasher)) {
      return TrustStatus::Error(kTrustErrorReadFault, "cannot read the PE file");
    }
    return TrustStatus::Ok();
  }

 private:
  // Finds the checksum, the security directory entry and the certificate table.
  TrustStatus Parse() {
    // The status, success or error, is computed once and returned on every later call, so a second
    // call never re-reads the header.
    if (parsed_)
      return parse_status_;
    parsed_ = true;
    parse_status_ = DoParse();
    return parse_status_;
  }

  TrustStatus DoParse() {
    const uint64_t file_size = reader_->size();
    uint32_t pe_offset = 0;
    uint8_t signature[4];
    // The 32-bit value at 0x3C gives where the four signature bytes "PE\0\0" must sit; ReadAt
    // fails for an offset beyond the file.
    if (!reader_->ReadU32(0x3C, &pe_offset) || !reader_->ReadAt(pe_offset, signature, 4) ||
        signature[0] != 'P' || signature[1] != 'E' || signature[2] != 0 || signature[3] != 0) {
      return TrustStatus::Error(kTrustErrorSubjectFormUnknown, "not a PE image");
    }
    // Widening to 64 bits keeps pe_offset + 4 from wrapping when pe_offset is near its 32-bit
    // maximum.
    const uint64_t coff = uint64_t{pe_offset} + 4;
    uint16_t optional_size = 0, magic = 0;
    if (!reader_->ReadU16(coff + 16, &optional_size)) {
      return TrustStatus::Error(kTrustErrorSubjectFormUnknown, "truncated PE header");
    }
    const uint64_t optional = coff + 20;
    // Bounding the declared optional header by the file size lets later checks compare offsets
    // against optional + optional_size instead of the file.
    if (optional + optional_size > file_size || !reader_->ReadU16(optional, &magic)) {
      return TrustStatus::Error(kTrustErrorSubjectFormUnknown,
                                "the PE optional header runs past the end of the file");
    }
    uint64_t count_offset = 0, directories = 0;
    // The two header forms differ only in where the directory count and the directory array begin
    // within the optional header.
    if (magic == kPe32Magic) {
      count_offset = optional + 92;
      directories = optional + 96;
    } else if (magic == kPe32PlusMagic) {
      count_offset = optional + 108;
      directories = optional + 112;
    } else {
      return TrustStatus::Error(kTrustErrorSubjectFormUnknown, "unknown PE optional header");
    }
    uint32_t directory_count = 0;
    // Entries are 8 bytes each (offset, then size), so the security entry starts 32 bytes into the
    // array.
    security_entry_offset_ = directories + 8 * kSecurityDirectoryIndex;
    if (!reader_->ReadU32(count_offset, &directory_count) ||
        directory_count <= kSecurityDirectoryIndex ||
        security_entry_offset_ + 8 > optional + optional_size) {
      // Without a security directory the image cannot carry a signature.
      return TrustStatus::Error(kTrustErrorNoSignature, "the PE file has no security directory");
    }
    checksum_offset_ = optional + 64;
    uint32_t table_offset = 0, table_size = 0;
    if (!reader_->ReadU32(security_entry_offset_, &table_offset) ||
        !reader_->ReadU32(security_entry_offset_ + 4, &table_size)) {
      return TrustStatus::Error(kTrustErrorSubjectFormUnknown, "truncated PE header");
    }
    // An empty entry is accepted with cert_offset_ left at zero, which ReadSignature and
    // HashContent read as no certificate table.
    if (table_offset == 0 || table_size == 0)
      return TrustStatus::Ok();
    // The table must start after the security entry and end inside the file; the 64-bit sum cannot
    // wrap, and the first test is what keeps HashContent's middle range length non-negative.
    if (table_offset < security_entry_offset_ + 8 ||
        uint64_t{table_offset} + table_size > file_size || table_size < kWinCertHeaderSize) {
      return TrustStatus::Error(kTrustErrorNoSignature,
                                "the certificate table lies outside the file");
    }
    cert_offset_ = table_offset;
    cert_size_ = table_size;
    return TrustStatus::Ok();
  }

  std::unique_ptr<FileReader> reader_;
  bool parsed_ = false;
  TrustStatus parse_status_;
  uint64_t checksum_offset_ = 0;
  uint64_t security_entry_offset_ = 0;
  uint64_t cert_offset_ = 0;
  uint64_t cert_size_ = 0;
};

}  // namespace

std::unique_ptr<SignedFile> NewPeFile(std::unique_ptr<FileReader> reader) {
  return std::make_unique<PeFile>(std::move(reader));
}

}  // namespace velm::authenticode
