#ifndef VELM_INTEGRITY_MD5_HELPER_H_
#define VELM_INTEGRITY_MD5_HELPER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/message_loop.h"
#include "platform/message_target.h"
#include "platform/status.h"

namespace velm {

// The digest checker: computes the MD5 digest of a whole file on its own thread and reports to
// a window, or of a byte range synchronously (for the block repair worker). It also holds the
// expected digest and the result pair that the controller compares when WM_MD5_FINISHED
// arrives (the configuration's signature check stores "ok"/"not ok" in the same pair).
//
// Messages to the window (posted, wParam 0):
//   WM_MD5_PROGRESS  lParam = bytes digested so far (low 32 bits, as an unsigned value), each
//                    time the count reaches a multiple of 1048576, and once with 0 for an
//                    empty file;
//   WM_MD5_FINISHED  lParam 0, when a thread run ended (also after a cancel or an error), or at
//                    once when a start failed.
//
// Threading: one owner thread. During a thread run the owner may only call Cancel (and destroy
// the object, which cancels and waits); everything else waits until WM_MD5_FINISHED arrived. The
// thread posts WM_MD5_FINISHED as its last message and then only signals its end. The owner's
// waits for the thread (Reset, a new start, the destructor) keep answering sent messages
// (WaitableEvent, platform/message_loop.h), so that another worker's send is not held up by a
// digest of a slow file.
class Md5Helper {
 public:
  Md5Helper();
  ~Md5Helper();
  Md5Helper(const Md5Helper&) = delete;
  Md5Helper& operator=(const Md5Helper&) = delete;

  // Reads the expected digest from the first 32 bytes of `md5_path` and digests `path` on a
  // new thread. When the ".md5" file cannot be opened, the digest is marked not valid and
  // WM_MD5_FINISHED is posted at once, without a thread.
  void StartWithMd5File(const std::string& path,
                        const std::string& md5_path,
                        MessageTarget* window);
  // The same, with the expected digest set earlier by SetExpected.
  void StartWithExpected(const std::string& path, MessageTarget* window);

  // Copies up to 32 characters.
  void SetExpected(std::string_view text);
  const std::string& GetExpected() const { return expected_; }
  // Copies up to 32 characters and marks the digest valid.
  void SetComputed(std::string_view text);
  // The computed digest (32 lower-case hexadecimal digits; empty after a cancelled run) when it
  // is valid; otherwise records "Have something wrong with MD5!" and returns none.
  std::optional<std::string> GetComputed();
  // True when the computed digest is valid, not empty and equal to the expected digest, byte
  // for byte: a digest written in upper case never matches. An empty result (a cancelled run)
  // never matches, not even an empty expected digest.
  bool DigestMatches();
  // The first error of the run, or "No error".
  std::string GetError() const;

  // Asks a running digest to stop after its current piece. Any thread.
  void Cancel() { cancel_ = true; }
  // Ends the run: waits for a finished thread and clears the cancel request.
  void Reset();

  // Digests `length` bytes of `path` from `start` (less when the file ends earlier) on the
  // calling thread; true on success, with the result in GetComputed. A cancel request made
  // before or during the call (from another thread) makes it return false; success clears it.
  bool DigestRange(const std::string& path, uint64_t start, uint64_t length);

  // The thread body of a whole-file run.
  static void ParserMD5ThreadProc(Md5Helper* helper);

 private:
  void StartRun();
  void RecordError(const std::string& text);
  // Digests the given range into computed_; records errors. False when it failed or was
  // cancelled. `progress` (may be empty) gets the byte counts to report.
  bool Digest(uint64_t start, uint64_t length, const std::function<void(uint64_t)>& progress);
  void Post(uint32_t message, intptr_t lparam);
  void StartThread();
  void JoinThread();

  std::thread thread_;
  WaitableEvent thread_ended_;
  MessageTarget* window_ = nullptr;
  std::string path_;
  bool valid_ = false;
  uint64_t byte_count_ = 0;
  std::string error_;
  std::string computed_;
  std::string expected_;
  std::atomic<bool> cancel_{false};
};

// The MD5 digest of a whole file as 32 lower-case hexadecimal digits; the error names the file.
StatusOr<std::string> ComputeFileMd5(const std::string& path);

// The name of the ".md5" file that goes with `path`: the extension of its file name (from the
// last ".") replaced by ".md5", or ".md5" appended when the name has no ".". Any folder part of
// `path` is kept.
std::string Md5FileNameFor(std::string_view path);

}  // namespace velm

#endif  // VELM_INTEGRITY_MD5_HELPER_H_
