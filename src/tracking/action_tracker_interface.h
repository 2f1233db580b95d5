#ifndef VELM_TRACKING_ACTION_TRACKER_INTERFACE_H_
#define VELM_TRACKING_ACTION_TRACKER_INTERFACE_H_

#include <string>

namespace velm {

// What callers of the action tracker see: queue a report and return at once. Thread-safe.
// The process-wide implementation is CActionTracker; tests use RecordingActionTracker.
class ActionTrackerInterface {
 public:
  virtual ~ActionTrackerInterface() = default;
  virtual void TrackAction(const std::string& gm_id, const std::string& action,
                           const std::string& downloaded_version) = 0;
  // Counts one line of an installer log (the analyser's reports).
  virtual void TrackMSIErrorMessage(const std::string& gm_id, const std::string& encoded_text,
                                    const std::string& raw_line, bool error) = 0;
  // Text appended once to the next action's URL.
  virtual void SetExtraParameters(const std::string& text) = 0;
  // Waits until everything queued has been sent.
  virtual void Flush() = 0;
};

}  // namespace velm

#endif  // VELM_TRACKING_ACTION_TRACKER_INTERFACE_H_
