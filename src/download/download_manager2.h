#ifndef VELM_DOWNLOAD_DOWNLOAD_MANAGER2_H_
#define VELM_DOWNLOAD_DOWNLOAD_MANAGER2_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "download/download_constants.h"
#include "download/download_rules.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/message_loop.h"
#include "platform/message_target.h"
#include "platform/system_info.h"
#include "tracking/action_tracker_interface.h"

namespace velm {

// The identifier and detail text the tracker reports with the transfer's actions.
struct TrackingIdentity {
  std::string gm_id;
  std::string downloaded_version;
};

// One transfer as the controller asks for it.
struct DownloadRequest {
  std::string url;         // http:// or https://
  std::string local_path;  // where the file is written
  bool resume_allowed = false;
  MessageTarget* window = nullptr;  // receives the messages; outlives the transfer
  int32_t size = 0;                 // expected size in bytes (0: not known)
  uint32_t accept_present_file = 0;
  uint32_t block_repair = 0;
  uint32_t plain_download = 0;
  std::string md5list;  // the configuration's block digest list, or empty
  // `size` is the file's exact length (a data file of the configuration), not an estimate for
  // the progress display: an answer that announces or delivers another length is refused, so a
  // server's error page served with status 200 is never reported as the complete file.
  bool exact_size = false;
  // The tracker's identifier and detail text as they stand when the transfer starts. A copy:
  // the worker never reads the controller's state.
  TrackingIdentity tracking;
};

// What the engine works with; everything must outlive the manager.
struct DownloadEnvironment {
  HttpClient* http = nullptr;
  SystemInfo* system = nullptr;
  ActionTrackerInterface* tracker = nullptr;
  // Times progress intervals and StopTransfer's bounded wait.
  Clock* clock = nullptr;
  // The pause between attempts; StopTransfer interrupts it.
  Sleeper* sleeper = nullptr;
  // How long StopTransfer waits for the worker before it closes the running request.
  std::chrono::milliseconds stop_wait = kStopWait;
};

// The download engine: transfers one file at a time from an http or https address to a local
// path on a worker thread of its own, with resume, retries, free-space checks and block repair,
// and reports to the request's window:
//   WM_DL_PROGRESS (speed, bytes present), WM_SHOW_ERROR_TEXT (0, 2, 162, 173),
//   WM_DL_FINISHED, WM_DL_NO_SPACE (megabytes missing), WM_DL_DATA_STARTED,
//   WM_DL_ATTEMPT_FAILED, WM_DL_RETRYING (posted), WM_DL_FILE_COMPLETE (sent, before
//   WM_DL_FINISHED is posted).
//
// Threading: StartFileTransfer, StopTransfer, Wait and the destructor belong to one owner
// thread (the controller's). The worker thread owns the transfer's fields while it runs; the
// stop request, the keep-progress answer and the running request are shared with StopTransfer.
// The worker never calls the owner except through the window, and works with copies of what it
// needs (the request, the tracking identity). The owner's waits for the worker keep answering
// sent messages (WaitableEvent, platform/message_loop.h), and the worker's WM_DL_FILE_COMPLETE
// gives up at a stop request, so the two never wait for each other, even when the owner stops
// the transfer from that message's own handler.
class CDownloadManager2 {
 public:
  explicit CDownloadManager2(DownloadEnvironment environment);
  // Stops a running transfer (as StopTransfer) and waits for its thread.
  ~CDownloadManager2();
  CDownloadManager2(const CDownloadManager2&) = delete;
  CDownloadManager2& operator=(const CDownloadManager2&) = delete;

  // Starts a transfer; the outcome arrives as messages. A file already present may be reported
  // complete at once, without a thread. A previous transfer must have ended (its thread is
  // collected here; one still running is stopped first).
  void StartFileTransfer(const DownloadRequest& request);
  // Sets the stop flag (which also releases a WM_DL_FILE_COMPLETE waiting for its answer) and
  // interrupts a pause; waits up to 3 s (the environment's stop_wait, on its clock) for the
  // worker, then closes its running request and waits for the worker without limit. Sent
  // messages are answered meanwhile. A stopped transfer keeps its partial file; `keep_progress`
  // (the user's choice to keep the downloaded files) makes its end tracked as paused rather
  // than cancelled.
  void StopTransfer(bool keep_progress = false);
  // Waits for the worker thread to end on its own (tools and tests; the controller never
  // waits), answering sent messages meanwhile. Returns the worker's result: 1 when the file is
  // complete, else 0.
  int Wait();

  // The thread bodies. Each returns 1 when the file is complete, else 0; the repair worker
  // falls back to WorkerMain on the same manager.
  static int WorkerMain(CDownloadManager2* manager);
  static int RepairWorkerMain(CDownloadManager2* manager);

 private:
  // How an attempt (or a loop of attempts) ended.
  enum class AttemptOutcome {
    kFailed,    // failed; the loop decides on a retry
    kComplete,  // the file is complete
    kRestart,   // the server did not honour the range: a fresh transfer follows
    kFallback,  // the repair gives up: a plain transfer of the whole file follows
  };
  // The failures the caught-exception rules tell apart, and the action each one reports.
  enum class ProblemKind { kFile, kConnection, kUnknown };
  struct ProblemActions {
    const char* file;
    const char* connection;
    const char* unknown;
  };
  // What a repair keeps from one attempt to the next.
  struct RepairState {
    bool size_known = false;  // the HEAD request succeeded once
    int64_t next_block = 0;   // the first block not yet confirmed or repaired
    int repaired_blocks = 0;
    bool data_started = false;
  };

  // The request of the running attempt, published for StopTransfer while it exists.
  class RunningRequest {
   public:
    RunningRequest(CDownloadManager2* manager, const HttpRequest& request)
        : manager_(manager), transfer_(manager->env_.http->Open(request)) {
      manager_->Publish(transfer_.get());
    }
    ~RunningRequest() { manager_->Publish(nullptr); }
    RunningRequest(const RunningRequest&) = delete;
    RunningRequest& operator=(const RunningRequest&) = delete;
    HttpTransfer* operator->() const { return transfer_.get(); }

   private:
    CDownloadManager2* manager_;
    std::unique_ptr<HttpTransfer> transfer_;
  };

  int RunPlainTransfer();
  AttemptOutcome RunPlainAttempt(int* attempt, bool* data_started);
  int RunRepair();
  std::optional<std::string> FetchMd5List();
  AttemptOutcome RunRepairAttempt(const BlockDigestList& list, int* attempt, RepairState* state);

  void StartWorker(int (*body)(CDownloadManager2*));
  void Publish(HttpTransfer* transfer);
  void Post(uint32_t message, uintptr_t wparam, intptr_t lparam);
  void SendFileComplete();
  void Track(const std::string& action);
  // Tracks only when the current total size is above 1000000 bytes ("large").
  void TrackLarge(const std::string& action);
  bool IsLarge() const;
  bool stop_requested() const { return stop_.stop_requested(); }
  // The free-space check: false (after "FileNotEnoughSpace" and WM_DL_NO_SPACE) when the bytes
  // still to come from `offset` to the total size are not below the free space.
  bool HasFreeSpace(int64_t offset);
  // Deletes the local file when there is one; a failure is logged.
  void DeleteLocalFile();
  // The pause between attempts.
  void Pause();
  // Logs a caught failure with the worker's name and reports its action unless stopping.
  void ReportProblem(const char* worker,
                     ProblemKind kind,
                     const std::string& text,
                     const ProblemActions& actions);
  static ProblemKind KindOf(const HttpError& error);

  DownloadEnvironment env_;
  std::unique_ptr<Sleeper> own_sleeper_;
  std::thread thread_;
  std::vector<char> buffer_;  // one piece of the answer

  // The transfer, copied from the request; written by the owner before the worker starts and
  // by the worker while it runs.
  std::string url_;
  std::string local_path_;
  bool resume_allowed_ = false;
  bool initial_no_resume_ = false;
  MessageTarget* window_ = nullptr;
  int64_t total_size_ = 0;  // the request's size, later the server's figure
  int64_t request_size_ = 0;
  int64_t high_water_ = 0;  // the farthest end of written data in this transfer
  bool exact_size_ = false;
  bool block_repair_ = false;
  std::string md5list_;  // blanks and tabs removed
  TrackingIdentity tracking_;

  // A fresh source per transfer, replaced only while no worker runs.
  std::stop_source stop_;
  std::atomic<bool> keep_progress_{false};
  std::atomic<int> result_{0};
  // Signalled by the worker thread as its last act.
  WaitableEvent worker_ended_;

  // Guards the running request.
  std::mutex mutex_;
  HttpTransfer* running_request_ = nullptr;
};

}  // namespace velm

#endif  // VELM_DOWNLOAD_DOWNLOAD_MANAGER2_H_
