// Cabinets (.cab): a signed cabinet has a 20-byte per-cabinet reserve whose fields give the
// offset and size of the signature at the end of the file. The digest covers the header
// without the reserve's signature fields and the set position, the folder entries and
// everything else up to the signature.
#include <string>

#include "platform/authenticode/signed_file.h"

namespace velm::authenticode {
namespace {

constexpr uint16_t kFlagPrevCabinet = 0x0001;
constexpr uint16_t kFlagNextCabinet = 0x0002;
constexpr uint16_t kFlagReservePresent = 0x0004;
// cbCFHeader = 20 with no per-folder or per-data reserve, read as one 32-bit value.
constexpr uint32_t kSignatureReserveSizes = 20;
constexpr uint32_t kSignatureReserveMagic = 0x00100000;
constexpr uint64_t kReserveEnd = 60;
constexpr uint32_t kFolderEntrySize = 8;

class CabinetFile : public SignedFile {
 public:
  explicit CabinetFile(std::unique_ptr<FileReader> reader) : reader_(std::move(reader)) {}

  SignedFileFormat format() const override { return SignedFileFormat::kCab; }

  TrustStatus ReadSignature(std::vector<uint8_t>* der) override {
    TrustStatus status = Parse();
    if (!status.ok())
      return status;
    if (signature_size_ > kMaxSignatureSize) {
      return TrustStatus::Error(kTrustErrorNoSignature, "the embedded signature is too large");
    }
    der->resize(signature_size_);
    if (!reader_->ReadAt(signature_offset_, der->data(), der->size())) {
      return TrustStatus::Error(kTrustErrorReadFault, "cannot read the embedded signature");
    }
    return TrustStatus::Ok();
  }

  TrustStatus HashContent(ContentHasher& hasher) override {
    TrustStatus status = Parse();
    if (!status.ok())
      return status;
    const TrustStatus read_error =
        TrustStatus::Error(kTrustErrorReadFault, "cannot read the cabinet");
    // Signature, then cbCabinet up to setID; reserved1, iCabinet and the reserve's fields are
    // left out.
    if (!reader_->HashRange(0, 4, hasher) || !reader_->HashRange(8, 26, hasher) ||
        !reader_->HashRange(56, 4, hasher)) {
      return read_error;
    }
    uint16_t flags = 0, folders = 0;
    uint32_t files_offset = 0;
    if (!reader_->ReadU16(30, &flags) || !reader_->ReadU16(26, &folders) ||
        !reader_->ReadU32(16, &files_offset)) {
      return read_error;
    }
    uint64_t position = kReserveEnd;
    const int names = ((flags & kFlagPrevCabinet) ? 2 : 0) + ((flags & kFlagNextCabinet) ? 2 : 0);
    for (int i = 0; i < names; ++i) {
      // A zero-terminated name, terminator included, that must end before the signature.
      uint8_t byte = 1;
      while (byte != 0) {
        if (position >= signature_offset_ || !reader_->ReadAt(position, &byte, 1)) {
          return TrustStatus::Error(kTrustErrorBadDigest, "unterminated cabinet set name");
        }
        hasher.Update(&byte, 1);
        ++position;
      }
    }
    const uint64_t folders_size = uint64_t{folders} * kFolderEntrySize;
    if (position + folders_size != files_offset || files_offset > signature_offset_) {
      return TrustStatus::Error(kTrustErrorBadDigest,
                                "the cabinet's file entries are not where its header says");
    }
    if (!reader_->HashRange(position, signature_offset_ - position, hasher))
      return read_error;
    return TrustStatus::Ok();
  }

 private:
  TrustStatus Parse() {
    if (parsed_)
      return parse_status_;
    parsed_ = true;
    parse_status_ = DoParse();
    return parse_status_;
  }

  TrustStatus DoParse() {
    uint32_t reserved1 = 0;
    uint16_t flags = 0;
    if (!reader_->ReadU32(4, &reserved1) || !reader_->ReadU16(30, &flags) || reserved1 != 0) {
      return TrustStatus::Error(kTrustErrorSubjectFormUnknown, "not a cabinet");
    }
    if (!(flags & kFlagReservePresent)) {
      return TrustStatus::Error(kTrustErrorNoSignature, "the cabinet has no reserved header");
    }
    uint32_t sizes = 0, magic = 0, offset = 0, size = 0;
    if (!reader_->ReadU32(36, &sizes) || !reader_->ReadU32(40, &magic) ||
        !reader_->ReadU32(44, &offset) || !reader_->ReadU32(48, &size) ||
        reader_->size() < kReserveEnd) {
      return TrustStatus::Error(kTrustErrorSubjectFormUnknown, "truncated cabinet header");
    }
    if (sizes != kSignatureReserveSizes || magic != kSignatureReserveMagic) {
      return TrustStatus::Error(kTrustErrorNoSignature,
                                "the cabinet's reserved header holds no signature");
    }
    if (offset < kReserveEnd || size == 0 || uint64_t{offset} + size != reader_->size()) {
      return TrustStatus::Error(kTrustErrorNoSignature,
                                "the cabinet's signature does not end the file");
    }
    signature_offset_ = offset;
    signature_size_ = size;
    return TrustStatus::Ok();
  }

  std::unique_ptr<FileReader> reader_;
  bool parsed_ = false;
  TrustStatus parse_status_;
  uint64_t signature_offset_ = 0;
  uint32_t signature_size_ = 0;
};

}  // namespace

std::unique_ptr<SignedFile> NewCabinetFile(std::unique_ptr<FileReader> reader) {
  return std::make_unique<CabinetFile>(std::move(reader));
}

}  // namespace velm::authenticode
