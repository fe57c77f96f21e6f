#pragma once

// How long one core frame lasts on screen, from the frame rate a core reports.

#include <chrono>

namespace core::frame_pacer {

// One frame at `fps` frames per second, rounded to the nearest nanosecond
// (ties to even). A rate that is not a finite number above zero counts as 60;
// any other rate is held within 50 to 120 so that a core reporting nonsense
// can neither stall the game window nor make it spin.
std::chrono::nanoseconds frame_duration_from_fps(double fps);

using Clock = std::chrono::steady_clock;

// The most core frames one tick runs, however long the tick was late.
inline constexpr unsigned MAX_FRAMES_PER_TICK = 3;

// The frames owed at `now`. The time since `last_tick` goes into the
// accumulator, which pays out up to MAX_FRAMES_PER_TICK whole frame durations;
// when more than two frames are still owed after that (a long stall) only one
// is kept, so the game does not race to catch up. A clock that did not move
// past `last_tick` owes nothing and changes nothing.
unsigned pace_frames(Clock::time_point& last_tick, std::chrono::nanoseconds& accumulator,
                     std::chrono::nanoseconds frame_duration, Clock::time_point now);

// The game window's pacing, as one value: when the last tick was, the time
// owed to the core, and how long one frame lasts.
class Pacer {
 public:
  Pacer(std::chrono::nanoseconds frame_duration, Clock::time_point now)
      : last_tick_(now), frame_duration_(frame_duration) {}

  Clock::time_point last_tick() const { return last_tick_; }
  std::chrono::nanoseconds accumulator() const { return accumulator_; }
  std::chrono::nanoseconds frame_duration() const { return frame_duration_; }

  // A new game of `frame_duration` frames, with one frame owed so that the
  // first tick shows it at once.
  void start(std::chrono::nanoseconds frame_duration, Clock::time_point now) {
    frame_duration_ = frame_duration;
    last_tick_ = now;
    accumulator_ = frame_duration;
  }
  // Pacing restarts from `now` with nothing owed (after a pause).
  void restart(Clock::time_point now) {
    last_tick_ = now;
    accumulator_ = std::chrono::nanoseconds{0};
  }
  // The frames due at `now` (pace_frames).
  unsigned frames_due(Clock::time_point now) {
    return pace_frames(last_tick_, accumulator_, frame_duration_, now);
  }

 private:
  Clock::time_point last_tick_;
  std::chrono::nanoseconds accumulator_{0};
  std::chrono::nanoseconds frame_duration_;
};

}  // namespace core::frame_pacer
