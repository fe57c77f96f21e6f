// The mapper panel on a real display, over a stand-in game picture: sampled
// pixels of the backdrop, the panel, the tabs and the controller picture, and
// clicks on its tabs and buttons.

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "gl_harness.h"
#include "input/mapping.h"
#include "ui/controller_diagram.h"
#include "ui/framework/capture.h"
#include "ui/framework/panels.h"
#include "ui/input_mapper.h"
#include "ui/mapper_panel.h"
#include "ui/theme.h"

namespace {

using namespace ui_test;
namespace panels = ui::framework::panels;
namespace theme = ui::theme;
namespace capture = ui::framework::capture;
namespace panel = ui::mapper_panel;
using fw::event_loop::Frame;
using fw::window::Window;
using ui::input_mapper::InputMapper;
using ui::input_mapper::Outcome;
using ui::input_mapper::PanelAction;

::testing::AssertionResult near(capture::Pixel actual, theme::Color expected, int tolerance) {
  auto off = [&](int a, int b) { return std::abs(a - b) > tolerance; };
  if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b)) {
    return ::testing::AssertionFailure()
           << "pixel (" << int(actual.r) << ", " << int(actual.g) << ", " << int(actual.b)
           << "), expected (" << int(expected.r) << ", " << int(expected.g) << ", "
           << int(expected.b) << ")";
  }
  return ::testing::AssertionSuccess();
}

struct Point {
  int x, y;
};

TEST(MapperPanelPixels, DrawnOverThePictureAndClickable) {
  const theme::Palette& p = theme::DARK_PALETTE;
  std::array<input::mapping::SystemInputMap, 4> ports;
  ports.fill(input::mapping::default_system_map());
  // X (id 9) loses its key so the picture shows one unbound face button.
  ports[0].keyboard.erase("V");
  InputMapper mapper = InputMapper::create(rom_manager::System::Snes, ports);
  mapper.pad_names[0] = "Xbox Wireless Controller";
  mapper.capture_frames = 0;

  std::optional<capture::Image> shot;
  panel::Layout layout;
  ui::controller_diagram::Layout picture;
  std::vector<PanelAction> actions;
  std::vector<Outcome> outcomes;
  uint32_t window_id = 0;
  uint64_t clicked_tab_at = 0, clicked_save_at = 0;

  run_script(test_options("Mapper", 800, 600), [&](Frame& f) {
    theme::DarkModeScope dark(true);
    Window& main = f.main();
    window_id = main.id();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    panels::central(main, "game", [&] {
      const ImVec2 min = ImGui::GetWindowPos();
      const ImVec2 size = ImGui::GetWindowSize();
      const ui::controller_diagram::Rect area{min.x, min.y, min.x + size.x, min.y + size.y};
      // The game's picture: plain red under the panel.
      ImGui::GetWindowDrawList()->AddRectFilled(min, ImVec2(min.x + size.x, min.y + size.y),
                                                IM_COL32(255, 0, 0, 255));
      layout = panel::layout(area, panel::tab_targets(mapper).size());
      picture = ui::controller_diagram::layout(layout.diagram, mapper.system, mapper.buttons);
      auto action = panel::show(main, area, mapper);
      if (action) actions.push_back(*action);
      outcomes.push_back(mapper.apply(action));
    });
    ImGui::PopStyleVar();

    const uint64_t n = f.frame_number();
    if (n == 5) main.capture_frame([&](const capture::Image& i) { shot = i; });
    if (n == 8) {
      const auto& tab = layout.tabs[1];
      push_click(window_id, tab.centre_x(), tab.centre_y());
      clicked_tab_at = n;
    }
    if (n == 14) {
      const auto& save = layout.buttons[3];
      push_click(window_id, save.centre_x(), save.centre_y());
      clicked_save_at = n;
    }
    if (n == 20 || (clicked_save_at && outcomes.back() == Outcome::Save)) f.quit();
  });
  ASSERT_TRUE(shot);
  ASSERT_GT(clicked_tab_at, 0u);
  if (const char* out = std::getenv("MAPPER_SHOT")) (void)capture::write_png(*shot, out);

  // Black at alpha 165 over the picture, outside the panel.
  EXPECT_TRUE(near(shot->at(5, 5), {90, 0, 0, 255}, 2)) << "backdrop";
  const auto& P = layout.panel;
  EXPECT_TRUE(
      near(shot->at(static_cast<int>(P.min_x) + 8, static_cast<int>(P.centre_y())), p.surface, 4))
      << "panel fill";
  // The keyboard tab is the target: card fill.
  const auto& keys_tab = layout.tabs[0];
  EXPECT_TRUE(
      near(shot->at(static_cast<int>(keys_tab.min_x) + 5, static_cast<int>(keys_tab.min_y) + 5),
           p.card, 2))
      << "target tab";
  EXPECT_TRUE(
      near(shot->at(static_cast<int>(keys_tab.centre_x()), static_cast<int>(keys_tab.min_y)),
           p.text, 40))
      << "target tab's stroke";

  // The pad tab's icon: the left side of its outline, in the text colour.
  const auto& pad_tab = layout.tabs[1];
  EXPECT_TRUE(near(shot->at(static_cast<int>(pad_tab.centre_x() - 23 + 0.14f * 20),
                            static_cast<int>(pad_tab.centre_y() - 17 + 0.53f * 20)),
                   p.text, 60))
      << "pad icon";

  auto centre_of = [&](uint32_t id) -> Point {
    for (const auto& s : picture.shapes) {
      if (s.id == id) {
        // Left of the label, inside the shape.
        return {static_cast<int>(s.rect.min_x + 0.2f * s.rect.width()),
                static_cast<int>(s.rect.centre_y())};
      }
    }
    ADD_FAILURE() << "no shape " << id;
    return {0, 0};
  };
  // B is bound on the keyboard: green.
  const Point b = centre_of(0);
  const capture::Pixel bound = shot->at(b.x, b.y);
  EXPECT_GT(bound.g, bound.r + 20) << "bound button";
  EXPECT_GT(bound.g, bound.b + 10) << "bound button";
  // X lost its key: the plain surface fill.
  const Point x = centre_of(9);
  EXPECT_TRUE(near(shot->at(x.x, x.y), p.surface, 3)) << "unbound button";
  // UP is asked for: filled in the text colour at 110 to 200 of 255 over the body.
  const Point up = centre_of(4);
  const capture::Pixel asked = shot->at(up.x + 2, up.y);
  EXPECT_GT(asked.r, 120) << "asked button";

  // The clicks: the pad tab, then Save.
  ASSERT_GE(actions.size(), 2u);
  EXPECT_EQ(actions[0], (PanelAction{PanelAction::Kind::SelectTarget, 1}));
  EXPECT_EQ(actions[1], (PanelAction{PanelAction::Kind::Save, 0}));
  EXPECT_EQ(outcomes.back(), Outcome::Save);
  EXPECT_EQ(mapper.target, 1);
}

}  // namespace

namespace {

// The smallest game window with every port holding a pad: narrow tabs, long
// names cut short, no room for the picture. Nothing may trip ImGui's checks.
TEST(MapperPanelPixels, SmallestWindowWithFourPads) {
  std::array<input::mapping::SystemInputMap, 4> ports;
  ports.fill(input::mapping::default_system_map());
  InputMapper mapper = InputMapper::create(rom_manager::System::PlayStation, ports);
  for (auto& name : mapper.pad_names) name = "A Very Long Pad Name Wireless Controller";
  mapper.target = 3;
  panel::Layout layout;
  std::optional<capture::Image> shot;
  run_script(test_options("Mapper", 320, 240), [&](Frame& f) {
    theme::DarkModeScope dark(true);
    Window& main = f.main();
    panels::central(main, "game", [&] {
      const ImVec2 min = ImGui::GetWindowPos();
      const ImVec2 size = ImGui::GetWindowSize();
      const ui::controller_diagram::Rect area{min.x, min.y, min.x + size.x, min.y + size.y};
      layout = panel::layout(area, panel::tab_targets(mapper).size());
      (void)panel::show(main, area, mapper);
    });
    if (f.frame_number() == 3) main.capture_frame([&](const capture::Image& i) { shot = i; });
    if (f.frame_number() == 4) f.quit();
  });
  ASSERT_TRUE(shot);
  if (const char* out = std::getenv("MAPPER_SMALL_SHOT")) (void)capture::write_png(*shot, out);
  EXPECT_EQ(layout.tabs.size(), 5u);
  EXPECT_FLOAT_EQ(layout.diagram.height(), 0);
  EXPECT_EQ(panel::keyboard_tab_label(layout.tab_width), "Keys");
  // The target tab (player 3) is drawn with the card fill.
  const auto& tab = layout.tabs[3];
  EXPECT_TRUE(near(shot->at(static_cast<int>(tab.centre_x()), static_cast<int>(tab.max_y) - 3),
                   theme::DARK_PALETTE.card, 2));
}

}  // namespace
