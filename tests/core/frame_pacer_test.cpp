/*
 * Runs a table of frame rates, unusable and extreme ones included, through frame_duration_from_fps
 * and compares the nanoseconds.
 */
#include "core/frame_pacer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using core::frame_pacer::frame_duration_from_fps;

namespace {

TEST(FrameDurationTest, RatesGiveTheirRoundedDuration) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, long long> cases[] = {
      // Not a finite rate above zero: 60 frames per second.
      {0.0, 16'666'667},
      {-0.0, 16'666'667},
      {-60.0, 16'666'667},
      {inf, 16'666'667},
      {-inf, 16'666'667},
      {std::nan(""), 16'666'667},
      // Held within 50 to 120.
      {30.0, 20'000'000},
      {1e-310, 20'000'000},
      {50.0, 20'000'000},
      {59.94, 16'683'350},
      {60.0, 16'666'667},
      {120.0, 8'333'333},
      {144.0, 8'333'333},
      {1e300, 8'333'333},
  };
  // Worked rows: 1e9 / 60 is 16,666,666.67 and rounds up to 16,666,667, while 144 is first lowered
  // to 120 and gives 8,333,333.
  for (const auto& [fps, ns] : cases) {
    EXPECT_EQ(frame_duration_from_fps(fps).count(), ns) << fps;
  }
}

}  // namespace
