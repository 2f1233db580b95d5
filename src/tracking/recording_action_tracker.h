#ifndef VELM_TRACKING_RECORDING_ACTION_TRACKER_H_
#define VELM_TRACKING_RECORDING_ACTION_TRACKER_H_

#include <mutex>
#include <vector>

#include "tracking/action_tracker_interface.h"

namespace velm {

// Test double: remembers every call. Thread-safe.
class RecordingActionTracker : public ActionTrackerInterface {
 public:
  struct Action {
    std::string gm_id, action, downloaded_version, extra;
  };
  struct MsiLine {
    std::string gm_id, encoded_text, raw_line;
    bool error;
  };

  void TrackAction(const std::string& gm_id, const std::string& action,
                   const std::string& downloaded_version) override {
    std::lock_guard<std::mutex> guard(mutex_);
    actions_.push_back({gm_id, action, downloaded_version, extra_});
    extra_.clear();
  }
  void TrackMSIErrorMessage(const std::string& gm_id, const std::string& encoded_text,
                            const std::string& raw_line, bool error) override {
    std::lock_guard<std::mutex> guard(mutex_);
    msi_lines_.push_back({gm_id, encoded_text, raw_line, error});
  }
  void SetExtraParameters(const std::string& text) override {
    std::lock_guard<std::mutex> guard(mutex_);
    extra_ += text;
  }
  void Flush() override {}

  std::vector<Action> actions() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return actions_;
  }
  std::vector<std::string> action_names() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::string> names;
    for (const Action& a : actions_) names.push_back(a.action);
    return names;
  }
  std::vector<MsiLine> msi_lines() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return msi_lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Action> actions_;
  std::vector<MsiLine> msi_lines_;
  std::string extra_;
};

}  // namespace velm

#endif  // VELM_TRACKING_RECORDING_ACTION_TRACKER_H_
