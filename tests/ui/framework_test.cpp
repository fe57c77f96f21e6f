// The framework's input batching, per-frame input and repaint schedule,
// without a display.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "ui/framework/input.h"
#include "ui/framework/repaint.h"

namespace {

using namespace std::chrono_literals;
namespace input = ui::framework::input;
namespace repaint = ui::framework::repaint;

// Sets both the key code and the scancode, because FrameInput keeps held keys by each of them.
SDL_Event key(bool down, SDL_Keycode sym, SDL_Scancode sc, uint16_t mod = 0, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = 1;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = sc;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

// A press and a release use the same point by default, so a click built from the two involves no
// movement.
SDL_Event button(bool down, int x = 10, int y = 10) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = 1;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = x;
  e.button.y = y;
  return e;
}

SDL_Event motion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = 1;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

// All window events share one type, and `what` is the SDL_WINDOWEVENT_ value that tells them
// apart.
SDL_Event window_event(uint8_t what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = 1;
  e.window.event = what;
  return e;
}

// The event types of each frame's batch, until the queue is empty.
std::vector<std::vector<uint32_t>> batches(std::vector<SDL_Event> events) {
  std::deque<SDL_Event> queue(events.begin(), events.end());
  std::vector<std::vector<uint32_t>> out;
  // Ends only because take_frame_batch() removes at least one event from a queue that isn't empty.
  while (!queue.empty()) {
    std::vector<uint32_t> types;
    for (const SDL_Event& e : input::take_frame_batch(queue)) types.push_back(e.type);
    out.push_back(types);
  }
  return out;
}

// A button or key may change once in a batch. In the second case the press closes the first batch
// to the later move, which opens the next; the release can join it there, as the button hasn't
// changed in that batch yet. Two different keys don't hide each other, so only the release of the
// first has to wait.
TEST(FrameBatch, AChangeThatWouldHideAnEarlierOneWaitsForTheNextFrame) {
  const uint32_t down = SDL_MOUSEBUTTONDOWN, up = SDL_MOUSEBUTTONUP, move = SDL_MOUSEMOTION,
                 kd = SDL_KEYDOWN, ku = SDL_KEYUP;
  struct Case {
    const char* what;
    std::vector<SDL_Event> events;
    std::vector<std::vector<uint32_t>> expected;
  } cases[] = {
      {"a click shorter than a frame is two frames", {button(true), button(false)}, {{down}, {up}}},
      {"a move after a press belongs to the next frame",
       {motion(1, 1), button(true), motion(5, 5), button(false)},
       {{move, down}, {move, up}}},
      {"auto-repeats stay with their press",
       {key(true, SDLK_a, SDL_SCANCODE_A), key(true, SDLK_a, SDL_SCANCODE_A, 0, true),
        key(false, SDLK_a, SDL_SCANCODE_A)},
       {{kd, kd}, {ku}}},
      {"different keys share a frame",
       {key(true, SDLK_a, SDL_SCANCODE_A), key(true, SDLK_b, SDL_SCANCODE_B),
        key(false, SDLK_a, SDL_SCANCODE_A)},
       {{kd, kd}, {ku}}},
      {"moves alone are one frame",
       {motion(1, 1), motion(2, 2), motion(3, 3)},
       {{move, move, move}}},
  };
  for (const Case& c : cases) EXPECT_EQ(batches(c.events), c.expected) << c.what;
  // A named queue, because the function takes it by reference and shortens it.
  std::deque<SDL_Event> empty;
  EXPECT_TRUE(input::take_frame_batch(empty).empty());
}

TEST(FrameInput, KeyPressesAreCountedAndConsumedOnceWithTheirModifiers) {
  input::FrameInput in;
  in.begin_frame();
  // The left Ctrl key sets the plain ctrl flag; the side isn't kept apart.
  in.apply(key(true, SDLK_o, SDL_SCANCODE_O, KMOD_LCTRL));
  // An auto-repeat is listed as a press too, marked so that callers can tell it from a first one.
  in.apply(key(true, SDLK_DOWN, SDL_SCANCODE_DOWN, 0, true));
  ASSERT_EQ(in.key_presses().size(), 2u);
  EXPECT_TRUE(in.key_presses()[1].repeat);
  EXPECT_TRUE(in.key_presses()[0].modifiers.ctrl);

  input::Modifiers ctrl;
  ctrl.ctrl = true;
  input::Modifiers ctrl_shift = ctrl;
  ctrl_shift.shift = true;
  // Ctrl+Shift+O wants Shift held; Ctrl+O ignores Shift, so a caller tests
  // the longer shortcut first.
  EXPECT_FALSE(in.consume_key(ctrl_shift, SDLK_o));
  EXPECT_FALSE(in.consume_key(input::Modifiers{}, SDLK_o)) << "Ctrl must match exactly";
  EXPECT_TRUE(in.consume_key(ctrl, SDLK_o));
  EXPECT_FALSE(in.consume_key(ctrl, SDLK_o)) << "a press is consumed once";
  // Consuming removes the press from the list, so code that counts presses later in the frame
  // doesn't see it either.
  EXPECT_EQ(in.count_presses(SDLK_o), 0);
  EXPECT_EQ(in.count_presses(SDLK_DOWN), 1);

  input::FrameInput shifted;
  shifted.apply(key(true, SDLK_o, SDL_SCANCODE_O, KMOD_LCTRL | KMOD_LSHIFT));
  EXPECT_TRUE(shifted.consume_key(ctrl, SDLK_o)) << "Shift is ignored when not asked for";

  // Presses last one frame; held keys stay until released.
  in.begin_frame();
  EXPECT_TRUE(in.key_presses().empty());
  // Consuming the press earlier took nothing from the held state, which follows the physical key.
  EXPECT_TRUE(in.key_held(SDLK_o));
  in.apply(key(false, SDLK_o, SDL_SCANCODE_O));
  EXPECT_FALSE(in.key_held(SDLK_o));
  // This key counts as held although only a repeat was ever seen for it.
  EXPECT_TRUE(in.key_held(SDLK_DOWN));
}

TEST(FrameInput, LosingFocusReleasesWhatIsHeld) {
  input::FrameInput in;
  in.apply(key(true, SDLK_LEFT, SDL_SCANCODE_LEFT));
  in.apply(button(true));
  ASSERT_TRUE(in.pointer().buttons[0]);
  // The release of a key let go while another window has the focus never arrives here, so without
  // this the key would seem held until it was pressed again.
  in.apply(window_event(SDL_WINDOWEVENT_FOCUS_LOST));
  EXPECT_FALSE(in.focused());
  EXPECT_TRUE(in.held_keys().empty());
  EXPECT_TRUE(in.held_scancodes().empty());
  EXPECT_FALSE(in.pointer().buttons[0]);
}

TEST(FrameInput, PointerWheelDropsAndCloseRequestLastOneFrame) {
  input::FrameInput in;
  in.apply(motion(30, 40));
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 1;
  in.apply(wheel);
  // The same event applied twice: wheel steps within a frame add up and don't replace each other.
  in.apply(wheel);
  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  std::string name = "/games/a.nes";
  // Points into the local string, unlike the events SDL delivers, so apply() can't be the one that
  // frees it.
  drop.drop.file = name.data();
  in.apply(drop);
  in.apply(window_event(SDL_WINDOWEVENT_CLOSE));
  EXPECT_TRUE(in.pointer().inside());
  EXPECT_EQ(*in.pointer().x, 30);
  EXPECT_EQ(in.pointer().wheel_y, 2);
  ASSERT_EQ(in.dropped_files().size(), 1u);
  EXPECT_EQ(in.dropped_files()[0], "/games/a.nes");
  EXPECT_TRUE(in.close_requested());
  in.clear_close_request();
  EXPECT_FALSE(in.close_requested());

  // Asked for again to show that a new frame drops the request as well, not only the explicit call
  // above.
  in.apply(window_event(SDL_WINDOWEVENT_CLOSE));
  in.begin_frame();
  EXPECT_FALSE(in.close_requested());
  EXPECT_EQ(in.pointer().wheel_y, 0);
  EXPECT_TRUE(in.dropped_files().empty());
  EXPECT_TRUE(in.pointer().inside()) << "the position outlives the frame";
  // Only the pointer leaving the window ends its position, since a pointer at rest sends no
  // further events.
  in.apply(window_event(SDL_WINDOWEVENT_LEAVE));
  EXPECT_FALSE(in.pointer().inside());
}

TEST(RepaintSchedule, RequestsAreServedOnceAndTheLimiterSpacesFrames) {
  // A fixed point in time: the schedule gets the time from its caller, so the test runs without
  // sleeping.
  const auto t0 = repaint::Clock::time_point(10s);
  repaint::Schedule s(16ms);
  EXPECT_FALSE(s.next_frame().has_value()) << "no request, no frame";

  s.request_after(200ms, t0);
  s.request_after(500ms, t0);  // the earlier request wins
  EXPECT_EQ(*s.next_frame(), t0 + 200ms);
  EXPECT_FALSE(s.due(t0 + 199ms));
  EXPECT_TRUE(s.due(t0 + 200ms));
  // Does two things: it drops the request that was due and notes the start from which the limiter
  // counts.
  s.frame_started(t0 + 200ms);
  EXPECT_FALSE(s.next_frame().has_value()) << "a served request is gone";

  // A request made right after a frame started waits for the limiter.
  s.request_now(t0 + 201ms);
  // The last frame started at 200 ms and the limiter wants 16 ms between starts, so 216 ms wins
  // over the 201 ms asked for.
  EXPECT_EQ(*s.next_frame(), t0 + 216ms);

  // A request not yet due survives a frame that runs earlier for another reason.
  repaint::Schedule later(0ms);
  // With no spacing to keep, the request alone decides the next frame.
  later.request_after(300ms, t0);
  // Runs at 50 ms, well before the request is due. Dropping the request here would lose the
  // repaint planned for 300 ms.
  later.frame_started(t0 + 50ms);
  EXPECT_EQ(*later.next_frame(), t0 + 300ms);
}

}  // namespace
