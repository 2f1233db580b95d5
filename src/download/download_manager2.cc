/*
 * Runs one download request on a worker thread and reports to an owner window through posted
 * messages and tracked actions. StartFileTransfer copies the request into members, then either
 * finishes at once for an acceptable present file or starts the plain or the repair worker. Each
 * plain attempt checks the URL, may ask for a range, validates the answer's headers and the free
 * space, and only then opens the file and copies the body piece by piece. StopTransfer and Wait
 * run on the owner's thread and share stop_, keep_progress_, result_ and the mutex-guarded
 * running_request_ with the worker.
 */
#include "download/download_manager2.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "download/download_constants.h"
#include "download/download_rules.h"
#include "download/target_file.h"
#include "log/caught_exception.h"
#include "log/log.h"
#include "platform/file_util.h"
#include "platform/window_messages.h"

namespace velm {
namespace {

// lParam of the progress messages: the low 32 bits of a byte count, as an unsigned value.
intptr_t Low32(int64_t value) {
  // A count of 5000000000 bytes is posted as 705032704; the receiver gets only the low 32 bits.
  return static_cast<intptr_t>(static_cast<uint32_t>(value & 0xFFFFFFFF));
}

bool IsSuccessStatus(int status) {
  return status >= 200 && status <= 299;
}

}  // namespace

// A missing clock or sleeper is replaced by a system clock and an owned sleeper, so later code may
// dereference both without checks.
CDownloadManager2::CDownloadManager2(DownloadEnvironment environment)
    : env_(std::move(environment)) {
  if (env_.clock == nullptr)
    env_.clock = SystemClock();
  if (env_.sleeper == nullptr) {
    own_sleeper_ = std::make_unique<InterruptibleSleeper>(env_.clock);
    env_.sleeper = own_sleeper_.get();
  }
  buffer_.resize(kPieceSize);
}

CDownloadManager2::~CDownloadManager2() {
  StopTransfer();
}

// Every member that a previous run may have changed is reset here, so one manager can run several
// requests in turn.
void CDownloadManager2::StartFileTransfer(const DownloadRequest& request) {
  if (thread_.joinable()) {
    // Normally the previous worker has reported its end and is returning; one that still
    // works is stopped.
    if (!worker_ended_.IsSignaled())
      VLOG_INFO("StartFileTransfer: waiting for the previous transfer's worker");
    // The previous worker must be joined before thread_ is reassigned; assigning to a joinable
    // std::thread would call std::terminate.
    StopTransfer();
  }
  url_ = request.url;
  local_path_ = request.local_path;
  resume_allowed_ = request.resume_allowed;
  initial_no_resume_ = !request.resume_allowed;
  window_ = request.window;
  total_size_ = request.size;  // sign-extended
  request_size_ = request.size;
  exact_size_ = request.exact_size;
  block_repair_ = request.block_repair != 0;
  md5list_ = RemoveBlanksAndTabs(request.md5list);
  tracking_ = request.tracking;
  high_water_ = 0;
  // A used stop_source stays stopped, so each run needs a fresh one.
  stop_ = std::stop_source();
  keep_progress_ = false;
  result_ = 0;
  env_.sleeper->Reset();

  // A repair runs only when the request does not also ask for a plain download; the present-file
  // shortcut is skipped for it.
  if (block_repair_ && request.plain_download == 0) {
    StartWorker(&CDownloadManager2::RepairWorkerMain);
    return;
  }
  const bool accept_present = request.accept_present_file != 0;
  const std::optional<int64_t> present = RegularFileSize(local_path_);
  // A present file is taken as done either when the request accepts any present file, or when
  // resuming is allowed and its length equals a positive requested size; for example, size 100
  // with a 100-byte file skips the transfer.
  if ((accept_present || (resume_allowed_ && request.size > 0)) && present &&
      (accept_present || *present == request.size)) {
    VLOG_INFO("StartFileTransfer: " << local_path_ << " is already present");
    if (request.size > kLargeFileSize) {
      Post(WM_DL_PROGRESS, 0, Low32(request.size));
      Track(kActionSkipFileDownload);
    }
    if (window_ != nullptr)
      window_->Send(WM_DL_FILE_COMPLETE, 0, 0);
    Post(WM_DL_FINISHED, 0, 0);
    // No worker is started, so Wait returns this 1 at once.
    result_ = 1;
    return;
  }
  StartWorker(&CDownloadManager2::WorkerMain);
}

void CDownloadManager2::StopTransfer(bool keep_progress) {
  // Set before the stop request, which the worker reads before this flag.
  keep_progress_ = keep_progress;
  stop_.request_stop();
  env_.sleeper->RequestStop();
  if (!thread_.joinable())
    return;
  // The worker gets stop_wait to notice the stop by itself; only after that is its open request
  // cancelled under mutex_, and then the wait has no limit.
  if (!worker_ended_.Wait(env_.clock, env_.clock->Now() + env_.stop_wait)) {
    VLOG_INFO("StopTransfer: the worker did not end within " << env_.stop_wait.count()
                                                             << " ms; closing its request");
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (running_request_ != nullptr)
        running_request_->Cancel();
    }
    worker_ended_.Wait(env_.clock);
  }
  thread_.join();
}

// Blocks until the worker has ended and returns what its body returned, or the value
// StartFileTransfer left when no worker ran.
int CDownloadManager2::Wait() {
  if (thread_.joinable()) {
    worker_ended_.Wait(env_.clock);
    thread_.join();
  }
  return result_.load();
}

void CDownloadManager2::StartWorker(int (*body)(CDownloadManager2*)) {
  // Reset before the thread starts, so StopTransfer and Wait never see the signal of an earlier
  // run.
  worker_ended_.Reset();
  thread_ = std::thread([this, body] {
    result_ = body(this);
    worker_ended_.Signal();
  });
}

void CDownloadManager2::Publish(HttpTransfer* transfer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Cleared with nullptr when a request closes, so StopTransfer never cancels a request that no
  // longer exists.
  running_request_ = transfer;
  // A request opened after a stop request would otherwise run until StopTransfer's wait ends.
  if (transfer != nullptr && stop_requested())
    transfer->Cancel();
}

void CDownloadManager2::Post(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (window_ != nullptr)
    window_->Post(message, wparam, lparam);
}

void CDownloadManager2::SendFileComplete() {
  // An owner that stops the transfer need not answer first (see the class comment).
  if (window_ != nullptr)
    window_->SendUnlessStopped(WM_DL_FILE_COMPLETE, 0, 0, stop_.get_token());
}

void CDownloadManager2::Track(const std::string& action) {
  if (env_.tracker != nullptr)
    env_.tracker->TrackAction(tracking_.gm_id, action, tracking_.downloaded_version);
}

void CDownloadManager2::TrackLarge(const std::string& action) {
  if (IsLarge())
    Track(action);
}

bool CDownloadManager2::IsLarge() const {
  return total_size_ > kLargeFileSize;
}

// Needs strictly more free bytes than the remaining length; if the free space cannot be read it
// counts as 0, so the check fails.
bool CDownloadManager2::HasFreeSpace(int64_t offset) {
  const std::string folder = ExistingFolderFor(local_path_);
  int64_t free_bytes = 0;
  StatusOr<uint64_t> available = env_.system->FreeBytesAvailable(folder);
  if (available.ok()) {
    free_bytes =
        static_cast<int64_t>(std::min<uint64_t>(*available, std::numeric_limits<int64_t>::max()));
  } else {
    VLOG_ERROR("WorkerMain: " << available.status().message());
  }
  if (total_size_ - offset < free_bytes)
    return true;
  VLOG_ERROR("WorkerMain: not enough free space in " << folder << ": " << free_bytes
                                                     << " bytes free, " << total_size_ - offset
                                                     << " needed");
  TrackLarge(kActionFileNotEnoughSpace);
  // The shortage is posted in whole megabytes, rounded up: 5000000 bytes needed with 2500000 free
  // gives 2500000 / 1000000 + 1 = 3.
  Post(WM_DL_NO_SPACE, 0,
       static_cast<intptr_t>((total_size_ - free_bytes - offset) / kMegabyte + 1));
  return false;
}

void CDownloadManager2::DeleteLocalFile() {
  if (!RegularFileSize(local_path_))
    return;
  Status deleted = DeletePath(local_path_);
  if (!deleted.ok())
    VLOG_ERROR("Could not delete " << local_path_ << ": " << deleted.message());
}

void CDownloadManager2::Pause() {
  env_.sleeper->SleepFor(kRetryPause);
}

// The problem is always logged, but tracked only when no stop was requested, so errors caused by a
// stop are not counted as file or connection problems.
void CDownloadManager2::ReportProblem(const char* worker,
                                      ProblemKind kind,
                                      const std::string& text,
                                      const ProblemActions& actions) {
  const CaughtKind caught = kind == ProblemKind::kFile         ? CaughtKind::kFile
                            : kind == ProblemKind::kConnection ? CaughtKind::kInternet
                                                               : CaughtKind::kUnknown;
  VLOG_ERROR(CaughtExceptionText(worker, caught, text));
  if (stop_requested())
    return;
  switch (kind) {
    case ProblemKind::kFile:
      Track(actions.file);
      break;
    case ProblemKind::kConnection:
      Track(actions.connection);
      break;
    case ProblemKind::kUnknown:
      Track(actions.unknown);
      break;
  }
}

CDownloadManager2::ProblemKind CDownloadManager2::KindOf(const HttpError& error) {
  switch (error.kind) {
    case HttpErrorKind::kFile:
      return ProblemKind::kFile;
    case HttpErrorKind::kInternet:
    // A cancelled request is counted as a connection problem.
    case HttpErrorKind::kCancelled:
      return ProblemKind::kConnection;
    case HttpErrorKind::kNone:
      break;
  }
  return ProblemKind::kUnknown;
}

// ---------------------------------------------------------------------------------------------
// The plain transfer.

int CDownloadManager2::WorkerMain(CDownloadManager2* manager) {
  return manager->RunPlainTransfer();
}

int CDownloadManager2::RunPlainTransfer() {
  VLOG_INFO("WorkerMain file: " << local_path_ << " remote name: " << RemoteNameOf(url_));
  // Attempts start at kFirstAttempt, so only a few retries remain unless written data resets the
  // count.
  int attempt = kFirstAttempt;
  bool data_started = false;
  for (;;) {
    // This check runs before every attempt, including restarts, so a stop request ends the loop
    // before another request is sent.
    if (attempt > kLastAttempt || stop_requested()) {
      Track(kActionFileDownloadFailed);
      Post(WM_SHOW_ERROR_TEXT, 0, kErrorTextNone);
      return 0;
    }
    const AttemptOutcome outcome = RunPlainAttempt(&attempt, &data_started);
    if (outcome == AttemptOutcome::kRestart) {
      // A fresh transfer of the same request follows at once, in this loop and with the
      // current attempt number, so that a server which keeps refusing ranges while cutting
      // connections cannot restart the count (or deepen the stack) for ever.
      VLOG_INFO("WorkerMain file: " << local_path_ << " remote name: " << RemoteNameOf(url_));
      data_started = false;
      continue;
    }
    // A stop request during the last piece leaves a complete file that is not reported: the
    // controller is stopping and must not see the job finished.
    if (outcome == AttemptOutcome::kComplete && !stop_requested()) {
      TrackLarge(kActionFileDownloadFinished);
      Post(WM_DL_FINISHED, 0, 0);
      return 1;
    }
    if (stop_requested()) {
      // keep_progress_ was set by StopTransfer and tells a pause, whose file is kept for resuming,
      // from a cancel.
      TrackLarge(keep_progress_ ? kActionFileDownloadPaused : kActionFileDownloadCanceled);
      return 0;
    }
    if (attempt < kLastAttempt) {
      Post(WM_DL_RETRYING, 0, 0);
      data_started = false;
      Pause();
      if (IsLarge()) {
        Track(kActionFileDownloadRetry);
        // An attempt may have cleared resume_allowed_; for a large file it is restored unless the
        // request forbade resuming, while a smaller file retries from scratch.
        resume_allowed_ = !initial_no_resume_;
      }
      // After progress has reset the count to 0, this gives 1, so the transfer gets up to twenty
      // more attempts.
      ++attempt;
      continue;
    }
    TrackLarge(kActionFileDownloadFailed);
    Post(WM_SHOW_ERROR_TEXT, 0, kErrorTextNone);
    return 0;
  }
}

CDownloadManager2::AttemptOutcome CDownloadManager2::RunPlainAttempt(int* attempt,
                                                                     bool* data_started) {
  static constexpr char kWorker[] = "WorkerMain";
  static const ProblemActions kActions{kActionFileProblemWithFile, kActionFileProblemWithConnection,
                                       kActionFileUnknownProblem};
  // Fixed on entry: a reset of *attempt during this attempt does not change which errors post
  // their final message.
  const bool last = *attempt >= kLastAttempt;
  // A failed check clears good but does not return, so the free-space check below still runs and
  // can end all attempts.
  bool good = true;

  const std::optional<UrlParts> parts = ParseUrl(url_);
  if (!parts) {
    VLOG_ERROR("WorkerMain: could not parse url: " << url_);
    Track(kActionFileErrorParseUrl);
    if (last)
      Post(WM_DL_ATTEMPT_FAILED, 0, 0);
    good = false;
  } else if (parts->scheme != "http" && parts->scheme != "https") {
    VLOG_ERROR("WorkerMain: url is not an http nor an https -address!");
    Track(kActionFileErrorUrlNotHttpOrHttps);
    if (last)
      Post(WM_DL_ATTEMPT_FAILED, 0, 0);
    good = false;
  }

  // Resume from the present file's length when allowed.
  int64_t offset = 0;
  HttpRequest request;
  request.url = url_;
  request.connect_timeout = kConnectTimeout;
  if (good) {
    const std::optional<int64_t> present = RegularFileSize(local_path_);
    // An empty file is not resumed; resume_allowed_ is cleared so the file is created afresh.
    if (resume_allowed_ && present && *present > 0) {
      offset = *present;
      request.headers.emplace_back("Range", "bytes=" + std::to_string(offset) + "-");
    } else {
      resume_allowed_ = false;
    }
  }
  std::optional<RunningRequest> transfer;
  if (good) {
    transfer.emplace(this, request);
    if (!(*transfer)->Send()) {
      const HttpError& error = (*transfer)->error();
      ReportProblem(kWorker, KindOf(error), error.message, kActions);
      return AttemptOutcome::kFailed;
    }
  }
  const int status = good ? (*transfer)->status_code() : 0;
  const std::optional<int64_t> content_length =
      good ? ParseContentLength((*transfer)->ResponseHeader("Content-Length").value_or(""))
           : std::nullopt;

  // The server's figure for the whole file; none when the answer does not tell it.
  std::optional<int64_t> announced_total;
  if (good && resume_allowed_) {
    // Only a 206 whose range starts at the offset, runs to the end of the file and agrees with
    // its Content-Length continues the file; any other success answer (a 200 with the whole
    // file, a 206 without or with another range) or a 416 starts a fresh transfer. A server
    // error keeps the partial file for the next attempt.
    std::optional<ContentRange> range;
    if (status == 206) {
      if (std::optional<std::string> header = (*transfer)->ResponseHeader("Content-Range"))
        range = ParseContentRange(*header);
    }
    // For offset 1000 the answer "bytes 1000-4999/5000" with Content-Length 4000 is honoured and
    // announces 5000 bytes in all.
    const bool honoured = range && range->first == offset &&
                          (!range->complete_length || *range->complete_length == range->last + 1) &&
                          (!content_length || *content_length == range->last - range->first + 1);
    if (honoured) {
      announced_total = range->last + 1;
    } else if (IsSuccessStatus(status) || status == 416) {
      VLOG_ERROR("WorkerMain: the server did not resume at " << offset << " (status " << status
                                                             << "); starting again");
      TrackLarge(kActionFileResumeError);
      resume_allowed_ = false;
      // The request is closed before the partial file is deleted and the transfer restarts from
      // byte 0.
      transfer.reset();
      DeleteLocalFile();
      return AttemptOutcome::kRestart;
    }
  } else if (good && content_length) {
    announced_total = *content_length;
  }

  if (good && !IsSuccessStatus(status)) {
    VLOG_ERROR("WorkerMain: QueryInfoStatusCode failed --  " << status);
    if (status == 404) {
      Track(kActionFileNotFound);
    } else if (status == 503 || status == 509) {
      Track(kActionFileServiceUnavailable);
    } else {
      Track(kActionFileServerOtherError);
    }
    if (last) {
      Post(WM_SHOW_ERROR_TEXT, 0,
           status == 404 ? kErrorTextFileNotFound : kErrorTextTemporaryServerError);
    }
    good = false;
  }
  // With an exact size, an announced total that differs from the requested size ends the attempt
  // before any byte is written.
  if (good && exact_size_ && request_size_ > 0 && announced_total &&
      *announced_total != request_size_) {
    VLOG_ERROR("WorkerMain: the server announces " << *announced_total << " bytes for " << url_
                                                   << " instead of " << request_size_);
    Track(kActionFileServerOtherError);
    if (last)
      Post(WM_SHOW_ERROR_TEXT, 0, kErrorTextTemporaryServerError);
    good = false;
  }

  // First free-space check, also for a failed attempt.
  if (!HasFreeSpace(offset)) {
    *attempt = kLastAttempt;
    good = false;
  }
  if (!good)
    return AttemptOutcome::kFailed;

  // The transfer. The answer's headers are checked before the local file is opened, so that a
  // refused answer never truncates it.
  if (announced_total)
    total_size_ = *announced_total;
  // The space is checked again because total_size_ may have just grown to the server's figure.
  if (!HasFreeSpace(offset)) {
    *attempt = kLastAttempt;
    return AttemptOutcome::kFailed;
  }
  TargetFile file;
  if (!file.Open(local_path_,
                 resume_allowed_ ? TargetFile::Mode::kOpenExisting : TargetFile::Mode::kCreate)) {
    VLOG_ERROR("WorkerMain: Could not open target file " << local_path_ << " (" << file.error()
                                                         << ")");
    Track(kActionFileCantOpen);
    if (last)
      Post(WM_SHOW_ERROR_TEXT, 0, kErrorTextFileLocked);
    return AttemptOutcome::kFailed;
  }
  if (offset == 0) {
    TrackLarge(kActionStartFileDownload);
  } else {
    TrackLarge(kActionResumeFileDownload);
    if (!file.Seek(offset)) {
      ReportProblem(kWorker, ProblemKind::kFile, file.error(), kActions);
      return AttemptOutcome::kFailed;
    }
  }

  std::chrono::milliseconds interval_start = env_.clock->Now();
  int64_t interval_bytes = 0;
  bool ended = false;
  for (;;) {
    // A negative count is a failed read, 0 is the clean end of the body.
    const long long count = (*transfer)->Read(buffer_.data(), kPieceSize);
    if (count < 0) {
      const HttpError& error = (*transfer)->error();
      ReportProblem(kWorker, KindOf(error), error.message, kActions);
      return AttemptOutcome::kFailed;
    }
    if (count == 0) {
      ended = true;
      break;
    }
    if (!*data_started) {
      *data_started = true;
      Post(WM_DL_DATA_STARTED, 0, 0);
    }
    // Without a Content-Length only the exact size bounds the body.
    if (!announced_total && exact_size_ && request_size_ > 0 && offset + count > request_size_) {
      VLOG_ERROR("WorkerMain: the server sends more than the " << request_size_ << " bytes of "
                                                               << url_);
      Track(kActionFileServerOtherError);
      if (last)
        Post(WM_SHOW_ERROR_TEXT, 0, kErrorTextTemporaryServerError);
      return AttemptOutcome::kFailed;
    }
    if (!file.Write(buffer_.data(), static_cast<size_t>(count))) {
      ReportProblem(kWorker, ProblemKind::kFile, file.error(), kActions);
      return AttemptOutcome::kFailed;
    }
    // Bytes beyond the farthest point this transfer has reached are progress: the attempt
    // number starts again. Bytes written again after a restart from 0 are not.
    if (offset + count > high_water_) {
      high_water_ = offset + count;
      *attempt = 0;
    }
    // The stop check comes after the write, so the piece just read reaches the file.
    if (stop_requested())
      break;
    const int64_t before = offset;
    offset += count;
    interval_bytes += count;
    if (IsLarge()) {
      const int64_t tenth = total_size_ / 10;
      static constexpr std::pair<int, const char*> kMilestones[] = {
          {2, kActionFileFinished20Percent},
          {5, kActionFileFinished50Percent},
          {8, kActionFileFinished80Percent}};
      for (const auto& [tenths, action] : kMilestones) {
        // With 10000000 bytes the marks are 2000000, 5000000 and 8000000; each is tracked in the
        // one piece that crosses it.
        const int64_t mark = tenths * tenth;
        if (before < mark && offset >= mark)
          Track(action);
      }
    }
    const std::chrono::milliseconds now = env_.clock->Now();
    const std::chrono::milliseconds elapsed = now - interval_start;
    if (elapsed >= kProgressInterval) {
      // The rate is in bytes per second: 65536 bytes in 512 ms gives 65536 * 1000 / 512 = 128000.
      Post(WM_DL_PROGRESS, static_cast<uintptr_t>(interval_bytes * 1000 / elapsed.count()),
           Low32(offset));
      interval_start = now;
      interval_bytes = 0;
      // The file is flushed with each progress post, so a paused file holds at least the data
      // reported so far.
      if (!file.Flush()) {
        ReportProblem(kWorker, ProblemKind::kFile, file.error(), kActions);
        return AttemptOutcome::kFailed;
      }
    }
  }
  // A body without a Content-Length is complete when it ended cleanly (and, with an exact
  // size, has exactly that length).
  if (ended && !announced_total)
    total_size_ = exact_size_ && request_size_ > 0 ? request_size_ : offset;
  if (IsLarge())
    Post(WM_DL_PROGRESS, 0, Low32(offset));
  // A zero total is never complete, so an empty body counts as a failed attempt.
  const bool complete = total_size_ > 0 && offset == total_size_;
  // Closed before completion is reported, so the owner only sees a file that is fully written.
  if (!file.Close()) {
    ReportProblem(kWorker, ProblemKind::kFile, file.error(), kActions);
    return AttemptOutcome::kFailed;
  }
  transfer.reset();
  if (complete && !stop_requested())
    SendFileComplete();
  return complete ? AttemptOutcome::kComplete : AttemptOutcome::kFailed;
}

}  // namespace velm
