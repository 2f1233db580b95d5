#ifndef VELM_PLATFORM_GEOMETRY_H_
#define VELM_PLATFORM_GEOMETRY_H_

#include <cstdint>

namespace velm {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// A rectangle as Windows keeps it: right and bottom are one past the last pixel.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  static Rect FromSize(int left, int top, int width, int height) {
    return {left, top, left + width, top + height};
  }
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  bool operator==(const Rect&) const = default;
};

// number * numerator / denominator, rounded half away from zero, as Windows' MulDiv.
inline int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0)
    return -1;
  const int64_t product = static_cast<int64_t>(number) * numerator;
  const int64_t half = (denominator < 0 ? -denominator : denominator) / 2;
  const bool negative = (product < 0) != (denominator < 0);
  const int64_t magnitude =
      ((product < 0 ? -product : product) + half) / (denominator < 0 ? -denominator : denominator);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace velm

#endif  // VELM_PLATFORM_GEOMETRY_H_
