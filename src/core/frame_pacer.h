#pragma once

// How long one core frame lasts on screen, from the frame rate a core reports.

#include <chrono>

namespace core::frame_pacer {

// One frame at `fps` frames per second, rounded to the nearest nanosecond
// (ties to even). A rate that is not a finite number above zero counts as 60;
// any other rate is held within 50 to 120 so that a core reporting nonsense
// can neither stall the game window nor make it spin.
std::chrono::nanoseconds frame_duration_from_fps(double fps);

}  // namespace core::frame_pacer
