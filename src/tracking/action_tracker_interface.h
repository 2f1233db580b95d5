#ifndef VELM_TRACKING_ACTION_TRACKER_INTERFACE_H_
#define VELM_TRACKING_ACTION_TRACKER_INTERFACE_H_

#include <string>

namespace velm {

// What callers of the action tracker see: queue a report and return at once. Thread-safe.
// The process-wide implementation is CActionTracker; tests use RecordingActionTracker (keep it
// in step with this interface).
class ActionTrackerInterface {
 public:
  virtual ~ActionTrackerInterface() = default;
  virtual void TrackAction(const std::string& gm_id,
                           const std::string& action,
                           const std::string& downloaded_version) = 0;
  // Counts one line of an installer log (the analyser's reports). `encoded_text` is already in
  // the tracking text encoding (EncodeTrackingText).
  virtual void TrackMSIErrorMessage(const std::string& gm_id,
                                    const std::string& encoded_text,
                                    const std::string& raw_line,
                                    bool error) = 0;
  // Text ("&key=value"...) appended once to the next action's URL; a key given again before
  // that action replaces its earlier value (MergeExtraParameters).
  virtual void SetExtraParameters(const std::string& text) = 0;
  // Waits until everything queued has been sent (bounded; never while tracking is off).
  virtual void Flush() = 0;

  // The operations below have do-nothing defaults, so that small reporters (tools, tests) need
  // only the four above. CActionTracker and RecordingActionTracker implement them all.

  // Ends the sender within about 50 ms; later reports are queued but never sent.
  virtual void Stop() {}

  // The sample divisor ("silence level"): about one run in `divisor` is selected for detailed
  // reporting; 1 or less selects this run.
  virtual void SetSampleDivisor(int /*divisor*/) {}
  virtual int GetSampleDivisor() const { return 100; }
  // True when this run was selected for detailed reporting: sampled, or forced by a
  // "SignatureFail".
  virtual bool IsSelected() const { return false; }

  // Whether reports may be sent at all (the page's "TrackingAllowed"); true at start.
  virtual void SetTrackingAllowed(bool /*allowed*/) {}
  virtual bool IsTrackingAllowed() const { return true; }
  // Whether the user has agreed to the product-improvement program in this process.
  virtual void SetUserAgreed(bool /*agreed*/) {}
  virtual bool HasUserAgreed() const { return false; }

  // The configuration's current choice and case, sent with every action.
  virtual void SetChoice(const std::string& /*choice*/) {}
  virtual std::string GetChoice() const { return ""; }
  virtual void SetCase(const std::string& /*case_name*/) {}
  virtual std::string GetCase() const { return ""; }

  // The reachability probe: `count` + 1 GET requests to `url`; returns
  // "&rc<suffix>=N&ri<suffix>=MIN&rm<suffix>=MAX&ra<suffix>=AVG" (answers with status 200 and
  // their shortest, longest and average time in ms), or empty when none succeeded. Blocks for
  // the requests and the pauses between them: never call it on the UI thread.
  virtual std::string ServerResponseStatistics(const std::string& /*url*/,
                                               const std::string& /*suffix*/,
                                               int /*count*/) {
    return "";
  }
};

}  // namespace velm

#endif  // VELM_TRACKING_ACTION_TRACKER_INTERFACE_H_
