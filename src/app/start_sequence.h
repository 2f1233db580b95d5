#ifndef VELM_APP_START_SEQUENCE_H_
#define VELM_APP_START_SEQUENCE_H_

#include <memory>

namespace velm {

class RunContext;

// The start sequence: once the page is decided, a worker reports the start, finds the server
// prefix and the minimum installer version, and posts WM_START_DOWNLOAD, WM_START_SELF_UPDATE
// or WM_START_FAILED to the controller's window. The worker gets copies of what it needs and
// never touches the controller's state; Start and Stop run on the UI thread.
class StartSequence {
 public:
  virtual ~StartSequence() = default;
  // Starts the worker; called once per run, after the page decision.
  virtual void Start() = 0;
  // Ends the worker, if one runs, before the window goes.
  virtual void Stop() = 0;
};

// The start sequence of this build.
std::unique_ptr<StartSequence> MakeStartSequence(RunContext& run);

}  // namespace velm

#endif  // VELM_APP_START_SEQUENCE_H_
