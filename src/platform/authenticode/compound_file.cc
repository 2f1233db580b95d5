/*
 * Parses a compound file read through a FileReader. Open builds the object and runs Load, which
 * checks the 512-byte header, gathers the allocation table from the header's list and from the
 * extra DIFAT sectors, reads the directory chain and links each storage to its children, then
 * loads the mini allocation table and the sectors of the mini stream held by the root entry. After
 * a successful Open the tables never change, and HashStream and ReadStream walk one entry's chain
 * through ForEachRun, which picks mini sectors or regular sectors by the entry's size. Every chain
 * walk is bounded by the length of its table, and every table by the file's size, so looping or
 * oversized structures cannot make it read or allocate without limit.
 */
#include "platform/authenticode/compound_file.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

namespace velm::authenticode {
namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr uint32_t kHeaderDifatEntries = 109;
constexpr uint32_t kDirectoryEntrySize = 128;
constexpr uint32_t kMiniSectorSize = 64;
// Storages nest this deep at most; packages use two levels.
constexpr int kMaxStorageDepth = 32;
// Directory entries read at most: packages keep their rows in tables, so they have few streams.
constexpr uint64_t kMaxDirectoryEntries = 65536;

const uint8_t kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Little-endian readers over raw header and sector bytes; callers make sure 2 or 4 bytes are
// there.
uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Every structural failure gets the same code as a file that is not a compound file at all, with
// the cause in the message.
TrustStatus Damaged(const std::string& what) {
  return TrustStatus::Error(kTrustErrorSubjectFormUnknown, "damaged compound file: " + what);
}

}  // namespace

// On failure *file is left as it was, and the partly loaded object is destroyed along with the
// reader.
TrustStatus CompoundFile::Open(std::unique_ptr<FileReader> reader,
                               std::unique_ptr<CompoundFile>* file) {
  std::unique_ptr<CompoundFile> compound(new CompoundFile(std::move(reader)));
  TrustStatus status = compound->Load();
  if (!status.ok())
    return status;
  *file = std::move(compound);
  return TrustStatus::Ok();
}

TrustStatus CompoundFile::Load() {
  uint8_t header[512];
  // The header is read as a fixed 512 bytes even for 4096-byte sectors, so a file shorter than 512
  // bytes is refused here.
  if (!reader_->ReadAt(0, header, sizeof(header)) || std::memcmp(header, kMagic, 8) != 0) {
    return Damaged("no compound file header");
  }
  const uint16_t major = U16(header + 26);
  sector_shift_ = U16(header + 30);
  // Only two layouts pass: version 3 with a shift of 9 (512-byte sectors) and version 4 with a
  // shift of 12 (4096-byte sectors). The shift at offset 32 must be 6, so 1 << 6 matches
  // kMiniSectorSize, which ForEachRun uses.
  if (U16(header + 28) != 0xFFFE ||
      !((major == 3 && sector_shift_ == 9) || (major == 4 && sector_shift_ == 12)) ||
      U16(header + 32) != 6) {
    return Damaged("unsupported version or sector size");
  }
  sector_size_ = 1u << sector_shift_;
  large_sizes_ = major == 4;
  mini_cutoff_ = U32(header + 56);
  // ForEachRun uses mini_cutoff_ to choose between mini and regular sectors, so fixing it at 4096
  // gives the same choice for every accepted file.
  if (mini_cutoff_ != 4096)
    return Damaged("unexpected mini stream cutoff");

  std::vector<uint32_t> header_difat(kHeaderDifatEntries);
  for (uint32_t i = 0; i < kHeaderDifatEntries; ++i)
    header_difat[i] = U32(header + 76 + 4 * i);
  // The three header words are the number of allocation-table sectors, the first DIFAT sector and
  // the DIFAT sector count.
  TrustStatus status = LoadFat(header_difat, U32(header + 44), U32(header + 68), U32(header + 72));
  if (!status.ok())
    return status;
  // The directory chain can only be followed once fat_ is loaded.
  status = LoadDirectory(U32(header + 48));
  if (!status.ok())
    return status;

  // The mini allocation table and the mini stream (the root entry's content).
  const uint32_t first_mini_fat = U32(header + 60);
  // The mini table is read only when both the first sector and the count at offset 64 say there is
  // one. Otherwise mini_fat_ stays empty, and any stream below the cutoff then fails in
  // ForEachRun.
  if (first_mini_fat != kEndOfChain && U32(header + 64) != 0) {
    std::vector<uint32_t> sectors;
    status = Chain(fat_, first_mini_fat, fat_.size(), &sectors);
    if (!status.ok())
      return status;
    std::vector<uint8_t> buffer(sector_size_);
    for (uint32_t sector : sectors) {
      if (!reader_->ReadAt(SectorOffset(sector), buffer.data(), buffer.size())) {
        return Damaged("unreadable mini allocation table");
      }
      // Each sector adds sector_size_ / 4 entries, for example 128 for 512-byte sectors.
      for (uint32_t i = 0; i < sector_size_; i += 4)
        mini_fat_.push_back(U32(buffer.data() + i));
    }
  }
  // entries_ is not empty here: LoadDirectory refuses an empty chain, each sector holds at least
  // four entries, and entry 0 was checked to be the root.
  const Entry& root_entry = entries_[0];
  if (root_entry.size > 0) {
    // Sectors needed to hold the mini stream, rounded up: a root size of 5000 with 512-byte
    // sectors needs 10. A count that exceeds what the table describes cannot be backed by the
    // file, so it is refused before the walk.
    const uint64_t needed = (root_entry.size + sector_size_ - 1) / sector_size_;
    if (needed > fat_.size())
      return Damaged("mini stream larger than the file");
    status = Chain(fat_, root_entry.start_sector, needed, &mini_stream_sectors_);
    if (!status.ok())
      return status;
    // Chain stops quietly at the end marker, so a chain that ends early is caught here. ForEachRun
    // indexes mini_stream_sectors_ by position and relies on this length.
    if (mini_stream_sectors_.size() < needed)
      return Damaged("mini stream chain too short");
  }
  return TrustStatus::Ok();
}

TrustStatus CompoundFile::LoadFat(const std::vector<uint32_t>& header_difat,
                                  uint32_t fat_sectors,
                                  uint32_t first_difat,
                                  uint32_t difat_sectors) {
  // A 1 MiB file with 512-byte sectors gives 2048 sectors and 128 entries per table sector, so at
  // most 2048 / 128 + 1 = 17 allocation-table sectors are accepted.
  const uint64_t file_sectors = reader_->size() >> sector_shift_;
  const uint32_t entries_per_sector = sector_size_ / 4;
  // No more allocation-table sectors than it takes to describe every sector of the file.
  if (fat_sectors == 0 || fat_sectors > file_sectors / entries_per_sector + 1) {
    return Damaged("impossible number of allocation table sectors");
  }
  std::vector<uint32_t> fat_sector_ids;
  // The header holds up to 109 table sector ids. When fat_sectors is no larger than that, no DIFAT
  // sector is read.
  for (uint32_t i = 0; i < kHeaderDifatEntries && fat_sector_ids.size() < fat_sectors; ++i) {
    fat_sector_ids.push_back(header_difat[i]);
  }
  std::vector<uint8_t> buffer(sector_size_);
  uint32_t difat = first_difat;
  // Further ids come from the DIFAT chain. Each DIFAT sector holds entries_per_sector - 1 ids, 127
  // for 512-byte sectors, and its last word names the next DIFAT sector. The walk is capped by the
  // header's DIFAT count, and each sector must lie inside the file.
  for (uint32_t n = 0; fat_sector_ids.size() < fat_sectors; ++n) {
    if (n >= difat_sectors || difat >= file_sectors)
      return Damaged("short DIFAT chain");
    if (!reader_->ReadAt(SectorOffset(difat), buffer.data(), buffer.size())) {
      return Damaged("unreadable DIFAT sector");
    }
    for (uint32_t i = 0; i + 1 < entries_per_sector && fat_sector_ids.size() < fat_sectors; ++i) {
      fat_sector_ids.push_back(U32(buffer.data() + 4 * i));
    }
    difat = U32(buffer.data() + sector_size_ - 4);
  }
  // The count check above bounds this reserve, so the table holds about one entry per file sector
  // at most, plus one sector's worth.
  fat_.reserve(uint64_t{fat_sectors} * entries_per_sector);
  for (uint32_t sector : fat_sector_ids) {
    // Ids copied from the header are checked here too, and only the slots that fat_sectors asks
    // for are used.
    if (sector >= file_sectors ||
        !reader_->ReadAt(SectorOffset(sector), buffer.data(), buffer.size())) {
      return Damaged("allocation table sector outside the file");
    }
    for (uint32_t i = 0; i < entries_per_sector; ++i)
      fat_.push_back(U32(buffer.data() + 4 * i));
  }
  return TrustStatus::Ok();
}

// Follows table links from start, appending each visited sector, until kEndOfChain or until limit
// sectors are collected. A link past the table's end is refused. The output is cleared first, so a
// failed call leaves a partial list.
TrustStatus CompoundFile::Chain(const std::vector<uint32_t>& table,
                                uint32_t start,
                                uint64_t limit,
                                std::vector<uint32_t>* sectors) const {
  sectors->clear();
  uint32_t sector = start;
  // A chain has at most as many links as the table has entries; more means a loop.
  while (sector != kEndOfChain && sectors->size() < limit) {
    if (sector >= table.size() || sectors->size() >= table.size()) {
      return Damaged("sector chain leaves its table or loops");
    }
    sectors->push_back(sector);
    sector = table[sector];
  }
  return TrustStatus::Ok();
}

TrustStatus CompoundFile::LoadDirectory(uint32_t first_sector) {
  std::vector<uint32_t> sectors;
  TrustStatus status = Chain(fat_, first_sector, fat_.size(), &sectors);
  if (!status.ok())
    return status;
  if (sectors.empty())
    return Damaged("no directory");
  // Each sector holds 4 entries at 512 bytes or 32 at 4096 bytes. The cap is checked before any
  // directory sector is read.
  if (uint64_t{sectors.size()} * (sector_size_ / kDirectoryEntrySize) > kMaxDirectoryEntries) {
    return Damaged("directory too large");
  }
  struct Links {
    uint32_t left, right, child;
  };
  std::vector<Links> links;
  std::vector<uint8_t> buffer(sector_size_);
  for (uint32_t sector : sectors) {
    if (!reader_->ReadAt(SectorOffset(sector), buffer.data(), buffer.size())) {
      return Damaged("unreadable directory sector");
    }
    // Every 128-byte slot becomes an entry, unused ones included, so an entry's index in entries_
    // equals the id used by sibling and child links.
    for (uint32_t offset = 0; offset < sector_size_; offset += kDirectoryEntrySize) {
      const uint8_t* raw = buffer.data() + offset;
      Entry entry;
      entry.type = raw[66];
      const uint16_t name_length = U16(raw + 64);
      if (entry.type != kUnused) {
        // The stored length counts the two-byte terminator, so it is even and between 2 and 64. A
        // 10-character name has length 22, and 20 bytes are kept.
        if (name_length < 2 || name_length > 64 || name_length % 2 != 0) {
          return Damaged("bad directory entry name");
        }
        entry.name.assign(raw, raw + name_length - 2);
      }
      std::memcpy(entry.clsid, raw + 80, 16);
      std::memcpy(entry.state_bits, raw + 96, 4);
      std::memcpy(entry.creation_time, raw + 100, 8);
      std::memcpy(entry.modified_time, raw + 108, 8);
      entry.start_sector = U32(raw + 116);
      entry.size = U32(raw + 120);
      // Version 3 entries keep only the 32-bit size; the high word at 124 is read only for version
      // 4.
      if (large_sizes_)
        entry.size |= uint64_t{U32(raw + 124)} << 32;
      entries_.push_back(std::move(entry));
      // The left sibling, right sibling and child ids sit at offsets 68, 72 and 76. They are kept
      // apart from Entry because only the traversal below needs them.
      links.push_back({U32(raw + 68), U32(raw + 72), U32(raw + 76)});
    }
  }
  if (entries_[0].type != kRoot)
    return Damaged("the first directory entry is not the root");

  // Gather each storage's children from its tree of siblings, breadth first. Every entry may be
  // reached once only: a second visit means the tree has a cycle or shares a node.
  std::vector<bool> seen(entries_.size(), false);
  seen[0] = true;
  // Queue of (storage index, depth), starting with the root at depth 0.
  std::deque<std::pair<uint32_t, int>> storages = {{0, 0}};
  while (!storages.empty()) {
    const auto [storage, depth] = storages.front();
    storages.pop_front();
    // Every storage reached is at most 31 levels below the root, which also bounds any recursive
    // walk over children.
    if (depth >= kMaxStorageDepth)
      return Damaged("storages nested too deep");
    // A storage's children hang as a tree of siblings from its child link. pending is a stack over
    // that tree, so the left and right links are followed without recursion.
    std::vector<uint32_t> pending = {links[storage].child};
    while (!pending.empty()) {
      const uint32_t id = pending.back();
      pending.pop_back();
      if (id == kNoStream)
        continue;
      // seen[0] is set from the start, so a link back to the root also counts as a cycle.
      if (id >= entries_.size() || seen[id])
        return Damaged("directory tree with a cycle");
      seen[id] = true;
      const Entry& child = entries_[id];
      // Only storages and streams may hang in a tree; an unused slot or a second root is refused.
      if (child.type != kStorage && child.type != kStream) {
        return Damaged("directory tree reaches an unused entry");
      }
      entries_[storage].children.push_back(id);
      if (child.type == kStorage)
        storages.push_back({id, depth + 1});
      pending.push_back(links[id].left);
      pending.push_back(links[id].right);
    }
  }
  return TrustStatus::Ok();
}

// Streams shorter than mini_cutoff_ live in 64-byte mini sectors inside the mini stream, and
// longer ones in regular sectors chained through fat_. The last piece is cut to the bytes
// remaining, so the lengths passed to visit add up to entry.size. A failing visit stops the walk
// and its status is returned.
template <typename Visit>
TrustStatus CompoundFile::ForEachRun(const Entry& entry, Visit visit) const {
  uint64_t remaining = entry.size;
  if (remaining == 0)
    return TrustStatus::Ok();
  if (remaining < mini_cutoff_) {
    const uint64_t mini_stream_size = uint64_t{mini_stream_sectors_.size()} * sector_size_;
    uint32_t mini = entry.start_sector;
    for (size_t steps = 0; remaining > 0; ++steps) {
      // steps bounds a looping mini chain by the mini table's length. The position check keeps the
      // index into mini_stream_sectors_ in range.
      if (mini >= mini_fat_.size() || steps >= mini_fat_.size() ||
          (uint64_t{mini} + 1) * kMiniSectorSize > mini_stream_size) {
        return Damaged("mini sector chain leaves the mini stream or loops");
      }
      // With 512-byte sectors, mini sector 9 starts 576 bytes into the mini stream, which is 64
      // bytes into mini_stream_sectors_[1].
      const uint64_t position = uint64_t{mini} * kMiniSectorSize;
      const uint32_t sector = mini_stream_sectors_[position >> sector_shift_];
      const uint64_t length = std::min<uint64_t>(remaining, kMiniSectorSize);
      // Each mini sector is visited on its own; mini sectors are never merged into longer runs.
      TrustStatus status = visit(SectorOffset(sector) + (position & (sector_size_ - 1)), length);
      if (!status.ok())
        return status;
      remaining -= length;
      mini = mini_fat_[mini];
    }
    return TrustStatus::Ok();
  }
  // Regular sectors; neighbouring sectors are read as one run.
  uint32_t sector = entry.start_sector;
  uint64_t run_offset = 0, run_length = 0;
  for (size_t steps = 0; remaining > 0; ++steps) {
    // A chain longer than the table can only be a loop, so steps is bounded by the table's size.
    if (sector >= fat_.size() || steps >= fat_.size()) {
      return Damaged("sector chain leaves the allocation table or loops");
    }
    const uint64_t length = std::min<uint64_t>(remaining, sector_size_);
    const uint64_t offset = SectorOffset(sector);
    // With 512-byte sectors, sectors 4, 5 and 6 sit at 2560, 3072 and 3584, so they merge into one
    // run of 1536 bytes at 2560. A run stops growing once it reaches 1 MiB, so one visit covers at
    // most about 1 MiB plus one sector.
    if (run_length > 0 && run_offset + run_length == offset && run_length < (1u << 20)) {
      run_length += length;
    } else {
      if (run_length > 0) {
        TrustStatus status = visit(run_offset, run_length);
        if (!status.ok())
          return status;
      }
      run_offset = offset;
      run_length = length;
    }
    remaining -= length;
    sector = fat_[sector];
  }
  // remaining started above zero, so at least one sector was taken and the pending run is not
  // empty.
  return visit(run_offset, run_length);
}

// A failed HashRange becomes a Damaged status; bytes already fed to the hasher stay in it.
TrustStatus CompoundFile::HashStream(const Entry& entry, ContentHasher& hasher) const {
  return ForEachRun(entry, [&](uint64_t offset, uint64_t length) {
    if (!reader_->HashRange(offset, length, hasher))
      return Damaged("stream outside the file");
    return TrustStatus::Ok();
  });
}

TrustStatus CompoundFile::ReadStream(const Entry& entry,
                                     uint64_t max_size,
                                     std::vector<uint8_t>* data) const {
  // The size is checked before reserve, so the allocation never exceeds max_size.
  if (entry.size > max_size)
    return Damaged("stream too large");
  data->clear();
  data->reserve(static_cast<size_t>(entry.size));
  return ForEachRun(entry, [&](uint64_t offset, uint64_t length) {
    const size_t at = data->size();
    // The vector grows run by run; after a failed read it may hold only part of the stream.
    data->resize(at + static_cast<size_t>(length));
    if (!reader_->ReadAt(offset, data->data() + at, static_cast<size_t>(length))) {
      return Damaged("stream outside the file");
    }
    return TrustStatus::Ok();
  });
}

}  // namespace velm::authenticode
