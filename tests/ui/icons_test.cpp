// The icons' geometry and the icon button on a headless ImGui context.

#include "ui/icons.h"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

namespace icons = ui::icons;
namespace theme = ui::theme;
using icons::Icon;
using icons::Shape;

// One visited shape, with its points copied into a vector so that they can be read after the visit
// is over.
struct Recorded {
  Shape::Kind kind;
  std::vector<ImVec2> points;
  ImVec2 centre;
  float radius, width;
  theme::Color color;
};

// Collects an icon's shapes in the order they are visited. The square starts at the origin, so
// coordinates read directly as offsets within it.
std::vector<Recorded> shapes_of(Icon icon, float size,
                                theme::Color color = theme::Color::rgb(0x102030)) {
  std::vector<Recorded> out;
  icons::for_each_shape(ImRect(0, 0, size, size), icon, color, [&](const Shape& s) {
    out.push_back(
        {s.kind, {s.points.begin(), s.points.end()}, s.centre, s.radius, s.width, s.color});
  });
  return out;
}

float distance(ImVec2 a, ImVec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

TEST(IconGeometry, StrokeWidthIsATenthOfTheWidthWithin1Point2And3) {
  // A tenth of 10 is 1, raised to 1.2; a tenth of 40 is 4, cut to 3. A width of zero still gives
  // the lower limit.
  struct Case {
    float width, stroke;
  } cases[] = {{10, 1.2f}, {20, 2.0f}, {30, 3.0f}, {40, 3.0f}, {80, 3.0f}, {0, 1.2f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(icons::stroke_width(c.width), c.stroke) << c.width;
  for (float size : {10.0f, 20.0f, 40.0f}) {
    for (const Recorded& s : shapes_of(Icon::Check, size)) {
      EXPECT_FLOAT_EQ(s.width, icons::stroke_width(size));
    }
  }
}

TEST(IconGeometry, TheGearsSpokesStartJustOutsideItsRing) {
  const auto shapes = shapes_of(Icon::Gear, 20);
  // One ring and eight spokes, the ring first; the loop below relies on that order.
  ASSERT_EQ(shapes.size(), 9u);
  EXPECT_EQ(shapes[0].kind, Shape::Kind::Ring);
  EXPECT_FLOAT_EQ(shapes[0].radius, 4.0f);
  EXPECT_FLOAT_EQ(shapes[0].width, 2.0f);
  const ImVec2 centre(10, 10);
  for (std::size_t k = 1; k < shapes.size(); ++k) {
    ASSERT_EQ(shapes[k].kind, Shape::Kind::Segment);
    EXPECT_NEAR(distance(shapes[k].points[0], centre), 4.8f, 1e-4);
    EXPECT_NEAR(distance(shapes[k].points[1], centre), 6.4f, 1e-4);
    const float angle = std::atan2(shapes[k].points[1].y - 10, shapes[k].points[1].x - 10);
    // Spoke k points at (k - 1) * 45 degrees. atan2 answers within half a turn either way, so
    // spoke 7 gives -90 where 270 is expected; the remainder turns that full-turn difference into
    // 0.
    EXPECT_NEAR(std::remainder(angle - static_cast<float>(k - 1) * IM_PI / 4, 2 * IM_PI), 0, 1e-4);
  }
}

TEST(IconGeometry, TheRestartArcLeavesItsGapOnTheRightAndTheWrenchNotchIsTheCardColour) {
  const auto restart = shapes_of(Icon::Restart, 40);
  ASSERT_EQ(restart.size(), 2u);
  ASSERT_EQ(restart[0].points.size(), 25u);
  for (const ImVec2& p : restart[0].points)
    EXPECT_NEAR(distance(p, ImVec2(20, 20)), 0.34f * 40, 1e-3);
  // Y grows downwards, so a y above 20 lies in the lower half. Both ends are right of the centre,
  // which puts the gap there.
  const ImVec2 first = restart[0].points.front(), last = restart[0].points.back();
  EXPECT_GT(first.y, 20) << "starts lower right";
  EXPECT_LT(last.y, 20) << "ends upper right";
  EXPECT_GT(first.x, 20);
  EXPECT_GT(last.x, 20);
  EXPECT_EQ(restart[1].kind, Shape::Kind::Filled);

  for (bool dark : {false, true}) {
    // The notch takes its colour from the current palette and not from the caller, so the shapes
    // must be collected while this scope is in force.
    theme::DarkModeScope mode(dark);
    const auto wrench = shapes_of(Icon::Wrench, 20);
    ASSERT_EQ(wrench.size(), 3u);
    EXPECT_EQ(wrench[1].color, theme::palette().card);
    EXPECT_FLOAT_EQ(wrench[1].radius, 0.9f * 2.0f);
    EXPECT_FLOAT_EQ(wrench[2].width, 3.0f) << "the handle is one and a half strokes wide";
  }
}

TEST(IconGeometry, EveryIconDrawsOnlyInsideItsSquare) {
  for (int code = 0; code < icons::ICON_COUNT; ++code) {
    const auto shapes = shapes_of(static_cast<Icon>(code), 40);
    EXPECT_FALSE(shapes.empty()) << code;
    for (const Recorded& s : shapes) {
      for (const ImVec2& p : s.points) {
        EXPECT_TRUE(p.x >= 0 && p.x <= 40 && p.y >= 0 && p.y <= 40) << code;
      }
    }
  }
}

// A headless ImGui context inside one window, for the draw list.
class Frame {
 public:
  Frame() : context_(ImGui::CreateContext()) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(200, 200);
    io.DeltaTime = 1.0f / 60;
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas, which NewFrame needs and which no renderer
    // backend does here.
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
  }
  ~Frame() { ImGui::DestroyContext(context_); }

  // Runs `body` inside a window at the top left, with the pointer at `mouse`.
  template <class Body>
  void run(ImVec2 mouse, Body body) {
    // Set before NewFrame, which works out the hovered window from it.
    ImGui::GetIO().MousePos = mouse;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(200, 200));
    ImGui::Begin("icons", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::SetCursorScreenPos(ImVec2(50, 50));
    body(ImGui::GetWindowDrawList());
    ImGui::End();
    ImGui::EndFrame();
  }

 private:
  ImGuiContext* context_;
};

TEST(IconDrawing, APolylinePutsADiscAtEveryPointEvenWithoutAPath) {
  Frame frame;
  frame.run(ImVec2(-1, -1), [](ImDrawList* dl) {
    dl->Flags = ImDrawListFlags_None;  // no anti-aliasing fringe: exact vertices
    // The window may already have drawn into the list, so indices count from here.
    const int before = dl->VtxBuffer.Size;
    const ImVec2 points[] = {ImVec2(10, 10), ImVec2(30, 10), ImVec2(30, 40)};
    icons::polyline(dl, points, {3, theme::Color::rgb(0xFFFFFF)});
    // Twelve vertices per disc, all at half the width around its point.
    for (int d = 0; d < 3; ++d) {
      // Discs come first, in point order: vertex 5 of the last disc is at before + 29.
      for (int v = 0; v < 12; ++v) {
        const ImVec2 p = dl->VtxBuffer[before + d * 12 + v].pos;
        EXPECT_NEAR(distance(p, points[d]), 1.5f, 1e-3) << "disc " << d;
      }
    }
    EXPECT_GT(dl->VtxBuffer.Size, before + 36) << "then the path";

    const int bare = dl->VtxBuffer.Size;
    icons::polyline(dl, points, {0, theme::Color::rgb(0xFFFFFF)});
    icons::polyline(dl, points, {-1, theme::Color::rgb(0xFFFFFF)});
    EXPECT_EQ(dl->VtxBuffer.Size, bare) << "no path, and discs of no size";
  });
}

TEST(IconButton, HoverPaintsTheTextColourAndFocusOnlyTheDisc) {
  for (bool dark : {false, true}) {
    theme::DarkModeScope mode(dark);
    const theme::Palette& pal = theme::palette();
    const theme::Color asked = pal.danger;
    // The scaled colour is premultiplied, while ImGui's vertices hold straight alpha, so it is
    // converted before comparing. An opaque card scaled by 0.9 has alpha 229.5, rounded to 230.
    const theme::Color disc = theme::unpremultiply(theme::scale_linear(pal.card, 0.9f));
    EXPECT_EQ(disc.a, 230);

    // Which colours a button's frame drew with, found in its vertices.
    auto colours_of = [&](ImVec2 mouse, bool focus, theme::Response* out) {
      // A new context for each call, so hover and focus do not reach the next case.
      Frame frame;
      std::vector<ImU32> colours;
      // Hovering needs a window known from an earlier frame, so one pass is not enough. Each pass
      // clears the list and overwrites the response, leaving the last pass's result.
      for (int pass = 0; pass < 3; ++pass) {
        frame.run(mouse, [&](ImDrawList* dl) {
          if (focus) {
            // Rebuilds the button's ID from the icon's code and the label; it must match the one
            // icon_button makes, or the focus lands on no drawn item.
            ImGui::PushID(static_cast<int>(Icon::Close));
            const ImGuiID id = ImGui::GetID("##icon_button");
            ImGui::PopID();
            ImGui::SetFocusID(id, ImGui::GetCurrentWindow());
            // SetFocusID can itself switch the highlight off when the input is not from keyboard
            // or gamepad, so this has to follow it.
            GImGui->NavDisableHighlight = false;
          }
          const int before = dl->VtxBuffer.Size;
          *out = icons::icon_button(Icon::Close, asked, 24);
          colours.clear();
          for (int i = before; i < dl->VtxBuffer.Size; ++i) colours.push_back(dl->VtxBuffer[i].col);
        });
      }
      return colours;
    };
    // Compares packed colours exactly. Anti-aliased edges add vertices faded to zero alpha, but
    // the core of a shape keeps the full colour.
    auto has = [](const std::vector<ImU32>& v, theme::Color c) {
      return std::find(v.begin(), v.end(), c.to_imgui()) != v.end();
    };

    theme::Response r;
    auto idle = colours_of(ImVec2(-1, -1), false, &r);
    EXPECT_FALSE(r.hovered);
    EXPECT_FLOAT_EQ(r.max_x - r.min_x, 24);
    EXPECT_TRUE(has(idle, asked));
    EXPECT_FALSE(has(idle, disc));

    // The centre of the 24 point button that starts at (50, 50).
    auto hovered = colours_of(ImVec2(62, 62), false, &r);
    EXPECT_TRUE(r.hovered);
    EXPECT_TRUE(has(hovered, disc));
    EXPECT_TRUE(has(hovered, pal.text));
    EXPECT_FALSE(has(hovered, asked)) << "hovered: the text colour, whatever was asked";

    auto focused = colours_of(ImVec2(-1, -1), true, &r);
    EXPECT_TRUE(r.focused);
    EXPECT_FALSE(r.hovered);
    EXPECT_TRUE(has(focused, disc));
    EXPECT_TRUE(has(focused, asked)) << "focus alone keeps the caller's colour";
  }
}

}  // namespace
