/*
 * Computes the MD5 of a file, or of a byte range of it, and compares it with an expected digest
 * text. The Start methods reset state through StartRun, set the expected text and message target,
 * and run Digest on a worker thread. That thread posts WM_MD5_PROGRESS each progress step and
 * WM_MD5_FINISHED at the end. DigestRange and ComputeFileMd5 run Digest on the calling thread
 * instead. Callers read the result and the first error through GetComputed, DigestMatches and
 * GetError.
 */
#include "integrity/md5_helper.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "integrity/hex.h"
#include "integrity/integrity_constants.h"
#include "log/log.h"
#include "platform/md5_hasher.h"
#include "platform/path.h"
#include "platform/window_messages.h"

namespace velm {
namespace {

// The file is read in pieces of this size: large reads keep the digest close to the speed of
// the hash itself, and a piece ends at each multiple of the progress step.
constexpr size_t kPieceSize = kMd5ProgressStep;

std::string CannotOpen(const std::string& path) {
  return kMd5ErrorCannotOpenPrefix + path + kMd5ErrorCannotOpenSuffix;
}

}  // namespace

Md5Helper::Md5Helper() = default;

Md5Helper::~Md5Helper() {
  Cancel();
  // The worker uses this object through a pointer, so it is joined before the members go away.
  JoinThread();
}

void Md5Helper::StartThread() {
  // Reset before the thread starts, so JoinThread waits for this run's signal rather than an
  // earlier one.
  thread_ended_.Reset();
  thread_ = std::thread([this] {
    ParserMD5ThreadProc(this);
    thread_ended_.Signal();
  });
}

void Md5Helper::JoinThread() {
  if (!thread_.joinable())
    return;
  thread_ended_.Wait(SystemClock());
  thread_.join();
}

void Md5Helper::StartRun() {
  // A previous run's thread is joined first, so it cannot write the fields cleared below.
  JoinThread();
  path_.clear();
  valid_ = true;
  computed_.clear();
  error_.clear();
  byte_count_ = 0;
}

void Md5Helper::StartWithMd5File(const std::string& path,
                                 const std::string& md5_path,
                                 MessageTarget* window) {
  StartRun();
  cancel_ = false;
  expected_.clear();
  window_ = window;
  path_ = path;
  std::ifstream in(PathFromUtf8(md5_path), std::ios::binary);
  // No thread starts here, but WM_MD5_FINISHED is still posted, so the window learns of this
  // failure the same way as of a finished run.
  if (!in.is_open()) {
    RecordError(CannotOpen(md5_path));
    VLOG_ERROR("MD5: " << error_);
    Post(WM_MD5_FINISHED, 0);
    return;
  }
  // Whatever follows the digest (a line break, the file's name) is not part of it.
  char text[kMd5TextLength];
  in.read(text, sizeof text);
  // gcount keeps a short file's text short, and such a text never equals a 32-digit computed
  // digest.
  expected_.assign(text, static_cast<size_t>(in.gcount()));
  StartThread();
}

void Md5Helper::StartWithExpected(const std::string& path, MessageTarget* window) {
  StartRun();
  cancel_ = false;
  window_ = window;
  path_ = path;
  StartThread();
}

void Md5Helper::SetExpected(std::string_view text) {
  expected_ = std::string(text.substr(0, kMd5TextLength));
}

void Md5Helper::SetComputed(std::string_view text) {
  computed_ = std::string(text.substr(0, kMd5TextLength));
  // Marks the digest valid even after a recorded error, while error_ keeps its text.
  valid_ = true;
}

std::optional<std::string> Md5Helper::GetComputed() {
  if (!valid_) {
    // This takes effect in error_ only when no earlier error was recorded.
    RecordError(kMd5ErrorNotValid);
    return std::nullopt;
  }
  return computed_;
}

bool Md5Helper::DigestMatches() {
  std::optional<std::string> computed = GetComputed();
  // An empty computed text never matches, even an empty expected text.
  return computed && !computed->empty() && *computed == expected_;
}

std::string Md5Helper::GetError() const {
  return error_.empty() ? kMd5NoError : error_;
}

void Md5Helper::Reset() {
  JoinThread();
  cancel_ = false;
}

bool Md5Helper::DigestRange(const std::string& path, uint64_t start, uint64_t length) {
  StartRun();
  path_ = path;
  // With no progress callback, the range digest posts no progress messages.
  if (!Digest(start, length, nullptr))
    return false;
  Reset();
  return true;
}

void Md5Helper::ParserMD5ThreadProc(Md5Helper* helper) {
  VLOG_INFO("MD5ThreadProc:  expected md5: " << helper->expected_ << " " << helper->path_ << " ");
  // Counts are cut to their low 32 bits to fit the message parameter. The maximum length makes the
  // read run to the end of the file.
  helper->Digest(0, std::numeric_limits<uint64_t>::max(), [helper](uint64_t count) {
    helper->Post(WM_MD5_PROGRESS, static_cast<intptr_t>(count & 0xFFFFFFFFu));
  });
  VLOG_INFO(
      "MD5ThreadProc:  Digest: " << (helper->valid_ ? helper->computed_ : helper->GetError()));
  // The last use of the object on this thread: the owner may go on once this arrives.
  helper->Post(WM_MD5_FINISHED, 0);
}

bool Md5Helper::Digest(uint64_t start,
                       uint64_t length,
                       const std::function<void(uint64_t)>& progress) {
  if (path_.empty()) {
    RecordError(kMd5ErrorNoFile);
    return false;
  }
  std::vector<char> piece;
  try {
    // A short range (a repair block) needs no more than its own length.
    piece.resize(static_cast<size_t>(std::min<uint64_t>(kPieceSize, length)));
  } catch (const std::bad_alloc&) {
    RecordError(kMd5ErrorNoMemory);
    return false;
  }
  std::unique_ptr<Md5Hasher> hasher = CreateMd5Hasher();
  if (!hasher) {
    RecordError(kMd5ErrorUnavailable);
    return false;
  }
  std::ifstream in(PathFromUtf8(path_), std::ios::binary);
  if (!in.is_open()) {
    RecordError(CannotOpen(path_));
    return false;
  }
  if (start > 0 && !in.seekg(static_cast<std::streamoff>(start))) {
    RecordError(kMd5ErrorCannotReadPrefix + path_ + kMd5ErrorCannotOpenSuffix);
    return false;
  }
  uint64_t remaining = length;
  uint64_t next_progress = kMd5ProgressStep;
  while (remaining > 0) {
    // A cancelled run produces no digest text.
    if (cancel_)
      return false;
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(piece.size(), remaining));
    in.read(piece.data(), static_cast<std::streamsize>(wanted));
    const size_t got = static_cast<size_t>(in.gcount());
    // A short read without bad() means end of file. The bytes read are still hashed, and the loop
    // ends after them.
    if (got < wanted && in.bad()) {
      RecordError(kMd5ErrorCannotReadPrefix + path_ + kMd5ErrorCannotOpenSuffix);
      return false;
    }
    hasher->Update(piece.data(), got);
    byte_count_ += got;
    remaining -= got;
    // One call for each whole step crossed, so going from 0.9 MiB to 3.1 MiB reports 1, 2 and 3
    // MiB.
    for (; progress && byte_count_ >= next_progress; next_progress += kMd5ProgressStep) {
      progress(next_progress);
    }
    if (got < wanted)
      break;  // end of file
  }
  // An empty file still gets one report, of 0.
  if (progress && byte_count_ == 0)
    progress(0);
  std::array<uint8_t, 16> digest;
  if (!hasher->Finish(&digest)) {
    RecordError(kMd5ErrorUnavailable);
    return false;
  }
  // Set only on success, as 32 lower-case hex digits.
  computed_ = ToLowerHex(digest);
  return true;
}

void Md5Helper::RecordError(const std::string& text) {
  // The first error text is kept, and later failures only clear valid_.
  if (error_.empty())
    error_ = text;
  valid_ = false;
}

void Md5Helper::Post(uint32_t message, intptr_t lparam) {
  if (window_ != nullptr)
    window_->Post(message, 0, lparam);
}

StatusOr<std::string> ComputeFileMd5(const std::string& path) {
  Md5Helper helper;
  if (!helper.DigestRange(path, 0, std::numeric_limits<uint64_t>::max())) {
    // A local helper with no thread. GetComputed holds a value whenever DigestRange succeeded,
    // since success records no error.
    return Status::Error(helper.GetError());
  }
  return *helper.GetComputed();
}

std::string Md5FileNameFor(std::string_view path) {
  // Replaces the last path component's extension with .md5, or appends .md5 when that component
  // has no dot. So "d.v2/setup" gives "d.v2/setup.md5" and "a/setup.exe" gives "a/setup.md5".
  const size_t separator = path.find_last_of("/\\");
  const size_t name_start = separator == std::string_view::npos ? 0 : separator + 1;
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < name_start) {
    return std::string(path) + kMd5FileExtension;
  }
  return std::string(path.substr(0, dot)) + kMd5FileExtension;
}

}  // namespace velm
