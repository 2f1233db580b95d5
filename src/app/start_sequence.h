#ifndef VELM_APP_START_SEQUENCE_H_
#define VELM_APP_START_SEQUENCE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velm {

class RunContext;
class ActionTrackerInterface;
class CServerManager;
class MessageTarget;
class Sleeper;
struct RunFlow;

// The start sequence: once the page is decided, a worker reports the start, finds the server
// prefix and the minimum installer version, and posts WM_START_DOWNLOAD, WM_START_SELF_UPDATE
// or WM_START_FAILED to the controller's window. The worker gets copies of what it needs and
// never touches the controller's state; Start, Stop and OnContinuation run on the UI thread.
class StartSequence {
 public:
  virtual ~StartSequence() = default;
  // Starts the worker; called once per run, after the page decision.
  virtual void Start() = 0;
  // Ends the worker, if one runs, before the window goes.
  virtual void Stop() = 0;
  // The UI thread's part of a continuation the worker posted (WM_START_FAILED,
  // WM_START_DOWNLOAD, WM_START_SELF_UPDATE), before the controller acts on it: what the
  // worker may not do itself (stopping the checking animation, the message box, the page).
  virtual void OnContinuation(uint32_t /*message*/, uintptr_t /*wparam*/, intptr_t /*lparam*/) {}
};

// The start sequence of this build: the real one with `flow`, else one that ends the run.
std::unique_ptr<StartSequence> MakeStartSequence(RunContext& run);
std::unique_ptr<StartSequence> MakeStartSequence(RunContext& run, std::shared_ptr<RunFlow> flow);

// The version rule: whether this installer (1.13) is new enough for the server's minimum
// version. Only the first two dot-separated components count, each read as a decimal number
// the way the C library's atoi reads it (text that does not start with a number is 0).
bool IsOwnVersionNewEnough(std::string_view min_version);

// Everything the worker needs, copied when it starts.
struct StartRequest {
  std::string gm_id;
  std::string video_site;  // the reachability probe's address; empty: no probe
  MessageTarget* window = nullptr;
  ActionTrackerInterface* tracker = nullptr;
  CServerManager* server = nullptr;
  Sleeper* pauses = nullptr;
};

// The worker's procedure. Returns the message it posted (0 when it was stopped first).
uint32_t StartSequenceThreadProc(const StartRequest& request);

}  // namespace velm

#endif  // VELM_APP_START_SEQUENCE_H_
