// The library dialogs drawn by the application's frame on a real window,
// answered with injected keys and clicks: the classify dialog that only its
// buttons close, the edit dialog's focus, blank name and Enter, and the
// collection-unsaved dialog's buttons, and deleting the running game.

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/app.h"
#include "app_fixture.h"
#include "support/roms.h"
#include "support/temp_dir.h"
#include "ui/gl_harness.h"
#include "ui/theme.h"

namespace {

namespace fs = std::filesystem;
using app::StatusKind;
using app_test::FakeClock;
using test_support::write_file;
using ui::framework::event_loop::Frame;

// The screen rectangle of the dialog with this salt as last drawn.
std::optional<ImRect> modal_rect(std::string_view salt) {
  // The name must match the one the dialog gives its ImGui window, or the lookup finds nothing and
  // the dialog counts as hidden. The longest result is 17 characters of prefix, 8 hex digits and
  // the terminator, 26 bytes of the 64.
  char name[64];
  std::snprintf(name, sizeof name, "##cartvale_modal_%08X", ui::theme::modal_id(salt));
  ImGuiWindow* window = ImGui::FindWindowByName(name);
  // ImGui keeps a window's record after the window stops being drawn, so finding it does not mean
  // it is on screen. WasActive holds the previous frame's state, so the answer can lag a change by
  // one frame.
  if (window == nullptr || !window->WasActive) return std::nullopt;
  return window->Rect();
}

// Inside the first button of the dialog's last row (the frame's padding is
// 18 px, its buttons are wider than 60 px).
void click_first_of_last_row(Frame& f, const ImRect& rect) {
  // The point is 48 px in from the left edge and 32 px up from the bottom. A dialog from (200,
  // 100) to (700, 400) is clicked at (248, 368).
  ui_test::push_click(f.main().id(), rect.Min.x + 18 + 30, rect.Max.y - 18 - 14);
}

// Runs the frame with `step` called after each update at frame n; ends when
// `step` returns true or at the budget.
void run_steps(app::CartValeApp& app, const std::function<bool(Frame&, std::uint64_t)>& step) {
  // Tells a run that `step` ended from one that ran out of frames. A step that gives up by
  // returning true still counts as ended, so callers need their own check of what was reached.
  bool ended = false;
  ui_test::run_script(ui_test::test_options("CartVale test", 900, 700), [&](Frame& f) {
    app.update(f);
    // Asks for another frame each time, so the frame numbers the steps wait for keep advancing
    // without input.
    f.request_repaint();
    if (step(f, f.frame_number())) {
      ended = true;
      f.quit();
    }
  });
  EXPECT_TRUE(ended);
}

rom_manager::RomEntry nes_game(const fs::path& dir, const std::string& id,
                               const std::string& title) {
  // The game's file is really written, with the four bytes that open an iNES header, so the
  // entry's path exists. The file name comes from the id, so two games in one directory need
  // different ids.
  rom_manager::RomEntry game;
  game.id = id;
  game.title = title;
  game.path = dir / (id + ".nes");
  game.system = rom_manager::System::Nes;
  write_file(game.path, "NES\x1a");
  return game;
}

TEST(ClassifyDialog, WaitsForTheImportAndOnlyItsButtonsAnswer) {
  test_support::TempDir dir;
  app_test::accept_notice(dir.path());
  // The import body waits until release() is called, which lets the test decide how long the
  // import runs. Being declared before the app, the holder is destroyed after it.
  app_test::HeldImports held;
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock, held.body());
  rom_manager::import::UnresolvedImport folder;
  folder.label = "Odd Games";
  folder.display_names = {"a.bin", "b.bin"};
  folder.files = {dir / "a.bin", dir / "b.bin"};
  folder.file_count = 2;
  folder.suggested_system = rom_manager::System::GameGear;
  // A single folder is queued, so skipping it leaves nothing to ask about and the queue itself
  // must become empty.
  app->classify_queue = std::vector{folder};
  app->import_files({dir / "x.nes"});

  bool hidden_while_importing = true;
  std::optional<std::uint64_t> shown_at;
  run_steps(*app, [&](Frame& f, std::uint64_t n) {
    const bool shown = modal_rect("classify_import").has_value();
    if (n < 6) {
      // Accumulated over the frames, so one early showing is enough to fail. Frame 5 is still
      // checked before the import is released.
      hidden_while_importing = hidden_while_importing && !shown;
      if (n == 5) held.release();
      return false;
    }
    // The import ends at no fixed frame, so the later steps count from the first frame that has
    // both the dialog and an idle import. After frame 300 the wait gives up, and the check of
    // shown_at after the run reports it.
    if (!shown_at) {
      if (shown && app->import_idle()) shown_at = n;
      return n > 300;
    }
    // With the dialog seen at frame 12, Escape goes in at 14, the backdrop click at 16, the check
    // and button click at 18, and the run ends at 21. The gaps give each input time to be handled
    // before the next.
    const std::uint64_t k = n - *shown_at;
    if (k == 2) ui_test::push_key_press(f.main().id(), SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    if (k == 4) ui_test::push_click(f.main().id(), 5, 5);
    if (k == 6) {
      EXPECT_TRUE(app->classify_queue) << "Escape or the backdrop answered the dialog";
      EXPECT_TRUE(shown);
      click_first_of_last_row(f, *modal_rect("classify_import"));
    }
    return k == 9;
  });
  EXPECT_TRUE(hidden_while_importing);
  ASSERT_TRUE(shown_at);
  EXPECT_FALSE(app->classify_queue) << "Skip this folder on the last folder closes the dialog";
}

TEST(EditDialog, FocusOnceBlankNameCannotSaveAndEnterSavesTheTrimmedName) {
  test_support::TempDir dir;
  app_test::accept_notice(dir.path());
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  app->library.roms = std::vector{nes_game(dir.path(), "z1", "Zelda")};
  app->open_edit_game("z1");
  ASSERT_TRUE(app->edit_draft);

  // The name field is being edited when an input text holds the active id.
  const auto editing = [] {
    // An active id alone could belong to a pressed button. ImGui returns a text state only when
    // the id is that of the input text it is editing.
    const ImGuiID active = ImGui::GetActiveID();
    return active != 0 && ImGui::GetInputTextState(active) != nullptr;
  };
  // Filled during the run and checked after it. A key that was never set reads as false, so the
  // entries expected to be true also prove that their steps ran.
  std::map<std::string, bool> seen;
  run_steps(*app, [&](Frame& f, std::uint64_t n) {
    switch (n) {
      case 4:
        seen["first showing focused"] = editing();
        // Dropping the draft closes the dialog. It is reopened two frames later, so frame 10 looks
        // at a separate second showing.
        app->edit_draft.reset();
        return false;
      case 6:
        app->open_edit_game("z1");
        return false;
      case 10:
        seen["second showing focused"] = editing();
        // Spaces rather than an empty string, so the name is blank only once trimmed. The draft is
        // changed directly, without typing into the field.
        app->edit_draft->name = "   ";
        return false;
      case 11:
        // Save is disabled: its click does nothing, nor does Enter.
        click_first_of_last_row(f, *modal_rect("edit_game"));
        return false;
      case 13:
        ui_test::push_key_press(f.main().id(), SDLK_RETURN, SDL_SCANCODE_RETURN);
        return false;
      case 15:
        seen["blank name kept open"] = app->edit_draft.has_value();
        app->edit_draft->name = "  Zelda DX  ";
        ui_test::push_key_press(f.main().id(), SDLK_RETURN, SDL_SCANCODE_RETURN);
        return false;
      default:
        // Leaves three frames after the last Enter for the save to happen and the dialog to close.
        return n >= 18;
    }
  });
  EXPECT_TRUE(seen["first showing focused"]);
  EXPECT_FALSE(seen["second showing focused"]);
  EXPECT_TRUE(seen["blank name kept open"]);
  EXPECT_FALSE(app->edit_draft);
  EXPECT_EQ(app->library.roms[0].title, "Zelda DX");
  EXPECT_EQ(app->status, "Updated Zelda DX · NES");
  // The title and status checks cover memory only; this one shows that the new name reached the
  // disk too.
  EXPECT_NE(test_support::read_file(dir / "library.json").find("Zelda DX"), std::string::npos);
}

TEST(CollectionUnsavedDialog, DiscardOnlyWhenIdleKeepWorkingHidesAndRetrySaves) {
  test_support::TempDir dir;
  app_test::accept_notice(dir.path());
  app_test::HeldImports held;
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock, held.body());
  app->library.roms = std::vector{nes_game(dir.path(), "z1", "Zelda")};
  // A directory where the library file belongs makes the save fail, which is what brings up the
  // dialog.
  fs::create_directories(dir / "library.json");
  app->persist_library();
  ASSERT_TRUE(app->library_write_error);

  float idle_height = 0, importing_height = 0;
  run_steps(*app, [&](Frame& f, std::uint64_t n) {
    auto rect = modal_rect("library_write_error");
    switch (n) {
      case 4:
        EXPECT_TRUE(rect);
        // EXPECT_TRUE does not stop the run, so the rectangle is tested again before it is read.
        if (rect) idle_height = rect->GetHeight();
        // Escape dismisses it until the next failed save.
        ui_test::push_key_press(f.main().id(), SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        return false;
      case 7:
        EXPECT_TRUE(app->write_error_dismissed);
        EXPECT_FALSE(rect);
        // A save that fails again brings it back, with an import running.
        app->import_files({dir / "x.nes"});
        app->persist_library();
        return false;
      case 11:
        EXPECT_TRUE(rect);
        EXPECT_FALSE(app->import_idle());
        if (rect) importing_height = rect->GetHeight();
        // Without the discard button, Retry leads the last row.
        fs::remove(dir / "library.json");
        // The blocking directory is removed before the click is queued, so the retried save can
        // write its file.
        if (rect) click_first_of_last_row(f, *rect);
        return false;
      default:
        return n >= 14;
    }
  });
  // The height difference stands for the missing button row, with 10 px of margin against small
  // layout changes. Heights of 260 and 220 pass, since 260 is more than 230; two equal heights
  // fail.
  EXPECT_GT(idle_height, importing_height + 10) << "the discard button is hidden while importing";
  EXPECT_FALSE(app->library_write_error);
  EXPECT_EQ(app->status, "Collection saved");
  EXPECT_EQ(app->status_kind, StatusKind::Success);
  EXPECT_TRUE(fs::is_regular_file(dir / "library.json"));
  // The import had to stay held through the checks above. It is let go before the app is
  // destroyed.
  held.release();
}

TEST(ClearDialog, CancelChangesNothingAndContinueOnlyShowsTheSecondStep) {
  test_support::TempDir dir;
  app_test::accept_notice(dir.path());
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  app->library.roms = std::vector{nes_game(dir.path(), "z1", "Zelda")};
  // Clearing would be refused: Continue must not ask yet.
  app->collection_writable = false;
  // The optional has three states: empty for no dialog, false for the first step and true for the
  // second.
  app->clear_dialog = false;

  int cancels = 0;
  bool second_step_shown = false;
  float x = 0;
  run_steps(*app, [&](Frame& f, std::uint64_t n) {
    if (app->clear_dialog == true) {
      // The state can change before the second dialog has been drawn, so the run goes on until its
      // window is seen or the frames run out.
      second_step_shown = modal_rect("clear_saves").has_value();
      return second_step_shown || n > 400;
    }
    if (!app->clear_dialog) {
      // Cancel answered: reopen and try further right along the row.
      ++cancels;
      // x is kept, so the next click lands further right instead of on the same spot.
      app->clear_dialog = false;
      return false;
    }
    auto rect = modal_rect("clear_games");
    // One click every fourth frame lets its effect show before the next. The 400 frames allow
    // about 100 clicks of 16 px, more than the 900 px window is wide.
    if (n % 4 != 0 || !rect) return n > 400;
    // Along the button row, left to right: Cancel, then Continue.
    x = x == 0 ? rect->Min.x + 18 + 10 : x + 16;
    // With the dialog's left edge at 200 the clicks fall at 228, 244, 260 and so on. The 16 px
    // step is smaller than a button, so none is jumped over.
    ui_test::push_click(f.main().id(), x, rect->Max.y - 18 - 14);
    return x > rect->Max.x;
  });
  EXPECT_TRUE(second_step_shown);
  EXPECT_GT(cancels, 0) << "the first button should have been Cancel";
  EXPECT_EQ(app->library.roms.size(), 1u);
  EXPECT_FALSE(app->status) << "nothing was tested or reported";
  EXPECT_FALSE(fs::exists(dir / "library.json"));
}

TEST(CollectionUnsavedDialog, QuitAndDiscardClosesTheWindowWithoutSaving) {
  test_support::TempDir dir;
  app_test::accept_notice(dir.path());
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  app->library.roms = std::vector{nes_game(dir.path(), "z1", "Zelda")};
  fs::create_directories(dir / "library.json");
  app->persist_library();
  ASSERT_TRUE(app->library_write_error);

  std::uint64_t frames = 0, clicked_at = 0;
  // Uses run_script directly because the application is to end the loop itself, while run_steps
  // expects its step to end it. The last argument limits the run to 60 frames.
  ui_test::run_script(
      ui_test::test_options("CartVale test", 900, 700),
      [&](Frame& f) {
        app->update(f);
        f.request_repaint();
        frames = f.frame_number();
        if (frames == 4) {
          // Saving would work now; discarding must not try it.
          fs::remove(dir / "library.json");
          // While idle, the discard button is the dialog's last row.
          click_first_of_last_row(f, *modal_rect("library_write_error"));
          clicked_at = frames;
        }
      },
      60);
  EXPECT_EQ(clicked_at, 4u);
  // `frames` keeps the number of the last frame run. A window that stayed open would carry it on
  // towards the limit of 60.
  EXPECT_LT(frames, 20u) << "the window did not close";
  EXPECT_FALSE(app->library_write_error);
  EXPECT_FALSE(fs::exists(dir / "library.json")) << "the discarded changes were saved";
}

// Queues the event SDL sends when the user closes a window. SDL copies the event into its queue,
// so the local may go out of scope.
void push_close(uint32_t window) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = window;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);
}

// The id of the native window with this title, 0 when there is none.
uint32_t window_titled(const std::string& title) {
  // SDL numbers windows from 1, which leaves 0 free to mean not found. Ids up to 255 are tried.
  for (uint32_t id = 1; id < 256; ++id) {
    SDL_Window* w = SDL_GetWindowFromID(id);
    if (w != nullptr && title == SDL_GetWindowTitle(w)) return id;
  }
  return 0;
}

TEST(DeleteDialog, TheRunningGameThatCannotBeSavedIsNotDeletedAndTheDialogCloses) {
  const fs::path cores = CARTVALE_TEST_CORES_DIR;
  if (!fs::exists(cores / "gambatte_libretro.so")) GTEST_SKIP() << "no gambatte core";
  test_support::TempDir dir;
  test_support::ScopedEnv home("HOME", (dir / "home").string());
  write_file(dir / "home" / ".asoundrc", "pcm.!default { type null }\n");
  // ALSA caches its configuration for the whole process. Dropping the cache makes the next open
  // read the .asoundrc under the new HOME, whose default device discards the sound.
  snd_config_update_free_global();
  app_test::accept_notice(dir.path());
  rom_manager::RomEntry game;
  game.id = "gb1";
  game.title = "Battery Test (World)";
  game.path = dir / "roms/gb1/battery.gb";
  game.system = rom_manager::System::GameBoy;
  write_file(game.path,
             test_support::roms::game_boy_battery_cart(test_support::roms::GameBoyCart::SaveRam));
  rom_manager::Library library;
  library.roms = std::vector{game};
  // The app is given only the directory, so the game must be on disk first for roms[0] to exist
  // below.
  ASSERT_TRUE(library.save(dir.path()));
  FakeClock clock;
  auto app = app::CartValeApp::from_parts(
      dir.path(),
      core::emulator::EmulatorSession(
          input::gamepad::GamepadManager(nullptr), input::mapping::InputMapStore::load(dir.path()),
          save_states::SaveStateStore(dir.path()), {cores, dir / "bios", dir / "saves"}, nullptr),
      clock.reader());
  std::string saved;
  app->queue_launch(app->library.roms[0], true);

  // The phases run in this order, each moving on when its condition holds or its wait runs out.
  // `frames` restarts at 0 with each change, so every limit counts from the start of its own
  // phase.
  enum class Step { Starting, Asking, Deleting, Closing, Done };
  Step step = Step::Starting;
  int frames = 0;
  uint32_t window = 0;
  ui_test::run_script(
      ui_test::test_options("CartVale Beta", 1180, 760),
      [&](Frame& f) {
        app->update(f);
        f.request_repaint();
        ++frames;
        switch (step) {
          case Step::Starting:
            window = window_titled("Battery Test — CartVale Beta");
            // The window title and the open flag need not change in the same frame, so both are
            // awaited, for up to 600 frames.
            if ((window == 0 || !app->play_viewport_open) && frames < 600) break;
            ASSERT_NE(window, 0u) << "the game window did not open";
            // The saves folder cannot be made: a file in its place.
            fs::remove_all(dir / "saves");
            write_file(dir / "saves", "not a folder");
            // The start stored the game's last-played time.
            saved = test_support::read_file(dir / "library.json");
            app->delete_confirm = "gb1";
            step = Step::Asking;
            frames = 0;
            break;
          case Step::Asking:
            // Gives the dialog time to be drawn, since its rectangle comes from an earlier frame.
            if (frames < 3) break;
            ASSERT_TRUE(modal_rect("delete_game"));
            click_first_of_last_row(f, *modal_rect("delete_game"));
            step = Step::Deleting;
            frames = 0;
            break;
          case Step::Deleting:
            if (app->delete_confirm && frames < 60) break;
            EXPECT_FALSE(app->delete_confirm) << "the dialog closes";
            EXPECT_TRUE(app->play_overlay.save_failed) << "the game window says why";
            EXPECT_TRUE(app->game_running());
            EXPECT_EQ(app->library.roms.size(), 1u);
            // Compared with the text read just before the dialog was opened, so even a rewrite
            // with other contents would show.
            EXPECT_EQ(test_support::read_file(dir / "library.json"), saved);
            EXPECT_TRUE(fs::exists(game.path));
            // Saving works again: the game can be closed.
            fs::remove(dir / "saves");
            app->play_overlay.save_failed.reset();
            // Pushed only after the saves path is free and the failure is cleared, so that closing
            // can save the game.
            push_close(window);
            step = Step::Closing;
            frames = 0;
            break;
          case Step::Closing:
            if (app->play_viewport_open && frames < 300) break;
            EXPECT_FALSE(app->game_running());
            step = Step::Done;
            frames = 0;
            break;
          case Step::Done:
            if (frames < 3) break;
            f.quit();
            break;
        }
      },
      3000);
  // A failed ASSERT inside the callback leaves only the callback, not the test. This check catches
  // a run that stopped in an earlier phase.
  EXPECT_EQ(step, Step::Done);
  // Drops the silent configuration again, so later tests in this process load their own.
  snd_config_update_free_global();
}

}  // namespace
