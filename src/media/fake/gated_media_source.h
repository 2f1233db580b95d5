#ifndef VELM_MEDIA_FAKE_GATED_MEDIA_SOURCE_H_
#define VELM_MEDIA_FAKE_GATED_MEDIA_SOURCE_H_

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "media/media_source.h"

namespace velm {

// A media source that holds the collector's worker until the test opens its gate, so that a
// test sees the answers while collection runs, and a worker that ignores its stop request.
// The gate is shared: a worker left running after a bounded stop still finds it.
class GatedMediaSource : public MediaSource {
 public:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool entered = false;
    bool honour_stop = true;

    void Open() {
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
      changed.notify_all();
    }
    // Waits (bounded) until the worker is inside Collect.
    bool WaitEntered() {
      std::unique_lock<std::mutex> lock(mutex);
      return changed.wait_for(lock, std::chrono::seconds(10), [this] { return entered; });
    }
  };

  explicit GatedMediaSource(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}

  const char* name() const override { return "gated"; }
  const char* kind() const override { return "test"; }

  MediaSourceReport Collect(const std::atomic<bool>& stop) override {
    std::unique_lock<std::mutex> lock(gate_->mutex);
    gate_->entered = true;
    gate_->changed.notify_all();
    // The stop flag has no notification of its own: look at it every millisecond.
    while (!gate_->open && !(gate_->honour_stop && stop.load()))
      gate_->changed.wait_for(lock, std::chrono::milliseconds(1));
    MediaSourceReport report;
    report.present = true;
    report.state = gate_->open ? MediaSourceState::kReady : MediaSourceState::kPartial;
    AppendJsonMember(&report.members, "figure", 1);
    return report;
  }

 private:
  const std::shared_ptr<Gate> gate_;
};

}  // namespace velm

#endif  // VELM_MEDIA_FAKE_GATED_MEDIA_SOURCE_H_
