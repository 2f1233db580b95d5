/*
 * Reads the four-part file version of a PE32 or PE32+ image by walking from the headers to the
 * resource directory and down to the fixed version information, reading only the bytes each step
 * needs. ImageReader does bounded little-endian reads at file offsets. VersionResourceReader first
 * reads the headers and section table, because every later address is a relative virtual address
 * that FileOffset maps through those sections. It then descends the resource tree by type, name
 * and language to a data entry, and parses the head of VS_VERSIONINFO. Any failed read or check
 * ends the walk with nullopt.
 */
#include "install/pe_version.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "platform/path.h"

namespace velm {
namespace {

constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kVersionResourceType = 16;  // RT_VERSION
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr uint32_t kFixedFileInfoSize = 52;
constexpr uint32_t kSubdirectoryFlag = 0x80000000;
constexpr uint32_t kSectionHeaderSize = 40;
// Real images have a few dozen sections and resource entries; more means a damaged file, and
// the bounds keep a hostile one from making the walk long.
constexpr uint32_t kMaxSections = 96;
constexpr uint32_t kMaxDirectoryEntries = 4096;
// A version resource is a few KiB; the fixed part sits in its first bytes.
constexpr uint32_t kVersionHeadSize = 256;

// Bounded little-endian reads at file offsets.
class ImageReader {
 public:
  // size_ stays 0 when the file cannot be opened, so every later read of one or more bytes fails
  // the bounds check.
  explicit ImageReader(const std::string& path) : in_(PathFromUtf8(path), std::ios::binary) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      size_ = static_cast<uint64_t>(in_.tellg());
    }
  }
  bool ok() const { return static_cast<bool>(in_); }
  uint64_t size() const { return size_; }

  bool Read(uint64_t offset, void* buffer, uint64_t count) {
    // Written as count > size_ - offset, not offset + count > size_, so a huge count cannot wrap.
    // Checking offset first keeps the subtraction from underflowing. For example, with size 100,
    // offset 98 and count 4, the check is 4 > 2, so the read is refused.
    if (offset > size_ || count > size_ - offset)
      return false;
    // Clears the eof or fail state a previous short read left, since seekg on a failed stream does
    // nothing.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
    // A short read, for example when the file shrank after its size was taken, gives false.
    return static_cast<uint64_t>(in_.gcount()) == count;
  }
  bool U16(uint64_t offset, uint16_t* value) {
    uint8_t b[2];
    if (!Read(offset, b, 2))
      return false;
    *value = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
  }
  bool U32(uint64_t offset, uint32_t* value) {
    uint8_t b[4];
    if (!Read(offset, b, 4))
      return false;
    *value =
        uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
    return true;
  }

 private:
  std::ifstream in_;
  uint64_t size_ = 0;
};

// The fields of one section header that address mapping needs: where the section lies in memory
// and where its bytes lie in the file.
struct Section {
  uint32_t virtual_address;
  uint32_t virtual_size;
  uint32_t raw_offset;
  uint32_t raw_size;
};

// The image's section table and resource directory, as far as the version needs them.
class VersionResourceReader {
 public:
  explicit VersionResourceReader(ImageReader& image) : image_(image) {}

  std::optional<FileVersion> Read() {
    uint32_t resource_rva = 0;
    // A resource RVA of 0 means the image has no resource directory, which ReadHeaders reports as
    // success.
    if (!ReadHeaders(&resource_rva) || resource_rva == 0)
      return std::nullopt;
    std::optional<uint64_t> root = FileOffset(resource_rva);
    if (!root)
      return std::nullopt;
    // Must be set before FindEntry, whose directory and target offsets are relative to it.
    resource_root_ = *root;
    // Type, then name, then language: the first name and language of the version type.
    std::optional<uint32_t> names = FindEntry(0, kVersionResourceType, true);
    if (!names)
      return std::nullopt;
    // With no id, the first entry is taken, whatever its name or language.
    std::optional<uint32_t> languages = FindEntry(*names, std::nullopt, true);
    if (!languages)
      return std::nullopt;
    std::optional<uint32_t> data_entry = FindEntry(*languages, std::nullopt, false);
    if (!data_entry)
      return std::nullopt;
    uint32_t data_rva = 0, data_size = 0;
    // A data entry holds the data's RVA and then its size. Unlike directory offsets, this RVA is
    // an image address and must go through FileOffset.
    if (!image_.U32(resource_root_ + *data_entry, &data_rva) ||
        !image_.U32(resource_root_ + *data_entry + 4, &data_size)) {
      return std::nullopt;
    }
    std::optional<uint64_t> data = FileOffset(data_rva);
    if (!data)
      return std::nullopt;
    return ParseVersionInfo(*data, data_size);
  }

 private:
  bool ReadHeaders(uint32_t* resource_rva) {
    uint32_t pe_offset = 0;
    uint8_t signature[4];
    // Offset 0x3C of the DOS header holds the file offset of the PE signature.
    if (!image_.U32(0x3C, &pe_offset) || !image_.Read(pe_offset, signature, 4) ||
        signature[0] != 'P' || signature[1] != 'E' || signature[2] != 0 || signature[3] != 0) {
      return false;
    }
    // The COFF header follows the four signature bytes. The section count is at +2, the optional
    // header size at +16, and the optional header starts at +20.
    const uint64_t coff = uint64_t{pe_offset} + 4;
    uint16_t section_count = 0, optional_size = 0, magic = 0;
    if (!image_.U16(coff + 2, &section_count) || !image_.U16(coff + 16, &optional_size) ||
        section_count > kMaxSections) {
      return false;
    }
    const uint64_t optional = coff + 20;
    if (!image_.U16(optional, &magic))
      return false;
    uint64_t count_offset = 0;
    // The data directory count sits at a different offset in PE32 and PE32+. The directory array
    // follows it at +4, 8 bytes per entry, so the resource entry (index 2) is at count_offset +
    // 20.
    if (magic == kPe32Magic) {
      count_offset = optional + 92;
    } else if (magic == kPe32PlusMagic) {
      count_offset = optional + 108;
    } else {
      return false;
    }
    uint32_t directory_count = 0;
    const uint64_t entry = count_offset + 4 + 8 * kResourceDirectoryIndex;
    if (!image_.U32(count_offset, &directory_count))
      return false;
    // The entry must be both counted and inside the optional header's declared size. Otherwise the
    // image counts as having no resources, not as damaged.
    if (directory_count <= kResourceDirectoryIndex || entry + 8 > optional + optional_size) {
      *resource_rva = 0;  // no resource directory: no version
      return true;
    }
    if (!image_.U32(entry, resource_rva))
      return false;
    // The section table starts right after the optional header, at its declared size.
    const uint64_t table = optional + optional_size;
    for (uint32_t i = 0; i < section_count; ++i) {
      const uint64_t header = table + uint64_t{i} * kSectionHeaderSize;
      Section s{};
      // Within a 40-byte section header, the virtual size is at +8, the virtual address at +12,
      // the raw size at +16 and the raw offset at +20.
      if (!image_.U32(header + 8, &s.virtual_size) ||
          !image_.U32(header + 12, &s.virtual_address) || !image_.U32(header + 16, &s.raw_size) ||
          !image_.U32(header + 20, &s.raw_offset)) {
        return false;
      }
      sections_.push_back(s);
    }
    return true;
  }

  // The file offset of an address of the loaded image.
  std::optional<uint64_t> FileOffset(uint32_t rva) const {
    // The first section whose range, up to the larger of its virtual and raw size, holds the RVA
    // decides the result. For example, take a section at 0x1000 with virtual size 0x300, raw size
    // 0x200 and raw offset 0x400. RVA 0x1150 maps to 0x550, while RVA 0x1250 lies beyond the file
    // bytes and gives nullopt.
    for (const Section& s : sections_) {
      const uint32_t extent = std::max(s.virtual_size, s.raw_size);
      // The subtraction runs only after rva >= virtual_address has held, so it cannot wrap.
      if (rva >= s.virtual_address && rva - s.virtual_address < extent) {
        const uint64_t delta = rva - s.virtual_address;
        if (delta >= s.raw_size)
          return std::nullopt;  // in memory only, not in the file
        return uint64_t{s.raw_offset} + delta;
      }
    }
    return std::nullopt;
  }

  // In the resource directory at `directory` (relative to the resource root), the entry with
  // `id` (any entry when none), and where it points: a sub-directory when `want_directory`, else
  // a data entry.
  std::optional<uint32_t> FindEntry(uint32_t directory,
                                    std::optional<uint32_t> id,
                                    bool want_directory) {
    // A directory header is 16 bytes, with the named and ID entry counts at +12 and +14. The
    // 8-byte entries follow it, each a name or ID and then a target.
    uint16_t named = 0, ids = 0;
    const uint64_t base = resource_root_ + directory;
    if (!image_.U16(base + 12, &named) || !image_.U16(base + 14, &ids))
      return std::nullopt;
    const uint32_t count = uint32_t{named} + ids;
    if (count > kMaxDirectoryEntries)
      return std::nullopt;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t name = 0, target = 0;
      if (!image_.U32(base + 16 + 8 * uint64_t{i}, &name) ||
          !image_.U32(base + 20 + 8 * uint64_t{i}, &target)) {
        return std::nullopt;
      }
      if (id && name != *id)
        continue;
      const bool is_directory = (target & kSubdirectoryFlag) != 0;
      // The first matching entry decides the result. A directory where data was wanted, or the
      // reverse, ends the search instead of trying later entries.
      if (is_directory != want_directory)
        return std::nullopt;
      // With the high bit cleared, the rest is the offset from the resource root.
      return target & ~kSubdirectoryFlag;
    }
    return std::nullopt;
  }

  // VS_VERSIONINFO: length, value length, type, the key "VS_VERSION_INFO" in UTF-16 with its
  // terminator, padding to 4 bytes, then VS_FIXEDFILEINFO.
  std::optional<FileVersion> ParseVersionInfo(uint64_t offset, uint32_t size) {
    // At most 256 bytes are read, or fewer for a smaller resource. Fewer than 6 bytes cannot hold
    // the three 16-bit header fields.
    const uint32_t head_size = std::min(size, kVersionHeadSize);
    std::vector<uint8_t> head(head_size);
    if (head_size < 6 || !image_.Read(offset, head.data(), head.size()))
      return std::nullopt;
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(head[at] | (head[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return uint32_t{u16(at)} | (uint32_t{u16(at + 2)} << 16); };
    const uint16_t value_length = u16(2);
    size_t at = 6;
    // Skips the UTF-16 key up to its zero terminator, stopping before the buffer's end when there
    // is none.
    while (at + 1 < head.size() && u16(at) != 0)
      at += 2;
    at += 2;  // the terminator
    // Rounds up to a multiple of 4. For the 15-character key, the terminator sits at 36, so at
    // becomes 38 and is aligned to 40.
    at = (at + 3) & ~size_t{3};
    // Both the declared value length and the bytes actually read must cover the 52-byte fixed
    // part, which keeps the reads below inside head.
    if (value_length < kFixedFileInfoSize || at + kFixedFileInfoSize > head.size()) {
      return std::nullopt;
    }
    if (u32(at) != kFixedFileInfoSignature)
      return std::nullopt;
    // The version's high and low halves are at +8 and +12, each holding two 16-bit parts, high
    // part first. For example, ms 0x00020001 gives 2.1.
    const uint32_t ms = u32(at + 8);
    const uint32_t ls = u32(at + 12);
    return FileVersion{static_cast<uint16_t>(ms >> 16), static_cast<uint16_t>(ms & 0xFFFF),
                       static_cast<uint16_t>(ls >> 16), static_cast<uint16_t>(ls & 0xFFFF)};
  }

  // A reference, so the ImageReader must outlive this reader. ReadPeFileVersion keeps both in one
  // scope.
  ImageReader& image_;
  std::vector<Section> sections_;
  uint64_t resource_root_ = 0;
};

}  // namespace

std::optional<FileVersion> ReadPeFileVersion(const std::string& path) {
  // All parsing goes through this one open stream, and it stops as soon as the file cannot be
  // opened.
  ImageReader image(path);
  if (!image.ok())
    return std::nullopt;
  return VersionResourceReader(image).Read();
}

std::string FormatFileVersion(const FileVersion& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.build) + "." + std::to_string(version.revision);
}

}  // namespace velm
