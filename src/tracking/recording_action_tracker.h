/*
 * Records each tracker call for tests instead of sending anything. Every method takes the single
 * mutex, so a test thread can read the records while the code under test calls in from other
 * threads. Extra parameters collect in a pending string, merged by MergeExtraParameters, until the
 * next TrackAction takes them into its record and empties the string. The readers return copies,
 * and ServerResponseStatistics answers with whatever text set_probe_result last stored.
 */
#ifndef VELM_TRACKING_RECORDING_ACTION_TRACKER_H_
#define VELM_TRACKING_RECORDING_ACTION_TRACKER_H_

#include <mutex>
#include <vector>

#include "tracking/action_tracker_interface.h"
#include "tracking/extra_parameters.h"

namespace velm {

// Test double: remembers every call and holds the settable values. Thread-safe.
class RecordingActionTracker : public ActionTrackerInterface {
 public:
  struct Action {
    // `extra` is the merged parameter text that was pending when the action was recorded, or empty
    // when none was set since the previous action.
    std::string gm_id, action, downloaded_version, extra;
  };
  struct MsiLine {
    std::string gm_id, encoded_text, raw_line;
    bool error;
  };
  struct Probe {
    std::string url, suffix;
    int count;
  };

  void TrackAction(const std::string& gm_id,
                   const std::string& action,
                   const std::string& downloaded_version) override {
    std::lock_guard<std::mutex> guard(mutex_);
    // The copy comes before the clear so the pending parameters land on exactly this one action;
    // the next action starts with an empty extra unless SetExtraParameters runs again.
    actions_.push_back({gm_id, action, downloaded_version, extra_});
    extra_.clear();
  }
  void TrackMSIErrorMessage(const std::string& gm_id,
                            const std::string& encoded_text,
                            const std::string& raw_line,
                            bool error) override {
    std::lock_guard<std::mutex> guard(mutex_);
    msi_lines_.push_back({gm_id, encoded_text, raw_line, error});
  }
  void SetExtraParameters(const std::string& text) override {
    std::lock_guard<std::mutex> guard(mutex_);
    // Merging keeps one value per key with the newest winning: pending "&retc=1" plus "&retc=2"
    // becomes "&retc=2".
    extra_ = MergeExtraParameters(extra_, text);
  }
  void Flush() override {
    std::lock_guard<std::mutex> guard(mutex_);
    ++flushes_;
  }
  void Stop() override {
    std::lock_guard<std::mutex> guard(mutex_);
    stopped_ = true;
  }

  void SetSampleDivisor(int divisor) override {
    std::lock_guard<std::mutex> guard(mutex_);
    divisor_ = divisor;
  }
  int GetSampleDivisor() const override {
    std::lock_guard<std::mutex> guard(mutex_);
    return divisor_;
  }
  bool IsSelected() const override {
    std::lock_guard<std::mutex> guard(mutex_);
    return selected_;
  }
  void SetTrackingAllowed(bool allowed) override {
    std::lock_guard<std::mutex> guard(mutex_);
    tracking_allowed_ = allowed;
  }
  bool IsTrackingAllowed() const override {
    std::lock_guard<std::mutex> guard(mutex_);
    return tracking_allowed_;
  }
  void SetUserAgreed(bool agreed) override {
    std::lock_guard<std::mutex> guard(mutex_);
    user_agreed_ = agreed;
  }
  bool HasUserAgreed() const override {
    std::lock_guard<std::mutex> guard(mutex_);
    return user_agreed_;
  }
  void SetChoice(const std::string& choice) override {
    std::lock_guard<std::mutex> guard(mutex_);
    choice_ = choice;
  }
  std::string GetChoice() const override {
    std::lock_guard<std::mutex> guard(mutex_);
    return choice_;
  }
  void SetCase(const std::string& case_name) override {
    std::lock_guard<std::mutex> guard(mutex_);
    case_ = case_name;
  }
  std::string GetCase() const override {
    std::lock_guard<std::mutex> guard(mutex_);
    return case_;
  }
  std::string ServerResponseStatistics(const std::string& url,
                                       const std::string& suffix,
                                       int count) override {
    std::lock_guard<std::mutex> guard(mutex_);
    probes_.push_back({url, suffix, count});
    // The probe is recorded first; the answer is empty until a test calls set_probe_result.
    return probe_result_;
  }

  // Test controls.
  void set_selected(bool selected) {
    std::lock_guard<std::mutex> guard(mutex_);
    selected_ = selected;
  }
  void set_probe_result(const std::string& result) {
    std::lock_guard<std::mutex> guard(mutex_);
    probe_result_ = result;
  }

  std::vector<Action> actions() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // A copy is taken under the lock, so the test's vector does not change as later calls arrive.
    return actions_;
  }
  std::vector<std::string> action_names() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::string> names;
    for (const Action& a : actions_)
      names.push_back(a.action);
    return names;
  }
  std::vector<MsiLine> msi_lines() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return msi_lines_;
  }
  std::vector<Probe> probes() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return probes_;
  }
  bool stopped() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return stopped_;
  }
  int flushes() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return flushes_;
  }

 private:
  // Mutable so the const getters can lock it too.
  mutable std::mutex mutex_;
  std::vector<Action> actions_;
  std::vector<MsiLine> msi_lines_;
  std::vector<Probe> probes_;
  std::string extra_;
  int flushes_ = 0;
  bool stopped_ = false;
  // The divisor stays at 100 until SetSampleDivisor runs.
  int divisor_ = 100;
  // Only set_selected changes this; IsSelected just reads it.
  bool selected_ = false;
  bool tracking_allowed_ = true;
  bool user_agreed_ = false;
  std::string choice_, case_;
  std::string probe_result_;
};

}  // namespace velm

#endif  // VELM_TRACKING_RECORDING_ACTION_TRACKER_H_
