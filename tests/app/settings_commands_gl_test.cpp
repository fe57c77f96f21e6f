// The Settings, About and licence dialogs on a real window, driven by
// injected clicks and keys: how they stack, Escape and the backdrop, the
// update buttons, the cover-size slider and the switches whose settings
// cannot be saved.

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/app.h"
#include "app_fixture.h"
#include "settings/settings.h"
#include "support/fake_program.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/framework/capture.h"
#include "ui/gl_harness.h"
#include "ui/settings.h"
#include "ui/theme.h"

namespace {

namespace fs = std::filesystem;
using app::StatusKind;
using app_test::FakeClock;
using ui::framework::event_loop::Frame;
using ui_test::run_script;
using ui_test::test_options;
namespace view = ui::settings;

// The controls drawn in the last frame, by text.
class Controls {
 public:
  // The observer is one global hook that captures this object's address. Hence there can be one
  // Controls at a time, it cannot be copied, and the destructor takes the hook out before the maps
  // are gone.
  Controls() {
    view::control_observer = [this](std::string_view text, const view::ControlRect& rect,
                                    std::uint32_t) {
      drawing_[std::string(text)] = rect;
    };
  }
  ~Controls() { view::control_observer = nullptr; }
  Controls(const Controls&) = delete;
  Controls& operator=(const Controls&) = delete;

  // Call at the start of each frame: what the previous frame drew.
  void next_frame() { last_ = std::exchange(drawing_, {}); }
  bool shown(const std::string& text) const { return last_.count(text) > 0; }
  // Throws std::out_of_range for a control the last frame did not draw, so ask shown() first. The
  // same goes for click().
  const view::ControlRect& at(const std::string& text) const { return last_.at(text); }
  // Aims at where the control was in the last frame. The click is only queued here; the
  // application acts on it when it handles the event.
  void click(Frame& f, const std::string& text) const {
    const view::ControlRect& r = at(text);
    ui_test::push_click(f.main().id(), r.centre_x(), r.centre_y());
  }

 private:
  // drawing_ fills up while the application draws, and last_ is the finished set that the steps
  // read. Without the swap, a step running before app.update would see an empty or half-filled
  // frame.
  std::map<std::string, view::ControlRect> drawing_, last_;
};

// Scrolls the dialog under the pointer's position down by a few lines.
void scroll_down(Frame& f, float x, float y) {
  // The pointer has to be moved first, because the wheel event filled in below names a window but
  // sets no position.
  ui_test::push_motion(f.main().id(), static_cast<int>(x), static_cast<int>(y));
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = f.main().id();
  // In SDL a negative y turns the wheel towards the user, which moves further down the content.
  e.wheel.y = -3;
  SDL_PushEvent(&e);
}

void press_escape(Frame& f) {
  ui_test::push_key_press(f.main().id(), SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
}

// Runs `steps` one after another; each is called every frame until it
// returns true. The last step ends the run.
void run_steps(app::CartValeApp& app, Controls& controls,
               std::vector<std::function<bool(Frame&)>> steps, int width = 1000, int height = 760) {
  std::size_t current = 0;
  // Raised before it is compared with 3, so a step is first called in its fourth frame and then
  // once a frame until it returns true. At most one step finishes per frame.
  int frames_in_step = 0;
  run_script(test_options("CartVale settings test", width, height), [&](Frame& f) {
    // A drag must not end because another test's window took the focus.
    ui_test::keep_keyboard_focus();
    controls.next_frame();
    // Keep frames coming while a step waits: a closed dialog asks for none.
    f.main().request_repaint_after(std::chrono::milliseconds(16));
    // A few frames between steps let clicks and their effects settle.
    if (current < steps.size() && ++frames_in_step > 3 && steps[current](f)) {
      ++current;
      frames_in_step = 0;
    }
    // The frame that finishes the last step quits without app.update, so input pushed by that step
    // would have no effect. A last step should only wait or check.
    if (current == steps.size()) {
      f.quit();
      return;
    }
    app.update(f);
  });
  // Falls short when the run ends while a step is still waiting; the number printed is that step's
  // index, counted from zero.
  EXPECT_EQ(current, steps.size()) << "stopped at step " << current;
}

// Members are destroyed in reverse order, so the application goes before the clock and the folder
// it was made with.
struct AppOnDisk {
  test_support::TempDir dir;
  FakeClock clock;
  std::unique_ptr<app::CartValeApp> app;
  AppOnDisk() {
    app_test::accept_notice(dir.path());
    app = app_test::make_app(dir.path(), clock);
  }
};

// The steps tell which dialog is on top by what is drawn: a covered dialog stops reporting its
// controls, while its flag stays set. Waiting for one text to appear and another to vanish
// therefore proves the change of layer, which the flags alone would not.
TEST(SettingsCommands, LicencesAndLegalNoticeStackOverAboutAndAboutOverSettings) {
  AppOnDisk fixture;
  auto& app = *fixture.app;
  Controls controls;
  app.show_settings = true;
  std::optional<ui::framework::capture::Image> image;
  run_steps(
      app, controls,
      {
          [&](Frame& f) {
            if (!controls.shown("Done")) return false;
            // The picture arrives through the callback, so it is kept outside the steps and
            // examined after the run.
            f.main().capture_frame([&](const ui::framework::capture::Image& i) { image = i; });
            return true;
          },
          [&](Frame& f) {
            // The button lies further down the dialog and is not reported until it is scrolled
            // into view. Each call scrolls a little and returns false, so the next frame looks
            // again. The point beside and above "Done" puts the pointer over the scrolling part.
            if (!controls.shown("About")) {
              scroll_down(f, controls.at("Done").centre_x() + 100, controls.at("Done").min_y - 100);
              return false;
            }
            controls.click(f, "About");
            return true;
          },
          [&](Frame& f) {
            // About covers Settings, whose flag stays.
            if (!controls.shown("Licenses") || controls.shown("Write E-mail")) return false;
            EXPECT_TRUE(app.show_settings);
            controls.click(f, "Licenses");
            return true;
          },
          [&](Frame& f) {
            if (!controls.shown("Licenses: Done") || controls.shown("Legal Notice")) return false;
            press_escape(f);
            return true;
          },
          [&](Frame& f) {
            // Escape in the licences goes back to About, not further.
            if (!controls.shown("Legal Notice")) return false;
            EXPECT_FALSE(app.show_licenses);
            EXPECT_TRUE(app.show_about);
            controls.click(f, "Legal Notice");
            return true;
          },
          [&](Frame& f) {
            // The flag alone could be set before the notice is drawn; the button's absence shows
            // that About is already covered, so Escape reaches the notice.
            if (!app.show_legal || controls.shown("Legal Notice")) return false;
            press_escape(f);
            return true;
          },
          [&](Frame& f) {
            if (app.show_legal || !controls.shown("About: Done")) return false;
            controls.click(f, "About: Done");
            return true;
          },
          [&](Frame&) { return !app.show_about && controls.shown("Write E-mail"); },
      });
  EXPECT_TRUE(app.show_settings);
  // The first Settings frame: the backdrop dims the window's corner.
  ASSERT_TRUE(image);
  // A pixel three in from the corner lies outside the dialog. Its channels are summed, so any
  // overall darkening against the plain background colour passes, whatever the exact shade.
  const auto corner = image->at(3, 3);
  const ui::theme::Color background = ui::theme::palette().background;
  EXPECT_LT(corner.r + corner.g + corner.b, background.r + background.g + background.b);
}

TEST(SettingsCommands, EscapeBeatsAButtonClickedInTheSameFrameAndTheBackdropCloses) {
  AppOnDisk fixture;
  auto& app = *fixture.app;
  Controls controls;
  // Stands in for the real xdg-open and has to be in place before the click, so that a folder
  // being opened would be recorded rather than shown on the desktop.
  test_support::FakeProgram opener("xdg-open");
  app.show_settings = true;
  run_steps(app, controls,
            {
                [&](Frame& f) {
                  if (!controls.shown("Open")) return false;
                  // Both events are queued before the same app.update, the click first. Escape
                  // must win all the same: the dialog closes and the button's action is dropped.
                  controls.click(f, "Open");
                  press_escape(f);
                  return true;
                },
                [&](Frame&) { return !app.show_settings; },
                [&](Frame& f) {
                  app.show_settings = true;
                  (void)f;
                  return true;
                },
                [&](Frame& f) {
                  if (!controls.shown("Done")) return false;
                  // Close to the window's corner and so outside the dialog. "Done" had to be drawn
                  // first, or the click could arrive before there is a backdrop to take it.
                  ui_test::push_click(f.main().id(), 5, 5);
                  return true;
                },
                [&](Frame&) { return !app.show_settings; },
            });
  // The folder was never revealed.
  EXPECT_FALSE(opener.ran());
}

TEST(SettingsCommands, CoverSizeIsStoredOnceTheDragEnds) {
  AppOnDisk fixture;
  auto& app = *fixture.app;
  Controls controls;
  const fs::path settings = fixture.dir.path() / "settings.json";
  // The file's exact text before the drag; the mid-drag check compares against it, so any write at
  // all would show.
  const std::string before = test_support::read_file(settings);
  app.show_settings = true;
  view::ControlRect slider;
  run_steps(app, controls,
            {
                [&](Frame& f) {
                  if (!controls.shown("Cover size")) return false;
                  slider = controls.at("Cover size");
                  // The button goes down near the left end and stays down across the next step,
                  // which moves to the right end. Staying two pixels inside each edge keeps the
                  // pointer on the control.
                  ui_test::push_motion(f.main().id(), slider.min_x + 2, slider.centre_y());
                  ui_test::push_button(f.main().id(), slider.min_x + 2, slider.centre_y(), true);
                  return true;
                },
                [&](Frame& f) {
                  ui_test::push_motion(f.main().id(), slider.max_x - 2, slider.centre_y());
                  return true;
                },
                [&](Frame& f) {
                  // Mid-drag: the grid's size follows, the file does not.
                  EXPECT_GT(app.collection_zoom, 1.2f);
                  EXPECT_EQ(test_support::read_file(settings), before);
                  // Releasing the button is what triggers the save. The empty step after this one
                  // gives the application a few frames to handle it before the file is read.
                  ui_test::push_button(f.main().id(), slider.max_x - 2, slider.centre_y(), false);
                  return true;
                },
                [&](Frame&) { return true; },
            });
  const auto stored = settings::SettingsStore::load(settings);
  ASSERT_TRUE(stored);
  // What is stored is the clamped size, so the application's own value goes through the same clamp
  // before the comparison.
  EXPECT_FLOAT_EQ(stored->collection_zoom, settings::clamp_zoom(app.collection_zoom));
  EXPECT_GT(stored->collection_zoom, 1.2f);
}

TEST(SettingsCommands, AnUnsavableSettingsFileKeepsAutoUpdateOffAndOnlyLogsTheCoverSize) {
  AppOnDisk fixture;
  auto& app = *fixture.app;
  Controls controls;
  const fs::path settings = fixture.dir.path() / "settings.json";
  fs::remove(settings);
  // A folder in place of settings.json makes each save fail. It is swapped in after the
  // application has started, so start-up still read a good file.
  fs::create_directory(settings);
  test_support::LogCapture log;
  app.show_settings = true;
  view::ControlRect slider;
  run_steps(app, controls,
            {
                [&](Frame& f) {
                  if (!controls.shown("Auto update")) return false;
                  controls.click(f, "Auto update");
                  return true;
                },
                [&](Frame& f) {
                  if (!app.status) return false;
                  EXPECT_EQ(app.status_kind, StatusKind::Error);
                  EXPECT_EQ(app.status->rfind("Could not save settings: ", 0), 0u) << *app.status;
                  EXPECT_FALSE(app.updates.automatic);
                  // Cleared so that the check after the run can tell whether the slider's failed
                  // save put up a message of its own. It should leave a log line and nothing else.
                  app.status.reset();
                  slider = controls.at("Cover size");
                  // A click is a press and a release in one spot, so it counts as a finished drag
                  // and leads straight to a save.
                  ui_test::push_click(f.main().id(), slider.max_x - 2, slider.centre_y());
                  return true;
                },
                [&](Frame&) { return log.contains("failed to save collection zoom: "); },
            });
  EXPECT_FALSE(app.status);
  // The new size stays in use although it could not be stored.
  EXPECT_GT(app.collection_zoom, 1.2f);
}

TEST(SettingsCommands, CancelDropsAReadyUpdateAndSaysSoUnlessACollectionErrorWaits) {
  for (const bool write_error : {false, true}) {
    AppOnDisk fixture;
    auto& app = *fixture.app;
    Controls controls;
    test_support::TempDir staging;
    updates::Package package;
    package.version = "0.2.0";
    // The ready state is set directly, with no download behind it. The staged folder is created
    // right after, so that its deletion can be observed when the update is dropped.
    app.updates.state.value =
        updates::State::Ready{updates::Staged(package, staging.path() / "staged")};
    fs::create_directory(staging.path() / "staged");
    if (write_error) {
      app.library_write_error = "Could not save library: disk full";
      // The error was already dismissed, yet it is still unresolved, so cancelling must leave its
      // sentence in the status line instead of replacing it with "Update cancelled."
      app.write_error_dismissed = true;
      app.set_status(StatusKind::Error, *app.library_write_error);
    }
    app.show_settings = true;
    run_steps(app, controls,
              {
                  [&](Frame& f) {
                    if (!controls.shown("Cancel")) return false;
                    EXPECT_TRUE(controls.shown("Restart to update"));
                    controls.click(f, "Cancel");
                    return true;
                  },
                  [&](Frame&) { return app.updates.state.is<updates::State::Idle>(); },
              });
    EXPECT_FALSE(fs::exists(staging.path() / "staged"));
    // The fake clock stands still during the run, so the next check can be compared exactly: six
    // hours after the cancel.
    EXPECT_EQ(app.updates.next_check, fixture.clock.at + std::chrono::hours(6));
    ASSERT_TRUE(app.status);
    EXPECT_EQ(*app.status, write_error ? "Could not save library: disk full" : "Update cancelled.");
  }
}

TEST(SettingsCommands, RestartToUpdateClosesSettingsAndAsksTheWindowToClose) {
  AppOnDisk fixture;
  auto& app = *fixture.app;
  Controls controls;
  test_support::TempDir staging;
  updates::Package package;
  package.version = "0.2.0";
  app.updates.state.value = updates::State::Ready{updates::Staged(package, staging.path() / "s")};
  app.show_settings = true;
  bool clicked = false;
  // What the frame after the click finds: the main window asked to close,
  // with the restart armed for the close handling.
  bool close_requested = false, restart_armed = false;
  run_script(test_options("CartVale settings test", 1000, 760), [&](Frame& f) {
    controls.next_frame();
    // Looked at before app.update, so the state is caught as the click left it, before the
    // application handles the close itself.
    if (clicked && f.main().input().close_requested()) {
      close_requested = true;
      restart_armed = app.restart_after_update;
      EXPECT_FALSE(app.show_settings);
      f.quit();
      return;
    }
    if (!clicked && f.frame_number() > 3 && controls.shown("Restart to update")) {
      controls.click(f, "Restart to update");
      clicked = true;
    }
    // Ends the run if the button or the close request never comes; the flags checked below then
    // fail instead of the test hanging.
    if (f.frame_number() > 400) f.quit();
    app.update(f);
  });
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(close_requested);
  EXPECT_TRUE(restart_armed);
}

TEST(SettingsCommands, WriteEmailOpensTheMailAndTheCoverArtSwitchIsStored) {
  AppOnDisk fixture;
  auto& app = *fixture.app;
  Controls controls;
  test_support::FakeProgram opener("xdg-open");
  app.show_settings = true;
  run_steps(
      app, controls,
      {
          [&](Frame& f) {
            if (!controls.shown("Download cover art")) return false;
            controls.click(f, "Download cover art");
            return true;
          },
          [&](Frame&) { return app.cover_art_opt_in; },
          [&](Frame& f) {
            // The window is taller than in the other tests but the button may still be out of
            // view, so the step scrolls until it is drawn.
            if (!controls.shown("Write E-mail")) {
              scroll_down(f, controls.at("Done").centre_x() + 100, controls.at("Done").min_y - 100);
              return false;
            }
            controls.click(f, "Write E-mail");
            return true;
          },
          [&](Frame&) { return opener.ran(); },
      },
      1000, 1000);
  // The mail program gets the whole address as its one argument.
  const auto arguments = opener.wait_for_arguments();
  ASSERT_TRUE(arguments);
  ASSERT_EQ(arguments->size(), 1u);
  EXPECT_EQ(arguments->front().rfind("mailto:", 0), 0u) << arguments->front();
  // Percent-encoded, as a mailto link requires: %3A is a colon and %20 a space, so the subject
  // reads "CartVale bug: ". In the line below, %0D%0A is the line break that ends "Cores: none
  // installed".
  EXPECT_NE(arguments->front().find("?subject=CartVale%20bug%3A%20&body="), std::string::npos);
  EXPECT_NE(arguments->front().find("Cores%3A%20none%20installed%0D%0A"), std::string::npos);
  // Settings stays open; the switch's choice is in settings.json.
  EXPECT_TRUE(app.show_settings);
  const auto stored = settings::SettingsStore::load(fixture.dir.path() / "settings.json");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->cover_art_opt_in);
  // Saving the switch must carry the other settings along; losing this one would bring the legal
  // notice back.
  EXPECT_TRUE(stored->legal_acknowledged);
}

TEST(SettingsCommands, TheDesktopRowAddsAndRemovesTheMenuEntryAndFollowsTheFileOnDisk) {
  test_support::TempDir tmp;
  const fs::path image = tmp / "apps/CartVale.AppImage";
  const fs::path share = tmp / "share";
  const fs::path desktop_file = share / "applications/cartvale.desktop";
  test_support::write_file(image, "image");
  test_support::ScopedEnv data_home("XDG_DATA_HOME", share.string());
  // Both variables have to be set before the application is made, because start-up decides whether
  // there is an entry. They stay set for the whole test.
  test_support::ScopedEnv appimage("APPIMAGE", image.string());
  AppOnDisk fixture;
  auto& app = *fixture.app;
  ASSERT_TRUE(app.menu_entry);
  Controls controls;
  app.show_settings = true;
  run_steps(app, controls,
            {
                [&](Frame& f) {
                  if (!controls.shown("Add")) return false;
                  controls.click(f, "Add");
                  return true;
                },
                // The row reads the file again each frame.
                [&](Frame& f) {
                  if (!controls.shown("Remove")) return false;
                  EXPECT_TRUE(fs::exists(desktop_file));
                  EXPECT_FALSE(controls.shown("Add"));
                  controls.click(f, "Remove");
                  return true;
                },
                [&](Frame&) { return controls.shown("Add") && !fs::exists(desktop_file); },
            });
  EXPECT_TRUE(app.show_settings);
}

TEST(SettingsCommands, WithoutAMenuEntryTheDesktopGroupIsAbsent) {
  AppOnDisk fixture;
  auto& app = *fixture.app;
  Controls controls;
  app.show_settings = true;
  run_steps(app, controls, {[&](Frame&) {
              if (!controls.shown("Download cover art")) return false;
              EXPECT_FALSE(controls.shown("Add"));
              EXPECT_FALSE(controls.shown("Use This Copy"));
              // Texts are looked up whole, so the "Remove all…" button used below does not count
              // as "Remove".
              EXPECT_FALSE(controls.shown("Remove"));
              // The Artwork group follows Library: its switch sits below
              // "Remove all…" by one group's header and padding, no more.
              const float gap =
                  controls.at("Download cover art").min_y - controls.at("Remove all\u2026").max_y;
              // A Desktop group left behind with a header but no buttons would pass the checks
              // above; it would push the switch further down and widen this gap.
              EXPECT_LT(gap, 90.0f);
              return true;
            }});
}

}  // namespace
