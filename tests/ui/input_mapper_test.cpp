// The control mapper replayed as scripted ticks: key events as the window
// system delivers them, pads from a scripted gamepad library (and one SDL
// virtual pad), and the end of a run against a real input_maps.json.

#include "ui/input_mapper.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "input/gamepad.h"
#include "input/mapping.h"
#include "input/sdl_pads.h"
#include "support/fake_pads.h"
#include "support/temp_dir.h"
#include "ui/framework/input.h"

namespace {

namespace fs = std::filesystem;
using input::gamepad::Axis;
using input::gamepad::Backend;
using input::gamepad::Button;
using input::gamepad::GamepadManager;
using input::gamepad::PadEvent;
using input::gamepad::PadId;
using input::gamepad::PadInfo;
using input::mapping::SystemInputMap;
using rom_manager::System;
using ui::input_mapper::InputMapper;
using ui::input_mapper::Outcome;
using ui::input_mapper::PanelAction;

using ScriptedPads = test_support::FakePads;

SDL_Event key_event(SDL_Keycode key, bool down, uint16_t mod = KMOD_NONE, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  return e;
}

// A mapper run with its keyboard and pads. Every `tick` is one frame: the
// events queued since the last one, then the mapper's tick.
struct MapperRun {
  explicit MapperRun(System system = System::Nes, int pads_at_open = 0) {
    auto owned = std::make_unique<ScriptedPads>();
    pads = owned.get();
    for (int i = 0; i < pads_at_open; ++i) pads->add("Pad " + std::to_string(i + 1));
    manager.emplace(std::move(owned));
    mapper = InputMapper::create(system, opened);
  }

  void down(SDL_Keycode key, uint16_t mod = KMOD_NONE) {
    queued.push_back(key_event(key, true, mod));
  }
  void up(SDL_Keycode key) { queued.push_back(key_event(key, false)); }
  void repeat(SDL_Keycode key) { queued.push_back(key_event(key, true, KMOD_NONE, true)); }
  // A key pressed in one frame and released in the next, as a quick tap is.
  Outcome tap(SDL_Keycode key) {
    down(key);
    Outcome o = tick();
    up(key);
    return o;
  }

  Outcome tick() {
    keys.begin_frame();
    for (const SDL_Event& e : queued) keys.apply(e);
    queued.clear();
    return mapper.tick(keys, *manager);
  }
  // Ticks until the capture ticks have run out.
  void settle() {
    for (int i = 0; i < 20 && mapper.capture_frames > 0; ++i) ASSERT_EQ(tick(), Outcome::Continue);
    ASSERT_EQ(mapper.capture_frames, 0);
  }
  void hold(PadId pad, Button b) { pads->list[pad].down.insert(b); }
  void release(PadId pad, Button b) { pads->list[pad].down.erase(b); }
  Outcome press_pad(PadId pad, Button b) {
    hold(pad, b);
    Outcome o = tick();
    release(pad, b);
    return o;
  }

  std::array<SystemInputMap, 4> opened = {
      input::mapping::default_system_map(), input::mapping::default_system_map(),
      input::mapping::default_system_map(), input::mapping::default_system_map()};
  ScriptedPads* pads = nullptr;
  std::optional<GamepadManager> manager;
  ui::framework::input::FrameInput keys;
  std::vector<SDL_Event> queued;
  InputMapper mapper;
};

TEST(InputMapper, StartsWithCopiesOfThePortMapsOnTheKeyboard) {
  MapperRun run(System::Sms);
  run.opened[1].gamepad = {{"South", 0}};
  InputMapper m = InputMapper::create(System::Sms, run.opened);
  EXPECT_EQ(m.buttons, (std::vector<uint32_t>{4, 5, 6, 7, 0, 8, 3}));
  EXPECT_EQ(m.maps, run.opened);
  EXPECT_EQ(m.target, 0);
  EXPECT_EQ(m.steps, (std::array<std::size_t, 5>{}));
  EXPECT_EQ(m.capture_frames, 8);
  EXPECT_FALSE(m.multi_pad);
}

TEST(InputMapper, KeyboardRunBindsEveryButtonAndSavesByItself) {
  MapperRun run(System::Nes);
  run.settle();
  // Nes asks for UP, DOWN, LEFT, RIGHT, B, A, SELECT, START. Tab and
  // Backspace are ordinary keys on the keyboard.
  const SDL_Keycode keys[] = {SDLK_i,   SDLK_k,         SDLK_j, SDLK_l,
                              SDLK_TAB, SDLK_BACKSPACE, SDLK_q, SDLK_RETURN};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(run.mapper.current_step(), i);
    Outcome o = run.tap(keys[i]);
    EXPECT_EQ(o, i + 1 < 8 ? Outcome::Continue : Outcome::Save) << "step " << i;
  }
  const auto& kb = run.mapper.maps[0].keyboard;
  EXPECT_EQ(kb, (std::map<std::string, uint32_t>{{"I", 4},
                                                 {"K", 5},
                                                 {"J", 6},
                                                 {"L", 7},
                                                 {"Tab", 0},
                                                 {"Backspace", 8},
                                                 {"Q", 2},
                                                 {"Enter", 3},
                                                 // keys nobody moved keep their buttons
                                                 {"E", 10},
                                                 {"R", 11},
                                                 {"V", 9},
                                                 {"C", 1}}));
  // The pads' maps were not touched.
  EXPECT_EQ(run.mapper.maps[0].gamepad, run.opened[0].gamepad);
}

TEST(InputMapper, OnlyNewPlainPressesCount) {
  MapperRun run(System::Nes);
  // Enter chose "Map controls…" and is still down when the mapper opens.
  run.down(SDLK_RETURN);
  // Escape during the capture ticks does nothing.
  run.tick();
  run.down(SDLK_ESCAPE);
  run.up(SDLK_ESCAPE);
  run.settle();
  EXPECT_EQ(run.mapper.current_step(), 0u);

  // The held Enter repeats: no bind. Presses with a modifier: no bind.
  run.repeat(SDLK_RETURN);
  EXPECT_EQ(run.tick(), Outcome::Continue);
  run.down(SDLK_x, KMOD_LCTRL);
  EXPECT_EQ(run.tick(), Outcome::Continue);
  run.down(SDLK_y, KMOD_LSHIFT);
  EXPECT_EQ(run.tick(), Outcome::Continue);
  // A key without a name (F5) binds nothing either.
  run.down(SDLK_F5);
  EXPECT_EQ(run.tick(), Outcome::Continue);
  EXPECT_EQ(run.mapper.current_step(), 0u);

  // Released and pressed again, Enter binds.
  run.up(SDLK_RETURN);
  run.tick();
  run.tap(SDLK_RETURN);
  EXPECT_EQ(run.mapper.current_step(), 1u);
  EXPECT_EQ(run.mapper.maps[0].keyboard.at("Enter"), 4u);

  // Two new keys in one frame: the later one binds.
  run.down(SDLK_m);
  run.down(SDLK_n);
  run.tick();
  EXPECT_EQ(run.mapper.maps[0].keyboard.at("N"), 5u);
  EXPECT_EQ(run.mapper.maps[0].keyboard.count("M"), 0u);

  // Escape now cancels.
  run.up(SDLK_m);
  run.up(SDLK_n);
  EXPECT_EQ(run.tap(SDLK_ESCAPE), Outcome::Cancel);
}

TEST(InputMapper, F1WalksThroughThePadsAndBackToTheKeyboard) {
  MapperRun run(System::Nes, 2);
  EXPECT_EQ(run.tick(), Outcome::Continue);
  EXPECT_EQ(run.mapper.target, 1);  // opens on the first pad
  EXPECT_TRUE(run.mapper.multi_pad);
  run.settle();
  run.tap(SDLK_F1);
  EXPECT_EQ(run.mapper.target, 2);
  EXPECT_EQ(run.mapper.capture_frames, 2);
  run.settle();
  run.tap(SDLK_F1);
  EXPECT_EQ(run.mapper.target, 0);
  run.settle();
  // Back on the keyboard with pads present, the mapper does not jump to a pad.
  run.tick();
  EXPECT_EQ(run.mapper.target, 0);
  run.tap(SDLK_F1);
  EXPECT_EQ(run.mapper.target, 1);
}

TEST(InputMapper, FollowsPadsAsTheyComeAndGo) {
  MapperRun run(System::Nes);
  run.settle();
  EXPECT_EQ(run.mapper.target, 0);
  // A pad plugged in while only the keyboard showed takes over.
  PadId a = run.pads->add("A");
  run.tick();
  EXPECT_EQ(run.mapper.target, 1);
  EXPECT_EQ(run.mapper.capture_frames, 1);
  EXPECT_EQ(run.mapper.pad_names[0], "A");
  run.settle();
  // A second pad does not take the target away from the first.
  PadId b = run.pads->add("B");
  run.tick();
  EXPECT_EQ(run.mapper.target, 1);
  EXPECT_TRUE(run.mapper.multi_pad);
  run.settle();
  run.tap(SDLK_F1);
  EXPECT_EQ(run.mapper.target, 2);
  run.settle();
  // The target pad pulled out: the first remaining pad, with capture ticks.
  run.pads->unplug(b);
  run.tick();
  EXPECT_EQ(run.mapper.target, 1);
  EXPECT_GE(run.mapper.capture_frames, 1);
  run.settle();
  run.pads->unplug(a);
  run.tick();
  EXPECT_EQ(run.mapper.target, 0);
  // Several pads were seen once: the flag stays.
  EXPECT_TRUE(run.mapper.multi_pad);
}

TEST(InputMapper, PadTargetBindsNewButtonsAndTakesItsOwnKeys) {
  MapperRun run(System::Nes, 1);
  run.settle();
  ASSERT_EQ(run.mapper.target, 1);

  // A held button binds once; holding it never binds again.
  run.hold(0, Button::North);
  EXPECT_EQ(run.tick(), Outcome::Continue);
  EXPECT_EQ(run.mapper.maps[0].gamepad.at("North"), 4u);
  EXPECT_TRUE(run.mapper.port_active[0]);
  run.tick();
  EXPECT_EQ(run.mapper.current_step(), 1u);
  // With North still down, a second button is the candidate.
  run.hold(0, Button::West);
  run.tick();
  EXPECT_EQ(run.mapper.maps[0].gamepad.at("West"), 5u);
  run.release(0, Button::North);
  run.release(0, Button::West);
  run.tick();
  EXPECT_FALSE(run.mapper.port_active[0]);

  // Letters do nothing on a pad; Backspace steps back, Tab skips.
  run.tap(SDLK_z);
  EXPECT_EQ(run.mapper.current_step(), 2u);
  run.tap(SDLK_BACKSPACE);
  EXPECT_EQ(run.mapper.current_step(), 1u);
  EXPECT_EQ(run.mapper.maps[0].gamepad.at("West"), 5u);  // back keeps the binding
  run.tap(SDLK_TAB);
  EXPECT_EQ(run.mapper.current_step(), 2u);
  // Skip unbinds DOWN on the pad only: West left it, the keyboard keeps S.
  EXPECT_TRUE(input::mapping::sources_for_button(run.mapper.maps[0], true, 5).empty());
  EXPECT_EQ(run.mapper.maps[0].keyboard.at("S"), 5u);
  EXPECT_EQ(run.mapper.maps[0].keyboard, run.opened[0].keyboard);

  // The remaining six buttons; with one pad ever seen the last one saves.
  const Button rest[] = {Button::DPadLeft, Button::DPadRight, Button::South,
                         Button::East,     Button::Select,    Button::Start};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(run.press_pad(0, rest[i]), i + 1 < 6 ? Outcome::Continue : Outcome::Save);
  }
}

TEST(InputMapper, HeldPadButtonDoesNotBindAfterSwitchingToThatPad) {
  MapperRun run(System::Nes, 2);
  run.settle();
  run.tap(SDLK_F1);  // P1 -> P2
  ASSERT_EQ(run.mapper.target, 2);
  run.settle();
  run.tap(SDLK_F1);  // P2 -> keyboard
  run.settle();
  ASSERT_EQ(run.mapper.target, 0);
  // South is held on P1 while F1 switches to it.
  run.hold(0, Button::South);
  run.tick();
  run.tap(SDLK_F1);
  ASSERT_EQ(run.mapper.target, 1);
  for (int i = 0; i < 5; ++i) run.tick();
  EXPECT_EQ(run.mapper.current_step(), 0u);
  EXPECT_EQ(run.mapper.maps[0].gamepad, run.opened[0].gamepad);
  run.release(0, Button::South);
  run.tick();
  run.press_pad(0, Button::South);
  EXPECT_EQ(run.mapper.maps[0].gamepad.at("South"), 4u);
}

TEST(InputMapper, SeveralPadsKeepTheRunOpenUntilSave) {
  MapperRun run(System::Atari2600, 2);  // UP, DOWN, LEFT, RIGHT, B, SELECT, START
  run.settle();
  const Button order[] = {Button::DPadUp, Button::DPadDown, Button::DPadLeft, Button::DPadRight,
                          Button::North,  Button::Select,   Button::Start};
  for (Button b : order) EXPECT_EQ(run.press_pad(0, b), Outcome::Continue);
  EXPECT_TRUE(run.mapper.device_complete());
  // A button after the device is complete is ignored.
  run.press_pad(0, Button::East);
  EXPECT_EQ(run.mapper.maps[0].gamepad.count("East"), 1u);
  EXPECT_EQ(run.mapper.maps[0].gamepad.at("East"), 8u);
  // The panel's completion rule keeps it open too; Save ends it.
  EXPECT_EQ(run.mapper.apply(std::nullopt), Outcome::Continue);
  EXPECT_EQ(run.mapper.apply(PanelAction{PanelAction::Kind::Save, 0}), Outcome::Save);
}

TEST(InputMapper, PanelControls) {
  MapperRun run(System::Nes);
  run.settle();
  // Back on the first step stays there.
  EXPECT_EQ(run.mapper.apply(PanelAction{PanelAction::Kind::Back, 0}), Outcome::Continue);
  EXPECT_EQ(run.mapper.current_step(), 0u);
  // Skip on the keyboard leaves UP without keys and moves on.
  EXPECT_EQ(run.mapper.apply(PanelAction{PanelAction::Kind::Skip, 0}), Outcome::Continue);
  EXPECT_EQ(run.mapper.current_step(), 1u);
  EXPECT_TRUE(input::mapping::sources_for_button(run.mapper.maps[0], false, 4).empty());
  EXPECT_EQ(run.mapper.maps[0].gamepad.at("DPadUp"), 4u);
  // Skipping the last button saves by itself (no pad).
  for (int i = 0; i < 6; ++i) run.mapper.apply(PanelAction{PanelAction::Kind::Skip, 0});
  EXPECT_EQ(run.mapper.apply(PanelAction{PanelAction::Kind::Skip, 0}), Outcome::Save);
  EXPECT_EQ(run.mapper.apply(PanelAction{PanelAction::Kind::Cancel, 0}), Outcome::Cancel);
}

TEST(InputMapper, TabClickChangesTargetWithCaptureTicks) {
  MapperRun run(System::Nes, 2);
  run.settle();
  run.mapper.apply(PanelAction{PanelAction::Kind::SelectTarget, 2});
  EXPECT_EQ(run.mapper.target, 2);
  EXPECT_EQ(run.mapper.capture_frames, 2);
  // Clicking the current target changes nothing.
  run.settle();
  run.mapper.apply(PanelAction{PanelAction::Kind::SelectTarget, 2});
  EXPECT_EQ(run.mapper.capture_frames, 0);
  // Each device keeps its own step.
  run.press_pad(1, Button::South);
  run.mapper.apply(PanelAction{PanelAction::Kind::SelectTarget, 0});
  EXPECT_EQ(run.mapper.current_step(), 0u);
  run.mapper.apply(PanelAction{PanelAction::Kind::SelectTarget, 2});
  EXPECT_EQ(run.mapper.current_step(), 1u);
}

// ---- Ending a run ----

struct Ending : ::testing::Test {
  test_support::TempDir dir;
  input::mapping::InputMapStore store{dir.path()};
  std::array<SystemInputMap, 4> ports = store.port_maps(System::Nes);
  std::optional<std::string> message;
  std::optional<InputMapper> mapper = InputMapper::create(System::Nes, ports);

  void finish(bool cancelled) {
    message = ui::input_mapper::finish(mapper ? &*mapper : nullptr, store, ports, cancelled);
    mapper.reset();
  }
};

TEST_F(Ending, CancelDropsTheEdits) {
  input::mapping::bind_keyboard_key(mapper->maps[0], "Q", 8);
  finish(true);
  EXPECT_EQ(message, "Mapping cancelled");
  EXPECT_EQ(ports, store.port_maps(System::Nes));
  EXPECT_FALSE(fs::exists(store.path()));
}

TEST_F(Ending, SaveStoresTheChangedPlayersAndMakesThemLive) {
  input::mapping::bind_gamepad_button(mapper->maps[1], "North", 0);
  const auto edited = mapper->maps;
  finish(false);
  EXPECT_EQ(message, "Controls saved for NES");
  EXPECT_EQ(ports, edited);
  // Only player 2 changed, so only player 2 is stored.
  auto reread = input::mapping::InputMapStore::load(dir.path());
  ASSERT_EQ(reread.systems().size(), 1u);
  EXPECT_EQ(reread.systems().at("Nes:P2"), edited[1]);

  // Saving when nothing changed still writes the file and says so.
  fs::remove(store.path());
  mapper = InputMapper::create(System::Nes, ports);
  finish(false);
  EXPECT_EQ(message, "Controls saved for NES");
  EXPECT_TRUE(fs::exists(store.path()));
  EXPECT_EQ(input::mapping::InputMapStore::load(dir.path()).systems(), reread.systems());

  // A save without a mapper does nothing.
  message.reset();
  finish(false);
  EXPECT_FALSE(message);
}

TEST_F(Ending, FailedWriteKeepsEverything) {
  // A folder where the file goes makes the write fail.
  fs::create_directories(store.path() / "blocked");
  input::mapping::bind_keyboard_key(mapper->maps[0], "Q", 8);
  const auto before = ports;
  finish(false);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->rfind("Could not save controls: ", 0), 0u) << *message;
  EXPECT_GT(message->size(), std::string("Could not save controls: ").size());
  EXPECT_EQ(ports, before);
  EXPECT_TRUE(store.systems().empty());
  EXPECT_TRUE(fs::is_directory(store.path() / "blocked"));
}

// ---- A virtual pad through SDL's GameController ----

TEST(InputMapperSdl, OpensOnAVirtualPadAndBindsItsButton) {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  GamepadManager manager = input::sdl_pads::create_gamepad_manager();
  ASSERT_TRUE(manager.has_backend()) << SDL_GetError();
  manager.poll();
  for (std::size_t port = 0; port < 4; ++port) {
    if (manager.slots()[port]) GTEST_SKIP() << "a real pad is connected";
  }

  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
  desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
  desc.name = "CartVale Mapper Pad";
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* joystick = SDL_JoystickOpen(index);
  ASSERT_NE(joystick, nullptr) << SDL_GetError();
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);

  ui::framework::input::FrameInput keys;
  std::array<SystemInputMap, 4> ports;
  ports.fill(input::mapping::default_system_map());
  InputMapper mapper = InputMapper::create(System::Nes, ports);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(mapper.tick(keys, manager), Outcome::Continue);
  EXPECT_EQ(mapper.target, 1);
  EXPECT_EQ(mapper.pad_names[0], "CartVale Mapper Pad");

  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
  EXPECT_EQ(mapper.tick(keys, manager), Outcome::Continue);
  EXPECT_EQ(mapper.maps[0].gamepad.at("South"), 4u);
  EXPECT_TRUE(mapper.port_active[0]);
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, SDL_RELEASED);
  mapper.tick(keys, manager);

  // Pulled out mid-run: back to the keyboard.
  SDL_JoystickClose(joystick);
  SDL_JoystickDetachVirtual(index);
  mapper.tick(keys, manager);
  EXPECT_EQ(mapper.target, 0);
  EXPECT_FALSE(mapper.pad_names[0]);
}

}  // namespace
