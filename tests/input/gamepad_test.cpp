/*
 * Checks how pads are bound to the four ports and how a pad's buttons and left stick become a
 * port's button bits and axis values. Tests built on Rig script a fake backend, call poll to bind
 * its pads, then read slots, names, pressed or state. The last three ask the backend at the time
 * of the call, so a test can change a pad's input after poll and read it without another one. The
 * remaining tests call pressed_buttons directly or run a manager that has no backend.
 */
#include "input/gamepad.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

#include "input/mapping.h"
#include "support/fake_pads.h"
#include "support/log_capture.h"

namespace {

using input::gamepad::Axis;
using input::gamepad::Backend;
using input::gamepad::Button;
using input::gamepad::GamepadManager;
using input::gamepad::PadEvent;
using input::gamepad::PadId;
using input::gamepad::PadInfo;

using FakeBackend = test_support::FakePads;

// The manager owns the backend; fake is a borrowed pointer for scripting it, good only while the
// manager lives. It is taken before the move, which leaves owned null. The manager is optional so
// that it can be built after the backend exists.
struct Rig {
  Rig() {
    auto owned = std::make_unique<FakeBackend>();
    fake = owned.get();
    manager.emplace(std::move(owned));
  }
  FakeBackend* fake;
  std::optional<GamepadManager> manager;
};

using Slots = std::array<std::optional<PadId>, 4>;

TEST(GamepadPorts, ConnectEventsAndFillPassBindInPortOrder) {
  Rig rig;
  PadId a = rig.fake->add("A");
  PadId b = rig.fake->add("B", /*announce=*/false);  // only the fill pass sees it
  // A is bound from its connect event and B by the fill pass, both within this one poll.
  rig.manager->poll();
  EXPECT_EQ(rig.manager->slots(), (Slots{a, b, std::nullopt, std::nullopt}));

  // A repeated connect event for a bound pad and a disconnect for an unbound one change nothing.
  rig.fake->events.push_back({PadEvent::Kind::Connected, a});
  rig.fake->events.push_back({PadEvent::Kind::Disconnected, 7});
  rig.manager->poll();
  EXPECT_EQ(rig.manager->slots(), (Slots{a, b, std::nullopt, std::nullopt}));

  // poll alone never moves a pad: with P1 free, a new pad takes P1.
  rig.fake->unplug(a);
  rig.manager->poll();
  EXPECT_EQ(rig.manager->slots(), (Slots{std::nullopt, b, std::nullopt, std::nullopt}));
  PadId c = rig.fake->add("C");
  rig.manager->poll();
  EXPECT_EQ(rig.manager->slots(), (Slots{c, b, std::nullopt, std::nullopt}));
}

TEST(GamepadPorts, FifthPadWaitsForAFreePort) {
  Rig rig;
  std::vector<PadId> ids;
  for (const char* name : {"A", "B", "C", "D", "E"}) ids.push_back(rig.fake->add(name));
  rig.manager->poll();
  EXPECT_EQ(rig.manager->slots(), (Slots{ids[0], ids[1], ids[2], ids[3]}));
  rig.fake->unplug(ids[2]);
  // A single poll frees P3 and hands it to E, while D keeps P4. E's connect event is long
  // consumed, so the fill pass has to find it.
  rig.manager->poll();
  EXPECT_EQ(rig.manager->slots(), (Slots{ids[0], ids[1], ids[4], ids[3]}));
}

// The returned array tells which ports are held after the move, not before. For {false, true,
// false, true}, kept holds pads 1 and 3, the expected {0, 1, -1, -1} puts them on P1 and P2, and
// held is true, true, false, false.
TEST(GamepadPorts, PollLibraryCompactsTowardP1KeepingOrder) {
  struct Case {
    std::array<bool, 4> occupied;
    std::array<int, 4> expected;  // index into the occupied pads in port order, -1 empty
  };
  const Case cases[] = {
      {{false, true, false, true}, {0, 1, -1, -1}},
      {{true, false, true, false}, {0, 1, -1, -1}},
      {{false, true, true, true}, {0, 1, 2, -1}},
      {{true, false, true, true}, {0, 1, 2, -1}},
      {{false, false, true, true}, {0, 1, -1, -1}},
      {{false, false, false, true}, {0, -1, -1, -1}},
      {{true, true, true, true}, {0, 1, 2, 3}},
      {{false, false, false, false}, {-1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    Rig rig;
    // Fill all four ports, then unplug the ones that must be empty.
    std::array<PadId, 4> ids;
    for (int i = 0; i < 4; ++i) ids[i] = rig.fake->add(std::to_string(i));
    rig.manager->poll();
    std::vector<PadId> kept;
    for (int i = 0; i < 4; ++i) {
      if (c.occupied[i]) {
        kept.push_back(ids[i]);
      } else {
        rig.fake->unplug(ids[i]);
      }
    }
    // Handles the disconnects but leaves the gaps in place, so that closing them is the work of
    // poll_library alone.
    rig.manager->poll();
    auto held = rig.manager->poll_library();
    Slots expected;
    std::array<bool, 4> expected_held{};
    for (int i = 0; i < 4; ++i) {
      if (c.expected[i] >= 0) expected[i] = kept[c.expected[i]];
      expected_held[i] = c.expected[i] >= 0;
    }
    EXPECT_EQ(rig.manager->slots(), expected) << "case " << &c - cases;
    EXPECT_EQ(held, expected_held) << "case " << &c - cases;
  }
}

TEST(GamepadPorts, NamesStatePressedOnlyForConnectedPads) {
  Rig rig;
  PadId a = rig.fake->add("Pad A");
  rig.manager->poll();
  rig.fake->list[a].down = {Button::South};
  EXPECT_EQ(rig.manager->names(), (std::array<std::optional<std::string>, 4>{
                                      "Pad A", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(rig.manager->pressed()[0], std::vector<std::string_view>{"South"});
  auto map = input::mapping::default_system_map().gamepad;
  EXPECT_EQ(rig.manager->state(0, map).buttons, 1u << 0);

  // Pulled out between poll and state: the port still holds it but reads as empty.
  rig.fake->unplug(a, /*announce=*/false);
  // slots still shows the binding of the last poll, while names, pressed and state find the pad
  // gone and give empty values.
  EXPECT_TRUE(rig.manager->slots()[0].has_value());
  EXPECT_FALSE(rig.manager->names()[0].has_value());
  EXPECT_TRUE(rig.manager->pressed()[0].empty());
  auto input = rig.manager->state(0, map);
  EXPECT_EQ(input.buttons, 0);
  EXPECT_EQ(input.left_x, 0);
}

TEST(GamepadPorts, WithoutBackendEverythingIsEmpty) {
  // A null backend is a permitted state, so each call has to give its empty value instead of using
  // the pointer.
  GamepadManager manager(nullptr);
  manager.poll();
  EXPECT_EQ(manager.poll_library(), (std::array<bool, 4>{}));
  EXPECT_EQ(manager.names(), (std::array<std::optional<std::string>, 4>{}));
  for (std::size_t port = 0; port < 4; ++port) {
    EXPECT_EQ(manager.state(port, input::mapping::default_system_map().gamepad).buttons, 0);
    EXPECT_TRUE(manager.pressed()[port].empty());
  }
  EXPECT_FALSE(manager.has_backend());
}

// The limit is 0.45 and excludes the value itself: 0.45 gives nothing, 0.46 gives a direction.
// Positive y is up.
TEST(GamepadButtons, DPadAxesCountStrictlyBeyondThreshold) {
  auto none = [](Button) { return false; };
  EXPECT_EQ(input::gamepad::pressed_buttons(0.0f, 0.5f, none),
            std::vector<std::string_view>{"DPadUp"});
  EXPECT_TRUE(input::gamepad::pressed_buttons(0.45f, 0.45f, none).empty());
  EXPECT_TRUE(input::gamepad::pressed_buttons(-0.45f, -0.45f, none).empty());
  EXPECT_EQ(input::gamepad::pressed_buttons(-0.46f, -0.46f, none),
            (std::vector<std::string_view>{"DPadDown", "DPadLeft"}));
  EXPECT_EQ(input::gamepad::pressed_buttons(0.46f, 0.0f, none),
            std::vector<std::string_view>{"DPadRight"});
  // Table order, whatever the library reports; buttons outside the fourteen never appear.
  auto all = [](Button) { return true; };
  EXPECT_EQ(
      input::gamepad::pressed_buttons(0.0f, 0.0f, all),
      (std::vector<std::string_view>{"South", "East", "West", "North", "LeftTrigger",
                                     "RightTrigger", "LeftTrigger2", "RightTrigger2", "Select",
                                     "Start", "DPadUp", "DPadDown", "DPadLeft", "DPadRight"}));
}

// One pad condition and the port values expected from it. y is positive upward, but left_y is
// positive downward, so y 1.0 gives -32767.
struct StickCase {
  const char* what;
  float x, y;
  std::set<Button> down;
  bool default_map;  // else an empty map
  uint16_t buttons;
  int16_t left_x, left_y;
};

class PortState : public ::testing::TestWithParam<StickCase> {};

TEST_P(PortState, BitsAndAxes) {
  const StickCase& c = GetParam();
  Rig rig;
  PadId a = rig.fake->add("A");
  rig.manager->poll();
  rig.fake->list[a].axes = {{Axis::LeftStickX, c.x}, {Axis::LeftStickY, c.y}};
  rig.fake->list[a].down = c.down;
  input::gamepad::GamepadMap map;
  if (c.default_map) map = input::mapping::default_system_map().gamepad;
  auto input = rig.manager->state(0, map);
  EXPECT_EQ(input.buttons, c.buttons);
  EXPECT_EQ(input.left_x, c.left_x);
  EXPECT_EQ(input.left_y, c.left_y);
  EXPECT_EQ(input.right_x, 0);
  EXPECT_EQ(input.right_y, 0);
}

constexpr uint16_t UP = 1 << 4, DOWN = 1 << 5, LEFT = 1 << 6, RIGHT = 1 << 7;

// Axes are scaled by 32767 and rounded: 0.46 gives 15072.8, so 15073. Values out of range are
// clamped, and NaN counts as 0. A mapped D-pad button replaces the stick's value only when larger
// in magnitude: at y -0.5 the stick's roughly 16384 yields to -32767, while at -1.0 the tie keeps
// the stick's 32767. Left and right together end at left's -32767. Direction bits from the stick
// do not depend on the map.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortState,
    ::testing::Values(
        // The stick's analog value passes through; only mapped buttons force a full deflection.
        StickCase{"x 0.46", 0.46f, 0.0f, {}, true, RIGHT, 15073, 0},
        StickCase{"x 0.45", 0.45f, 0.0f, {}, true, 0, 14745, 0},
        StickCase{"x -0.45", -0.45f, 0.0f, {}, true, 0, -14745, 0},
        StickCase{"x -0.46", -0.46f, 0.0f, {}, true, LEFT, -15073, 0},
        StickCase{"x 1.0", 1.0f, 0.0f, {}, true, RIGHT, 32767, 0},
        StickCase{"x beyond range", -1.5f, 0.0f, {}, true, LEFT, -32767, 0},
        StickCase{"y up", 0.0f, 1.0f, {}, true, UP, 0, -32767},
        StickCase{"y down", 0.0f, -0.46f, {}, true, DOWN, 0, 15073},
        StickCase{"nan", std::numeric_limits<float>::quiet_NaN(), 0.0f, {}, true, 0, 0, 0},
        StickCase{"dpad up at rest", 0.0f, 0.0f, {Button::DPadUp}, true, UP, 0, -32767},
        StickCase{"dpad up, stick down", 0.0f, -1.0f, {Button::DPadUp}, true, UP | DOWN, 0, 32767},
        StickCase{"dpad up, stick slightly down",
                  0.0f,
                  -0.5f,
                  {Button::DPadUp},
                  true,
                  UP | DOWN,
                  0,
                  -32767},
        StickCase{"left and right",
                  0.0f,
                  0.0f,
                  {Button::DPadLeft, Button::DPadRight},
                  true,
                  LEFT | RIGHT,
                  -32767,
                  0},
        StickCase{"empty map keeps stick", 0.6f, 0.0f, {Button::South}, false, RIGHT, 19660, 0},
        StickCase{"face buttons",
                  0.0f,
                  0.0f,
                  {Button::South, Button::Start, Button::RightTrigger2},
                  true,
                  (1 << 0) | (1 << 3) | (1 << 13),
                  0,
                  0}),
    [](const auto& info) {
      // googletest allows only letters, digits and underscores here and needs unique names, so
      // texts must still differ after the replacement: "x 0.45" becomes x_0_45 and "x -0.45"
      // becomes x__0_45.
      std::string name = info.param.what;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(PortStateMap, IdsOfSixteenAndAboveSetNoBit) {
  Rig rig;
  PadId a = rig.fake->add("A");
  rig.manager->poll();
  rig.fake->list[a].down = {Button::South, Button::East};
  // buttons has sixteen bits, so ids 16 and 40 must be skipped, not wrapped: 16 modulo 16 would
  // set bit 0. West has a usable id but is not held down.
  input::gamepad::GamepadMap map = {{"South", 16}, {"East", 40}, {"West", 1}};
  EXPECT_EQ(rig.manager->state(0, map).buttons, 0);
  map["East"] = 8;
  // South is still mapped to 16, so East's bit stands alone: an id out of range does not spoil the
  // other entries.
  EXPECT_EQ(rig.manager->state(0, map).buttons, 1 << 8);
}

TEST(GamepadManagerStart, BackendFailureRunsWithEmptyPorts) {
  // The capture has to exist before from_start, which logs the failure and returns a manager
  // without a backend. Comparing all lines also shows that poll_library adds no second warning.
  test_support::LogCapture capture("warn");
  auto manager = GamepadManager::from_start(tl::unexpected(std::string("no udev")));
  EXPECT_FALSE(manager.has_backend());
  EXPECT_EQ(manager.poll_library(), (std::array<bool, 4>{}));
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{
                "cartvale::input::gamepad|warning|Gamepad backend unavailable: no udev"});
}

}  // namespace
