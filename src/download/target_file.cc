/*
 * Wraps one std::fstream as the download target. Open picks the open flags by mode and records the
 * path. Seek, Write, Flush and Close report failure through Fail, which turns errno into the
 * message kept in error_. Callers open first, then seek and write, and close to learn whether
 * buffered bytes reached the file. The two free functions query the file system without throwing
 * and report problems as no value or as a fallback folder.
 */
#include "download/target_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/path.h"

namespace velm {
namespace fs = std::filesystem;

TargetFile::~TargetFile() {
  if (stream_.is_open())
    stream_.close();
}

bool TargetFile::Open(const std::string& path, Mode mode) {
  path_ = path;
  error_.clear();
  // errno is cleared so that Fail reports only a reason set by this open, not one left over from
  // an earlier call.
  errno = 0;
  const std::ios::openmode read_write = std::ios::in | std::ios::out | std::ios::binary;
  switch (mode) {
    case Mode::kCreate:
      stream_.open(PathFromUtf8(path), std::ios::out | std::ios::trunc | std::ios::binary);
      break;
    case Mode::kOpenExisting:
      stream_.open(PathFromUtf8(path), read_write);
      break;
    case Mode::kOpenOrCreate:
      stream_.open(PathFromUtf8(path), read_write);
      // Only a missing file (ENOENT) leads to creation; any other failure, such as denied
      // permission, falls through to Fail.
      if (!stream_.is_open() && errno == ENOENT) {
        // Created empty, then reopened for reading and writing without truncation.
        stream_.clear();
        // The in|out open does not create a file, so an out|app open creates it; app never
        // truncates. It is then closed and reopened in read-write mode.
        stream_.open(PathFromUtf8(path), std::ios::out | std::ios::app | std::ios::binary);
        if (stream_.is_open()) {
          stream_.close();
          stream_.open(PathFromUtf8(path), read_write);
        }
      }
      break;
  }
  if (!stream_.is_open())
    return Fail("cannot open");
  return true;
}

bool TargetFile::Seek(int64_t position) {
  if (!stream_.seekp(static_cast<std::streamoff>(position)))
    return Fail("cannot move to " + std::to_string(position));
  return true;
}

bool TargetFile::Write(const char* data, size_t size) {
  errno = 0;
  if (!stream_.write(data, static_cast<std::streamsize>(size)))
    return Fail("cannot write");
  return true;
}

bool TargetFile::Flush() {
  errno = 0;
  if (!stream_.flush())
    return Fail("cannot write");
  return true;
}

bool TargetFile::Close() {
  if (!stream_.is_open())
    return true;
  errno = 0;
  // The flush result is taken before closing so that a failed final write is seen; stream_.fail()
  // after close also catches a failed close.
  const bool flushed = static_cast<bool>(stream_.flush());
  stream_.close();
  if (!flushed || stream_.fail())
    return Fail("cannot write");
  return true;
}

bool TargetFile::Fail(const std::string& what) {
  // errno is read first, because building the message strings could change it; a result looks like
  // "cannot write /tmp/a.bin: No space left on device".
  const int code = errno;
  error_ = what + " " + path_;
  if (code != 0)
    error_ += ": " + std::string(std::strerror(code));
  return false;
}

std::optional<int64_t> RegularFileSize(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(PathFromUtf8(path), ec))
    return std::nullopt;
  // The error_code overloads report a file that vanishes between the two checks as none instead of
  // throwing.
  const uintmax_t size = fs::file_size(PathFromUtf8(path), ec);
  if (ec)
    return std::nullopt;
  return static_cast<int64_t>(size);
}

std::string ExistingFolderFor(const std::string& path) {
  std::string folder = ParentFolder(path);
  std::error_code ec;
  // Climbs one level at a time until an existing directory is found; the loop stops if
  // ParentFolder gives back the same folder, so it cannot spin.
  while (!folder.empty() && !fs::is_directory(PathFromUtf8(folder), ec)) {
    const std::string parent = ParentFolder(folder);
    if (parent == folder)
      break;
    folder = parent;
  }
  if (folder.empty())
    return path.size() > 0 && path[0] == kPathSeparator ? std::string(1, kPathSeparator) : ".";
  return folder;
}

}  // namespace velm
