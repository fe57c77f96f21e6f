// A gallery of the icons and the font families on a real display, light and
// dark: the screenshot is kept in the build folder, and sampled pixels check
// the hover disc's colour and the round corners of the strokes.

#define IMGUI_DEFINE_MATH_OPERATORS
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <optional>

#include "gl_harness.h"
#include "ui/framework/capture.h"
#include "ui/framework/panels.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace {

using namespace ui_test;
namespace icons = ui::icons;
namespace theme = ui::theme;
namespace panels = ui::framework::panels;
namespace capture = ui::framework::capture;
using fw::event_loop::Frame;
using fw::window::Window;

// Where the gallery puts things, in window points.
constexpr float ROW_20 = 20, ROW_40 = 60, BUTTON_X = 20, BUTTON_Y = 120, BUTTON_SIZE = 32;
constexpr float TEXT_Y = 170;

// Left edge of an icon's column, with 8 points between neighbours: code 4 at size 40 starts at 20
// + 4 * 48 = 212.
float icon_x(int code, float size) { return 20 + static_cast<float>(code) * (size + 8); }

// A premultiplied colour laid over an opaque one.
theme::Color over(theme::Color premultiplied, theme::Color under) {
  // The top channel already carries its alpha, so only the bottom one is weighted. With alpha 230,
  // a top of 100 over 200 gives 100 + 200 * 25 / 255, which rounds to 120.
  auto channel = [&](uint8_t top, uint8_t bottom) {
    return static_cast<int>(std::lround(top + bottom * (255 - premultiplied.a) / 255.0));
  };
  // Capped before the narrowing cast, because a sum above 255 would wrap round to a dark value.
  return {static_cast<uint8_t>(std::min(255, channel(premultiplied.r, under.r))),
          static_cast<uint8_t>(std::min(255, channel(premultiplied.g, under.g))),
          static_cast<uint8_t>(std::min(255, channel(premultiplied.b, under.b))), 255};
}

::testing::AssertionResult near(capture::Pixel actual, theme::Color expected, int tolerance) {
  // A difference equal to the tolerance still passes, so 0 asks for an exact match; alpha is not
  // compared.
  auto off = [&](int a, int b) { return std::abs(a - b) > tolerance; };
  if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b)) {
    return ::testing::AssertionFailure()
           << "pixel (" << int(actual.r) << ", " << int(actual.g) << ", " << int(actual.b)
           << "), expected (" << int(expected.r) << ", " << int(expected.g) << ", "
           << int(expected.b) << ")";
  }
  return ::testing::AssertionSuccess();
}

class IconGallery : public ::testing::TestWithParam<bool> {};

// The lambda redraws the whole gallery on each frame, and the frame number decides when to move
// the pointer, capture and quit. The pixel checks run after the loop has ended, on the captured
// image.
TEST_P(IconGallery, IconsAndFamiliesDrawWithRoundCornersAndTheHoverDisc) {
  const bool dark = GetParam();
  const theme::Palette& pal = dark ? theme::DARK_PALETTE : theme::LIGHT_PALETTE;
  std::optional<capture::Image> shot;
  theme::Response hovered;
  run_script(test_options("Icon gallery", 760, 420), [&](Frame& f) {
    f.request_repaint();
    theme::set_dark_mode(dark);
    Window& main = f.main();
    panels::central(main, "gallery", [&] {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      for (int code = 0; code < icons::ICON_COUNT; ++code) {
        for (float size : {20.0f, 40.0f}) {
          const ImVec2 at(icon_x(code, size), size == 20 ? ROW_20 : ROW_40);
          icons::paint(dl, ImRect(at, at + ImVec2(size, size)), static_cast<icons::Icon>(code),
                       pal.text);
        }
      }
      ImGui::SetCursorScreenPos(ImVec2(BUTTON_X, BUTTON_Y));
      // Overwritten on each frame, so the check after the run sees the last frame's response.
      hovered = icons::icon_button(main, icons::Icon::Gear, pal.text_secondary, BUTTON_SIZE);
      float y = TEXT_Y;
      for (theme::Family family : {theme::Family::Proportional, theme::Family::Strong,
                                   theme::Family::Display, theme::Family::Monospace}) {
        for (float size : {15.5f, 22.0f}) {
          ImGui::SetCursorScreenPos(ImVec2(20, y));
          theme::label({"CartVale Beta \xE2\x80\x94 0.1 \xC2\xB7 Play \xE2\x80\xA6 \xE2\x99\xA5",
                        size, family, std::nullopt});
          // A family's two lines take 21.7 + 30.8 = 52.5 points, so the four families end at 170 +
          // 210 = 380, inside the 420 point window.
          y += size * 1.4f;
        }
      }
    });
    const uint64_t n = f.frame_number();
    // The pointer goes to the button's centre, (36, 136), four frames before the capture, so the
    // hover has time to show.
    if (n == 2) push_motion(main.id(), static_cast<int>(BUTTON_X + BUTTON_SIZE / 2),
                            static_cast<int>(BUTTON_Y + BUTTON_SIZE / 2));
    if (n == 6) main.capture_frame([&](const capture::Image& i) { shot = i; });
    if (n == 7) f.quit();
  });
  // The mode is global state; light is put back so that the dark case does not carry over into
  // later tests.
  theme::DARK_MODE = false;
  ASSERT_TRUE(shot);
  (void)capture::write_png(*shot, std::string(CARTVALE_BINARY_DIR) + "/icon-gallery-" +
                                      (dark ? "dark" : "light") + ".png");

  const theme::Color panel = pal.background;
  ASSERT_TRUE(near(shot->at(4, 4), panel, 0)) << "the panel behind the gallery";

  // The hover disc, as premultiplied colour over the panel, between the
  // button's edge and its inset icon.
  ASSERT_TRUE(hovered.hovered);
  const theme::Color disc = over(theme::scale_linear(pal.card, 0.9f), panel);
  // Sampled at (36, 122), two points below the button's top edge. Window points serve as pixel
  // indices here, which needs a display scale of one.
  EXPECT_TRUE(near(shot->at(static_cast<int>(BUTTON_X + BUTTON_SIZE / 2),
                            static_cast<int>(BUTTON_Y + 2)),
                   disc, 3));

  // The warning triangle at 40 px (stroke 3): a disc of 1.5 px crowns the
  // apex; a mitred join would reach about 3 px above it.
  const float apex_x = icon_x(4, 40) + 0.5f * 40, apex_y = ROW_40 + 0.14f * 40;
  // The apex is at (232, 65.6), so this reads row 63, while the disc's top is at 64.1. Strong ink
  // here would mean a pointed join; the tolerance of 24 leaves room for slight edge blending.
  const capture::Pixel above_mitre =
      shot->at(static_cast<int>(apex_x), static_cast<int>(std::floor(apex_y - 2.6f)));
  EXPECT_TRUE(near(above_mitre, panel, 24)) << "just past the mitre point is background";
  const capture::Pixel cap = shot->at(static_cast<int>(apex_x), static_cast<int>(apex_y - 0.5f));
  EXPECT_FALSE(near(cap, panel, 40)) << "the round cap is inked";
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, IconGallery, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
