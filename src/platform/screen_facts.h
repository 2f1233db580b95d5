#ifndef VELM_PLATFORM_SCREEN_FACTS_H_
#define VELM_PLATFORM_SCREEN_FACTS_H_

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/geometry.h"

namespace velm {

// What the controller needs to know of the screen to size and place its window. The GTK
// front-end asks the display; unattended runs and tests use FixedScreenFacts. UI thread only.
class ScreenFacts {
 public:
  virtual ~ScreenFacts() = default;
  // Dots per inch of the screen, horizontally and vertically (96 is 100 %).
  virtual int DpiX() const = 0;
  virtual int DpiY() const = 0;
  // The work area (the monitor without panels and docks) of the monitor nearest to `window`.
  virtual Rect WorkAreaNearest(const Rect& window) const = 0;
};

// A screen described by numbers: the dpi and the work area of each monitor. Nearest means the
// monitor whose work area overlaps the window most; when none overlaps, the one closest to it.
class FixedScreenFacts : public ScreenFacts {
 public:
  FixedScreenFacts(int dpi_x, int dpi_y, std::vector<Rect> work_areas)
      : dpi_x_(dpi_x), dpi_y_(dpi_y), work_areas_(std::move(work_areas)) {}

  // One 1920 × 1080 monitor at 96 dpi: the screen of a run without a display.
  static FixedScreenFacts Headless() { return FixedScreenFacts(96, 96, {{0, 0, 1920, 1080}}); }

  int DpiX() const override { return dpi_x_; }
  int DpiY() const override { return dpi_y_; }

  Rect WorkAreaNearest(const Rect& window) const override {
    if (work_areas_.empty())
      return {};
    const Rect* best = &work_areas_.front();
    long long best_overlap = -1;
    long long best_distance = -1;
    for (const Rect& area : work_areas_) {
      const long long overlap = Overlap(area, window);
      const long long distance = Distance(area, window);
      if (overlap > best_overlap ||
          (overlap == 0 && best_overlap == 0 && distance < best_distance)) {
        best = &area;
        best_overlap = overlap;
        best_distance = distance;
      }
    }
    return *best;
  }

 private:
  static long long Overlap(const Rect& a, const Rect& b) {
    const long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
  }
  // Squared gap between the two rectangles (0 when they touch or overlap).
  static long long Distance(const Rect& a, const Rect& b) {
    const long long dx = std::max({0, a.left - b.right, b.left - a.right});
    const long long dy = std::max({0, a.top - b.bottom, b.top - a.bottom});
    return dx * dx + dy * dy;
  }

  int dpi_x_;
  int dpi_y_;
  std::vector<Rect> work_areas_;
};

}  // namespace velm

#endif  // VELM_PLATFORM_SCREEN_FACTS_H_
