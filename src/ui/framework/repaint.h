#pragma once

// When the next frame is drawn. Nothing is drawn without a reason: a frame
// runs when an event arrived, when something asked for a repaint at once, or
// when a repaint asked for after an interval falls due; otherwise the loop
// sleeps on the event queue. A frame limiter keeps frame starts at least one
// frame interval apart, since there is no vsync to do it (Xvfb has none, and
// two windows swapping on one context would halve each other's rate).

#include <chrono>
#include <optional>

namespace ui::framework::repaint {

using Clock = std::chrono::steady_clock;

class Schedule {
 public:
  // `min_interval` is the shortest time between two frame starts (zero: no
  // limit).
  explicit Schedule(Clock::duration min_interval) : min_interval_(min_interval) {}

  void request_now(Clock::time_point now) { request_at(now); }
  void request_after(Clock::duration delay, Clock::time_point now);
  void request_at(Clock::time_point when);

  // A frame starts now: the requests made so far are served by it; requests
  // made while it runs are for a later frame.
  void frame_started(Clock::time_point now);

  // When the next frame should start, or nothing when no frame was asked for.
  std::optional<Clock::time_point> next_frame() const;
  bool due(Clock::time_point now) const;

 private:
  Clock::duration min_interval_;
  std::optional<Clock::time_point> requested_;
  std::optional<Clock::time_point> last_start_;
};

}  // namespace ui::framework::repaint
