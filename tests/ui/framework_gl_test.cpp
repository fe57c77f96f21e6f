// The window framework on a real display: two native windows with their own
// input, repaint scheduling, wake-ups, close requests, textures and captures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "gl_harness.h"
#include "support/temp_dir.h"
#include "ui/framework/capture.h"
#include "ui/framework/panels.h"
#include "ui/framework/texture.h"
#include "ui/theme.h"

namespace {

using namespace std::chrono_literals;
using namespace ui_test;
namespace panels = ui::framework::panels;
namespace theme = ui::theme;
using fw::event_loop::Frame;
using fw::window::Window;

// The opening size and the minimum differ from those of the main window in these tests, so values
// that end up at the wrong window show.
fw::window::WindowSpec game_spec() {
  fw::window::WindowSpec spec;
  spec.title = "Game — CartVale test";
  spec.width = 400;
  spec.height = 300;
  spec.min_width = 200;
  spec.min_height = 150;
  return spec;
}

struct Center {
  float x = 0, y = 0;
};

// Gives the point a click is aimed at: a button from x 40 to 120 is clicked at 80. The rectangle
// comes from drawing the button, so a frame must have drawn it before the click is sent.
Center center_of(const theme::Response& r) {
  return {(r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2};
}

// Runs as a state machine over the frames. Each phase sends at most one click and the next waits
// for its effect, so the test doesn't depend on how many frames an event takes. A click that gets
// lost or goes to the wrong window leaves the phase short of Done.
TEST(FrameworkWindows, AClickReachesOnlyTheWindowItWasSentToAndTheSecondWindowReopens) {
  enum class Phase { Settle, ClickGame, GameClosed, Reopened, ClickGameAgain, ClickMain, Done };
  Phase phase = Phase::Settle;
  // All this lives outside the callback, which runs anew for every frame and can keep nothing in
  // its own locals.
  int main_clicks = 0, game_clicks = 0;
  uint32_t game_id = 0, first_game_id = 0, main_id = 0;
  Center game_button, main_button;
  uint64_t phase_start = 0;
  bool open_while_closed = false;

  run_script(test_options(), [&](Frame& f) {
    // Keeps the frames coming, since the phases below are timed by frame number and an idle loop
    // would stop counting.
    f.request_repaint();
    Window& main = f.main();
    main_id = main.id();
    panels::central(main, "library", [&] {
      auto r = theme::primary_button(main, "Main button");
      main_button = center_of(r);
      if (r.clicked) ++main_clicks;
    });
    // There is no call to close the window: leaving out show_window() for a frame is what closes
    // it.
    if (phase != Phase::GameClosed) {
      // True means that the window is a native one of its own.
      EXPECT_TRUE(f.show_window("game", game_spec(), [&](Window& w) {
        game_id = w.id();
        panels::central(w, "game", [&] {
          // The same label as nothing in the main window, at another place.
          ImGui::Dummy(ImVec2(40, 60));
          auto r = theme::primary_button(w, "Game button");
          game_button = center_of(r);
          if (r.clicked) ++game_clicks;
        });
      }));
    }
    const uint64_t n = f.frame_number();
    switch (phase) {
      case Phase::Settle:
        // Ten frames let the layout settle, so that the button's position and the window's id are
        // good to aim at.
        if (n >= 10) {
          first_game_id = game_id;
          push_click(game_id, game_button.x, game_button.y);
          phase = Phase::ClickGame;
        }
        break;
      case Phase::ClickGame:
        if (game_clicks == 1) {
          phase = Phase::GameClosed;
          phase_start = n;
        }
        break;
      // phase_start is a frame that still showed the window. If it is 20, frame 21 is the first to
      // leave it out and 22 the first that is checked.
      case Phase::GameClosed:
        // The frame that stopped showing it closed it.
        if (n > phase_start + 1 && f.window_open("game")) open_while_closed = true;
        if (n >= phase_start + 5) {
          phase = Phase::Reopened;
          phase_start = n;
        }
        break;
      case Phase::Reopened:
        // The new window needs frames of its own, so that game_id and game_button describe it and
        // not the closed one.
        if (n >= phase_start + 10) {
          EXPECT_NE(game_id, first_game_id) << "a closed window comes back as a new one";
          push_click(game_id, game_button.x, game_button.y);
          phase = Phase::ClickGameAgain;
        }
        break;
      case Phase::ClickGameAgain:
        // The counter runs on across the reopening, so the second click makes two.
        if (game_clicks == 2) {
          push_click(main_id, main_button.x, main_button.y);
          phase = Phase::ClickMain;
        }
        break;
      case Phase::ClickMain:
        // The click on the main window comes last, so a total of exactly one also shows that
        // neither click on the game window leaked over.
        if (main_clicks == 1) {
          phase = Phase::Done;
          f.quit();
        }
        break;
      case Phase::Done:
        break;
    }
  });
  // Shows that the loop ended through the last phase and not for some other reason halfway.
  EXPECT_EQ(phase, Phase::Done);
  EXPECT_FALSE(open_while_closed);
  EXPECT_EQ(game_clicks, 2);
  EXPECT_EQ(main_clicks, 1);
}

TEST(FrameworkWindows, TitlesAndMinimumSizesFollowTheSpecButTheSizeIsSetOnlyOnOpening) {
  std::string main_title, game_title;
  int main_min_w = 0, main_min_h = 0, game_min_w = 0, game_min_h = 0, game_w = 0, game_h = 0;
  run_script(test_options("CartVale Beta", 700, 500), [&](Frame& f) {
    f.request_repaint();
    fw::window::WindowSpec spec = game_spec();
    // The window opens with the plain spec and gets the changed one from frame 5. Reading at frame
    // 8 leaves a few frames for the changes to arrive.
    if (f.frame_number() >= 5) {
      spec.title = "Loading… — CartVale Beta";
      spec.min_width = 250;
      spec.min_height = 180;
      spec.width = 900;  // a later size is not forced on the open window
      spec.height = 700;
    }
    // The game window is handed out only inside this callback, so its values are read here and
    // compared after the loop.
    f.show_window("game", spec, [&](Window& w) {
      if (f.frame_number() == 8) {
        game_title = SDL_GetWindowTitle(w.sdl());
        SDL_GetWindowMinimumSize(w.sdl(), &game_min_w, &game_min_h);
        SDL_GetWindowSize(w.sdl(), &game_w, &game_h);
      }
    });
    if (f.frame_number() == 8) {
      main_title = SDL_GetWindowTitle(f.main().sdl());
      SDL_GetWindowMinimumSize(f.main().sdl(), &main_min_w, &main_min_h);
      EXPECT_EQ(f.main().width(), 700);
      EXPECT_EQ(f.main().height(), 500);
      f.quit();
    }
  });
  EXPECT_EQ(main_title, "CartVale Beta");
  EXPECT_EQ(main_min_w, 320);
  EXPECT_EQ(main_min_h, 240);
  EXPECT_EQ(game_title, "Loading… — CartVale Beta");
  EXPECT_EQ(game_min_w, 250);
  EXPECT_EQ(game_min_h, 180);
  // Still the opening size, although the spec has said 900 by 700 since frame 5.
  EXPECT_EQ(game_w, 400);
  EXPECT_EQ(game_h, 300);
}

TEST(FrameworkWindows, WithoutNativeWindowsTheSecondWindowIsDrawnInsideTheMainOne) {
  auto options = test_options();
  options.native_secondary_windows = false;
  int game_clicks = 0;
  Center button;
  uint32_t drawn_into = 0, main_id = 0;
  bool native = true;
  run_script(options, [&](Frame& f) {
    f.request_repaint();
    main_id = f.main().id();
    // The return value tells the caller which way the window was drawn: false here, and the
    // callback receives the main window to draw into.
    native = f.show_window("game", game_spec(), [&](Window& w) {
      drawn_into = w.id();
      auto r = theme::primary_button(w, "Game button");
      button = center_of(r);
      if (r.clicked) ++game_clicks;
    });
    // Sent to the main window's id, because the button was laid out in that window and there is no
    // second one to receive it.
    if (f.frame_number() == 10) push_click(main_id, button.x, button.y);
    if (game_clicks == 1) f.quit();
  });
  EXPECT_FALSE(native);
  EXPECT_EQ(drawn_into, main_id);
  EXPECT_EQ(game_clicks, 1);
}

TEST(FrameworkWindows, EventsGoToTheirWindowsInput) {
  // A key press and a dropped file sent to the game window are seen there
  // and not in the main window.
  uint32_t game_id = 0;
  bool sent = false;
  int game_presses = 0, main_presses = 0;
  std::vector<std::filesystem::path> game_drops, main_drops;
  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    // Counts are added up over all frames, so an event delivered in two frames would show as a
    // count of two.
    main_presses += f.input().count_presses(SDLK_F5);
    for (auto& p : f.input().dropped_files()) main_drops.push_back(p);
    f.show_window("game", game_spec(), [&](Window& w) {
      game_id = w.id();
      game_presses += w.input().count_presses(SDLK_F5);
      for (auto& p : w.input().dropped_files()) game_drops.push_back(p);
    });
    if (f.frame_number() == 5) {
      push_key_press(game_id, SDLK_F5, SDL_SCANCODE_F5);
      SDL_Event drop{};
      drop.type = SDL_DROPFILE;
      drop.drop.windowID = game_id;
      // SDL hands the receiver of a drop event a string to release with SDL_free(), so it must
      // come from SDL's allocator and can't be a literal.
      drop.drop.file = SDL_strdup("/tmp/some game.nes");
      SDL_PushEvent(&drop);
      sent = true;
    }
    // Waits for both, because the key press and the drop needn't arrive in the same frame.
    if (sent && game_presses > 0 && !game_drops.empty()) f.quit();
  });
  EXPECT_EQ(game_presses, 1);
  EXPECT_EQ(main_presses, 0);
  ASSERT_EQ(game_drops.size(), 1u);
  EXPECT_EQ(game_drops[0], "/tmp/some game.nes");
  EXPECT_TRUE(main_drops.empty());
}

TEST(FrameworkLoop, SigtermIsACloseRequestTheAppMayCancel) {
  int close_requests = 0;
  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    // raise() returns only after the handler has run, so the request is already pending when this
    // frame goes on.
    if (f.frame_number() == 3) std::raise(SIGTERM);
    if (f.input().close_requested()) {
      ++close_requests;
      if (close_requests == 1) {
        // The cancellation belongs in the frame that reports the request; a request left standing
        // ends the loop. The signal raised next is that second request, and the script never calls
        // quit() itself.
        f.main().cancel_close();
        std::raise(SIGTERM);
      }
    }
  });
  // The second request was not cancelled and ended the loop.
  EXPECT_EQ(close_requests, 2);
}

TEST(FrameworkLoop, ARepaintAfter200MsWakesAboutFiveTimesASecond) {
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> starts;
  run_script(test_options(), [&](Frame& f) {
    starts.push_back(f.now());
    // A request is served once, so every frame has to ask for the next.
    f.request_repaint_after(200ms);
    // A loaded machine can start frames late: wait for a few repaints as
    // well as the second, but give up long before ctest would.
    const auto elapsed = f.now() - starts.front();
    // The counted second ends 1200 ms after the first frame, so 1250 ms makes sure it is over.
    if ((elapsed >= 1250ms && starts.size() >= 3) || elapsed >= 10s) f.quit();
  });
  // Count the frames of one second after start-up settled.
  const auto from = starts.front() + 200ms, to = from + 1s;
  // The span includes its start but not its end. Frames exactly 200 ms apart fall at 200, 400,
  // 600, 800 and 1000 ms, which makes five; the limit of 8 below leaves room for a few extra ones.
  const auto in_window =
      std::count_if(starts.begin(), starts.end(), [&](auto t) { return t >= from && t < to; });
  // Only the upper bound is about the loop: a loaded machine may start
  // frames late, never early, so the lower bound asks merely that the
  // requested repaints keep coming.
  EXPECT_GE(starts.size(), 3u) << "a requested repaint must wake the loop";
  EXPECT_LE(in_window, 8) << "an idle loop must not run continuously";
}

// Runs an app that asks for no repaint and lets `wake` nudge the idle loop
// from another thread half a second in; returns how long after the nudge the
// next frame started.
std::optional<std::chrono::steady_clock::duration> frame_after(
    const std::function<void(const fw::event_loop::Waker&)>& wake) {
  using Clock = std::chrono::steady_clock;
  // Guards done, which the loop's thread sets and the nudger waits for.
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  // Atomic because the frames read it without taking the mutex.
  std::atomic<int64_t> woken_at{0};  // steady ticks; 0 until woken
  std::thread nudger;
  // Stays empty if no frame ran after the nudge.
  std::optional<Clock::duration> delay;

  run_script(test_options(), [&](Frame& f) {
    if (f.frame_number() == 1) {
      // Started from the first frame, as the waker is obtained from a Frame. The thread holds its
      // own waker but refers to the locals here, so it must be joined before they go.
      nudger = std::thread([&, waker = f.waker()] {
        std::this_thread::sleep_for(500ms);
        // Stored before the nudge, so the frame it causes can't find a zero and go back to sleep.
        woken_at = Clock::now().time_since_epoch().count();
        wake(waker);
        std::unique_lock lock(mutex);
        // A way out for a loop that misses the nudge: after 5 seconds a quit event ends it, so the
        // test fails and doesn't hang.
        if (!done_cv.wait_for(lock, 5s, [&] { return done; })) {
          SDL_Event quit{};
          quit.type = SDL_QUIT;
          SDL_PushEvent(&quit);
        }
      });
      // Returns without asking for a repaint, which leaves the loop idle until the nudge.
      return;
    }
    const int64_t woken = woken_at.load();
    if (woken != 0) {
      // The ticks are in the clock's own unit, so turning them back into a time point loses
      // nothing.
      delay = f.now() - Clock::time_point(Clock::duration(woken));
      f.quit();
      std::lock_guard lock(mutex);
      done = true;
      done_cv.notify_all();
    }
  });
  {
    // Reached however the loop ended. Without this a nudger still waiting would hold up the join
    // for the rest of its 5 seconds.
    std::lock_guard lock(mutex);
    done = true;
    done_cv.notify_all();
  }
  nudger.join();
  return delay;
}

TEST(FrameworkLoop, AWakeUpFromAnotherThreadRunsAFrame) {
  auto delay = frame_after([](const fw::event_loop::Waker& waker) {
    waker.wake();
    waker.wake();  // several wake-ups before the loop looks are one
  });
  ASSERT_TRUE(delay.has_value());
  // Generous for a busy machine, yet below the 5 seconds after which the nudger sends its quit
  // event, so a frame caused by that can't pass for a wake-up.
  EXPECT_LT(*delay, 2s);
}

TEST(FrameworkLoop, AGamepadEventRunsAFrameThoughItBelongsToNoWindow) {
  auto delay = frame_after([](const fw::event_loop::Waker&) {
    // Controller events have no window id, so a loop that passes events on by window alone would
    // drop this one without drawing.
    SDL_Event pad{};
    pad.type = SDL_CONTROLLERBUTTONDOWN;
    pad.cbutton.button = SDL_CONTROLLER_BUTTON_A;
    pad.cbutton.state = SDL_PRESSED;
    SDL_PushEvent(&pad);
  });
  ASSERT_TRUE(delay.has_value());
  EXPECT_LT(*delay, 2s);
}

TEST(FrameworkStart, ADisplayThatCannotBeOpenedIsAClearError) {
  // The three variables work together: this one names a display that shouldn't exist, and the next
  // two keep SDL from finding Wayland or another driver instead.
  test_support::ScopedEnv display("DISPLAY", ":98765");
  test_support::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  test_support::ScopedEnv driver("SDL_VIDEODRIVER", "x11");
  bool created = false;
  auto result = fw::event_loop::run(test_options(), [&](fw::event_loop::Creation&) {
    // Staying false shows that the failure came before the app was to be created, so no app code
    // runs without a display.
    created = true;
    return tl::expected<std::unique_ptr<fw::event_loop::App>, fw::event_loop::FrameworkError>(
        nullptr);
  });
  ASSERT_FALSE(result);
  // Only the beginning is fixed; what follows the colon may differ between systems.
  EXPECT_THAT(result.error().message, ::testing::StartsWith("Could not connect to the display: "));
  EXPECT_FALSE(created);
}

TEST(FrameworkTextures, CreatedUpdatedInPlaceDrawnAndCaptured) {
  namespace texture = ui::framework::texture;
  namespace capture = ui::framework::capture;
  test_support::TempDir dir;
  // Empty until the first frame, because creating a texture takes the GL access that a Frame
  // provides.
  std::optional<texture::Texture> tex;
  std::vector<capture::Image> images;
  ImVec2 at;
  // Four bytes a pixel in the order red, green, blue, alpha: eight bytes for a picture two pixels
  // wide and one high.
  const std::vector<uint8_t> red_blue = {255, 0, 0, 255, 0, 0, 255, 255};
  const std::vector<uint8_t> green_yellow = {0, 255, 0, 255, 255, 255, 0, 255};
  bool errors_checked = false;

  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    if (!tex) {
      // Nearest keeps the two pixels as flat halves when they are stretched to 200 by 100. Smooth
      // filtering would blend them, and the exact colours checked below wouldn't hold.
      auto made = texture::Texture::create(f.gl(), 2, 1, red_blue, texture::Filter::Nearest);
      ASSERT_TRUE(made) << made.error().message;
      tex = std::move(*made);
      // Sizes and pixel counts are checked before anything reaches the driver.
      EXPECT_FALSE(texture::Texture::create(f.gl(), 0, 1, red_blue));
      // Three pixels need 12 bytes and only 8 are given. The update below fails likewise, as 2 by
      // 2 would need 16.
      EXPECT_FALSE(texture::Texture::create(f.gl(), 3, 1, red_blue));
      EXPECT_FALSE(tex->update(2, 2, red_blue));
      errors_checked = true;
    }
    panels::central(f.main(), "pictures", [&] {
      // Taken before the image is drawn, so it is the image's top left corner; afterwards the
      // cursor has moved on.
      at = ImGui::GetCursorScreenPos();
      ImGui::Image(tex->imgui_id(), ImVec2(200, 100));
    });
    const uint64_t n = f.frame_number();
    // The captures lie on either side of the update at frame 7, and frame 12 leaves time for the
    // second before the loop ends.
    if (n == 5 || n == 10) {
      f.main().capture_frame([&](const capture::Image& image) { images.push_back(image); });
    }
    if (n == 7) {
      ASSERT_TRUE(tex->update(2, 1, green_yellow));
    }
    if (n == 12) f.quit();
  });
  ASSERT_TRUE(errors_checked);
  ASSERT_EQ(images.size(), 2u);
  // Each half is 100 wide, so 50 and 150 hit the middles of the left and the right pixel, and 50
  // down is half the height. That keeps the samples well away from the edges.
  const int left_x = static_cast<int>(at.x) + 50, right_x = static_cast<int>(at.x) + 150;
  const int y = static_cast<int>(at.y) + 50;
  using P = capture::Pixel;
  EXPECT_EQ(images[0].at(left_x, y), (P{255, 0, 0, 255}));
  EXPECT_EQ(images[0].at(right_x, y), (P{0, 0, 255, 255}));
  EXPECT_EQ(images[1].at(left_x, y), (P{0, 255, 0, 255}));
  EXPECT_EQ(images[1].at(right_x, y), (P{255, 255, 0, 255}));

  // The capture as a PNG file holds the same pixels.
  const auto png = dir / "frame.png";
  ASSERT_TRUE(capture::write_png(images[1], png));
  int w = 0, h = 0, channels = 0;
  // The last argument asks for four channels whatever the file holds, which the steps of 4 below
  // rely on.
  stbi_uc* pixels = stbi_load(png.c_str(), &w, &h, &channels, 4);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, images[1].width);
  EXPECT_EQ(h, images[1].height);
  // Rows lie one after another: with w 640, y 150 and x 58 the offset is (96000 + 58) * 4 =
  // 384232. The cast makes the product a size_t, so large captures don't overflow an int.
  const stbi_uc* p = pixels + (static_cast<size_t>(y) * w + left_x) * 4;
  EXPECT_EQ((P{p[0], p[1], p[2], p[3]}), (P{0, 255, 0, 255}));
  stbi_image_free(pixels);
}

}  // namespace
