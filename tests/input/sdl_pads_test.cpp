// The manager over SDL2's GameController, with a virtual pad standing in for
// a real one.
#include "input/sdl_pads.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "input/gamepad.h"
#include "input/mapping.h"
#include "support/temp_dir.h"

namespace {

using input::gamepad::GamepadManager;

class VirtualPad : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    manager_.emplace(input::sdl_pads::create_gamepad_manager());
    ASSERT_TRUE(manager_->has_backend()) << SDL_GetError();
  }
  void TearDown() override {
    if (joystick_) SDL_JoystickClose(joystick_);
    manager_.reset();
  }

  // Attaches a virtual pad with every controller button and axis, at rest.
  void attach() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.name = "CartVale Test Pad";
    device_index_ = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(device_index_, 0) << SDL_GetError();
    joystick_ = SDL_JoystickOpen(device_index_);
    ASSERT_NE(joystick_, nullptr) << SDL_GetError();
    // Triggers rest at the low end of the raw range.
    SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  }

  std::optional<GamepadManager> manager_;
  SDL_Joystick* joystick_ = nullptr;
  int device_index_ = -1;
};

TEST_F(VirtualPad, PlugPressPull) {
  // A real pad on the machine would take a port first; the virtual one takes the next.
  std::size_t port = 0;
  while (port < 4 && manager_->slots()[port]) ++port;
  ASSERT_LT(port, 4u) << "four pads already connected";

  attach();
  manager_->poll();
  ASSERT_TRUE(manager_->slots()[port].has_value());
  EXPECT_EQ(manager_->names()[port], "CartVale Test Pad");
  EXPECT_TRUE(manager_->pressed()[port].empty());

  SDL_JoystickSetVirtualButton(joystick_, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(joystick_, SDL_CONTROLLER_BUTTON_START, 1);
  SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_LEFTY, -32767);  // SDL: up is negative
  SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  manager_->poll();

  EXPECT_EQ(manager_->pressed()[port],
            (std::vector<std::string_view>{"South", "LeftTrigger2", "Start"}));
  auto input = manager_->state(port, input::mapping::default_system_map().gamepad);
  EXPECT_EQ(input.buttons, (1 << 0) | (1 << 3) | (1 << 4) | (1 << 12));
  EXPECT_EQ(input.left_y, -32767);  // the core's convention: up is negative again
  EXPECT_EQ(input.left_x, 0);

  // A trigger pressed less than half way does not count.
  SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -16384);
  SDL_JoystickSetVirtualButton(joystick_, SDL_CONTROLLER_BUTTON_A, 0);
  SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_LEFTY, 0);
  manager_->poll();
  EXPECT_EQ(manager_->pressed()[port], std::vector<std::string_view>{"Start"});

  SDL_JoystickClose(joystick_);
  joystick_ = nullptr;
  ASSERT_EQ(SDL_JoystickDetachVirtual(device_index_), 0) << SDL_GetError();
  manager_->poll();
  EXPECT_FALSE(manager_->slots()[port].has_value());
  EXPECT_FALSE(manager_->names()[port].has_value());
  EXPECT_EQ(manager_->state(port, input::mapping::default_system_map().gamepad).buttons, 0);
}

TEST_F(VirtualPad, PulledAndPluggedBetweenPollsTakesAFreshIdentifier) {
  std::size_t port = 0;
  while (port < 4 && manager_->slots()[port]) ++port;
  ASSERT_LT(port, 4u) << "four pads already connected";
  attach();
  manager_->poll();
  ASSERT_TRUE(manager_->slots()[port].has_value());
  auto old_id = *manager_->slots()[port];

  SDL_JoystickClose(joystick_);
  joystick_ = nullptr;
  ASSERT_EQ(SDL_JoystickDetachVirtual(device_index_), 0);
  attach();
  manager_->poll();
  // The removal frees the port even though no poll saw the pad gone; the new
  // pad takes it under an identifier of its own.
  ASSERT_TRUE(manager_->slots()[port].has_value());
  EXPECT_NE(*manager_->slots()[port], old_id);
  EXPECT_EQ(manager_->names()[port], "CartVale Test Pad");
  for (std::size_t p = 0; p < 4; ++p) EXPECT_NE(manager_->slots()[p], old_id);
}

}  // namespace
