#include "core/frame_pacer.h"

#include <algorithm>
#include <cmath>

namespace core::frame_pacer {

std::chrono::nanoseconds frame_duration_from_fps(double fps) {
  const double rate = std::isfinite(fps) && fps > 0.0 ? std::clamp(fps, 50.0, 120.0) : 60.0;
  // nearbyint rounds ties to even in the default rounding mode.
  return std::chrono::nanoseconds(static_cast<long long>(std::nearbyint(1e9 / rate)));
}

}  // namespace core::frame_pacer
