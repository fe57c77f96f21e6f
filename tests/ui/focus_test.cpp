// The library's navigation commands: keys and pad buttons to commands, and
// the move table over a focus record.

#include "ui/focus.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "ui/framework/input.h"

namespace {

using ui::focus::NavCommand;
using ui::library::FocusState;
using ui::library::FocusZone;

// 10 games in 4 columns: rows 0-3, 4-7, 8-9.
FocusState ten_in_four(FocusZone zone, std::size_t index, std::uint8_t dock_buttons = 2) {
  FocusState focus;
  focus.zone = zone;
  focus.index = index;
  focus.remembered = index;
  focus.columns = 4;
  focus.count = 10;
  focus.dock_buttons = dock_buttons;
  return focus;
}

FocusState after(FocusState focus, std::initializer_list<NavCommand> commands) {
  for (NavCommand c : commands) ui::focus::apply(focus, c);
  return focus;
}

TEST(LibraryFocus, GridMovesFollowTheTable) {
  struct Case {
    std::size_t from;
    NavCommand command;
    FocusZone zone;
    std::size_t index;
  } cases[] = {
      {9, NavCommand::Up, FocusZone::Grid, 5},
      {9, NavCommand::Down, FocusZone::DockPrimary, 9},
      {9, NavCommand::Right, FocusZone::Grid, 9},  // the last game
      {9, NavCommand::Left, FocusZone::Grid, 8},
      {8, NavCommand::Left, FocusZone::Grid, 8},   // first column
      {7, NavCommand::Right, FocusZone::Grid, 7},  // last column
      // 11 is beyond the list, although the third row exists.
      {7, NavCommand::Down, FocusZone::DockPrimary, 7},
      {5, NavCommand::Down, FocusZone::Grid, 9},
      {2, NavCommand::Up, FocusZone::Grid, 2},
      {6, NavCommand::SwitchZone, FocusZone::DockPrimary, 6},
      {6, NavCommand::Back, FocusZone::DockPrimary, 6},
      {6, NavCommand::Activate, FocusZone::Grid, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " " << static_cast<int>(c.command));
    const FocusState focus = after(ten_in_four(FocusZone::Grid, c.from), {c.command});
    EXPECT_EQ(focus.zone, c.zone);
    EXPECT_EQ(focus.index, c.index);
    EXPECT_EQ(focus.remembered, c.from == c.index ? c.from : c.index);
    // Only a new grid position asks to scroll.
    EXPECT_EQ(focus.scroll_to_focus, c.zone == FocusZone::Grid && c.index != c.from);
  }
}

TEST(LibraryFocus, TheDockReturnsToTheRememberedCardAndWalksItsButtons) {
  // Up and Tab from the dock go back to the card focused before.
  for (NavCommand back_in : {NavCommand::Up, NavCommand::SwitchZone}) {
    const FocusState in_dock = after(ten_in_four(FocusZone::Grid, 6), {NavCommand::Back});
    EXPECT_EQ(in_dock.zone, FocusZone::DockPrimary);
    const FocusState again = after(in_dock, {back_in});
    EXPECT_EQ(again.zone, FocusZone::Grid);
    EXPECT_EQ(again.index, 6u);
    EXPECT_TRUE(again.scroll_to_focus);
  }
  // Only Edit (a game whose file is missing): Left reaches it, Right returns.
  FocusState focus = ten_in_four(FocusZone::DockPrimary, 3, 1);
  focus = after(focus, {NavCommand::Left});
  EXPECT_EQ(focus.zone, FocusZone::DockSecondary);
  EXPECT_EQ(focus.dock_index, 0);
  EXPECT_EQ(after(focus, {NavCommand::Left}).zone, FocusZone::DockSecondary);
  EXPECT_EQ(after(focus, {NavCommand::Down}).zone, FocusZone::DockSecondary);
  EXPECT_EQ(after(focus, {NavCommand::Right}).zone, FocusZone::DockPrimary);
  EXPECT_EQ(after(focus, {NavCommand::Back}), focus);
  // Favorite (position 1) is reached by pointer only; Right there stays.
  focus.dock_index = 1;
  EXPECT_EQ(after(focus, {NavCommand::Right}), focus);
  // Without a secondary button Left stays on the primary one.
  const FocusState none = ten_in_four(FocusZone::DockPrimary, 0, 0);
  EXPECT_EQ(after(none, {NavCommand::Left}), none);
  EXPECT_EQ(after(none, {NavCommand::Right, NavCommand::Down, NavCommand::Back}), none);
  // With no game shown the grid cannot be entered.
  FocusState empty;
  EXPECT_EQ(after(empty, {NavCommand::Up, NavCommand::SwitchZone}), empty);
}

SDL_Event key_down(SDL_Keycode key, std::uint16_t mod = KMOD_NONE, bool repeat = false) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event key_up(SDL_Keycode key) {
  SDL_Event e = key_down(key);
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  return e;
}

TEST(LibraryFocus, KeysBecomeCommandsKeyByKeyAndAreConsumed) {
  ui::framework::input::FrameInput input;
  input.begin_frame();
  for (SDL_Keycode key : {SDLK_DOWN, SDLK_UP, SDLK_DOWN, SDLK_DOWN}) {
    input.apply(key_down(key));
    input.apply(key_up(key));
  }
  input.apply(key_down(SDLK_TAB, KMOD_LSHIFT));  // Shift+Tab is Tab
  input.apply(key_down(SDLK_RETURN, KMOD_LALT));
  input.apply(key_down(SDLK_ESCAPE));
  input.apply(key_down(SDLK_RIGHT, KMOD_LCTRL));  // a shortcut, not a move
  input.apply(key_down(SDLK_a));
  const std::vector<NavCommand> commands = ui::focus::take_key_commands(input);
  EXPECT_EQ(commands, (std::vector<NavCommand>{NavCommand::Up, NavCommand::Down, NavCommand::Down,
                                               NavCommand::Down, NavCommand::Activate,
                                               NavCommand::Back, NavCommand::SwitchZone}));
  // Taken once: the next reader sees only what was not a command.
  EXPECT_TRUE(ui::focus::take_key_commands(input).empty());
  EXPECT_EQ(input.count_presses(SDLK_DOWN), 0);
  EXPECT_EQ(input.count_presses(SDLK_RIGHT), 1);
  EXPECT_EQ(input.count_presses(SDLK_a), 1);

  // A key held over later frames without new presses gives nothing more.
  input.begin_frame();
  EXPECT_TRUE(input.key_held(SDLK_TAB));
  EXPECT_TRUE(ui::focus::take_key_commands(input).empty());
}

TEST(LibraryFocus, PadButtonsCountOnTheFrameTheyArePressed) {
  constexpr std::uint16_t B = 1u << 0, START = 1u << 3, UP = 1u << 4, DOWN = 1u << 5,
                          LEFT = 1u << 6, RIGHT = 1u << 7, A = 1u << 8, X = 1u << 9;
  struct Case {
    std::uint16_t now, before;
    std::vector<NavCommand> expected;
  } cases[] = {
      {DOWN, 0, {NavCommand::Down}},
      {DOWN, DOWN, {}},  // held
      {0, DOWN, {}},     // released
      {B | START, 0, {NavCommand::Activate}},
      {B | START, B, {NavCommand::Activate}},  // Start joins a held B
      {A | X, 0, {NavCommand::Back}},
      {static_cast<std::uint16_t>(UP | DOWN | LEFT | RIGHT | B | A),
       0,
       {NavCommand::Up, NavCommand::Down, NavCommand::Left, NavCommand::Right, NavCommand::Activate,
        NavCommand::Back}},
  };
  for (const Case& c : cases) {
    std::vector<NavCommand> commands;
    ui::focus::append_pad_commands(c.now, c.before, commands);
    EXPECT_EQ(commands, c.expected) << c.now << " after " << c.before;
  }
}

}  // namespace
