/*
 * Keeps a single pending request, the earliest one, and delays it as far as the frame limit
 * demands. frame_started both clears a due request and starts the next interval.
 */
#include "ui/framework/repaint.h"

#include <algorithm>

namespace ui::framework::repaint {

void Schedule::request_after(Clock::duration delay, Clock::time_point now) {
  request_at(now + std::max(delay, Clock::duration::zero()));
}

void Schedule::request_at(Clock::time_point when) {
  if (!requested_ || when < *requested_) requested_ = when;
}

void Schedule::frame_started(Clock::time_point now) {
  last_start_ = now;
  // A request that is not yet due stays; one that is due is served now.
  if (requested_ && *requested_ <= now) requested_.reset();
}

std::optional<Clock::time_point> Schedule::next_frame() const {
  if (!requested_) return std::nullopt;
  if (last_start_ && min_interval_ > Clock::duration::zero()) {
    // With a 16 ms interval and a last start at 100, a request for 105 runs at 116, one for 130 at
    // 130.
    return std::max(*requested_, *last_start_ + min_interval_);
  }
  return requested_;
}

bool Schedule::due(Clock::time_point now) const {
  auto next = next_frame();
  return next && *next <= now;
}

}  // namespace ui::framework::repaint
