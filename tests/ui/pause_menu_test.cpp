// The pause menu's entries and its keyboard and gamepad rules, its layout in
// short windows, and the pause actions carried out on a game of the scripted
// test core, with and without save-state support.

#include "ui/pause_menu.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/emulator.h"
#include "core/session_support.h"
#include "input/mapping.h"
#include "support/temp_dir.h"
#include "ui/framework/input.h"
#include "ui/play/overlay.h"
#include "ui/play/viewport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::emulator::EmulatorSession;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;
using ui::framework::input::FrameInput;
using ui::pause_menu::PauseItem;
using ui::pause_menu::PauseMenu;

// No window id is set, because these events go straight into FrameInput::apply and do not pass
// through SDL's queue.
SDL_Event key_down(SDL_Keycode key, bool repeat = false, uint16_t mod = 0) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  return e;
}

// One frame's input with these key presses.
FrameInput presses(std::initializer_list<SDL_Event> events) {
  // Events are applied in list order within one frame, so a test can choose which of two keys came
  // first.
  FrameInput input;
  input.begin_frame();
  for (const SDL_Event& e : events) input.apply(e);
  return input;
}

// Feeds the menu one frame of keys. The input is new on each call while the menu is the caller's,
// so the selection carries over between calls. The input is dropped afterwards; a test that wants
// to see which keys were consumed must call handle_input itself.
std::optional<PauseItem> keys(PauseMenu& menu, bool resume, std::initializer_list<SDL_Event> e) {
  FrameInput input = presses(e);
  return menu.handle_input(input, resume);
}

// The load entry is inserted at index 2 when a resume point exists and moves Map controls from 2
// to 3, so an index has a meaning only together with the resume flag.
TEST(PauseMenuEntries, FiveWithoutAResumePointSixWithOne) {
  const auto five = PauseMenu::items(false);
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(five[2], PauseItem::MapControls);
  EXPECT_EQ(ui::pause_menu::item_label(five[2]), "Map controls…");
  EXPECT_EQ(PauseMenu::items(true),
            (std::vector<PauseItem>{PauseItem::Resume, PauseItem::SaveResumePoint,
                                    PauseItem::LoadResumePoint, PauseItem::MapControls,
                                    PauseItem::Restart, PauseItem::ExitToLibrary}));
}

TEST(PauseMenuKeyboard, MovesWithWrapAndChooses) {
  PauseMenu menu;
  EXPECT_EQ(keys(menu, false, {key_down(SDLK_UP)}), std::nullopt);
  EXPECT_EQ(menu.selected, 4u) << "up from the first is the last";
  EXPECT_EQ(keys(menu, false, {key_down(SDLK_DOWN)}), std::nullopt);
  EXPECT_EQ(menu.selected, 0u) << "down from the last is the first";
  // S and Down both move down, so two different keys in one frame take the selection from 0 to 2.
  keys(menu, false, {key_down(SDLK_s), key_down(SDLK_DOWN)});
  EXPECT_EQ(menu.selected, 2u) << "each key pressed moves once";
  keys(menu, false, {key_down(SDLK_w)});
  EXPECT_EQ(menu.selected, 1u);
  EXPECT_EQ(keys(menu, false, {key_down(SDLK_RETURN)}), PauseItem::SaveResumePoint);
  EXPECT_EQ(keys(menu, false, {key_down(SDLK_SPACE)}), PauseItem::SaveResumePoint);
  // Moves are applied before the choice even within one frame: Down goes from 1 to 2, and Return
  // then picks Map controls.
  EXPECT_EQ(keys(menu, false, {key_down(SDLK_DOWN), key_down(SDLK_RETURN)}),
            PauseItem::MapControls);
}

TEST(PauseMenuKeyboard, EscapeResumesWhateverElseWasPressed) {
  PauseMenu menu;
  // Index 4 of six entries is Restart, so a Return that won over Escape would show up as Restart
  // instead of Resume. Both orders are tried.
  menu.selected = 4;
  EXPECT_EQ(keys(menu, true, {key_down(SDLK_RETURN), key_down(SDLK_ESCAPE)}), PauseItem::Resume);
  EXPECT_EQ(keys(menu, true, {key_down(SDLK_ESCAPE), key_down(SDLK_RETURN)}), PauseItem::Resume);
}

TEST(PauseMenuKeyboard, HeldEscapeDoesNotResumeAgainAndAgain) {
  PauseMenu menu;
  EXPECT_EQ(keys(menu, false, {key_down(SDLK_ESCAPE, true), key_down(SDLK_ESCAPE, true)}),
            std::nullopt);
  // A fresh press counts even when a repeat came earlier in the same frame.
  EXPECT_EQ(keys(menu, false, {key_down(SDLK_ESCAPE, true), key_down(SDLK_ESCAPE)}),
            PauseItem::Resume);
}

TEST(PauseMenuKeyboard, TheMenuTakesItsKeysAndLeavesCtrlCombinations) {
  PauseMenu menu;
  // Calls handle_input directly to look at the input afterwards: the plain Down has been consumed,
  // while Return with Ctrl neither chooses nor disappears, leaving it for other shortcuts.
  FrameInput input = presses({key_down(SDLK_DOWN), key_down(SDLK_RETURN, false, KMOD_LCTRL)});
  EXPECT_EQ(menu.handle_input(input, false), std::nullopt);
  EXPECT_EQ(menu.selected, 1u);
  EXPECT_FALSE(input.key_pressed(SDLK_DOWN));
  EXPECT_TRUE(input.key_pressed(SDLK_RETURN));
}

TEST(PauseMenuKeyboard, ASelectionPastTheEndIsClampedFirst) {
  PauseMenu menu;
  menu.selected = 5;  // "Exit to library" of six entries; the resume point went away
  // With five entries the last index is 4, so 5 is pulled back to Exit to library before Return
  // chooses. Without the clamp the choice would index past the end of the list.
  EXPECT_EQ(keys(menu, false, {key_down(SDLK_RETURN)}), PauseItem::ExitToLibrary);
  EXPECT_EQ(menu.selected, 4u);
  // The gamepad path needs the same clamp; bit 0 is B, which chooses.
  menu.selected = 9;
  EXPECT_EQ(menu.handle_gamepad(1u << 0, false), PauseItem::ExitToLibrary);
}

TEST(PauseMenuGamepad, ButtonsCountOnTheFrameTheyGoDown) {
  // Bit positions are the libretro joypad ids, as in a port's button mask.
  constexpr uint16_t B = 1u << 0, START = 1u << 3, UP = 1u << 4, DOWN = 1u << 5, A = 1u << 8;
  PauseMenu menu;
  // The menu compares each mask with the one from the call before and acts on bits that are newly
  // set. A held button must therefore be seen released, as in the call with 0, before it counts
  // again.
  EXPECT_EQ(menu.handle_gamepad(DOWN, false), std::nullopt);
  EXPECT_EQ(menu.selected, 1u);
  EXPECT_EQ(menu.handle_gamepad(DOWN, false), std::nullopt) << "still held";
  EXPECT_EQ(menu.selected, 1u);
  EXPECT_EQ(menu.handle_gamepad(0, false), std::nullopt);

  EXPECT_EQ(menu.handle_gamepad(B, false), PauseItem::SaveResumePoint);
  EXPECT_EQ(menu.handle_gamepad(B, false), std::nullopt) << "holding B chooses once";
  EXPECT_EQ(menu.handle_gamepad(B, false), std::nullopt);
  EXPECT_EQ(menu.handle_gamepad(0, false), std::nullopt);
  EXPECT_EQ(menu.handle_gamepad(B, false), PauseItem::SaveResumePoint) << "pressed again";

  // Clearing the remembered mask stands in for a frame with nothing held, so the bits of the next
  // call all count as newly pressed.
  menu.prev_buttons = 0;
  // From 1, UP moves to 0 and START then chooses Resume; choosing first would have given Save
  // resume point.
  EXPECT_EQ(menu.handle_gamepad(UP | START, false), PauseItem::Resume)
      << "moves are applied before choosing";
  menu.prev_buttons = 0;
  EXPECT_EQ(menu.handle_gamepad(UP, false), std::nullopt);
  EXPECT_EQ(menu.selected, 4u);
  // UP is still held and moves nothing, so the selection stays on 4, Exit to library. A returns
  // Resume regardless of that selection.
  EXPECT_EQ(menu.handle_gamepad(UP | A, false), PauseItem::Resume) << "A backs out";
  EXPECT_EQ(menu.handle_gamepad(UP | A | B, false), PauseItem::ExitToLibrary)
      << "B wins over A when both go down";
}

TEST(PauseMenuLayout, AShortWindowDropsTheLegendAndSqueezesTheRows) {
  // Six rows and five legend lines need 74 + 264 + 80 + 24 = 442 points, which fits into 600, so
  // nothing is dropped or squeezed.
  const auto full = ui::pause_menu::layout(800, 600, 6, false, 5);
  EXPECT_TRUE(full.legend);
  EXPECT_FLOAT_EQ(full.row_height, 44);
  EXPECT_FLOAT_EQ(full.card_width, 360);
  EXPECT_FLOAT_EQ(full.card_height, 74 + 6 * 44 + 5 * 16 + 24);

  // The height is built backwards from the wanted row: 306 - 74 - 16 leaves 216 for six rows, or
  // 36 each. The width of 284 is the window's 300 less 16.
  const auto squeezed = ui::pause_menu::layout(300, 74 + 16 + 6 * 36, 6, false, 5);
  EXPECT_FALSE(squeezed.legend);
  EXPECT_FLOAT_EQ(squeezed.row_height, 36);
  EXPECT_FLOAT_EQ(squeezed.card_width, 284);

  // Here both limits apply: dividing the little height left among six rows would give far less
  // than 30, and 10 - 16 would make the card's width negative.
  const auto tiny = ui::pause_menu::layout(10, 100, 6, true, 5);
  EXPECT_FALSE(tiny.legend);
  EXPECT_FLOAT_EQ(tiny.row_height, 30) << "never below 30";
  EXPECT_GE(tiny.card_width, 1.0f);
}

// ---- The actions, on a running game ----

class PauseActions : public ::testing::Test {
 protected:
  TempDir dir;
  // Time stands still until a test advances it, so pacing can be compared exactly.
  session_test::ManualClock clock;
  // Built from dir by a lambda that runs at once, so it must stay declared after dir. A test may
  // still change the entry before calling attach.
  rom_manager::RomEntry entry = [&] {
    rom_manager::RomEntry e;
    e.id = "feedbeef";
    e.title = "Sample Quest (Europe)";
    e.path = dir / "roms" / "feedbeef" / "game.test";
    e.system = rom_manager::System::GameBoy;
    return e;
  }();
  // The resume file is filed under the game's id and named after the core without its "_libretro"
  // ending.
  fs::path resume() const { return dir / "states" / "feedbeef" / "scripted.resume"; }

  // Each call builds a new session over the same temporary folder, with no gamepad source and with
  // the manual clock.
  EmulatorSession session() {
    return EmulatorSession(input::gamepad::GamepadManager(nullptr),
                           input::mapping::InputMapStore::load(dir.path()),
                           save_states::SaveStateStore(dir.path()),
                           {dir / "cores", dir / "bios", dir / "saves"}, nullptr, clock.fn());
  }

  // Starts the fixture core inline and hands it to the session already paused, the state in which
  // the pause menu is used. It returns void because ASSERT_TRUE needs that. The states flag is
  // passed on separately, so it has to agree with the chosen fixture.
  void attach(EmulatorSession& s, const char* fixture, bool states) {
    env_.emplace("CARTVALE_TEST_CORE_SCRIPT", "");
    fs::create_directories(dir / "cores");
    // create_symlink fails if the name exists, while remove accepts a missing file. The fixed link
    // name gives either fixture the same core id, and so the same resume path.
    fs::remove(dir / "cores" / "scripted_libretro.so");
    fs::create_symlink(fixture, dir / "cores" / "scripted_libretro.so");
    write_file(entry.path, "GAME");
    session_test::GameToOpen g;
    g.options.cores_dir = dir / "cores";
    g.options.core_id = "scripted_libretro";
    g.options.system_dir = dir / "bios";
    g.options.save_dir = dir / "saves";
    g.entry = entry;
    g.saves_dir = dir / "saves";
    g.save_stem = "scripted_libretro";
    g.states_supported = states;
    auto runner = session_test::start_inline(g);
    ASSERT_TRUE(runner);
    // The runner is moved into the session, so from here on it is reached through s.runner().
    s.attach(entry, std::move(*runner));
    s.runner()->paused = true;
    s.status = "Paused";
  }

  // Kept in the fixture and not as a local of attach, so that the variable stays set while the
  // test body runs the core.
  std::optional<ScopedEnv> env_;
};

TEST_F(PauseActions, SaveAndLoadTheResumePoint) {
  auto s = session();
  attach(s, CARTVALE_TEST_CORE, true);
  PauseMenu menu;
  ui::play::PlayOverlay overlay;
  EXPECT_FALSE(s.has_resume_point());

  // The return value tells the caller whether to leave for the library; saving and loading give
  // false whether they succeed or not, and report through menu.message.
  EXPECT_FALSE(ui::play::apply_pause_action(s, menu, overlay, PauseItem::LoadResumePoint));
  EXPECT_EQ(menu.message, "No saved resume point");

  EXPECT_FALSE(ui::play::apply_pause_action(s, menu, overlay, PauseItem::SaveResumePoint));
  EXPECT_EQ(menu.message, "Resume point saved");
  ASSERT_TRUE(fs::exists(resume()));
  // The file begins with a 16-character marker, so this checks that a resume file was written and
  // not just some file.
  EXPECT_EQ(test_support::read_file(resume()).substr(0, 16), "HOLLOWFEN RESUME");
  EXPECT_TRUE(s.has_resume_point());
  EXPECT_TRUE(s.runner()->paused) << "saving leaves the game paused";

  // Spoils the state on purpose before loading: buttons held, the port connected and no picture.
  // The checks below then show what loading clears, keeps and brings back.
  s.runner()->input.ports[0].buttons = 0xFF;
  s.runner()->input.connected[0] = true;
  s.runner()->frame.reset();
  EXPECT_FALSE(ui::play::apply_pause_action(s, menu, overlay, PauseItem::LoadResumePoint));
  EXPECT_EQ(menu.message, "Resume point loaded");
  EXPECT_TRUE(s.runner()->paused);
  EXPECT_EQ(s.runner()->input.ports[0], libretro::core::PortInput{});
  EXPECT_TRUE(s.runner()->input.connected[0]) << "the connected flags stay";
  EXPECT_TRUE(s.runner()->frame) << "the loaded picture waits to be shown";
}

TEST_F(PauseActions, WithoutStateSupportNothingIsWritten) {
  auto s = session();
  attach(s, CARTVALE_TEST_CORE_NO_STATES, false);
  PauseMenu menu;
  ui::play::PlayOverlay overlay;
  ui::play::apply_pause_action(s, menu, overlay, PauseItem::SaveResumePoint);
  EXPECT_EQ(menu.message, "Save states not supported for this core");
  ui::play::apply_pause_action(s, menu, overlay, PauseItem::LoadResumePoint);
  EXPECT_EQ(menu.message, "Save states not supported for this core");
  // Not even the folder is created, so the refusal comes before any work on disk.
  EXPECT_FALSE(fs::exists(dir / "states"));
}

TEST_F(PauseActions, ResumeRestartsPacingAndMasksHeldButtons) {
  auto s = session();
  attach(s, CARTVALE_TEST_CORE, true);
  PauseMenu menu;
  menu.message = "Resume point saved";
  ui::play::PlayOverlay overlay;
  // Ten seconds pass while paused. If resuming did not restart the pacing, they would count as
  // game time to catch up on.
  clock.advance(10s);
  // One tick of input takes the masks out of their reset.
  (void)s.masked_inputs({});

  EXPECT_FALSE(ui::play::apply_pause_action(s, menu, overlay, PauseItem::Resume));
  EXPECT_FALSE(s.runner()->paused);
  EXPECT_EQ(s.status, "Running");
  // The last tick moves to the present and the accumulator is empty, so the first tick after
  // resuming owes no frames from the pause.
  EXPECT_EQ(s.last_tick(), s.now());
  EXPECT_EQ(s.accumulator(), 0ns);
  // A port in reset has yet to take its mask from the next input, which is how a button still held
  // from the menu is kept from the game.
  for (const auto& port : s.port_masks()) EXPECT_TRUE(port.reset);
  EXPECT_EQ(menu.message, "Resume point saved") << "the message stays";

  // Resuming a game that runs changes nothing.
  s.status = "Running fine";
  // The altered status text would be overwritten with "Running" if the action did its work again,
  // so its survival proves the early return.
  ui::play::apply_pause_action(s, menu, overlay, PauseItem::Resume);
  EXPECT_EQ(s.status, "Running fine");
}

TEST_F(PauseActions, RestartExitAndMapControls) {
  auto s = session();
  PauseMenu menu;
  ui::play::PlayOverlay overlay;
  // Without a game.
  EXPECT_FALSE(ui::play::apply_pause_action(s, menu, overlay, PauseItem::Resume));
  // Without a runner the actions must not touch the game; they leave a message and ask for no
  // exit.
  EXPECT_FALSE(ui::play::apply_pause_action(s, menu, overlay, PauseItem::SaveResumePoint));
  EXPECT_EQ(menu.message, "No game running");
  EXPECT_FALSE(ui::play::apply_pause_action(s, menu, overlay, PauseItem::MapControls));
  EXPECT_EQ(menu.message, "No system to map");

  attach(s, CARTVALE_TEST_CORE, true);
  // Restart itself just raises a flag in the overlay for the owner of the window to act on; the
  // present game stays attached and paused.
  EXPECT_FALSE(ui::play::apply_pause_action(s, menu, overlay, PauseItem::Restart));
  EXPECT_TRUE(overlay.restart);
  EXPECT_TRUE(s.runner()->paused);
  // Of the actions tried in this fixture, this is the one that returns true.
  EXPECT_TRUE(ui::play::apply_pause_action(s, menu, overlay, PauseItem::ExitToLibrary));
}

TEST_F(PauseActions, MapControlsOnAnUnknownSystemSaysSo) {
  // Must come before attach, which passes the entry on to both the started game and the session.
  entry.system = rom_manager::System::Unknown;
  auto s = session();
  attach(s, CARTVALE_TEST_CORE, true);
  PauseMenu menu;
  ui::play::PlayOverlay overlay;
  ui::play::apply_pause_action(s, menu, overlay, PauseItem::MapControls);
  EXPECT_EQ(menu.message, "No system to map");
  // The mapper stays null, so no panel opens over the menu that shows the message.
  EXPECT_FALSE(overlay.mapper);
}

}  // namespace
