#ifndef VELM_PLATFORM_AUTHENTICODE_COMPOUND_FILE_H_
#define VELM_PLATFORM_AUTHENTICODE_COMPOUND_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/authenticode/signed_file.h"

namespace velm::authenticode {

// A read-only compound file (the container of Windows Installer packages and transforms):
// sector allocation tables, the directory tree of storages and streams, and stream reading.
// Damaged files (chains that loop or leave the file, trees with cycles, impossible sizes) are
// refused when opened or read; nothing is allocated beyond what the file's size allows.
class CompoundFile {
 public:
  enum EntryType : uint8_t { kUnused = 0, kStorage = 1, kStream = 2, kRoot = 5 };

  // One directory entry with the fields that digests cover.
  struct Entry {
    std::vector<uint8_t> name;  // UTF-16LE without the terminator
    uint8_t type = kUnused;
    uint8_t clsid[16] = {};
    uint8_t state_bits[4] = {};
    uint8_t creation_time[8] = {};
    uint8_t modified_time[8] = {};
    uint32_t start_sector = 0;
    uint64_t size = 0;
    std::vector<uint32_t> children;  // entry indexes, in no particular order
  };

  static TrustStatus Open(std::unique_ptr<FileReader> reader, std::unique_ptr<CompoundFile>* file);

  const Entry& root() const { return entries_[0]; }
  const Entry& entry(uint32_t index) const { return entries_[index]; }
  // Feeds the content of stream `entry` to `hasher`.
  TrustStatus HashStream(const Entry& entry, ContentHasher& hasher) const;
  // Reads the whole content of a small stream (at most `max_size` bytes).
  TrustStatus ReadStream(const Entry& entry, uint64_t max_size, std::vector<uint8_t>* data) const;

 private:
  explicit CompoundFile(std::unique_ptr<FileReader> reader) : reader_(std::move(reader)) {}
  TrustStatus Load();
  TrustStatus LoadFat(const std::vector<uint32_t>& header_difat,
                      uint32_t fat_sectors,
                      uint32_t first_difat,
                      uint32_t difat_sectors);
  // The sectors of the chain that starts at `start`, at most `limit` of them.
  TrustStatus Chain(const std::vector<uint32_t>& table,
                    uint32_t start,
                    uint64_t limit,
                    std::vector<uint32_t>* sectors) const;
  TrustStatus LoadDirectory(uint32_t first_sector);
  TrustStatus LinkChildren(uint32_t storage, uint32_t first_child, std::vector<bool>* seen);
  uint64_t SectorOffset(uint32_t sector) const { return (uint64_t{sector} + 1) << sector_shift_; }
  // Visits the content of `entry` as runs of the file: (offset, length) in order.
  template <typename Visit>
  TrustStatus ForEachRun(const Entry& entry, Visit visit) const;

  std::unique_ptr<FileReader> reader_;
  uint32_t sector_shift_ = 9;
  uint32_t sector_size_ = 512;
  uint32_t mini_cutoff_ = 4096;
  bool large_sizes_ = false;  // version 4: stream sizes are 64-bit
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> mini_fat_;
  std::vector<uint32_t> mini_stream_sectors_;
  std::vector<Entry> entries_;
};

}  // namespace velm::authenticode

#endif  // VELM_PLATFORM_AUTHENTICODE_COMPOUND_FILE_H_
