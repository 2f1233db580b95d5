#ifndef VELM_DOWNLOAD_TARGET_FILE_H_
#define VELM_DOWNLOAD_TARGET_FILE_H_

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace velm {

// The local file a worker writes: opened in one of three ways, positioned, written in pieces,
// flushed. Every failure keeps a text for the log ("... : <reason>"). One thread.
class TargetFile {
 public:
  enum class Mode {
    kCreate,        // create, or truncate an existing file
    kOpenExisting,  // read and write an existing file; fails when there is none
    kOpenOrCreate,  // read and write, created empty when missing, never truncated
  };

  TargetFile() = default;
  ~TargetFile();
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  bool Open(const std::string& path, Mode mode);
  bool Seek(int64_t position);
  bool Write(const char* data, size_t size);
  bool Flush();
  // Flushes and closes; false when the last bytes could not be written.
  bool Close();
  bool is_open() const { return stream_.is_open(); }
  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& what);

  std::fstream stream_;
  std::string path_;
  std::string error_;
};

// The length of the regular file at `path`, or none when there is no such file.
std::optional<int64_t> RegularFileSize(const std::string& path);

// The folder whose free space counts for `path`: the nearest existing folder on its way up
// ("." for a bare file name).
std::string ExistingFolderFor(const std::string& path);

}  // namespace velm

#endif  // VELM_DOWNLOAD_TARGET_FILE_H_
