// Windows Installer packages and transforms (.msi, .mst): compound files whose signature is
// the root stream "\x05DigitalSignature". The digest covers the content of every other stream
// and the class ids of the storages, in a fixed order; when the root also has the stream
// "\x05MsiDigitalSignatureEx", a digest of the entries' metadata (names, sizes, state bits,
// times) comes first.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/authenticode/compound_file.h"
#include "platform/authenticode/signed_file.h"

namespace velm::authenticode {
namespace {

// Encodes each UTF-16 unit low byte first, up to the first zero unit. This is the byte form
// CompoundFile::Entry::name holds, so names can be compared with ==. For example, the unit 0x05
// becomes the bytes 05 00.
std::vector<uint8_t> Utf16Name(const char16_t* text) {
  std::vector<uint8_t> bytes;
  for (; *text; ++text) {
    bytes.push_back(static_cast<uint8_t>(*text & 0xFF));
    bytes.push_back(static_cast<uint8_t>(*text >> 8));
  }
  return bytes;
}

// Built once on first use. Both names are compared against root children in every lookup and sort
// below.
const std::vector<uint8_t>& DigitalSignatureName() {
  static const std::vector<uint8_t> kName = Utf16Name(
      u"\x05"
      u"DigitalSignature");
  return kName;
}
const std::vector<uint8_t>& DigitalSignatureExName() {
  static const std::vector<uint8_t> kName = Utf16Name(
      u"\x05"
      u"MsiDigitalSignatureEx");
  return kName;
}

class MsiFile : public SignedFile {
 public:
  explicit MsiFile(std::unique_ptr<FileReader> reader) : reader_(std::move(reader)) {}

  SignedFileFormat format() const override { return SignedFileFormat::kMsi; }

  // A missing or empty stream counts as no signature. The size is checked here first, so an
  // oversized stream gets kTrustErrorNoSignature instead of the damaged-file status that
  // ReadStream would give.
  TrustStatus ReadSignature(std::vector<uint8_t>* der) override {
    TrustStatus status = Load();
    if (!status.ok())
      return status;
    const CompoundFile::Entry* signature = FindRootStream(DigitalSignatureName());
    if (!signature || signature->size == 0) {
      return TrustStatus::Error(kTrustErrorNoSignature, "the package has no signature stream");
    }
    if (signature->size > kMaxSignatureSize) {
      return TrustStatus::Error(kTrustErrorNoSignature, "the embedded signature is too large");
    }
    return file_->ReadStream(*signature, kMaxSignatureSize, der);
  }

  TrustStatus HashContent(ContentHasher& hasher) override {
    TrustStatus status = Load();
    if (!status.ok())
      return status;
    // The metadata stream's length must equal the hasher's digest size, but its content is not
    // read here. The metadata digest is computed with a fresh hasher of the same kind, and its
    // result goes into hasher ahead of any stream content.
    if (const CompoundFile::Entry* ex = FindRootStream(DigitalSignatureExName())) {
      if (ex->size != hasher.digest_size()) {
        return TrustStatus::Error(kTrustErrorBadDigest,
                                  "the metadata digest stream has the wrong length");
      }
      std::unique_ptr<ContentHasher> prehash = hasher.NewOfSameKind();
      PrehashStorage(file_->root(), /*is_root=*/true, *prehash);
      const std::vector<uint8_t> digest = prehash->Finish();
      hasher.Update(digest.data(), digest.size());
    }
    return HashStorage(file_->root(), /*is_root=*/true, hasher);
  }

 private:
  // Opens the compound file on the first call and caches the result. reader_ is moved away on that
  // call, so a failed open is never retried and later calls return the same error.
  TrustStatus Load() {
    if (loaded_)
      return load_status_;
    loaded_ = true;
    load_status_ = CompoundFile::Open(std::move(reader_), &file_);
    return load_status_;
  }

  // Looks only at direct children of the root and returns the first stream with exactly that name;
  // a storage with the name is passed over.
  const CompoundFile::Entry* FindRootStream(const std::vector<uint8_t>& name) const {
    for (uint32_t index : file_->root().children) {
      const CompoundFile::Entry& child = file_->entry(index);
      if (child.type == CompoundFile::kStream && child.name == name)
        return &child;
    }
    return nullptr;
  }

  static bool IsSignatureStream(const CompoundFile::Entry& entry) {
    return entry.name == DigitalSignatureName() || entry.name == DigitalSignatureExName();
  }

  // The children of a storage in digest order: their UTF-16LE names compared as bytes, a name
  // before every longer name it starts.
  std::vector<const CompoundFile::Entry*> SortedChildren(const CompoundFile::Entry& storage,
                                                         bool is_root) const {
    std::vector<const CompoundFile::Entry*> children;
    for (uint32_t index : storage.children) {
      const CompoundFile::Entry& child = file_->entry(index);
      // Both signature streams are dropped only at the root; the same names deeper down are
      // digested like any other stream.
      if (is_root && IsSignatureStream(child))
        continue;
      children.push_back(&child);
    }
    // Bytes are compared in file order, so the low byte of each unit decides first: U+0100 (00 01)
    // sorts before 'A' (41 00). "AB" sorts before "ABC" because their shared bytes match and it is
    // shorter.
    std::sort(children.begin(), children.end(),
              [](const CompoundFile::Entry* a, const CompoundFile::Entry* b) {
                const size_t common = std::min(a->name.size(), b->name.size());
                const int diff = std::memcmp(a->name.data(), b->name.data(), common);
                if (diff != 0)
                  return diff < 0;
                return a->name.size() < b->name.size();
              });
    return children;
  }

  // Walks depth first: each child's content in sorted order, then the storage's own class id last.
  // Names, sizes and times are not part of this digest. Recursion depth stays within the nesting
  // limit CompoundFile enforced on load.
  TrustStatus HashStorage(const CompoundFile::Entry& storage,
                          bool is_root,
                          ContentHasher& hasher) const {
    for (const CompoundFile::Entry* child : SortedChildren(storage, is_root)) {
      TrustStatus status = child->type == CompoundFile::kStorage
                               ? HashStorage(*child, false, hasher)
                               : file_->HashStream(*child, hasher);
      if (!status.ok())
        return status;
    }
    hasher.Update(storage.clsid, sizeof(storage.clsid));
    return TrustStatus::Ok();
  }

  // The root adds no name and no times, and a stream adds its size where a storage adds its class
  // id. A stream of size 0x1234 adds 34 12 00 00.
  static void PrehashMetadata(const CompoundFile::Entry& entry, ContentHasher& hasher) {
    if (entry.type != CompoundFile::kRoot)
      hasher.Update(entry.name.data(), entry.name.size());
    if (entry.type != CompoundFile::kStream) {
      hasher.Update(entry.clsid, sizeof(entry.clsid));
    } else {
      // The low 32 bits of the size, little-endian.
      const uint8_t size[4] = {
          static_cast<uint8_t>(entry.size), static_cast<uint8_t>(entry.size >> 8),
          static_cast<uint8_t>(entry.size >> 16), static_cast<uint8_t>(entry.size >> 24)};
      hasher.Update(size, sizeof(size));
    }
    hasher.Update(entry.state_bits, sizeof(entry.state_bits));
    if (entry.type != CompoundFile::kRoot) {
      hasher.Update(entry.creation_time, sizeof(entry.creation_time));
      hasher.Update(entry.modified_time, sizeof(entry.modified_time));
    }
  }

  void PrehashStorage(const CompoundFile::Entry& storage,
                      bool is_root,
                      ContentHasher& hasher) const {
    // Unlike HashStorage, the storage's own metadata comes before its children.
    PrehashMetadata(storage, hasher);
    for (const CompoundFile::Entry* child : SortedChildren(storage, is_root)) {
      if (child->type == CompoundFile::kStorage) {
        PrehashStorage(*child, false, hasher);
      } else {
        PrehashMetadata(*child, hasher);
      }
    }
  }

  std::unique_ptr<FileReader> reader_;
  std::unique_ptr<CompoundFile> file_;
  bool loaded_ = false;
  TrustStatus load_status_;
};

}  // namespace

// Nothing is read until ReadSignature or HashContent first calls Load.
std::unique_ptr<SignedFile> NewMsiFile(std::unique_ptr<FileReader> reader) {
  return std::make_unique<MsiFile>(std::move(reader));
}

}  // namespace velm::authenticode
