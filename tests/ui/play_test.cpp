// The game window's arithmetic: frame pacing against a clock the test moves,
// the keyboard and pad merge of the core's input and the picture's fit.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "rom_manager/mod.h"
#include "ui/play/tick.h"

namespace {

using namespace std::chrono_literals;
using libretro::core::PortInput;
using ui::play::PaceClock;

// One sixtieth of a second rounded up to a whole nanosecond, so 600 of these last 200 ns more than
// ten seconds; the long runs below therefore allow a total that is one frame off.
constexpr std::chrono::nanoseconds FRAME_60 = 16'666'667ns;

// Holds the state that pace_frames carries from one tick to the next. `last` must stay declared
// before `now`, whose initializer reads it.
struct Pacer {
  PaceClock::time_point last = PaceClock::time_point{} + 1s;
  std::chrono::nanoseconds acc{0};
  std::chrono::nanoseconds frame = FRAME_60;
  PaceClock::time_point now = last;

  unsigned tick(std::chrono::nanoseconds after) {
    now += after;
    return ui::play::pace_frames(last, acc, frame, now);
  }
};

TEST(Pacing, ALateTickRunsAtMostThreeFramesAndKeepsOneOwed) {
  Pacer p;
  EXPECT_EQ(p.tick(100ms), 3u);
  // 50 ms would be left over, more than two frames: only one stays owed.
  EXPECT_EQ(p.acc, FRAME_60);
  // `last` catches up with the clock even though time was dropped; otherwise the next tick would
  // count the same 100 ms again.
  EXPECT_EQ(p.last, p.now);

  Pacer stalled;
  EXPECT_EQ(stalled.tick(5s), 3u);
  EXPECT_EQ(stalled.acc, FRAME_60);
  EXPECT_EQ(stalled.tick(1ms), 1u) << "the one frame kept owed is paid at the next tick";
}

TEST(Pacing, AClockThatDidNotAdvanceRunsNothingAndChangesNothing) {
  Pacer p;
  // A non-zero remainder shows up both a reset and a negative step: counting the 1 ms backwards
  // below would leave 4 ms.
  p.acc = 5ms;
  const auto last = p.last;
  EXPECT_EQ(p.tick(0ns), 0u);
  EXPECT_EQ(p.acc, 5ms);
  EXPECT_EQ(p.last, last);

  // A clock that went backwards is the same.
  p.now = last - 1ms;
  EXPECT_EQ(ui::play::pace_frames(p.last, p.acc, p.frame, p.now), 0u);
  EXPECT_EQ(p.acc, 5ms);
  EXPECT_EQ(p.last, last);
}

TEST(Pacing, A144HzDisplayRunsASixtyFrameCoreAtItsOwnPace) {
  Pacer p;
  // The division truncates to 6,944,444 ns, so 1440 ticks add up to 640 ns less than ten seconds.
  const auto display_frame = std::chrono::nanoseconds(1'000'000'000 / 144);
  unsigned total = 0;
  std::set<unsigned> per_tick;
  for (int i = 0; i < 144 * 10; ++i) {
    const unsigned n = p.tick(display_frame);
    per_tick.insert(n);
    total += n;
  }
  EXPECT_NEAR(total, 600, 1);
  // A core frame spans about 2.4 display frames, so no tick may ever owe two.
  EXPECT_EQ(per_tick, (std::set<unsigned>{0, 1}));
}

TEST(Pacing, A30HzDisplayRunsTwoFramesATick) {
  Pacer p;
  unsigned total = 0;
  // The first tick is 1 ns short of two whole frames, which the tolerance of one absorbs.
  for (int i = 0; i < 300; ++i) total += p.tick(33'333'333ns);
  EXPECT_NEAR(total, 600, 1);
}

// One row of the merge table; the PortInput values are left x, left y, right x, right y and then
// the button bits.
struct MergeCase {
  const char* name;
  std::set<SDL_Keycode> held;
  PortInput pad;
  PortInput expected;
};

TEST(InputMerge, KeyboardAndPadZeroTable) {
  // Maps key names to button ids, where id n becomes bit n: ArrowUp is 1u << 4. Ids 4 to 7 also
  // steer the left stick. The bits are 16 wide, and shifting a 32-bit value by 40 is undefined, so
  // large ids must be dropped before any shift.
  const std::map<std::string, uint32_t> keys = {
      {"ArrowUp", 4}, {"ArrowDown", 5}, {"ArrowLeft", 6}, {"ArrowRight", 7}, {"X", 8},
      {"Z", 0},       {"Enter", 3},     {"Bogus", 1},     {"Q", 16},         {"W", 40}};
  constexpr int16_t FULL = 32767;
  // Opposite directions are settled on the stick only; both button bits stay set. Up is negative
  // y.
  const std::vector<MergeCase> cases = {
      {"nothing held", {}, {}, {}},
      {"left and right together: left wins",
       {SDLK_LEFT, SDLK_RIGHT},
       {},
       {-FULL, 0, 0, 0, (1u << 6) | (1u << 7)}},
      {"up and down together: up wins",
       {SDLK_UP, SDLK_DOWN},
       {},
       {0, -FULL, 0, 0, (1u << 4) | (1u << 5)}},
      {"equal magnitudes: the keyboard wins",
       {SDLK_RIGHT},
       {-FULL, 0, 0, 0, 0},
       {FULL, 0, 0, 0, 1u << 7}},
      {"a larger pad axis wins", {SDLK_UP}, {0, 32767, 0, 0, 0}, {0, -FULL, 0, 0, 1u << 4}},
      {"the pad's axis where the keyboard has none",
       {SDLK_x},
       {1200, -900, 5, -5, 1u << 0},
       {1200, -900, 5, -5, (1u << 8) | (1u << 0)}},
      {"the right stick is always the pad's", {}, {0, 0, -3000, 4000, 0}, {0, 0, -3000, 4000, 0}},
      {"unknown key names and ids of 16 and above set nothing", {SDLK_q, SDLK_w}, {}, {}},
      {"buttons of both",
       {SDLK_z, SDLK_RETURN},
       {0, 0, 0, 0, 1u << 8},
       {0, 0, 0, 0, (1u << 0) | (1u << 3) | (1u << 8)}},
  };
  for (const MergeCase& c : cases) {
    const uint16_t bits =
        ui::play::keyboard_bits(keys, [&](SDL_Keycode k) { return c.held.count(k) > 0; });
    const PortInput merged = ui::play::merge_keyboard(bits, ui::play::keyboard_stick(bits), c.pad);
    EXPECT_EQ(merged, c.expected) << c.name << ": got (" << merged.left_x << ", " << merged.left_y
                                  << ", " << merged.right_x << ", " << merged.right_y << ", "
                                  << merged.buttons << ")";
  }
}

TEST(InputMerge, AButtonHeldAcrossAResumeWaitsForItsRelease) {
  uint16_t mask = 0;
  // Both variables are updated by the calls: the first one takes the buttons held at that moment
  // into the mask and clears the flag, so the order of the calls below matters.
  bool reset = true;
  constexpr uint16_t A = 1u << 8, B = 1u << 0;
  EXPECT_EQ(ui::play::mask_held(mask, reset, A), 0) << "held at the resume";
  EXPECT_FALSE(reset);
  EXPECT_EQ(ui::play::mask_held(mask, reset, A | B), B) << "a new button goes through at once";
  EXPECT_EQ(ui::play::mask_held(mask, reset, A | B), B) << "the held one stays masked";
  // This call has to see the button up to unmask it; without it the next press would still be
  // swallowed.
  EXPECT_EQ(ui::play::mask_held(mask, reset, B), B) << "released";
  EXPECT_EQ(ui::play::mask_held(mask, reset, A | B), A | B) << "pressed again";
}

TEST(Fit, ThePictureFillsOneSideAndKeepsItsAspect) {
  using ui::play::Size;
  // The smaller ratio decides: 1000/256 is about 3.9 and 700/224 is 3.125, giving 800 by 700.
  const Size fit = ui::play::fit_picture({256, 224}, {1000, 700});
  EXPECT_FLOAT_EQ(fit.width, 800);
  EXPECT_FLOAT_EQ(fit.height, 700);
  const ui::play::Rect placed = ui::play::centre_in(fit, {0, 0, 1000, 700});
  // The spare 200 is split evenly. Rect holds corners, so 900 is the right edge, not a width.
  EXPECT_EQ(placed, (ui::play::Rect{100, 0, 900, 700}));

  const Size wide = ui::play::fit_picture({320, 240}, {640, 1000});
  EXPECT_FLOAT_EQ(wide.width, 640);
  EXPECT_FLOAT_EQ(wide.height, 480);
  // No integer scaling: a fraction stays a fraction.
  const Size odd = ui::play::fit_picture({256, 240}, {700, 700});
  // The scale is 700/256 = 2.734375, and 240 times that is 656.25.
  EXPECT_FLOAT_EQ(odd.width, 700);
  EXPECT_FLOAT_EQ(odd.height, 656.25f);

  // An area without height leaves the picture at its own size instead of scaling it to nothing.
  const Size flat = ui::play::fit_picture({256, 224}, {1000, 0});
  EXPECT_FLOAT_EQ(flat.width, 256);
  EXPECT_FLOAT_EQ(flat.height, 224);
  const Size no_picture = ui::play::fit_picture({0, 224}, {1000, 700});
  EXPECT_FLOAT_EQ(no_picture.width, 0);
}

TEST(Fit, EdgesSnapToPhysicalPixels) {
  const ui::play::Rect r{10.2f, 3.4f, 100.74f, 50.5f};
  EXPECT_EQ(ui::play::snap_to_pixels(r, 1.0f), (ui::play::Rect{10, 3, 101, 51}));
  // At two pixels per unit, edges land on halves: 3.4 becomes 6.8 pixels, rounds to 7 and returns
  // as 3.5.
  const ui::play::Rect half = ui::play::snap_to_pixels(r, 2.0f);
  EXPECT_FLOAT_EQ(half.min_x, 10.0f);
  EXPECT_FLOAT_EQ(half.min_y, 3.5f);
  EXPECT_FLOAT_EQ(half.max_x, 100.5f);
  EXPECT_FLOAT_EQ(half.max_y, 50.5f);
}

}  // namespace
