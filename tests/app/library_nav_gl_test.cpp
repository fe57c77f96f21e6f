// The library driven by keys and a gamepad on a real window: moves over the
// grid and the dock with the selection following, several presses in one
// frame, Enter acting on the focused card by its class, and a virtual pad
// whose held buttons count once.

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app_fixture.h"
#include "input/sdl_pads.h"
#include "rom_manager/bios.h"
#include "support/fake_program.h"
#include "support/temp_dir.h"
#include "ui/gl_harness.h"

namespace {

namespace fs = std::filesystem;
using app_test::FakeClock;
using test_support::write_file;
using ui::framework::event_loop::Frame;
using ui::library::FocusZone;
using ui_test::run_script;
using ui_test::test_options;

struct Game {
  std::string id, title, system, file;
  bool present = true;
};

// A data directory with the notice accepted, and a resource root whose cores
// folder holds the named (empty) core files.
struct Shelf {
  test_support::TempDir dir;
  fs::path data = dir / "data";
  fs::path root = dir / "root";
  test_support::ScopedEnv root_env{"CARTVALE_ROOT", root.string()};

  explicit Shelf(const std::vector<std::string>& cores) {
    fs::create_directories(root / "cores");
    fs::create_directories(root / "bios");
    for (const std::string& core : cores) write_file(root / "cores" / (core + ".so"), "");
    app_test::accept_notice(data);
  }
  void write_library(const std::vector<Game>& games) const {
    std::string roms;
    for (const Game& game : games) {
      const fs::path file = dir / game.file;
      if (game.present) write_file(file, "game");
      if (!roms.empty()) roms += ",";
      roms += "{\"id\": \"" + game.id + "\", \"title\": \"" + game.title + "\", \"path\": \"" +
              file.string() + "\", \"system\": \"" + game.system + "\"}";
    }
    write_file(data / "library.json", "{\"roms\": [" + roms + "], \"bios_files\": []}");
  }
};

// Ten ready NES games shown in title order, g0 first.
std::vector<Game> ten_games() {
  std::vector<Game> games;
  for (int i = 0; i < 10; ++i)
    games.push_back({"g" + std::to_string(i), "Game 0" + std::to_string(i), "Nes",
                     "g" + std::to_string(i) + ".nes"});
  return games;
}

// At 760 px the grid has four columns at the default cover size.
constexpr int FOUR_COLUMNS_WIDTH = 760;

void press(Frame& f, SDL_Keycode key) {
  ui_test::push_key_press(f.main().id(), key, SDL_GetScancodeFromKey(key));
}

// A key held down long enough for the keyboard's auto-repeat to add
// `repeats` presses before it is let go: all of them reach one frame.
void hold(Frame& f, SDL_Keycode key, int repeats) {
  for (int i = 0; i <= repeats; ++i) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = f.main().id();
    e.key.state = SDL_PRESSED;
    e.key.repeat = i == 0 ? 0 : 1;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    SDL_PushEvent(&e);
  }
  ui_test::push_key(f.main().id(), key, SDL_GetScancodeFromKey(key), false);
}

TEST(LibraryNav, KeysWalkTheGridAndTheDockAndTheSelectionFollows) {
  Shelf shelf({"fceumm_libretro"});
  shelf.write_library(ten_games());
  FakeClock clock;
  auto app = app_test::make_app(shelf.data, clock);

  // Each step's keys are pressed in one frame; what they lead to is checked
  // a few frames later, once the presses have been taken.
  struct Step {
    SDL_Keycode key;
    int repeats;
    FocusZone zone;
    // The focused card in the grid; the card to return to from the dock.
    std::size_t index;
    std::optional<std::string> selected;
  };
  const std::vector<Step> steps = {
      // Three presses in one frame are three moves: 0, 4, 8, then the dock.
      // They pass over their cards without selecting them.
      {SDLK_DOWN, 2, FocusZone::DockPrimary, 0, std::nullopt},
      {SDLK_UP, 0, FocusZone::Grid, 0, "g0"},
      {SDLK_DOWN, 0, FocusZone::Grid, 4, "g4"},
      {SDLK_DOWN, 0, FocusZone::Grid, 8, "g8"},
      {SDLK_DOWN, 0, FocusZone::DockPrimary, 8, "g8"},
      // Back into the grid where the focus was.
      {SDLK_UP, 0, FocusZone::Grid, 8, "g8"},
      {SDLK_RIGHT, 0, FocusZone::Grid, 9, "g9"},
      {SDLK_RIGHT, 0, FocusZone::Grid, 9, "g9"},  // the last game
      {SDLK_UP, 0, FocusZone::Grid, 5, "g5"},
      {SDLK_LEFT, 0, FocusZone::Grid, 4, "g4"},
      {SDLK_LEFT, 0, FocusZone::Grid, 4, "g4"},  // first column
      {SDLK_ESCAPE, 0, FocusZone::DockPrimary, 4, "g4"},
      {SDLK_LEFT, 0, FocusZone::DockSecondary, 4, "g4"},
      {SDLK_RIGHT, 0, FocusZone::DockPrimary, 4, "g4"},
      {SDLK_TAB, 0, FocusZone::Grid, 4, "g4"},
      {SDLK_TAB, 0, FocusZone::DockPrimary, 4, "g4"},
      {SDLK_LEFT, 0, FocusZone::DockSecondary, 4, "g4"},
      // Enter on Edit opens the edit dialog of the dock's game.
      {SDLK_RETURN, 0, FocusZone::DockSecondary, 4, "g4"},
  };
  std::size_t step = 0;
  std::uint64_t pressed_at = 0;
  run_script(test_options("nav", FOUR_COLUMNS_WIDTH, 700), [&](Frame& f) {
    app->update(f);
    f.request_repaint();
    if (f.frame_number() == 3) {
      ASSERT_EQ(app->focus.columns, 4u);
      // The first frame with games takes the focus into the grid.
      EXPECT_EQ(app->focus.zone, FocusZone::Grid);
      EXPECT_EQ(app->focus.index, 0u);
    }
    if (f.frame_number() < 3) return;
    if (pressed_at == 0) {
      hold(f, steps[step].key, steps[step].repeats);
      pressed_at = f.frame_number();
      return;
    }
    if (f.frame_number() < pressed_at + 3) return;
    SCOPED_TRACE(testing::Message() << "step " << step);
    EXPECT_EQ(app->focus.zone, steps[step].zone);
    if (steps[step].zone == FocusZone::Grid)
      EXPECT_EQ(app->focus.index, steps[step].index);
    else
      EXPECT_EQ(app->focus.remembered, steps[step].index);
    EXPECT_EQ(app->selected_id, steps[step].selected);
    if (step == 0) EXPECT_EQ(app->focus.index, 8u) << "the dock was left from the third row";
    pressed_at = 0;
    if (++step == steps.size()) f.quit();
  });
  EXPECT_EQ(step, steps.size());
  ASSERT_TRUE(app->edit_draft.has_value());
  EXPECT_EQ(app->edit_draft->id, "g4");
}

TEST(LibraryNav, EscapeClearsTheSearchFirstAndOtherKeysOfItsFrameStillMove) {
  Shelf shelf({"fceumm_libretro"});
  shelf.write_library(ten_games());
  FakeClock clock;
  auto app = app_test::make_app(shelf.data, clock);
  app->search = "game";  // every title matches
  run_script(test_options("nav", FOUR_COLUMNS_WIDTH, 700), [&](Frame& f) {
    app->update(f);
    f.request_repaint();
    const std::uint64_t n = f.frame_number();
    if (n == 3) {
      // Both keys go down before either comes up: one frame takes both.
      for (bool down : {true, false})
        for (SDL_Keycode key : {SDLK_ESCAPE, SDLK_DOWN})
          ui_test::push_key(f.main().id(), key, SDL_GetScancodeFromKey(key), down);
    }
    if (n == 7) {
      EXPECT_TRUE(app->search.empty());
      EXPECT_EQ(app->focus.zone, FocusZone::Grid) << "the Escape went to the search";
      EXPECT_EQ(app->focus.index, 4u) << "the Down of the same frame moved";
      press(f, SDLK_ESCAPE);
    }
    if (n == 11) {
      EXPECT_EQ(app->focus.zone, FocusZone::DockPrimary);
      EXPECT_EQ(app->focus.remembered, 4u);
      f.quit();
    }
  });
}

TEST(LibraryNav, EnterOnAFocusedCardActsByItsClass) {
  const std::vector<Game> games = {
      {"ready", "A Ready", "Nes", "a.nes"},
      {"missing", "B Missing", "Nes", "b.nes", false},
      {"bios", "C Needs Firmware", "GameCube", "c.iso"},
      {"core", "D Needs Support", "GameBoy", "d.gb"},
  };
  for (const Game& target : games) {
    SCOPED_TRACE(target.id);
    // Only the NES and GameCube cores are there; the GameCube has no BIOS.
    Shelf shelf({"fceumm_libretro", "dolphin_libretro"});
    shelf.write_library(games);
    test_support::FakeProgram xdg_open("xdg-open");
    FakeClock clock;
    auto app = app_test::make_app(shelf.data, clock);
    app->spawn_boot = [](core::runner::Launch) -> tl::expected<core::runner::Boot, io::Error> {
      return tl::unexpected(io::Error(io::ErrorKind::Other, "no core thread in this test"));
    };
    // An installation that waits until the test has looked.
    auto release = std::make_shared<std::atomic<bool>>(false);
    app->install_body = [release](const cores::install::Task&, cores::install::Progress&) {
      while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return cores::install::InstallResult(
          tl::unexpected(cores::install::InstallError::cancelled()));
    };
    app->selected_id = target.id;
    std::optional<std::string> queued;
    std::optional<std::string> status_before;
    run_script(test_options("nav", FOUR_COLUMNS_WIDTH, 700), [&](Frame& f) {
      app->update(f);
      f.request_repaint();
      if (app->pending_launch && !queued) queued = app->pending_launch->entry.id;
      if (f.frame_number() == 3) {
        EXPECT_EQ(app->focus.zone, FocusZone::Grid);
        status_before = app->status;
        press(f, SDLK_RETURN);
      }
      if (f.frame_number() == 7) f.quit();
    });
    EXPECT_EQ(app->selected_id, target.id);
    EXPECT_EQ(app->focus.zone, FocusZone::Grid) << "the focus stays on the card";
    EXPECT_EQ(queued, target.id == "ready" ? std::optional<std::string>("ready") : std::nullopt);
    if (target.id == "bios") {
      EXPECT_EQ(xdg_open.wait_for_arguments(),
                std::vector<std::string>{rom_manager::bios::bios_dir().string()});
    } else {
      EXPECT_FALSE(xdg_open.ran());
    }
    ASSERT_EQ(app->core_install.has_value(), target.id == "core");
    if (app->core_install) EXPECT_EQ(app->core_install->system, rom_manager::System::GameBoy);
    if (target.id == "missing") EXPECT_EQ(app->status, status_before) << "only selected";
    release->store(true);
  }
}

// A virtual game controller that SDL's GameController sees as a real one.
class VirtualPad {
 public:
  VirtualPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.name = "CartVale Nav Pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    joystick_ = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    EXPECT_NE(joystick_, nullptr) << SDL_GetError();
    if (joystick_ == nullptr) return;
    SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  }
  ~VirtualPad() {
    if (joystick_ != nullptr) SDL_JoystickClose(joystick_);
  }
  void set(SDL_GameControllerButton button, bool down) {
    if (joystick_ != nullptr) SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
  }

 private:
  SDL_Joystick* joystick_ = nullptr;
};

TEST(LibraryNav, APadButtonCountsOnceWhenPressedInTheLibraryAndBAndStartActivateOnce) {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  Shelf shelf({"fceumm_libretro"});
  std::vector<Game> games = ten_games();
  // The eleventh card, third row's third: a Game Boy game whose core the
  // catalog offers.
  games.push_back({"gb", "Zig Zag", "GameBoy", "zig.gb"});
  shelf.write_library(games);
  FakeClock clock;
  auto release = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<app::CartValeApp> app;
  std::optional<VirtualPad> pad;

  // Frame by frame: the buttons held, and where the focus is expected once
  // the frame has run.
  struct Hold {
    std::uint64_t from, to;
    std::vector<SDL_GameControllerButton> buttons;
  };
  const std::vector<Hold> holds = {
      {10, 25, {SDL_CONTROLLER_BUTTON_DPAD_DOWN}},  // held 15 frames: one Down
      {30, 32, {SDL_CONTROLLER_BUTTON_DPAD_DOWN}},
      {36, 37, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT}},
      {40, 41, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT}},
      // SDL's A is the south face button: the libretro B, which activates,
      // like Start; both at once are one activation.
      {45, 50, {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_START}},
      // SDL's B, east: the libretro A, which steps back.
      {55, 56, {SDL_CONTROLLER_BUTTON_B}},
      // Pressed while a dialog has the input and still held when it closes.
      {64, 76, {SDL_CONTROLLER_BUTTON_A}},
  };
  run_script(test_options("pad", FOUR_COLUMNS_WIDTH, 700), [&](Frame& f) {
    const std::uint64_t n = f.frame_number();
    if (n == 1) {
      app = app::CartValeApp::from_parts(
          shelf.data,
          core::emulator::EmulatorSession(
              input::sdl_pads::create_gamepad_manager(),
              input::mapping::InputMapStore::load(shelf.data),
              save_states::SaveStateStore(shelf.data),
              {shelf.data / "cores", shelf.data / "bios", shelf.data / "saves"}, nullptr),
          clock.reader());
      app->install_body = [release](const cores::install::Task&, cores::install::Progress&) {
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return cores::install::InstallResult(
            tl::unexpected(cores::install::InstallError::cancelled()));
      };
      pad.emplace();
    }
    for (const Hold& hold : holds) {
      for (SDL_GameControllerButton button : hold.buttons) {
        if (n == hold.from) pad->set(button, true);
        if (n == hold.to) pad->set(button, false);
      }
    }
    app->update(f);
    f.request_repaint();
    switch (n) {
      case 28:
        EXPECT_EQ(app->focus.zone, FocusZone::Grid);
        EXPECT_EQ(app->focus.index, 4u) << "one Down for a held button";
        break;
      case 43:
        EXPECT_EQ(app->focus.index, 10u);
        EXPECT_EQ(app->selected_id, "gb");
        break;
      case 53:
        ASSERT_TRUE(app->core_install.has_value());
        // A second activation would have been refused with a status.
        EXPECT_FALSE(app->status) << *app->status;
        EXPECT_EQ(app->focus.zone, FocusZone::Grid);
        break;
      case 60:
        EXPECT_EQ(app->focus.zone, FocusZone::DockPrimary);
        EXPECT_EQ(app->focus.remembered, 10u);
        app->show_about = true;
        break;
      case 68:
        app->show_about = false;
        break;
      case 74:
        // An activation would have been refused with a status.
        EXPECT_FALSE(app->status) << *app->status;
        break;
      case 78:
        release->store(true);
        pad.reset();
        app.reset();
        f.quit();
        break;
    }
  });
  release->store(true);
}

}  // namespace
