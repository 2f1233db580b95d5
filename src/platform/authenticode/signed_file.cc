/*
 * Opens files read-only, serves bounded reads and hashing by offset, and picks a format reader
 * from the leading bytes. FileReader records the size once at Open and rejects any read or hash
 * range outside it before touching the descriptor; ReadU16, ReadU32 and HashRange are all built on
 * ReadAt. OpenSignedFile moves the open reader into NewPeFile, NewCabinetFile or NewMsiFile.
 */
#include "platform/authenticode/signed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velm::authenticode {
namespace {

constexpr size_t kReadPiece = 256 * 1024;

}  // namespace

// Readers are only built by Open after open succeeded, so the destructor always closes a
// descriptor this reader owns.
FileReader::~FileReader() {
  close(fd_);
}

TrustStatus FileReader::Open(const std::string& path, std::unique_ptr<FileReader>* reader) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // A missing path maps to kTrustErrorFileNotFound, a permission refusal to
    // kTrustErrorAccessDenied, and any other open failure to kTrustErrorReadFault.
    const uint32_t code = error == ENOENT || error == ENOTDIR ? kTrustErrorFileNotFound
                          : error == EACCES || error == EPERM ? kTrustErrorAccessDenied
                                                              : kTrustErrorReadFault;
    return TrustStatus::Error(code, "cannot open " + path + ": " + std::strerror(error));
  }
  struct stat info;
  // Only regular files are accepted, since size_ taken from st_size bounds every later read.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return TrustStatus::Error(kTrustErrorReadFault, path + " is not a regular file");
  }
  reader->reset(new FileReader(fd, static_cast<uint64_t>(info.st_size)));
  return TrustStatus::Ok();
}

bool FileReader::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  // Checking offset first keeps size_ - offset from wrapping, and comparing against that
  // difference avoids overflowing offset + size.
  if (offset > size_ || size > size_ - offset)
    return false;
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    // pread may return fewer bytes than asked, so the loop resumes after them; EINTR is retried,
    // while zero (file shorter than recorded) or another error fails.
    const ssize_t got = pread(fd_, out, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    out += got;
    offset += static_cast<uint64_t>(got);
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool FileReader::HashRange(uint64_t offset, uint64_t length, ContentHasher& hasher) const {
  if (offset > size_ || length > size_ - offset)
    return false;
  // The buffer is at most one piece however long the range; a zero length leaves it empty, skips
  // the loop and returns true.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(length, kReadPiece)));
  while (length > 0) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(length, kReadPiece));
    if (!ReadAt(offset, buffer.data(), piece))
      return false;
    hasher.Update(buffer.data(), piece);
    offset += piece;
    length -= piece;
  }
  return true;
}

bool FileReader::ReadU16(uint64_t offset, uint16_t* value) const {
  uint8_t bytes[2];
  if (!ReadAt(offset, bytes, sizeof(bytes)))
    return false;
  *value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  return true;
}

bool FileReader::ReadU32(uint64_t offset, uint32_t* value) const {
  uint8_t bytes[4];
  if (!ReadAt(offset, bytes, sizeof(bytes)))
    return false;
  *value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  return true;
}

TrustStatus OpenSignedFile(const std::string& path, std::unique_ptr<SignedFile>* file) {
  std::unique_ptr<FileReader> reader;
  TrustStatus status = FileReader::Open(path, &reader);
  if (!status.ok())
    return status;
  uint8_t magic[8] = {};
  // Files shorter than 8 bytes read only what they have; each magic test checks have first, so the
  // zeroed tail never matches.
  const size_t have = static_cast<size_t>(std::min<uint64_t>(reader->size(), sizeof(magic)));
  if (!reader->ReadAt(0, magic, have)) {
    return TrustStatus::Error(kTrustErrorReadFault, "cannot read " + path);
  }
  static const uint8_t kCompoundFileMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (have >= 2 && magic[0] == 'M' && magic[1] == 'Z') {
    *file = NewPeFile(std::move(reader));
  } else if (have >= 4 && std::memcmp(magic, "MSCF", 4) == 0) {
    *file = NewCabinetFile(std::move(reader));
  } else if (have == 8 && std::memcmp(magic, kCompoundFileMagic, 8) == 0) {
    *file = NewMsiFile(std::move(reader));
  } else {
    return TrustStatus::Error(kTrustErrorSubjectFormUnknown,
                              path + " is neither a PE file, a cabinet nor a compound file");
  }
  return TrustStatus::Ok();
}

}  // namespace velm::authenticode
