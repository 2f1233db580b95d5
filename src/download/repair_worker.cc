// The block repair worker of CDownloadManager2: compares the present file block by block with a
// digest list and fetches only the blocks that differ or are missing.
#include <algorithm>
#include <optional>
#include <string>

#include "download/download_constants.h"
#include "download/download_manager2.h"
#include "download/download_rules.h"
#include "download/target_file.h"
#include "integrity/md5_helper.h"
#include "log/log.h"
#include "platform/window_messages.h"

namespace velm {
namespace {

constexpr char kWorker[] = "RepairWorkerMain";

// Keeps the low 32 bits of a byte position for an lParam, so positions past 4 GiB wrap: 5000000000
// becomes 5000000000 - 4294967296 = 705032704.
intptr_t Low32(int64_t value) {
  return static_cast<intptr_t>(static_cast<uint32_t>(value & 0xFFFFFFFF));
}

}  // namespace

// Entry point of the repair worker; all work runs on `manager`, and the result is what RunRepair
// returns.
int CDownloadManager2::RepairWorkerMain(CDownloadManager2* manager) {
  return manager->RunRepair();
}

// Fetches the list from the address Md5ListUrlFor derives (setup.exe -> setup.md5list), up to
// kMd5ListTries times. Every failure (address, scheme, send, status other than 200,
// Content-Length, read, body length) uses up one try; a stop request ends with none.
std::optional<std::string> CDownloadManager2::FetchMd5List() {
  static const ProblemActions kActions{kActionRepairMd5ListProblemWithFile,
                                       kActionRepairMd5ListProblemWithConnection,
                                       kActionRepairMd5ListUnkownProblem};
  const std::string list_url = Md5ListUrlFor(url_);
  for (int attempt = 0; attempt < kMd5ListTries; ++attempt) {
    if (stop_requested())
      return std::nullopt;
    VLOG_INFO("Trying to get md5list file");
    const std::optional<UrlParts> parts = ParseUrl(list_url);
    if (!parts) {
      VLOG_ERROR("RepairWorkerMain: could not parse url: " << list_url);
      continue;
    }
    // Only plain http is fetched here; for an https address every try fails, so the list can then
    // come only from the configuration.
    if (parts->scheme != "http") {
      VLOG_ERROR("RepairWorkerMain: url is not an http -address!");
      continue;
    }
    HttpRequest request;
    request.url = list_url;
    request.connect_timeout = kConnectTimeout;
    RunningRequest transfer(this, request);
    if (!transfer->Send()) {
      ReportProblem(kWorker, KindOf(transfer->error()), transfer->error().message, kActions);
      continue;
    }
    if (transfer->status_code() != 200) {
      VLOG_ERROR("RepairWorkerMain: QueryInfoStatusCode failed --  " << transfer->status_code());
      continue;
    }
    const std::optional<int64_t> length =
        ParseContentLength(transfer->ResponseHeader("Content-Length").value_or(""));
    // Without a valid Content-Length, or with one above kMaxMd5ListSize, the body is not read at
    // all.
    if (!length || *length > kMaxMd5ListSize) {
      VLOG_ERROR("RepairWorkerMain: the digest list " << list_url
                                                      << " has no usable Content-Length");
      continue;
    }
    std::string body;
    bool failed = false;
    // One byte more than announced is enough to see a body that does not match.
    while (static_cast<int64_t>(body.size()) <= *length) {
      const long long count = transfer->Read(buffer_.data(), kPieceSize);
      if (count < 0) {
        ReportProblem(kWorker, KindOf(transfer->error()), transfer->error().message, kActions);
        failed = true;
        break;
      }
      if (count == 0)
        break;
      body.append(buffer_.data(), static_cast<size_t>(count));
    }
    if (!failed && static_cast<int64_t>(body.size()) == *length)
      return body;
    if (!failed)
      VLOG_ERROR("RepairWorkerMain: the digest list " << list_url << " arrived incomplete");
  }
  return std::nullopt;
}

// Obtains and parses the digest list, then repeats RunRepairAttempt until the file matches, the
// attempts run out or a stop is requested. Without a usable list, or when an attempt asks for it,
// the local file is deleted and RunPlainTransfer's result is returned instead.
int CDownloadManager2::RunRepair() {
  VLOG_INFO("RepairWorkerMain file: " << local_path_ << " remote name: " << RemoteNameOf(url_));

  std::optional<std::string> list_text;
  // For an address containing kDownloadPageMarker the server is never asked for a list; only the
  // configuration's list can serve.
  if (url_.find(kDownloadPageMarker) == std::string::npos) {
    list_text = FetchMd5List();
    if (stop_requested()) {
      Track(kActionRepairCanceled);
      return 0;
    }
  }
  // The configuration's list is used only when the server gave none.
  if (!list_text && !md5list_.empty()) {
    list_text = md5list_;
    Track(kActionRepairMd5ListFromXml);
  }
  if (!list_text) {
    VLOG_ERROR("RepairWorkerMain: no digest list for " << url_ << "; downloading it anew");
    DeleteLocalFile();
    Track(kActionRepairMd5ListMissing);
    return RunPlainTransfer();
  }
  const BlockDigestList list = ParseBlockDigestList(*list_text);
  // A block size outside the valid set is handled like a missing list: the file goes and is
  // fetched whole.
  if (!list.block_size_valid) {
    VLOG_ERROR("RepairWorkerMain: the digest list's block size is not valid; downloading "
               << url_ << " anew");
    DeleteLocalFile();
    Track(kActionRepairMd5ListError);
    return RunPlainTransfer();
  }
  Track(kActionRepairMd5ListDownloaded);

  // The state outlives each attempt: confirmed or repaired blocks are not checked again, and the
  // server's size is asked for only until it is known.
  RepairState state;
  int attempt = kFirstAttempt;
  for (;;) {
    if (attempt > kLastAttempt || stop_requested()) {
      Track(kActionRepairFailed);
      Post(WM_SHOW_ERROR_TEXT, 0, kErrorTextNone);
      return 0;
    }
    const AttemptOutcome outcome = RunRepairAttempt(list, &attempt, &state);
    if (outcome == AttemptOutcome::kFallback)
      return RunPlainTransfer();
    // A complete pass counts only without a pending stop; the number of repaired blocks is
    // reported capped at kMaxReportedRepairedBlocks.
    if (outcome == AttemptOutcome::kComplete && !stop_requested()) {
      SendFileComplete();
      Track(kActionRepairedBlocks +
            std::to_string(std::min(state.repaired_blocks, kMaxReportedRepairedBlocks)));
      Track(kActionRepairFinished);
      Post(WM_DL_FINISHED, 0, 0);
      return 1;
    }
    // A large transfer that keeps its progress is recorded as paused, any other as canceled.
    if (stop_requested()) {
      TrackLarge(keep_progress_ ? kActionRepairPaused : kActionRepairCanceled);
      return 0;
    }
    // Resetting data_started makes the next attempt post WM_DL_DATA_STARTED again, which re-arms
    // the owner's no-response timer with the first-data period.
    if (attempt < kLastAttempt) {
      Post(WM_DL_RETRYING, 0, 0);
      state.data_started = false;
      Pause();
      if (attempt < kLastAttempt && IsLarge()) {
        Track(kActionRepairRetry);
        resume_allowed_ = !initial_no_resume_;
      }
      ++attempt;
      continue;
    }
    // The last attempt failed: kErrorTextNone follows any specific error text that attempt posted
    // itself.
    Track(kActionRepairFailed);
    Post(WM_SHOW_ERROR_TEXT, 0, kErrorTextNone);
    return 0;
  }
}

// One pass from state->next_block: a block the local file fully holds is hashed and compared, any
// other is fetched with its own Range request and written in place. Returns kComplete after the
// last block, kFailed for a failure worth retrying and kFallback once the file has been deleted
// for a plain transfer; the error texts for the user are posted only when `last` is set.
CDownloadManager2::AttemptOutcome CDownloadManager2::RunRepairAttempt(const BlockDigestList& list,
                                                                      int* attempt,
                                                                      RepairState* state) {
  static const ProblemActions kDownloadActions{
      kActionRepairProblemWithFile, kActionRepairProblemWithConnection, kActionRepairUnkownProblem};
  const bool last = *attempt >= kLastAttempt;

  // A bad or non-http address fails every attempt alike; only the last one posts
  // WM_DL_ATTEMPT_FAILED.
  const std::optional<UrlParts> parts = ParseUrl(url_);
  if (!parts) {
    VLOG_ERROR("RepairWorkerMain: could not parse url: " << url_);
    Track(kActionRepairErrorParseUrl);
    if (last)
      Post(WM_DL_ATTEMPT_FAILED, 0, 0);
    return AttemptOutcome::kFailed;
  }
  if (parts->scheme != "http") {
    VLOG_ERROR("RepairWorkerMain: url is not an http -address!");
    Track(kActionRepairErrorUrlNotHttp);
    if (last)
      Post(WM_DL_ATTEMPT_FAILED, 0, 0);
    return AttemptOutcome::kFailed;
  }

  // The file's size from the server, asked once per transfer.
  if (!state->size_known) {
    HttpRequest head;
    head.method = "HEAD";
    head.url = url_;
    head.connect_timeout = kConnectTimeout;
    RunningRequest transfer(this, head);
    if (!transfer->Send()) {
      ReportProblem(kWorker, KindOf(transfer->error()), transfer->error().message,
                    kDownloadActions);
      return AttemptOutcome::kFailed;
    }
    const std::optional<int64_t> length =
        ParseContentLength(transfer->ResponseHeader("Content-Length").value_or(""));
    // A size that differs from an exact request is not stored, so the HEAD is asked again on the
    // next attempt.
    if (transfer->status_code() == 200 && length) {
      if (exact_size_ && request_size_ > 0 && *length != request_size_) {
        VLOG_ERROR("RepairWorkerMain: the server announces " << *length << " bytes for " << url_
                                                             << " instead of " << request_size_);
        return AttemptOutcome::kFailed;
      }
      total_size_ = *length;
      state->size_known = true;
    } else {
      // Without the server's figure the expected size of the request stands.
      VLOG_ERROR("RepairWorkerMain: no size from the server (status "
                 << transfer->status_code() << "); using " << total_size_);
    }
  }
  if (total_size_ <= 0) {
    VLOG_ERROR("RepairWorkerMain: the size of " << url_ << " is not known");
    return AttemptOutcome::kFailed;
  }
  const int64_t present = RegularFileSize(local_path_).value_or(0);
  // A local file longer than the server's is deleted and the plain transfer takes over.
  if (present > total_size_) {
    VLOG_ERROR("RepairWorkerMain: the local file has " << present << " bytes, the server's "
                                                       << total_size_);
    DeleteLocalFile();
    Track(kActionRepairFileLengthError);
    return AttemptOutcome::kFallback;
  }

  const int64_t block_size = list.block_size;
  // Example: 41960 bytes (10 * 4096 + 1000) in 4096-byte blocks give 11 blocks; block 10 starts at
  // 40960 with length min(4096, 1000) = 1000, so its end is 41960.
  const int64_t blocks = BlockCount(total_size_, block_size);
  for (int64_t block = state->next_block; block < blocks; ++block) {
    if (stop_requested())
      return AttemptOutcome::kFailed;
    const int64_t start = block * block_size;
    const int64_t length = std::min(block_size, total_size_ - start);
    const int64_t end = start + length;
    if (block % kRepairProgressBlocks == 0)
      Post(WM_DL_PROGRESS, 0, Low32(start));

    // A block that the local file holds completely is compared; a missing or short one is
    // fetched without reading it. A block that cannot be read is not confirmed either: it is
    // fetched, and when the file cannot be opened for writing then (another program holds it),
    // the repair reports it as a locked file ("RepairCantOpen", message 173) below.
    if (RegularFileSize(local_path_).value_or(0) >= end) {
      Md5Helper helper;
      if (helper.DigestRange(local_path_, static_cast<uint64_t>(start),
                             static_cast<uint64_t>(length))) {
        std::optional<std::string> digest = helper.GetComputed();
        // A matching block is confirmed, and a later attempt starts after it.
        if (digest && list.Matches(block, *digest)) {
          state->next_block = block + 1;
          continue;
        }
      } else {
        VLOG_ERROR("RepairWorkerMain: block " << block << " of " << local_path_
                                              << " could not be read: " << helper.GetError());
      }
    }

    HttpRequest request;
    request.url = url_;
    request.connect_timeout = kConnectTimeout;
    // The Range end is inclusive: block 10 of the example asks for "bytes=40960-41959".
    request.headers.emplace_back("Range",
                                 "bytes=" + std::to_string(start) + "-" + std::to_string(end - 1));
    RunningRequest transfer(this, request);
    if (!transfer->Send()) {
      ReportProblem(kWorker, KindOf(transfer->error()), transfer->error().message,
                    kDownloadActions);
      return AttemptOutcome::kFailed;
    }
    const int status = transfer->status_code();
    // Only a 206 partial answer is used; a 200 body would begin at byte 0, not at `start`.
    if (status != 206) {
      VLOG_ERROR("RepairWorkerMain: QueryInfoStatusCode failed --  " << status);
      // 503 and 509 never lead to the fallback, even on the last attempt; there they only show the
      // temporary server error text.
      if (status == 503 || status == 509) {
        Track(kActionRepairServiceUnavailable);
        if (last)
          Post(WM_SHOW_ERROR_TEXT, 0, kErrorTextTemporaryServerError);
        return AttemptOutcome::kFailed;
      }
      // Any other status on the last attempt turns resume off, deletes the file and hands over to
      // the plain transfer.
      if (last) {
        Track(kActionRepairServerError);
        resume_allowed_ = false;
        DeleteLocalFile();
        return AttemptOutcome::kFallback;
      }
      return AttemptOutcome::kFailed;
    }
    const std::optional<std::string> range_header = transfer->ResponseHeader("Content-Range");
    const std::optional<ContentRange> range =
        range_header ? ParseContentRange(*range_header) : std::nullopt;
    const std::optional<int64_t> content_length =
        ParseContentLength(transfer->ResponseHeader("Content-Length").value_or(""));
    // The answer must begin at the block and cover all of it; a longer one passes because reads
    // stop at `end`. Example: asking for 8192-12287 and getting "bytes 0-4095/12288" fails before
    // the file is opened, so nothing is written.
    if (!range || range->first != start || range->last < end - 1 || !content_length ||
        *content_length < length) {
      VLOG_ERROR("RepairWorkerMain: the server answered the range "
                 << start << "-" << end - 1 << " with \"" << range_header.value_or("") << "\"");
      return AttemptOutcome::kFailed;
    }
    TargetFile file;
    if (!file.Open(local_path_, TargetFile::Mode::kOpenOrCreate)) {
      VLOG_ERROR("RepairWorkerMain: Could not open target file " << local_path_ << " ("
                                                                 << file.error() << ")");
      Track(kActionRepairCantOpen);
      if (last)
        Post(WM_SHOW_ERROR_TEXT, 0, kErrorTextFileLocked);
      return AttemptOutcome::kFailed;
    }
    if (!file.Seek(start)) {
      ReportProblem(kWorker, ProblemKind::kFile, file.error(), kDownloadActions);
      return AttemptOutcome::kFailed;
    }
    int64_t position = start;
    std::chrono::milliseconds interval_start = env_.clock->Now();
    int64_t interval_bytes = 0;
    while (position < end) {
      // Each read asks at most for the bytes still missing in the block, so nothing past `end` is
      // written.
      const size_t wanted = static_cast<size_t>(std::min<int64_t>(kPieceSize, end - position));
      const long long count = transfer->Read(buffer_.data(), wanted);
      if (count < 0) {
        ReportProblem(kWorker, KindOf(transfer->error()), transfer->error().message,
                      kDownloadActions);
        return AttemptOutcome::kFailed;
      }
      // An early end of the body leaves position short of end, which fails the attempt once the
      // file is closed.
      if (count == 0)
        break;
      // Posted once per attempt, at the first data of the first fetched block.
      if (!state->data_started) {
        state->data_started = true;
        Post(WM_DL_DATA_STARTED, 0, 0);
      }
      if (!file.Write(buffer_.data(), static_cast<size_t>(count))) {
        ReportProblem(kWorker, ProblemKind::kFile, file.error(), kDownloadActions);
        return AttemptOutcome::kFailed;
      }
      position += count;
      interval_bytes += count;
      // A stop ends reading; a block left incomplete fails the attempt below.
      if (stop_requested())
        break;
      const std::chrono::milliseconds now = env_.clock->Now();
      const std::chrono::milliseconds elapsed = now - interval_start;
      if (elapsed >= kRepairProgressInterval) {
        // Rate in bytes per second: 262144 bytes over 500 ms give 262144 * 1000 / 500 = 524288;
        // each such report also flushes the file.
        Post(WM_DL_PROGRESS, static_cast<uintptr_t>(interval_bytes * 1000 / elapsed.count()),
             Low32(position));
        interval_start = now;
        interval_bytes = 0;
        if (!file.Flush()) {
          ReportProblem(kWorker, ProblemKind::kFile, file.error(), kDownloadActions);
          return AttemptOutcome::kFailed;
        }
      }
    }
    if (IsLarge())
      Post(WM_DL_PROGRESS, 0, Low32(position));
    if (!file.Close()) {
      ReportProblem(kWorker, ProblemKind::kFile, file.error(), kDownloadActions);
      return AttemptOutcome::kFailed;
    }
    if (position != end)
      return AttemptOutcome::kFailed;
    ++state->repaired_blocks;
    state->next_block = block + 1;
    // A repaired block is progress: the transfer gets its full number of attempts again.
    *attempt = 0;
  }
  // Every block from next_block to the last is now confirmed or repaired.
  return AttemptOutcome::kComplete;
}

}  // namespace velm
