#include "core/frame_pacer.h"

#include <algorithm>
#include <cmath>

namespace core::frame_pacer {

std::chrono::nanoseconds frame_duration_from_fps(double fps) {
  const double rate = std::isfinite(fps) && fps > 0.0 ? std::clamp(fps, 50.0, 120.0) : 60.0;
  // nearbyint rounds ties to even in the default rounding mode.
  return std::chrono::nanoseconds(static_cast<long long>(std::nearbyint(1e9 / rate)));
}

unsigned pace_frames(Clock::time_point& last_tick, std::chrono::nanoseconds& accumulator,
                     std::chrono::nanoseconds frame_duration, Clock::time_point now) {
  if (now <= last_tick) return 0;
  accumulator += std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_tick);
  last_tick = now;
  // A zero duration would never stop paying out; the session never sets one,
  // but a frame cap keeps the loop bounded whatever it holds.
  unsigned frames = 0;
  while (frames < MAX_FRAMES_PER_TICK && accumulator >= frame_duration) {
    accumulator -= frame_duration;
    ++frames;
  }
  if (accumulator > 2 * frame_duration) accumulator = frame_duration;
  return frames;
}

}  // namespace core::frame_pacer
