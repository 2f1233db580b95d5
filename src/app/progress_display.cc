/*
 * Drives the run's progress displays from worker messages and timers. Download and verification
 * byte counts become the page's and taskbar's progress value through the pure functions of
 * progress_text, the text timer rotates the header title through the rate texts, and two
 * installation timers move the value forward within the current file. The byte counters that
 * UpdateDownloadProgress writes are what OnProgressTextTimer samples for rates, and
 * ClearSpeedStatistics empties that sampling so the next tick starts again from a baseline. Each
 * timer handler re-arms its own timer. Without a flow, MakeProgressDisplay returns a display that
 * only logs each missing part once.
 */
#include "app/progress_display.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "app/controller_constants.h"
#include "app/progress_text.h"
#include "app/prompt_texts.h"
#include "app/run_context.h"
#include "app/run_flow.h"
#include "app/space_plan.h"
#include "app/stub_installer_app.h"
#include "log/log.h"
#include "platform/strings.h"

namespace velm {
namespace {

// The rotation's period after its first tick.
constexpr uint32_t kProgressTextPeriodMs = 20000;
// Timer 109 ticks once a minute; timer 110's period grows by this much at every tick.
constexpr uint32_t kSlowProgressPeriodMs = 60000;
constexpr uint32_t kRetainedProgressGrowthMs = 600;
// Caps both installation fractions below a whole file, so the timers alone never reach the next
// file's share.
constexpr int kMaxSlowFraction = 99;
// The installation engine numbers four steps per file.
constexpr int kInstallStepsPerFile = 4;

// A display that is missing does not end the run: it is logged once and the run goes on.
class ProgressDisplayNotBuilt : public ProgressDisplay {
 public:
  void UpdateDownloadProgress(uintptr_t, intptr_t) override {
    NotAvailable("The download progress display");
  }
  void UpdateVerificationProgress(uintptr_t, intptr_t) override {
    NotAvailable("The verification progress display");
  }
  void OnProgressTextTimer() override { NotAvailable("The progress text"); }
  void OnSlowProgressTimer(uint32_t) override { NotAvailable("The installation progress display"); }
  void ClearSpeedStatistics() override {}
  void ShowStatusMessage(int) override { NotAvailable("The status text"); }

 private:
  void NotAvailable(const char* what) {
    // insert reports true only for a text not yet in the set, so each missing display is logged
    // once however often it is called.
    if (reported_.insert(what).second)
      VLOG_INFO(what << " is not part of this run");
  }

  std::set<std::string> reported_;
};

// Keeps its own byte counters from the progress messages: a file's last count joins the
// completed bytes once the step counter has moved on to the next file.
class ProgressDisplayImpl : public ProgressDisplay {
 public:
  // flow must not be null, because its services are read here; MakeProgressDisplay checks that.
  // run is held by reference and must outlive the display.
  ProgressDisplayImpl(RunContext& run, std::shared_ptr<RunFlow> flow)
      : run_(run), flow_(std::move(flow)), clock_(flow_->services.clock) {
    if (!clock_)
      clock_ = SystemClock();
  }

  void UpdateDownloadProgress(uintptr_t, intptr_t lparam) override {
    const int64_t total = SelectedBytes();
    // With nothing selected, or before the first data file, the message belongs to no measured
    // download: the speed sampling restarts and the shown value is left as it is.
    if (total <= 0 || run_.step() < kStepFirstDataFile) {
      ClearSpeedStatistics();
      return;
    }
    Advance(download_, lparam);
    total_bytes_ = total;
    // Completed earlier files plus the current file's count. With 300 bytes completed and 350
    // reported of a 1000-byte selection, current is 650 and the value is 1 + 94 × 650 ÷ 1000 = 62
    // after truncation.
    current_bytes_ = download_.completed + lparam;
    if (std::optional<int> percent = DownloadProgressPercent(current_bytes_, total_bytes_))
      SetProgress(*percent);
  }

  void UpdateVerificationProgress(uintptr_t, intptr_t lparam) override {
    Advance(verification_, lparam);
    const auto& files = flow_->configuration.files;
    // A step below zero is taken as file 0. The file's size matters to the percentage only when no
    // bytes are selected.
    const size_t index = static_cast<size_t>(std::max(run_.step(), 0));
    const int64_t file_size = index < files.size() ? files[index].size : 0;
    SetProgress(
        VerificationProgressPercent(verification_.completed, lparam, SelectedBytes(), file_size));
  }

  void OnProgressTextTimer() override {
    // Whole seconds, taking the clock's count as milliseconds.
    const int64_t now_seconds = clock_->Now().count() / 1000;
    // Rates are sampled only when the rotation is back at the plain title and a baseline exists,
    // so once per full rotation. A sample with no elapsed seconds gives no texts and keeps both
    // the old texts and the old baseline.
    if (rotation_index_ == 0 && last_sample_seconds_) {
      const RateMessages messages{
          run_.LoadText(kIdsRateKilobytes), run_.LoadText(kIdsMinutesRemaining),
          run_.LoadText(kIdsHoursRemaining), run_.LoadText(kIdsRateMegabytes)};
      const RateSample sample{total_bytes_, current_bytes_, last_sample_bytes_,
                              now_seconds - *last_sample_seconds_};
      if (std::optional<RateTexts> texts = FormatRateTexts(sample, messages)) {
        texts_ = *texts;
        last_sample_bytes_ = current_bytes_;
        last_sample_seconds_ = now_seconds;
      }
    } else if (!last_sample_seconds_) {
      last_sample_bytes_ = current_bytes_;
      last_sample_seconds_ = now_seconds;
    }
    const CMultiPartConfiguration& config = flow_->configuration;
    const RotationFlags flags{config.rotateDownloadSpeed, config.rotateRemainingTime,
                              config.rotateRemainingSize};
    const RotationStep next = NextRotation(rotation_index_, flags, texts_);
    rotation_index_ = next.index;
    run_.header().SetTitle(DownloadStatusTitle(run_.LoadText(kIdsDownloadStatusTitle),
                                               run_.LoadText(kIdsAppTitle), next.status));
    // Re-armed on every tick at 20 s, whatever period the first tick had.
    run_.SetTimer(kTimerProgressText, kProgressTextPeriodMs);
  }

  void OnSlowProgressTimer(uint32_t timer) override {
    // Each timer raises its own fraction by one hundredth, up to 99, and zeroes the other, so
    // after a switch the ticking timer starts again from the current file's start. Any id other
    // than the minute timer is handled as the retained-progress timer.
    if (timer == kTimerSlowProgress) {
      slow_fraction_ = std::min(slow_fraction_ + 1, kMaxSlowFraction);
      retained_fraction_ = 0;
      run_.SetTimer(kTimerSlowProgress, kSlowProgressPeriodMs);
      SetProgress(InstallationPercent(slow_fraction_));
    } else {
      retained_fraction_ = std::min(retained_fraction_ + 1, kMaxSlowFraction);
      slow_fraction_ = 0;
      // Starting from zero, the period is 600 ms after the first tick, 1200 after the second, and
      // so on.
      retained_period_ms_ += kRetainedProgressGrowthMs;
      run_.SetTimer(kTimerRetainedProgress, retained_period_ms_);
      SetProgress(InstallationPercent(retained_fraction_));
    }
  }

  void ClearSpeedStatistics() override {
    // With no baseline and no texts, the next text tick only takes a baseline and shows the plain
    // title.
    last_sample_bytes_ = 0;
    last_sample_seconds_.reset();
    rotation_index_ = 0;
    texts_ = {};
  }

  void ShowStatusMessage(int id) override {
    run_.pages().ShowStatusText(
        ReplaceAll(run_.LoadText(id), "[PRODUCT_NAME]", flow_->configuration.productName));
  }

 private:
  // Byte counters of one phase, download or verification: step is the run step last seen, last the
  // newest count for that step's file, completed the sum of finished data files.
  struct FileCounter {
    int step = kStepNone;
    int64_t last = 0;
    int64_t completed = 0;
  };

  // A new step means the previous file is done: its last count becomes completed bytes.
  void Advance(FileCounter& counter, int64_t bytes) {
    // For example, counts 100 then 200 at data step 5 and then 50 at step 6 leave completed at 200
    // and last at 50. The count of a step before the first data file is dropped, not added.
    if (counter.step != run_.step()) {
      if (counter.step >= kStepFirstDataFile)
        counter.completed += counter.last;
      counter.step = run_.step();
    }
    counter.last = bytes;
  }

  // Recomputed from the configuration on each call for the current run mode and component flags.
  int64_t SelectedBytes() const {
    int64_t total = 0;
    for (const FileEntry& file : flow_->configuration.files) {
      if (IsSelectedForRun(file, run_.run_mode(), run_.run_values().component_flags))
        total += file.size;
    }
    return total;
  }

  // The share of the selected files' size whose installation steps are done, plus `fraction`
  // hundredths of the current file's.
  int InstallationPercent(int fraction) const {
    const auto& files = flow_->configuration.files;
    // Four steps per file: steps 0 to 3 are file 0, steps 4 to 7 file 1, and so on. A file that is
    // not selected keeps its index but adds nothing.
    const size_t current = static_cast<size_t>(std::max(run_.step(), 0) / kInstallStepsPerFile);
    int64_t done = 0;
    int64_t total = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      if (!IsSelectedForRun(files[i], run_.run_mode(), run_.run_values().component_flags))
        continue;
      total += files[i].size;
      // With selected sizes 100, 300 and 600, step 5 and fraction 50: file 0 counts whole and file
      // 1 half, so 250 of 1000 gives 25.
      if (i < current)
        done += files[i].size;
      else if (i == current)
        done += files[i].size * fraction / 100;
    }
    // No selected bytes shows 0.
    if (total <= 0)
      return 0;
    return static_cast<int>(std::clamp<int64_t>(done * 100 / total, 0, 100));
  }

  void SetProgress(int percent) {
    run_.pages().SetProgressPercent(percent);
    // The taskbar follows only where the view has one.
    if (run_.view().HasTaskbarProgress())
      run_.view().SetTaskbarValue(percent);
  }

  RunContext& run_;
  std::shared_ptr<RunFlow> flow_;
  // Never null once the constructor has run.
  Clock* clock_;
  FileCounter download_;
  FileCounter verification_;
  int64_t total_bytes_ = 0;
  int64_t current_bytes_ = 0;
  int64_t last_sample_bytes_ = 0;
  // Empty until the first baseline; a rate needs two samples.
  std::optional<int64_t> last_sample_seconds_;
  // 0 is the plain title; 1 to 3 are the speed, the remaining time and the remaining size.
  int rotation_index_ = 0;
  RateTexts texts_;
  int slow_fraction_ = 0;
  int retained_fraction_ = 0;
  uint32_t retained_period_ms_ = 0;
};

}  // namespace

std::unique_ptr<ProgressDisplay> MakeProgressDisplay(RunContext& run,
                                                     std::shared_ptr<RunFlow> flow) {
  // No flow means no configuration to read, so the display that only logs is returned.
  if (!flow)
    return std::make_unique<ProgressDisplayNotBuilt>();
  return std::make_unique<ProgressDisplayImpl>(run, std::move(flow));
}

}  // namespace velm
