// The control mapper in the game window, end to end: a scripted core runs on
// its core thread, Escape pauses it, "Map controls…" opens the mapper panel
// over the picture, every button of the system gets a new key, the run saves
// by itself into input_maps.json, and after resuming the core is handed the
// new key's button while the old key does nothing.

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gl_harness.h"
#include "input/mapping.h"
#include "play_host.h"
#include "support/temp_dir.h"
#include "ui/framework/capture.h"
#include "ui/input_mapper.h"
#include "ui/mapper_panel.h"

namespace {

namespace fs = std::filesystem;
namespace capture = ui::framework::capture;
using namespace ui_test;
using fw::event_loop::Frame;
using fw::window::Window;
using test_support::ScopedEnv;
using test_support::TempDir;

// Builds one key event addressed to the given window. The zeroed event leaves repeat at 0, so it
// counts as a fresh press, and SDL_PushEvent copies it into the queue, so the local may go out of
// scope.
void push(uint32_t window, SDL_Keycode key, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = window;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  SDL_PushEvent(&e);
}

// Queues both edges in the same frame, which suits menus and the mapper. Where the core must
// sample a key as held, the script calls push itself and leaves frames between down and up.
void press(uint32_t window, SDL_Keycode key) {
  push(window, key, true);
  push(window, key, false);
}

// The buttons the core saw, one entry per core frame, from its trace.
std::vector<unsigned> buttons_seen(const fs::path& trace) {
  // Trace lines that do not start with "run " or carry no " buttons=" are skipped, so an index
  // into the result is a core frame, not a line number. The 9 is the length of " buttons=";
  // std::stoul stops at the first character that is not a digit and throws if no digit follows.
  std::vector<unsigned> seen;
  std::istringstream lines(test_support::read_file(trace));
  std::string line;
  while (std::getline(lines, line)) {
    const auto at = line.find(" buttons=");
    if (line.rfind("run ", 0) == 0 && at != std::string::npos) {
      seen.push_back(static_cast<unsigned>(std::stoul(line.substr(at + 9))));
    }
  }
  return seen;
}

// Puts a home folder, a cores folder and a game entry into a temporary directory. dir_ is declared
// before the ScopedEnv members because their initial values are built from it; moving it below
// them would use it before it is constructed.
class MapperInGame : public ::testing::Test {
 protected:
  MapperInGame()
      : home_("HOME", (dir_ / "home").string()),
        script_("CARTVALE_TEST_CORE_SCRIPT", std::string()),
        trace_("CARTVALE_TEST_CORE_TRACE", (dir_ / "trace.txt").string()) {
    // The sound goes nowhere: the test machine has no sound card.
    test_support::write_file(dir_ / "home" / ".asoundrc", "pcm.!default { type null }\n");
    // ALSA keeps its parsed configuration in a process-wide cache. Dropping it here makes the next
    // open read the .asoundrc just written under the new HOME.
    snd_config_update_free_global();
    fs::create_directories(dir_ / "cores");
    // The link's name without ".so" is the core id that the tests pass to queue_launch, so the two
    // must change together.
    fs::create_symlink(CARTVALE_TEST_CORE, dir_ / "cores" / "cartvale_test_libretro.so");
    entry_.id = "0123456789abcdef";
    entry_.title = "Button Test";
    entry_.path = dir_ / "roms" / entry_.id / "buttons.nes";
    entry_.system = rom_manager::System::Nes;
    test_support::write_file(entry_.path, "GAME");
  }
  // Drops the cached null-device configuration, so that a later test in this process does not
  // inherit it.
  ~MapperInGame() override { snd_config_update_free_global(); }

  TempDir dir_;
  ScopedEnv home_, script_, trace_;
  rom_manager::RomEntry entry_;
};

// Drives the window as a state machine. A step ends when the host's own state shows that it
// happened, and frame counts merely space out the input, because the launch and the core thread
// take a varying number of frames.
TEST_F(MapperInGame, RemapOnTheKeyboardReachesTheCore) {
  PlayHost host(dir_.path(), dir_ / "cores");
  host.queue_launch(entry_, "cartvale_test_libretro", false);

  enum class Step { Launching, Running, Paused, Mapping, Saved, Resumed, NewKey, OldKey, Done };
  Step step = Step::Launching;
  // The frame in which the current step began. A test such as n == since + 3 therefore holds in
  // one frame of the step and sends its input once.
  uint64_t since = 0;
  uint32_t game = 0;
  std::optional<capture::Image> running, mapping;
  // Lengths of the trace at the start and end of the two key holds. They serve as half-open ranges
  // into buttons_seen: before is the first index looked at, after is one past the last.
  std::size_t frames_before_new = 0, frames_after_new = 0, frames_before_old = 0,
              frames_after_old = 0;
  // UP, DOWN, LEFT, RIGHT, B, A, SELECT, START of the NES get new keys.
  const SDL_Keycode keys[] = {SDLK_i, SDLK_k, SDLK_j, SDLK_l, SDLK_m, SDLK_n, SDLK_q, SDLK_p};
  // Counts the keys sent so far, and is also the index of the next one.
  std::size_t next_key = 0;
  std::optional<std::string> saved_message;
  uint64_t key_sent_at = 0;
  const fs::path trace = dir_ / "trace.txt";

  run_script(test_options(), [&](Frame& f) {
    // Asks for another frame each time, because the script's waits are counted in frames and no
    // real input arrives to cause one.
    f.request_repaint();
    const uint64_t n = f.frame_number();
    host.frame(f, [&](Window& w) {
      game = w.id();
      const core::runner::Runner* runner = host.session.runner();
      switch (step) {
        case Step::Launching:
          if (host.game_window_open) {
            step = Step::Running;
            since = n;
          }
          break;
        case Step::Running:
          // The picture is taken two frames before Escape is sent, so the pause menu cannot cover
          // it.
          if (n == since + 8) w.capture_frame([&](const capture::Image& i) { running = i; });
          if (n == since + 10) press(game, SDLK_ESCAPE);
          if (runner && runner->paused) {
            step = Step::Paused;
            since = n;
          }
          break;
        case Step::Paused:
          // Down twice to "Map controls…" (no resume point yet), then choose it.
          if (n == since + 3) {
            // The selection starts at 0 (Resume); two moves lead past 1 (Save resume point) to 2.
            // A resume point would insert its load entry at 2 and make this choose the wrong row.
            press(game, SDLK_DOWN);
            press(game, SDLK_DOWN);
            press(game, SDLK_RETURN);
          }
          if (host.overlay.mapper) {
            step = Step::Mapping;
            since = n;
          }
          break;
        case Step::Mapping: {
          const auto* mapper = host.overlay.mapper.get();
          // The mapper is gone once its run has ended. This has to be tested before the code below
          // dereferences the pointer, and the pause menu's message is taken in the same frame.
          if (mapper == nullptr) {
            saved_message = host.pause_menu.message;
            step = Step::Saved;
            since = n;
            break;
          }
          // Comes before the first key, which goes out at since + 15 at the earliest, so the panel
          // is captured while it still asks for the first button.
          if (n == since + 12) w.capture_frame([&](const capture::Image& i) { mapping = i; });
          // One key at a time, once the previous one has bound.
          if (n > since + 14 && mapper->capture_frames == 0 && next_key < 8 &&
              mapper->current_step() == next_key && n > key_sent_at + 2) {
            // next_key equals the panel's step only when the keys already sent have been taken:
            // after the fourth key it is 4, and nothing more goes out until the panel reaches step
            // 4. The gap after key_sent_at keeps at least two frames free between presses.
            press(game, keys[next_key]);
            key_sent_at = n;
            ++next_key;
          }
          break;
        }
        case Step::Saved:
          // Escape in the pause menu resumes.
          if (n == since + 3) press(game, SDLK_ESCAPE);
          if (runner && !runner->paused) {
            step = Step::Resumed;
            since = n;
          }
          break;
        case Step::Resumed:
          if (n == since + 3) {
            // The length is read before M goes down, so core frames from earlier steps stay out of
            // the range. M is then held for nine window frames, giving the core, which runs on its
            // own thread, time to sample it.
            frames_before_new = buttons_seen(trace).size();
            push(game, SDLK_m, true);
          }
          if (n == since + 12) {
            // The release is merely queued here and is handled when events are next polled, so the
            // length read next still ends a stretch with M down.
            push(game, SDLK_m, false);
            frames_after_new = buttons_seen(trace).size();
            step = Step::NewKey;
            since = n;
          }
          break;
        case Step::NewKey:
          if (n == since + 3) {
            // Reading the length three frames after M's release keeps M's last frames out of Z's
            // range; a leftover bit 0 there would look like Z still driving B.
            frames_before_old = buttons_seen(trace).size();
            push(game, SDLK_z, true);
          }
          if (n == since + 12) {
            push(game, SDLK_z, false);
            frames_after_old = buttons_seen(trace).size();
            step = Step::OldKey;
          }
          break;
        case Step::OldKey:
        case Step::Done:
          break;
      }
    });
    // Closing waits until host.frame has returned, so the game does not go away inside the
    // callback that is still drawing its window.
    if (step == Step::OldKey) {
      host.close_game();
      step = Step::Done;
    }
    // A failed launch opens no game window, so the step would stay at Launching; quitting on the
    // error lets the assertion below report its text.
    if (step == Step::Done || host.launch_error) f.quit();
  });
  ASSERT_FALSE(host.launch_error) << *host.launch_error;
  ASSERT_EQ(step, Step::Done);

  // The run ended by itself after the last button and said so.
  EXPECT_EQ(next_key, 8u);
  EXPECT_EQ(saved_message, "Controls saved for NES");
  // Loads the maps afresh from the folder instead of asking the host's session, which proves that
  // they were written to disk.
  const auto stored = input::mapping::InputMapStore::load(dir_.path());
  ASSERT_EQ(stored.systems().count("Nes"), 1u);
  const auto& keyboard = stored.systems().at("Nes").keyboard;
  // The values are libretro joypad ids. M was the fifth key sent and went to B, id 0; N was the
  // sixth and went to A, id 8.
  EXPECT_EQ(keyboard.at("M"), 0u);
  EXPECT_EQ(keyboard.at("N"), 8u);
  EXPECT_EQ(keyboard.count("Z"), 0u);
  EXPECT_EQ(stored.systems().count("Nes:P2"), 0u) << "player 2 did not change";

  // The panel over the picture: the dimmed picture beside it, its own fill inside.
  ASSERT_TRUE(running && mapping);
  const int w = mapping->width, h = mapping->height;
  const auto panel =
      ui::mapper_panel::layout({0, 0, static_cast<float>(w), static_cast<float>(h)}, 1);
  // A point near the bottom left corner, outside the panel, read at the same place in both
  // captures so that the two can be compared.
  const capture::Pixel picture = running->at(5, h - 6);
  const capture::Pixel dimmed = mapping->at(5, h - 6);
  EXPECT_GT(picture.b, 30) << "the picture's blue grows downwards";
  // Black at alpha 165 leaves 255 - 165 = 90 parts of 255: a blue of 200 would become about 70.6.
  EXPECT_NEAR(dimmed.b, picture.b * 90 / 255.0, 3) << "black at alpha 165 over the picture";
  const capture::Pixel fill = mapping->at(static_cast<int>(panel.panel.min_x) + 6,
                                          static_cast<int>(panel.panel.centre_y()));
  const auto& surface = ui::theme::DARK_PALETTE.surface;
  EXPECT_NEAR(fill.r, surface.r, 4);
  EXPECT_NEAR(fill.g, surface.g, 4);
  EXPECT_NEAR(fill.b, surface.b, 4);

  // M drives B (bit 0) after the remap; Z, which drove B before, does nothing.
  const auto seen = buttons_seen(trace);
  // Both ranges must hold at least one core frame. An empty one would let the loop over Z's frames
  // pass without checking anything.
  ASSERT_GT(frames_after_new, frames_before_new);
  ASSERT_GT(frames_after_old, frames_before_old);
  bool new_key_reached = false;
  // One frame with bit 0 set is enough, since the core may run a few frames before the press is
  // polled. For Z below, the bit must be clear in the whole range.
  for (std::size_t i = frames_before_new; i < frames_after_new; ++i)
    new_key_reached = new_key_reached || (seen[i] & 1u) != 0;
  EXPECT_TRUE(new_key_reached) << "M did not reach the core as B";
  for (std::size_t i = frames_before_old; i < frames_after_old; ++i)
    EXPECT_EQ(seen[i] & 1u, 0u) << "Z still drives B in core frame " << i;
}

// The panel's buttons in the game window: Skip moves on, Cancel ends the run
// without touching input_maps.json, and the pause menu says so.
TEST_F(MapperInGame, PanelButtonsSkipAndCancel) {
  PlayHost host(dir_.path(), dir_ / "cores");
  host.queue_launch(entry_, "cartvale_test_libretro", false);

  enum class Step { Launching, Running, Paused, Mapping, Skipped, Done };
  Step step = Step::Launching;
  uint64_t since = 0;
  std::optional<std::string> message;

  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    const uint64_t n = f.frame_number();
    host.frame(f, [&](Window& w) {
      const uint32_t game = w.id();
      const core::runner::Runner* runner = host.session.runner();
      // Works out the layout from the window's current size, so the clicks follow the panel if the
      // window is not the size asked for. Index 0 is Skip and 2 is Cancel.
      const auto button = [&](std::size_t i) {
        const auto l = ui::mapper_panel::layout(
            {0, 0, static_cast<float>(w.width()), static_cast<float>(w.height())}, 1);
        return l.buttons[i];
      };
      switch (step) {
        case Step::Launching:
          if (host.game_window_open) {
            step = Step::Running;
            since = n;
          }
          break;
        case Step::Running:
          if (n == since + 3) press(game, SDLK_ESCAPE);
          if (runner && runner->paused) {
            step = Step::Paused;
            since = n;
          }
          break;
        case Step::Paused:
          if (n == since + 3) {
            press(game, SDLK_DOWN);
            press(game, SDLK_DOWN);
            press(game, SDLK_RETURN);
          }
          if (host.overlay.mapper) {
            step = Step::Mapping;
            since = n;
          }
          break;
        case Step::Mapping:
          if (n == since + 4) {
            const auto skip = button(0);
            push_click(game, skip.centre_x(), skip.centre_y());
          }
          // Step 1 means that the first button was passed without a key being pressed, which is
          // the effect Skip should have.
          if (host.overlay.mapper && host.overlay.mapper->current_step() == 1) {
            step = Step::Skipped;
            since = n;
          }
          break;
        case Step::Skipped:
          if (n == since + 3) {
            const auto cancel = button(2);
            push_click(game, cancel.centre_x(), cancel.centre_y());
          }
          if (!host.overlay.mapper) {
            // Read in the frame in which the mapper is first seen gone, before closing the game
            // can change the menu.
            message = host.pause_menu.message;
            step = Step::Done;
          }
          break;
        case Step::Done:
          break;
      }
    });
    if (step == Step::Done || host.launch_error) {
      host.close_game();
      f.quit();
    }
  });
  ASSERT_FALSE(host.launch_error) << *host.launch_error;
  ASSERT_EQ(step, Step::Done);
  EXPECT_EQ(message, "Mapping cancelled");
  // The temporary folder starts without this file, so its absence shows that neither Skip nor
  // Cancel saved anything.
  EXPECT_FALSE(fs::exists(dir_ / "input_maps.json"));
  // The skipped button's keys come back: the edits were dropped.
  EXPECT_EQ(host.session.port_maps[0], input::mapping::default_system_map());
}

}  // namespace
