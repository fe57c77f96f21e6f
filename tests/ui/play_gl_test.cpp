// The game window, the pause menu and the loading window on a real display,
// driven as the application drives them: a real NES core (nestopia) runs a
// tiny cartridge that paints its backdrop red, the picture is sampled from
// the window, Escape pauses, the menu saves the resume point, and the game
// is closed again; the loading window cancels by Escape, button and close.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gl_harness.h"
#include "play_host.h"
#include "support/roms.h"
#include "support/temp_dir.h"
#include "ui/framework/capture.h"
#include "ui/play/loading.h"

namespace {

namespace fs = std::filesystem;
namespace capture = ui::framework::capture;
using namespace ui_test;
using fw::event_loop::Frame;
using fw::window::Window;
using test_support::ScopedEnv;
using test_support::TempDir;

// The whole picture is red: a backdrop of colour $16 under blank tiles.
std::string red_cartridge() {
  const std::vector<uint8_t> rom = test_support::roms::nes_red_backdrop();
  return std::string(rom.begin(), rom.end());
}

bool reddish(capture::Pixel p) { return p.r > 120 && p.g < 90 && p.b < 90; }

std::string show(capture::Pixel p) {
  return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

SDL_Event key_event(uint32_t window, SDL_Keycode key, SDL_Scancode sc, bool down, bool repeat) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = window;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = sc;
  return e;
}

void press(uint32_t window, SDL_Keycode key, SDL_Scancode sc) {
  SDL_Event down = key_event(window, key, sc, true, false);
  SDL_Event up = key_event(window, key, sc, false, false);
  SDL_PushEvent(&down);
  SDL_PushEvent(&up);
}

void push_close(uint32_t window) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = window;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);
}

class GameWindow : public ::testing::Test {
 protected:
  GameWindow() : home_("HOME", (dir_ / "home").string()) {
    // The sound goes nowhere: the test machine has no sound card.
    test_support::write_file(dir_ / "home" / ".asoundrc", "pcm.!default { type null }\n");
    snd_config_update_free_global();
    entry_.id = "5eed5eed5eed5eed";
    entry_.title = "Red Screen (World)";
    entry_.path = dir_ / "roms" / entry_.id / "red.nes";
    entry_.system = rom_manager::System::Nes;
    test_support::write_file(entry_.path, red_cartridge());
  }
  ~GameWindow() override { snd_config_update_free_global(); }

  void SetUp() override {
    if (!fs::exists(fs::path(CARTVALE_TEST_CORES_DIR) / "nestopia_libretro.so")) {
      GTEST_SKIP() << "nestopia_libretro.so is not in " << CARTVALE_TEST_CORES_DIR;
    }
  }

  fs::path resume_file() const { return dir_ / "states" / entry_.id / "nestopia.resume"; }

  TempDir dir_;
  ScopedEnv home_;
  rom_manager::RomEntry entry_;
};

TEST_F(GameWindow, PlaysPausesSavesTheResumePointAndExits) {
  PlayHost host(dir_.path(), CARTVALE_TEST_CORES_DIR);
  host.spec.width = 800;
  host.queue_launch(entry_, "nestopia_libretro", false);

  enum class Step { Launching, Running, Paused, Saved, Resumed, RepeatHeld, Exiting, Done };
  Step step = Step::Launching;
  uint64_t since = 0;
  uint32_t game = 0;
  std::optional<capture::Image> running, paused, hint_gone;
  std::optional<uint64_t> red_frame;
  bool escape_sent = false;
  bool repeat_paused = false;

  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    const uint64_t n = f.frame_number();
    host.frame(f, [&](Window& w) {
      game = w.id();
      switch (step) {
        case Step::Launching:
          if (host.game_window_open) {
            step = Step::Running;
            since = n;
          }
          break;
        case Step::Running:
          // The start hint is up for three seconds of real time, so a fixed
          // frame count could miss it on a slow machine: take the first frame
          // that shows the game's red picture, then pause.
          if (!red_frame && n >= since + 2) {
            w.capture_frame([&, n](const capture::Image& i) {
              running = i;
              if (!red_frame && reddish(i.at(i.width / 2, i.height / 2))) red_frame = n;
            });
          }
          if (!escape_sent && ((red_frame && n >= *red_frame + 2) || n == since + 120)) {
            press(game, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
            escape_sent = true;
          }
          if (host.session.runner() && host.session.runner()->paused) {
            step = Step::Paused;
            since = n;
          }
          break;
        case Step::Paused:
          if (n == since + 5) w.capture_frame([&](const capture::Image& i) { paused = i; });
          if (n == since + 7) {
            // Down to "Save resume point", then choose it.
            press(game, SDLK_DOWN, SDL_SCANCODE_DOWN);
            press(game, SDLK_RETURN, SDL_SCANCODE_RETURN);
          }
          if (host.pause_menu.message == "Resume point saved") {
            step = Step::Saved;
            since = n;
          }
          break;
        case Step::Saved:
          if (n == since + 2) press(game, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
          if (!host.session.runner()->paused) {
            step = Step::Resumed;
            since = n;
          }
          break;
        case Step::Resumed:
          // Escape held down: only its auto-repeats arrive.
          if (n == since + 3) {
            for (int i = 0; i < 3; ++i) {
              SDL_Event e = key_event(game, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true, true);
              SDL_PushEvent(&e);
            }
            step = Step::RepeatHeld;
            since = n;
          }
          break;
        case Step::RepeatHeld:
          if (host.session.runner()->paused) repeat_paused = true;
          if (n == since + 8) {
            press(game, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
            step = Step::Exiting;
            since = n;
          }
          break;
        case Step::Exiting:
          if (n == since + 4 && host.session.runner() && host.session.runner()->paused) {
            // Click "Exit to library", the last of six rows now that a
            // resume point exists, in the card centred in the window.
            const auto legend = input::mapping::keyboard_legend_lines(host.session.port_maps[0],
                                                                      rom_manager::System::Nes);
            const auto lay = ui::pause_menu::layout(800, 480, 6, false, legend.size());
            const float top = std::round((480 - lay.card_height) / 2);
            push_click(game, 400, top + 58 + 5 * 44 + 22);
          }
          break;
        case Step::Done:
          break;
      }
    });
    if (step == Step::Exiting && !host.game_window_open) step = Step::Done;
    if (step == Step::Done || host.launch_error) f.quit();
  });

  ASSERT_FALSE(host.launch_error) << *host.launch_error;
  ASSERT_EQ(step, Step::Done);
  EXPECT_FALSE(repeat_paused) << "auto-repeats of a held Escape must not pause the game";

  ASSERT_TRUE(running);
  const int w = running->width, h = running->height;
  // The picture fills the height and is centred, with black bars beside it.
  ASSERT_EQ(w, 800);
  EXPECT_TRUE(reddish(running->at(w / 2, h / 2))) << show(running->at(w / 2, h / 2));
  EXPECT_TRUE(reddish(running->at(100, h - 3)));
  EXPECT_TRUE(reddish(running->at(700, 3)));
  EXPECT_EQ(running->at(78, h / 2), (capture::Pixel{0, 0, 0, 255}));
  EXPECT_EQ(running->at(721, h / 2), (capture::Pixel{0, 0, 0, 255}));
  const capture::Pixel left_bar = running->at(20, h - 20);
  EXPECT_EQ(left_bar, (capture::Pixel{0, 0, 0, 255})) << "black beside the picture";
  // The start hint's card: black at alpha 170 over the picture, top left.
  // Its text is lighter than the picture, so the card shows as the darkest
  // pixel of a column through it, wherever the glyphs fall.
  capture::Pixel card = running->at(91, 14);
  for (int y = 14; y < 56; ++y) {
    if (running->at(91, y).r < card.r) card = running->at(91, y);
  }
  const capture::Pixel plain = running->at(91, 200);
  EXPECT_LT(card.r, plain.r * 0.5) << show(card) << " over " << show(plain);

  ASSERT_TRUE(paused);
  // The menu dims the picture (black at alpha 150) and sits in the middle.
  const capture::Pixel dimmed = paused->at(700, h - 3);
  EXPECT_NEAR(dimmed.r, plain.r * 105 / 255.0, 6) << show(dimmed);
  const capture::Pixel card_fill = paused->at(w / 2 + 150, h / 2);
  EXPECT_LT(std::abs(int(card_fill.r) - int(card_fill.b)), 8) << "a grey card: " << show(card_fill);
  EXPECT_LT(card_fill.r, 60);

  ASSERT_TRUE(fs::exists(resume_file()));
  EXPECT_EQ(test_support::read_file(resume_file()).substr(0, 16), "HOLLOWFEN RESUME");
  EXPECT_EQ(host.session.runner(), nullptr) << "closing stopped the game";
  EXPECT_EQ(host.session.status, "Stopped");
}

TEST_F(GameWindow, TheCloseButtonSavesAndAFailedSaveKeepsTheWindowOpen) {
  PlayHost host(dir_.path(), CARTVALE_TEST_CORES_DIR);
  host.queue_launch(entry_, "nestopia_libretro", false);
  // A folder where the resume point goes makes the save on close fail.
  fs::create_directories(resume_file());

  int phase = 0;
  uint64_t since = 0;
  uint32_t game = 0;
  bool closed_with_dialog = false;
  bool paused_after_escape = false;
  std::optional<capture::Image> dialog;
  bool clicked_retry = false;
  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    const uint64_t n = f.frame_number();
    host.frame(f, [&](Window& w) {
      game = w.id();
      if (phase == 0 && host.game_window_open) {
        phase = 1;
        since = n;
      }
      if (phase == 1 && n == since + 5) push_close(game);
      if (phase == 1 && host.overlay.save_failed) {
        phase = 2;
        since = n;
      }
      if (phase == 2 && n == since + 5) push_close(game);
      if (phase == 2 && n > since + 8) {
        if (host.game_window_open && host.overlay.save_failed) closed_with_dialog = true;
        // Escape closes the dialog; the game stays paused on its menu.
        press(game, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        phase = 3;
        since = n;
      }
      if (phase == 3 && !host.overlay.save_failed && n > since + 2) {
        paused_after_escape = host.session.runner() && host.session.runner()->paused;
        // The failed save moved the obstacle aside; put another one there so
        // that the next close fails too and the dialog comes back.
        fs::create_directories(resume_file());
        push_close(game);
        phase = 4;
        since = n;
      }
      if (phase == 4 && host.overlay.save_failed && n > since + 6 && !dialog) {
        w.capture_frame([&](const capture::Image& i) { dialog = i; });
      }
      if (phase == 4 && dialog) {
        fs::remove(resume_file());
        // "Retry" is the dialog's one filled button: a long run of the
        // accent colour in its row.
        const capture::Pixel accent{0xF5, 0xF5, 0xF7, 255};
        for (int y = 0; y < dialog->height && !clicked_retry; ++y) {
          int run = 0;
          for (int x = 0; x < dialog->width; ++x) {
            run = dialog->at(x, y) == accent ? run + 1 : 0;
            if (run == 30) {
              push_click(game, static_cast<float>(x - 10), static_cast<float>(y + 4));
              clicked_retry = true;
              break;
            }
          }
        }
        phase = 5;
      }
    });
    if (phase == 5 && !host.game_window_open) f.quit();
    if (host.launch_error) f.quit();
  });
  ASSERT_FALSE(host.launch_error) << *host.launch_error;
  EXPECT_TRUE(closed_with_dialog) << "a close request while the dialog shows leaves it open";
  EXPECT_TRUE(paused_after_escape);
  EXPECT_TRUE(clicked_retry);
  EXPECT_EQ(phase, 5);
  EXPECT_FALSE(host.game_window_open);
  EXPECT_TRUE(fs::is_regular_file(resume_file())) << "Retry saved the game and closed it";
}

// Where the save-failed dialog's three buttons are in a captured frame: the
// filled "Retry", the red label of "Discard and close", and "Keep playing"
// between them.
struct DialogButtons {
  float y = 0, retry_x = 0, keep_x = 0, discard_x = 0;
};
std::optional<DialogButtons> find_dialog_buttons(const capture::Image& image) {
  const capture::Pixel accent{0xF5, 0xF5, 0xF7, 255};
  for (int y = 0; y < image.height; ++y) {
    int run = 0;
    for (int x = 0; x < image.width; ++x) {
      run = image.at(x, y) == accent ? run + 1 : 0;
      if (run < 30) continue;
      int right = x;
      while (right + 1 < image.width && image.at(right + 1, y) == accent) ++right;
      // The danger-coloured label, a little lower in the same row of buttons.
      for (int dy = 4; dy < 24; ++dy) {
        for (int dx = right + 1; dx < image.width; ++dx) {
          const capture::Pixel p = image.at(dx, y + dy);
          if (p.r > 200 && p.g < 140 && p.b < 140) {
            DialogButtons b;
            b.y = static_cast<float>(y + 10);
            b.retry_x = static_cast<float>(right - 10);
            b.discard_x = static_cast<float>(dx + 4);
            b.keep_x = (right + dx) / 2.0f;
            return b;
          }
        }
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

TEST_F(GameWindow, KeepPlayingResumesAndDiscardClosesWithoutSaving) {
  PlayHost host(dir_.path(), CARTVALE_TEST_CORES_DIR);
  host.queue_launch(entry_, "nestopia_libretro", false);
  enum class Step { Start, FirstDialog, Kept, SecondDialog, Done };
  Step step = Step::Start;
  uint64_t since = 0;
  uint32_t game = 0;
  std::optional<capture::Image> image;
  bool kept_running = false;
  bool buttons_found = true;
  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    const uint64_t n = f.frame_number();
    host.frame(f, [&](Window& w) {
      game = w.id();
      auto click = [&](float DialogButtons::*which) {
        auto b = find_dialog_buttons(*image);
        if (!b) {
          buttons_found = false;
          return;
        }
        push_click(game, (*b).*which, b->y);
        image.reset();
      };
      switch (step) {
        case Step::Start:
          // The close must reach the game, not the loading window: a launch
          // slower than a few frames would otherwise be cancelled by it.
          if (host.game_window_open && since == 0) since = n;
          if (since != 0 && n > since + 5) {
            fs::create_directories(resume_file());
            push_close(game);
            step = Step::FirstDialog;
            since = n;
          }
          break;
        case Step::FirstDialog:
          if (n == since + 8) w.capture_frame([&](const capture::Image& i) { image = i; });
          if (image) click(&DialogButtons::keep_x);
          if (!host.overlay.save_failed && n > since + 8) {
            kept_running = host.session.runner() && !host.session.runner()->paused &&
                           host.session.status == "Running";
            fs::create_directories(resume_file());
            push_close(game);
            step = Step::SecondDialog;
            since = n;
          }
          break;
        case Step::SecondDialog:
          if (n == since + 8) w.capture_frame([&](const capture::Image& i) { image = i; });
          if (image) click(&DialogButtons::discard_x);
          break;
        default:
          break;
      }
    });
    if (step == Step::SecondDialog && !host.game_window_open) step = Step::Done;
    if (step == Step::Done || !buttons_found || host.launch_error) f.quit();
  });
  ASSERT_FALSE(host.launch_error) << *host.launch_error;
  ASSERT_TRUE(buttons_found);
  EXPECT_TRUE(kept_running) << "Keep playing resumes the game";
  EXPECT_EQ(step, Step::Done);
  EXPECT_EQ(host.session.runner(), nullptr) << "Discard and close stopped the game";
  EXPECT_FALSE(fs::is_regular_file(resume_file())) << "and saved nothing";
}

TEST_F(GameWindow, RunsABackgroundSaveEveryThirtySeconds) {
  auto now = std::make_shared<core::emulator::EmulatorSession::Instant>(
      core::emulator::EmulatorSession::Clock::now());
  PlayHost host(dir_.path(), CARTVALE_TEST_CORES_DIR, [now] { return *now; });
  host.queue_launch(entry_, "nestopia_libretro", false);
  uint64_t started = 0;
  bool early_save = false;
  run_script(
      test_options(),
      [&](Frame& f) {
        f.request_repaint();
        const uint64_t n = f.frame_number();
        // The game's clock moves one display frame per GUI frame, and jumps
        // past the save interval once the game has run for a while.
        *now += std::chrono::microseconds(16667);
        host.frame(f);
        if (!host.game_window_open) return;
        if (started == 0) started = n;
        if (n < started + 20 && fs::exists(resume_file())) early_save = true;
        if (n == started + 20) *now += std::chrono::seconds(30);
        if (n > started + 20 && fs::exists(resume_file())) {
          host.session.finish_autosave();
          f.quit();
        }
        if (host.launch_error) f.quit();
      },
      600);
  ASSERT_FALSE(host.launch_error) << *host.launch_error;
  EXPECT_FALSE(early_save) << "no save before thirty seconds have passed";
  ASSERT_TRUE(fs::exists(resume_file()));
  EXPECT_EQ(test_support::read_file(resume_file()).substr(0, 16), "HOLLOWFEN RESUME");
  EXPECT_FALSE(host.session.runner()->paused);
}

TEST_F(GameWindow, APictureReachesTheWindowWhateverGlStateACoreLeftBehind) {
  std::optional<PlayHost> host;
  GLuint junk = 0;
  std::optional<capture::Image> image;
  uint64_t started = 0;
  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    const uint64_t n = f.frame_number();
    if (!host) {
      auto gl = libretro::hw_render::GlContext::current();
      ASSERT_TRUE(gl) << gl.error();
      host.emplace(dir_.path(), CARTVALE_TEST_CORES_DIR, core::emulator::EmulatorSession::Now{},
                   *gl);
      host->queue_launch(entry_, "nestopia_libretro", false);
      glGenBuffers(1, &junk);
    }
    // What a core rendering into the GUI's context may leave bound: a pixel
    // unpack buffer would turn the upload's pointer into an offset into it.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, junk);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, 64, nullptr, GL_STREAM_DRAW);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 3);
    host->frame(f, [&](Window& w) {
      if (!host->game_window_open) return;
      if (started == 0) started = n;
      if (n == started + 10) w.capture_frame([&](const capture::Image& i) { image = i; });
    });
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    if (image || host->launch_error) {
      if (!host->launch_error) host->close_game();
      glDeleteBuffers(1, &junk);
      f.quit();
    }
  });
  ASSERT_TRUE(host);
  ASSERT_FALSE(host->launch_error) << *host->launch_error;
  ASSERT_TRUE(image);
  EXPECT_TRUE(reddish(image->at(image->width / 2, image->height / 2)))
      << show(image->at(image->width / 2, image->height / 2));
  EXPECT_TRUE(reddish(image->at(image->width / 2, image->height - 3)));
}

TEST_F(GameWindow, RestartStartsTheGameAgainWithoutItsResumePoint) {
  PlayHost host(dir_.path(), CARTVALE_TEST_CORES_DIR);
  host.queue_launch(entry_, "nestopia_libretro", false);
  int launches = 0;
  bool was_open = false;
  bool loading_shown_between = false;
  uint64_t since = 0;
  uint32_t game = 0;
  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    const uint64_t n = f.frame_number();
    host.frame(f, [&](Window& w) { game = w.id(); });
    if (host.game_window_open && !was_open) {
      ++launches;
      since = n;
    }
    if (!host.game_window_open && was_open && host.pending) loading_shown_between = true;
    was_open = host.game_window_open;
    if (launches == 1 && host.game_window_open) {
      if (n == since + 5) press(game, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
      if (n == since + 10) {
        // Resume, Save, Map, Restart, Exit: up twice from the first is Restart.
        press(game, SDLK_UP, SDL_SCANCODE_UP);
        press(game, SDLK_UP, SDL_SCANCODE_UP);
        press(game, SDLK_RETURN, SDL_SCANCODE_RETURN);
      }
    }
    if (launches == 2 || host.launch_error || n > since + 400) f.quit();
  });
  ASSERT_FALSE(host.launch_error) << *host.launch_error;
  EXPECT_EQ(launches, 2);
  EXPECT_TRUE(loading_shown_between);
  EXPECT_FALSE(host.overlay.restart) << "the request was taken";
  ASSERT_NE(host.session.runner(), nullptr);
  EXPECT_FALSE(host.session.runner()->paused) << "a restarted game runs; it was not resumed";
  EXPECT_FALSE(fs::exists(resume_file())) << "restarting writes no resume point";
  host.close_game();
}

TEST(FrameTexture, APictureWhosePixelsDoNotMatchItsSizeIsNeverUploaded) {
  TempDir dir;
  core::emulator::EmulatorSession session(input::gamepad::GamepadManager(nullptr),
                                          input::mapping::InputMapStore(dir.path()),
                                          save_states::SaveStateStore(dir.path()),
                                          {dir / "cores", dir / "bios", dir / "saves"}, nullptr);
  auto frame = [](uint32_t w, uint32_t h, std::size_t pixels) {
    core::runner::Frame f;
    f.pixels.assign(pixels, 0xFF0000FFu);
    f.width = w;
    f.height = h;
    return f;
  };
  auto size = [&]() -> std::pair<int, int> {
    auto* t = dynamic_cast<ui::play::GameTexture*>(session.frame_texture.get());
    return t ? std::pair(t->texture.width(), t->texture.height()) : std::pair(0, 0);
  };
  run_script(test_options(), [&](Frame& f) {
    f.show_window("game", {"Game", 320, 240, 320, 240, true}, [&](Window& w) {
      ui::play::upload_frame(w, session, frame(4, 4, 15));
      EXPECT_EQ(size(), std::pair(0, 0)) << "one pixel short";
      ui::play::upload_frame(w, session, frame(0, 4, 0));
      EXPECT_EQ(size(), std::pair(0, 0)) << "no width";
      ui::play::upload_frame(w, session, frame(4, 4, 16));
      EXPECT_EQ(size(), std::pair(4, 4));
      ui::play::upload_frame(w, session, frame(8, 3, 24));
      EXPECT_EQ(size(), std::pair(8, 3)) << "a new size takes the texture with it";
      ui::play::upload_frame(w, session, frame(8, 3, 4096));
      EXPECT_EQ(size(), std::pair(8, 3)) << "too many pixels: the old picture stays";
    });
    f.quit();
  });
  // The context went with the loop; releasing the texture now must not touch it.
  session.frame_texture.reset();
}

TEST(LoadingWindow, CancelsByEscapeButtonAndClose) {
  rom_manager::RomEntry entry;
  entry.title = "Sample Quest (Europe)";
  entry.path = "/games/sample.gbc";
  entry.system = rom_manager::System::GameBoy;

  std::vector<uint64_t> cancels;
  std::optional<capture::Image> image;
  uint32_t id = 0;
  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    const uint64_t n = f.frame_number();
    f.show_window("loading", {"Loading", 480, 320, 320, 200, true}, [&](Window& w) {
      id = w.id();
      ui::theme::DarkModeScope dark(true);
      if (ui::play::loading(w, entry)) cancels.push_back(n);
      if (n == 6) w.capture_frame([&](const capture::Image& i) { image = i; });
    });
    if (n == 8) press(id, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    if (n == 14) push_close(id);
    if (n == 20 && image) {
      // The button sits low in the middle column: find its card fill.
      for (int y = 160; y < image->height; ++y) {
        if (image->at(240, y) == capture::Pixel{0x2C, 0x2C, 0x2F, 255}) {
          push_click(id, 240, static_cast<float>(y + 8));
          break;
        }
      }
    }
    if (n == 40) f.quit();
  });
  ASSERT_TRUE(image);
  EXPECT_EQ(image->at(5, 5), (capture::Pixel{0x1C, 0x1C, 0x1E, 255})) << "dark background";
  // The mark: three bars 9 wide, 36 high, 12 apart, centred; 320 high gives
  // (320 - 208) / 2 = 56 above it.
  const int left = 240 - 16;
  EXPECT_EQ(image->at(left + 4, 56 + 18), (capture::Pixel{0xFF, 0x6B, 0x5E, 255}));
  EXPECT_EQ(image->at(left + 12 + 4, 56 + 18), (capture::Pixel{0x8F, 0xD4, 0x6A, 255}));
  EXPECT_EQ(image->at(left + 24 + 4, 56 + 18), (capture::Pixel{0x7F, 0xA8, 0xFF, 255}));
  ASSERT_EQ(cancels.size(), 3u);
  EXPECT_GE(cancels[0], 8u);
  EXPECT_LE(cancels[0], 10u) << "Escape cancels";
  EXPECT_GE(cancels[1], 14u);
  EXPECT_LE(cancels[1], 16u) << "the close button cancels";
  EXPECT_GE(cancels[2], 20u);
  EXPECT_LE(cancels[2], 24u) << "the Cancel button cancels";
}

TEST(LoadingWindow, ShortWindowsKeepEightPointsAboveTheMark) {
  EXPECT_FLOAT_EQ(ui::play::loading_top_space(100), 8);
  EXPECT_FLOAT_EQ(ui::play::loading_top_space(223), 8);
  EXPECT_FLOAT_EQ(ui::play::loading_top_space(320), 56);
  EXPECT_FLOAT_EQ(ui::play::loading_top_space(321), 56.5f);
  EXPECT_FLOAT_EQ(ui::play::loading_top_space(321.03f), 56.5f) << "on a 1/32-point grid";
}

}  // namespace
