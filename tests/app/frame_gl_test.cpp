// The application's frame on a real window: the step order, the gates of the
// legal notice, the command-line requests, the close request, the Escape
// chain and the panels' fill.

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "app_fixture.h"
#include "core/channel.h"
#include "settings/settings.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/framework/capture.h"
#include "ui/gl_harness.h"
#include "ui/theme.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::StatusKind;
using app_test::FakeClock;
using test_support::read_file;
using test_support::write_file;
using ui::framework::event_loop::Frame;
using ui_test::run_script;
using ui_test::test_options;

// A library.json of games whose files exist, in the data directory.
void write_library(const fs::path& dir, const std::vector<std::string>& titles) {
  // Ids and file names count from zero: the titles Alpha and Beta give a0 with game0.nes and a1
  // with game1.nes. Titles and paths go into the JSON unescaped, so they must hold no quote or
  // backslash.
  std::string roms;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const fs::path file = dir / ("game" + std::to_string(i) + ".nes");
    write_file(file, "NES\x1a");
    // The comma goes in front of each entry but the first, so none trails at the end, and no
    // titles at all still give a valid empty array.
    if (!roms.empty()) roms += ",";
    roms += "{\"id\": \"a" + std::to_string(i) + "\", \"title\": \"" + titles[i] +
            "\", \"path\": \"" + file.string() + "\", \"system\": \"Nes\"}";
  }
  write_file(dir / "library.json", "{\"roms\": [" + roms + "], \"bios_files\": []}");
}

// Queues the close event that a click on the window's close button would cause. It only waits in
// SDL's queue here; the window reacts when the event loop next reads events, so a test must look
// for the effect in a later frame.
void push_close(uint32_t window) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = window;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);
}

// The screen rectangle of the modal dialog with this salt, from last frame.
std::optional<ImRect> modal_rect(std::string_view salt) {
  // ImGui finds a window by its exact name, so this format must match the one the dialog is opened
  // with, including the zero padding to eight hex digits. Seventeen characters of prefix and eight
  // digits fit easily.
  char name[64];
  std::snprintf(name, sizeof name, "##cartvale_modal_%08X", ui::theme::modal_id(salt));
  ImGuiWindow* window = ImGui::FindWindowByName(name);
  // ImGui keeps a window's record after the window is no longer drawn, so finding it is not
  // enough: WasActive tells whether it was submitted in the last frame.
  if (window == nullptr || !window->WasActive) return std::nullopt;
  return window->Rect();
}

TEST(AppFrame, StepsRunInTheirFixedOrder) {
  test_support::TempDir dir;
  app_test::accept_notice(dir.path());
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  std::vector<std::string> steps;
  // The name arrives as a view, so it is copied into a string that outlives the call.
  app->step_observer = [&](std::string_view step) { steps.emplace_back(step); };
  run_script(test_options(), [&](Frame& f) {
    app->update(f);
    // Quitting in the first frame leaves exactly one pass in the list; a second frame would append
    // all the names again.
    f.quit();
  });
  const std::vector<std::string> expected = {
      "game window",  "startup imports", "startup play",  "file picker",  "import polling",
      "core install", "updates",         "dropped files", "inbox rescan", "keyboard",
      "panels",       "dialogs",         "pending launch"};
  // Comparing the whole lists makes a missing, extra or repeated step fail just as a swapped one
  // does.
  EXPECT_EQ(steps, expected);
}

TEST(AppFrame, BeforeAcceptanceCommandLinePathsAreDroppedAndOnlyAcceptCloses) {
  test_support::TempDir dir;
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  // Set before the first frame, as a path from the command line would be. The file need not exist,
  // because the path is to be dropped before it is opened.
  app->startup_imports = {dir / "game.nes"};
  test_support::LogCapture log;
  bool notice_on_top = false, accepted_by_click = false;
  run_script(test_options("CartVale test", 900, 700), [&](Frame& f) {
    const uint64_t n = f.frame_number();
    app->update(f);
    // Without this an idle window would stop drawing and the frame numbers that time the steps
    // below would not be reached.
    f.request_repaint();
    if (n == 2) notice_on_top = f.main().is_topmost_modal(ui::theme::modal_id("legal_notice"));
    if (n == 3) {
      // Escape, Enter and the backdrop do nothing before acceptance.
      ui_test::push_key_press(f.main().id(), SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
      ui_test::push_key_press(f.main().id(), SDLK_RETURN, SDL_SCANCODE_RETURN);
      ui_test::push_click(f.main().id(), 5, 5);
    }
    // Five frames after the input, so it has had time to arrive. An unchanged flag and the absence
    // of settings.json together show that nothing was accepted, in memory or on disk.
    if (n == 8) {
      EXPECT_FALSE(app->legal_acknowledged);
      EXPECT_FALSE(fs::exists(dir / "settings.json"));
      // "Accept and Continue" is the one button of the last row.
      auto rect = modal_rect("legal_notice");
      // A failed ASSERT leaves only this frame's callback, not the test; the run then goes on to
      // the cap at frame 40.
      ASSERT_TRUE(rect);
      // The point is measured from the dialog's own rectangle, 48 px in from the left and 36 px up
      // from the bottom, so it follows the dialog's size. A dialog from (200, 150) to (700, 550)
      // is clicked at (248, 514).
      ui_test::push_click(f.main().id(), rect->Min.x + 18 + 30, rect->Max.y - 18 - 18);
    }
    if (n > 8 && app->legal_acknowledged) {
      accepted_by_click = true;
      f.quit();
    }
    if (n == 40) f.quit();
  });
  EXPECT_TRUE(notice_on_top);
  EXPECT_TRUE(accepted_by_click);
  // The path is dropped, not put off: the list is empty although the notice was accepted later in
  // the same run.
  EXPECT_TRUE(app->startup_imports.empty());
  EXPECT_TRUE(log.contains("startup import skipped: legal acknowledgment required"));
  EXPECT_NE(read_file(dir / "settings.json").find("\"legal_acknowledged\": true"),
            std::string::npos);
}

TEST(AppFrame, BeforeAcceptanceDropsShortcutsAndTheLibraryWaitUnderTheNotice) {
  test_support::TempDir dir;
  write_library(dir.path(), {"Alpha", "Beta"});
  write_file(dir / "dropped.nes", "NES\x1a");
  // The file holds the cover opt-in but no acceptance, so a download could only be held back by
  // the notice.
  write_file(dir / "settings.json", "{\"cover_art_opt_in\": true}");
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  // Gives Delete a game to act on; with nothing selected, a confirmation that stays closed would
  // prove nothing. It also lets the click below show itself by changing the selection.
  app->selected_id = "a0";
  bool idle_after = false;
  run_script(test_options("CartVale test", 900, 700), [&](Frame& f) {
    const uint64_t n = f.frame_number();
    app->update(f);
    f.request_repaint();
    if (n == 3) {
      SDL_Event drop{};
      drop.type = SDL_DROPFILE;
      drop.drop.windowID = f.main().id();
      // SDL expects the receiver of a drop event to free the path with SDL_free, so it must come
      // from SDL's own allocator.
      drop.drop.file = SDL_strdup((dir / "dropped.nes").c_str());
      SDL_PushEvent(&drop);
      // Ctrl goes down before O and up after it, so that O is read with the modifier held.
      ui_test::push_key(f.main().id(), SDLK_LCTRL, SDL_SCANCODE_LCTRL, true);
      ui_test::push_key_press(f.main().id(), SDLK_o, SDL_SCANCODE_O);
      ui_test::push_key(f.main().id(), SDLK_LCTRL, SDL_SCANCODE_LCTRL, false);
      ui_test::push_key_press(f.main().id(), SDLK_DELETE, SDL_SCANCODE_DELETE);
      // Where the first card would stand.
      ui_test::push_click(f.main().id(), 100, 200);
    }
    if (n == 10) {
      idle_after = app->import_idle();
      f.quit();
    }
  });
  EXPECT_TRUE(idle_after) << "dropped files are ignored";
  EXPECT_FALSE(app->import_session.active);
  EXPECT_FALSE(app->file_dialog) << "Ctrl+O opens no picker";
  EXPECT_FALSE(app->delete_confirm) << "no library shortcut";
  EXPECT_EQ(app->selected_id, "a0") << "no card was there to click";
  EXPECT_EQ(app->focus.count, 0u) << "the screen laid out nothing";
  EXPECT_FALSE(app->covers.downloads_enabled()) << "the opt-in alone does not download";
  EXPECT_FALSE(app->legal_acknowledged);
}

TEST(AppFrame, NotNowThatCannotBeSavedSaysSoAndHidesTheOfferForTheRun) {
  test_support::TempDir dir;
  app_test::accept_notice(dir.path());
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  app->show_menu_prompt = true;
  // Nothing can be read or written where settings.json should be.
  fs::remove(dir / "settings.json");
  // A directory in the file's place makes the save fail even for root, whom permission bits would
  // not stop. The swap comes after make_app, so the application was built while the accepted
  // settings were still there.
  fs::create_directories(dir / "settings.json");
  bool offered = false;
  // The window size is fixed because the click below is worked out from it: 900 - 28 - 25 and 700
  // - 24 give the point (847, 676).
  run_script(test_options("CartVale test", 900, 700), [&](Frame& f) {
    const uint64_t n = f.frame_number();
    app->update(f);
    f.request_repaint();
    if (n == 3) {
      offered = app->show_menu_prompt;
      // "Not Now" is the rightmost control: 16 and 12 px from the edge.
      ui_test::push_click(f.main().id(), 900 - 28 - 25, 700 - 24);
    }
    if (n == 10) f.quit();
  });
  EXPECT_TRUE(offered);
  // The failed save does not bring the offer back; only the stored choice is lost.
  EXPECT_FALSE(app->show_menu_prompt);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status_kind, StatusKind::Error);
  // rfind from position 0 can match only at the start, so this is a prefix test. The rest of the
  // message depends on the system's error text and is left open.
  EXPECT_EQ(app->status->rfind("Could not save settings: ", 0), 0u) << *app->status;
  EXPECT_TRUE(fs::is_directory(dir / "settings.json"));
}

// How many frames an otherwise idle window draws in about a second after
// its first.
std::size_t frames_in_a_second(app::CartValeApp& app) {
  // This loop asks for no repaint itself, unlike most of the tests here, because the count must
  // reflect only the frames the application requests. It runs on the real clock, not the fake one.
  std::size_t frames = 0;
  app::CartValeApp::Instant start;
  run_script(test_options(), [&](Frame& f) {
    app.update(f);
    // Counted from the end of the first frame, which builds the fonts.
    if (frames++ == 0) start = app::CartValeApp::Clock::now();
    if (app::CartValeApp::Clock::now() - start >= 1s) f.quit();
  });
  return frames - 1;
}

TEST(AppFrame, AWaitingFrameAsksForItsRepaintIntervalNotEveryFrame) {
  test_support::TempDir dir;
  app_test::accept_notice(dir.path());
  FakeClock clock;

  // The file picker open without an answer: every 100 ms.
  auto picker = app_test::make_app(dir.path(), clock);
  // Nothing is sent, and the sender lives until the end of the test, so the receiver neither gets
  // an answer nor loses its other end while frames are counted.
  auto [sender, receiver] = core::channel::make<std::vector<fs::path>>();
  picker->file_dialog.emplace(std::move(receiver));
  const std::size_t picker_frames = frames_in_a_second(*picker);
  // Frames keep coming without input, but nowhere near one after another
  // (the bounds are loose: the machine may be busy).
  EXPECT_GE(picker_frames, 3u);
  // One frame per 100 ms makes about ten in a second. A window redrawn at 60 Hz would make about
  // sixty and fail here.
  EXPECT_LE(picker_frames, 16u);
  EXPECT_TRUE(picker->file_dialog) << "still waiting";

  // An import running: every 40 ms.
  app_test::HeldImports held;
  auto importing = app_test::make_app(dir.path(), clock, held.body());
  // The held worker does not finish until the release below, so the import is running for the
  // whole second that is measured.
  importing->import_files({dir / "game.nes"});
  const std::size_t import_frames = frames_in_a_second(*importing);
  held.release();
  EXPECT_GE(import_frames, 5u);
  // One frame per 40 ms makes about 25 in a second, between the two bounds.
  EXPECT_LE(import_frames, 35u);
  (void)sender;
}

TEST(AppFrame, TheNoticeOpenedForReadingClosesOnEscapeOrEnter) {
  // Each key gets a fresh directory and application, so the second cannot pass on what the first
  // one closed.
  for (SDL_Keycode key : {SDLK_ESCAPE, SDLK_RETURN}) {
    test_support::TempDir dir;
    app_test::accept_notice(dir.path());
    FakeClock clock;
    auto app = app_test::make_app(dir.path(), clock);
    app->show_legal = true;
    run_script(test_options(), [&](Frame& f) {
      app->update(f);
      f.request_repaint();
      if (f.frame_number() == 3) {
        EXPECT_TRUE(app->show_legal);
        // The key waits until frame 3, when the notice has already been drawn and can take input.
        ui_test::push_key_press(f.main().id(), key, SDL_GetScancodeFromKey(key));
      }
      if (f.frame_number() > 3 && !app->show_legal) f.quit();
      if (f.frame_number() == 30) f.quit();
    });
    EXPECT_FALSE(app->show_legal) << SDL_GetKeyName(key);
  }
}

TEST(AppFrame, PlayFromTheCommandLineWaitsWhileAnImportIsQueued) {
  test_support::TempDir dir;
  app_test::accept_notice(dir.path());
  write_library(dir.path(), {"Blue Lagoon (USA)"});
  FakeClock clock;
  const app_test::HeldImports imports;
  auto app = app_test::make_app(dir.path(), clock, imports.body());
  app->startup_play = true;
  // Queued before the first frame, because the startup play step runs ahead of import polling and
  // would otherwise find no import to wait for.
  app->import_coordinator.queue(rom_manager::coordinator::Request::paths({dir / "more.nes"}));
  test_support::LogCapture log;
  run_script(test_options(), [&](Frame& f) {
    app->update(f);
    f.request_repaint();
    if (f.frame_number() == 2) {
      // The library already holds a playable game, so only the queued import can be what holds the
      // start back.
      EXPECT_TRUE(app->startup_play) << "still waiting for the import";
      imports.release();
    }
    if (f.frame_number() > 2 && !app->startup_play) f.quit();
  });
  EXPECT_FALSE(app->startup_play);
  EXPECT_TRUE(log.contains("startup play: Blue Lagoon (USA) (NES)"));
  EXPECT_FALSE(log.contains("startup play requested but library is empty"));
}

TEST(AppFrame, PlayWithAnEmptyCollectionIsDroppedWithAWarning) {
  test_support::TempDir dir;
  app_test::accept_notice(dir.path());
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  app->startup_play = true;
  test_support::LogCapture log;
  run_script(test_options(), [&](Frame& f) {
    app->update(f);
    f.quit();
  });
  EXPECT_FALSE(app->startup_play);
  EXPECT_TRUE(log.contains("startup play requested but library is empty"));
}

TEST(AppFrame, ClosingDuringAnImportIsRefusedThenAllowedOnceItEnded) {
  test_support::TempDir dir;
  app_test::accept_notice(dir.path());
  FakeClock clock;
  const app_test::HeldImports imports;
  auto app = app_test::make_app(dir.path(), clock, imports.body());
  app->import_coordinator.queue(rom_manager::coordinator::Request::paths({dir / "more.nes"}));
  // Gives the refused close a pending restart to forget; from the default value the check below
  // would prove nothing.
  app->restart_after_update = true;
  uint64_t refused_at = 0;
  bool asked_again = false;
  run_script(test_options(), [&](Frame& f) {
    const uint64_t n = f.frame_number();
    app->update(f);
    f.request_repaint();
    if (n == 2) push_close(f.main().id());
    // Status is optional, and an empty one compares unequal to the text, so no separate test for a
    // value is needed. The zero in refused_at makes this block run once.
    if (n > 2 && refused_at == 0 && app->status == "Finish or cancel the import before quitting.") {
      refused_at = n;
      EXPECT_EQ(app->status_kind, StatusKind::Info);
      EXPECT_FALSE(app->restart_after_update) << "a refused close forgets the restart";
      // The worker is let go only after the refusal has been seen, so the first close surely met a
      // running import.
      imports.release();
    }
    // The second close waits for the import to be taken in and is sent once; sooner, it could be
    // refused like the first.
    if (refused_at > 0 && !asked_again && app->import_idle()) {
      asked_again = true;
      push_close(f.main().id());
    }
    // Success has no quit call of its own: the accepted close must end the run. Reaching frame 200
    // therefore means that it did not.
    if (n == 200) {
      ADD_FAILURE() << "the window never closed";
      f.quit();
    }
  });
  // Had the first close been accepted, the run would have ended early without a failure; this
  // catches that case.
  EXPECT_GT(refused_at, 0u);
}

TEST(AppFrame, EscapeClearsOneFilterPerPressAndStoresOnlyTheLastTwo) {
  test_support::TempDir dir;
  app_test::accept_notice(dir.path());
  write_library(dir.path(), {"Mario", "Zelda"});
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  app->search = "mario";
  app->system_filter = rom_manager::System::Nes;
  app->favorites_only = true;
  // Taken after the filters are set in memory, so it shows the file as it was before any press.
  const std::string before = read_file(dir / "settings.json");
  std::vector<settings::AppSettings> stored;
  // A press every fourth frame: a press's key-up can reach the window a
  // frame after its key-down, and each press must be seen on its own.
  auto filters_set = [&] {
    // Counts the filters still set, from three down to zero, so that one press must lower the
    // number by exactly one. A press that cleared two would go from 3 to 1 and fail.
    return int(!app->search.empty()) + int(app->system_filter.has_value()) +
           int(app->favorites_only);
  };
  int last = filters_set();
  run_script(test_options(), [&](Frame& f) {
    app->update(f);
    f.request_repaint();
    const int now_set = filters_set();
    if (now_set != last) {
      EXPECT_EQ(now_set, last - 1) << "one filter per press";
      last = now_set;
      // Read back from disk in the very frame the filter changed, so the save must have happened
      // within that update. Each entry in stored is the file after one press.
      stored.push_back(*settings::SettingsStore::load(dir / "settings.json"));
      if (stored.size() == 1)
        EXPECT_EQ(read_file(dir / "settings.json"), before) << "search is not stored";
      if (now_set == 0) f.quit();
    }
    // Presses fall on frames 2, 6, 10 and so on until all filters are clear.
    if (f.frame_number() % 4 == 2)
      ui_test::push_key_press(f.main().id(), SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    if (f.frame_number() == 100) f.quit();
  });
  EXPECT_TRUE(app->search.empty());
  EXPECT_FALSE(app->system_filter);
  EXPECT_FALSE(app->favorites_only);
  // Stops the test here if a press went missing, since the lines below index the list.
  ASSERT_EQ(stored.size(), 3u);
  // The order shows in the entries: search went first, the system filter second and favorites
  // last. The second save also carries favorites, which until then was set only in memory.
  EXPECT_FALSE(stored[1].system_filter);
  EXPECT_TRUE(stored[1].favorites_only);
  EXPECT_FALSE(stored[2].favorites_only);
  EXPECT_TRUE(stored[2].legal_acknowledged) << "the other keys are kept";
}

TEST(AppFrame, DeleteOpensTheConfirmationForTheSelectedGame) {
  test_support::TempDir dir;
  app_test::accept_notice(dir.path());
  write_library(dir.path(), {"Mario", "Zelda"});
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  // The second game, so a confirmation that simply took the first one would be noticed.
  app->selected_id = "a1";
  run_script(test_options(), [&](Frame& f) {
    app->update(f);
    f.request_repaint();
    if (f.frame_number() == 2)
      ui_test::push_key_press(f.main().id(), SDLK_DELETE, SDL_SCANCODE_DELETE);
    if (f.frame_number() == 4) f.quit();
  });
  EXPECT_EQ(app->delete_confirm, "a1");

  // An id that names no game is dropped by the dialog step.
  app->delete_confirm = "gone";
  // One frame is enough, because the dialogs step is part of each update.
  run_script(test_options(), [&](Frame& f) {
    app->update(f);
    f.quit();
  });
  EXPECT_FALSE(app->delete_confirm);
}

TEST(AppFrame, ThePanelsAreFilledWithThePalettesBackground) {
  struct Case {
    ui::theme_preference::ThemePreference preference;
    ui::theme::Color expected;
  } cases[] = {{ui::theme_preference::ThemePreference::Dark, ui::theme::Color::rgb(0x1C1C1E)},
               {ui::theme_preference::ThemePreference::Light, ui::theme::Color::rgb(0xFFFFFF)}};
  for (const Case& c : cases) {
    test_support::TempDir dir;
    app_test::accept_notice(dir.path());
    FakeClock clock;
    auto app = app_test::make_app(dir.path(), clock);
    // Set before the first frame, so no frame is drawn in another palette.
    app->theme_preference = c.preference;
    std::optional<ui::framework::capture::Image> image;
    run_script(test_options(), [&](Frame& f) {
      app->update(f);
      f.request_repaint();
      // The capture is asked for one frame before the run ends, to leave time for the picture to
      // arrive; the optional outside the run keeps it for the checks.
      if (f.frame_number() == 3)
        f.main().capture_frame([&](const ui::framework::capture::Image& i) { image = i; });
      if (f.frame_number() == 4) f.quit();
    });
    ASSERT_TRUE(image);
    // One point near the corner and one well inside. Both must be bare background, so a control or
    // text laid out there would break the test.
    for (auto [x, y] : {std::pair{4, 4}, std::pair{300, 300}}) {
      const auto p = image->at(x, y);
      // Alpha is fixed at 255, so only the colours count, and they must match exactly: the dark
      // case expects 28, 28, 30.
      EXPECT_EQ((ui::theme::Color{p.r, p.g, p.b, 255}), c.expected) << x << "," << y;
    }
  }
}

TEST(AppFrame, AnIdleWindowWithAStatusDrawsNothingUntilItExpires) {
  test_support::TempDir dir;
  app_test::accept_notice(dir.path());
  // Built without the fake clock, because the status has to run out in real time.
  auto app = app::CartValeApp::from_parts(dir.path(), app_test::quiet_session(dir.path()), {});
  std::vector<app::CartValeApp::Instant> frames;
  run_script(test_options(), [&](Frame& f) {
    // The status is set inside the first frame, so that the time spent opening the window does not
    // use up its last half second.
    if (frames.empty()) {
      // A status set 7.5 s ago: its expiry is the one reason for another
      // frame, half a second later.
      app->set_status(StatusKind::Success, "Imported ROM");
      app->status_at -= 7500ms;
    }
    app->update(f);
    frames.push_back(app::CartValeApp::Clock::now());
    if (!app->status || frames.size() == 60) f.quit();
  });
  EXPECT_FALSE(app->status);
  // The first time is taken after the first update, when a little of the half second is already
  // gone, hence 450 ms and not 500.
  EXPECT_GE(frames.back() - frames.front(), 450ms);
  // Frames come only from the expiry repaint (and from events the shared
  // display may send the window), never one after another.
  EXPECT_LE(frames.size(), 5u);
}

}  // namespace
