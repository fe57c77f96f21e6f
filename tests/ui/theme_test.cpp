// The palettes, the colours derived from them and the visuals, without a
// display.

#include "ui/theme.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

namespace theme = ui::theme;
using theme::Color;

// Color::rgb takes just the three colour channels, so the alpha is set afterwards. The channels
// are stored as given: for the scaled strokes below they are already premultiplied.
Color rgba(uint32_t hex, uint8_t a) {
  Color c = Color::rgb(hex);
  c.a = a;
  return c;
}

TEST(ThemePalette, RolesHoldTheirLightAndDarkValues) {
  EXPECT_EQ(theme::LIGHT_PALETTE.background, Color::rgb(0xFFFFFF));
  EXPECT_EQ(theme::DARK_PALETTE.background, Color::rgb(0x1C1C1E));
  EXPECT_EQ(theme::DARK_PALETTE.surface, Color::rgb(0x252528));
  EXPECT_EQ(theme::LIGHT_PALETTE.border, Color::rgb(0xDEDEE3));
  EXPECT_EQ(theme::DARK_PALETTE.danger, Color::rgb(0xF0706A));
  EXPECT_EQ(theme::LIGHT_PALETTE.scrim_alpha, 90);
  EXPECT_EQ(theme::DARK_PALETTE.scrim_alpha, 160);
  EXPECT_EQ(theme::LIGHT_PALETTE.shadow_alpha, 26);
  EXPECT_EQ(theme::DARK_PALETTE.shadow_alpha, 75);
  // In both palettes the accent is the text colour and what lies on it is the background colour,
  // so an accent-filled widget is ordinary text and background swapped.
  for (const theme::Palette* p : {&theme::LIGHT_PALETTE, &theme::DARK_PALETTE}) {
    EXPECT_EQ(p->accent, p->text);
    EXPECT_EQ(p->on_accent, p->background);
  }
}

TEST(ThemePalette, DarkModeIsPerThreadAndChosenAtEachUse) {
  theme::DARK_MODE = true;
  // Addresses are compared, not colours: palette() hands out a reference to one of the two
  // constants and makes no copy.
  EXPECT_EQ(&theme::palette(), &theme::DARK_PALETTE);
  // Starts as true so that the false expected below can come only from the new thread's own copy
  // of the flag. The join makes the write visible before it is read.
  bool other_thread_dark = true;
  std::thread([&] { other_thread_dark = theme::DARK_MODE; }).join();
  EXPECT_FALSE(other_thread_dark) << "a thread that never set it reads light";
  {
    theme::DarkModeScope light(false);
    EXPECT_EQ(&theme::palette(), &theme::LIGHT_PALETTE);
  }
  EXPECT_TRUE(theme::DARK_MODE) << "the scope puts the previous value back";
  // The following tests run on this same thread and would otherwise start in dark mode.
  theme::DARK_MODE = false;
}

// The factor is applied to light, not to the stored bytes. A channel of 0x1D at 0.8 is decoded
// with the sRGB curve to 0.0123, scaled to 0.0098 and encoded again as 0x19; scaling the byte
// would give 0x17. Alpha is plain rounding: 0.5 gives 128, 0.8 gives 204 and 0.25 gives 64. Factor
// one has to survive the round trip without losing a step.
TEST(ThemeColors, ScalingInLinearLightGivesThePremultipliedStrokes) {
  struct Case {
    const char* what;
    Color color;
    float f;
    Color expected;
  } cases[] = {
      {"hovered stroke, light", theme::LIGHT_PALETTE.text_secondary, 0.5f, rgba(0x39393B, 128)},
      {"hovered stroke, dark", theme::DARK_PALETTE.text_secondary, 0.5f, rgba(0x8E8E92, 128)},
      {"active stroke, light", theme::LIGHT_PALETTE.accent, 0.8f, rgba(0x19191B, 204)},
      {"active stroke, dark", theme::DARK_PALETTE.accent, 0.8f, rgba(0xDEDEE0, 204)},
      {"selection, light", theme::LIGHT_PALETTE.accent, 0.25f, rgba(0x0A0A0B, 64)},
      {"selection, dark", theme::DARK_PALETTE.accent, 0.25f, rgba(0x838384, 64)},
      {"factor one keeps the colour", Color::rgb(0x123456), 1.0f, Color::rgb(0x123456)},
  };
  for (const Case& c : cases) EXPECT_EQ(theme::scale_linear(c.color, c.f), c.expected) << c.what;
}

TEST(ThemeColors, SwitchTrackRunsFromTheOffMidpointToAccent) {
  EXPECT_EQ(theme::switch_track_color(theme::LIGHT_PALETTE, 0), Color::rgb(0xA6A6AB));
  EXPECT_EQ(theme::switch_track_color(theme::DARK_PALETTE, 0), Color::rgb(0x646468));
  EXPECT_EQ(theme::switch_track_color(theme::LIGHT_PALETTE, 1), theme::LIGHT_PALETTE.accent);
  EXPECT_EQ(theme::switch_track_color(theme::DARK_PALETTE, 1), theme::DARK_PALETTE.accent);
  const Color half = theme::switch_track_color(theme::LIGHT_PALETTE, 0.5f);
  // The mix works on the stored bytes, unlike scale_linear: 29 and 166 average to 97.5, which
  // rounds up to 98. Mixing in linear light would come out clearly brighter.
  EXPECT_EQ(half.r, 0x62);  // round((0x1D + 0xA6) / 2)
}

TEST(ThemeVisuals, ThePaletteOverwritesItsFieldsAndKeepsTheRest) {
  theme::Visuals base = theme::Visuals::dark_defaults();
  // A marker colour that differs from the palette's work: if visuals() started from fresh defaults
  // instead of the given base, it would be lost.
  base.warn_fg_color = Color::rgb(0x123456);
  const theme::Visuals v = theme::visuals(base, theme::DARK_PALETTE);
  const theme::Palette& p = theme::DARK_PALETTE;
  EXPECT_TRUE(v.dark_mode);
  EXPECT_EQ(v.warn_fg_color, Color::rgb(0x123456)) << "fields the palette does not own stay";
  EXPECT_EQ(v.override_text_color, p.text);
  EXPECT_EQ(v.noninteractive.bg_fill, p.surface);
  EXPECT_EQ(v.inactive.bg_fill, p.card);
  EXPECT_EQ(v.inactive.bg_stroke, (theme::Stroke{1, p.border}));
  EXPECT_EQ(v.hovered.bg_fill, p.hover);
  EXPECT_EQ(v.hovered.fg_stroke, (theme::Stroke{1.2f, p.text}));
  EXPECT_EQ(v.active.bg_fill, p.pressed);
  EXPECT_EQ(v.active.bg_stroke.width, 1.5f);
  // An open widget, such as a combo showing its list, looks like a pressed one; the two are
  // compared with each other so that they cannot drift apart.
  EXPECT_EQ(v.open.bg_fill, v.active.bg_fill);
  EXPECT_EQ(v.open.bg_stroke, v.active.bg_stroke);
  for (const theme::WidgetVisuals* w :
       {&v.noninteractive, &v.inactive, &v.hovered, &v.active, &v.open}) {
    EXPECT_EQ(w->corner_radius, 10);
  }
  EXPECT_EQ(v.noninteractive.expansion, 0);
  EXPECT_EQ(v.inactive.expansion, 0);
  EXPECT_EQ(v.hovered.expansion, 1);
  EXPECT_EQ(v.active.expansion, 1);
  EXPECT_EQ(v.open.expansion, 1);
  EXPECT_EQ(v.selection_stroke, (theme::Stroke{1, p.accent}));
  EXPECT_EQ(v.faint_bg_color, p.surface);
  EXPECT_EQ(v.extreme_bg_color, p.background);
  EXPECT_EQ(v.window_corner_radius, 14);
  // The 75 is the dark palette's shadow_alpha, so the shadow follows the palette and not the base.
  EXPECT_EQ(v.window_shadow, (theme::Shadow{0, 6, 18, 0, Color{0, 0, 0, 75}}));
  EXPECT_EQ(v.popup_shadow, v.window_shadow);
  EXPECT_EQ(v.window_fill, p.card);
  EXPECT_EQ(v.window_stroke, (theme::Stroke{1, p.border}));
  EXPECT_EQ(v.menu_corner_radius, 10);
  EXPECT_EQ(v.panel_fill, p.background);
  // The hovered stroke is a colour scaled by 0.5, and 127.5 rounds to 128.
  EXPECT_EQ(v.hovered.bg_stroke.color.a, 128);
}

TEST(ThemeVisuals, ScaledStrokesAreDrawnWithStraightAlpha) {
  // Multiplied back by its alpha the stroke is the premultiplied value again.
  const theme::Visuals v = theme::visuals(theme::Visuals::light_defaults(), theme::LIGHT_PALETTE);
  // The premultiplied 0x39 is 57, stored straight as 57 * 255 / 128, about 114. Multiplying back
  // gives 57.2: rounding the stored byte costs at most about 0.25 here, so a tolerance of 0.5 is
  // enough.
  const Color c = v.hovered.bg_stroke.color;
  // The alpha is asserted first because the 128 is written into the two checks that follow.
  ASSERT_EQ(c.a, 128);
  EXPECT_NEAR(c.r * 128 / 255.0, 0x39, 0.5);
  EXPECT_NEAR(c.b * 128 / 255.0, 0x3B, 0.5);
  const Color s = v.selection_bg_fill;
  ASSERT_EQ(s.a, 64);
  EXPECT_NEAR(s.r * 64 / 255.0, 0x0A, 0.5);
}

TEST(ThemeText, StylesAndTheCardTitle) {
  // These sizes, halves included, are exact in float, so plain equality works.
  EXPECT_EQ(theme::text_size(theme::TextStyle::Heading), 30);
  EXPECT_EQ(theme::text_size(theme::TextStyle::Body), 15.5f);
  EXPECT_EQ(theme::text_size(theme::TextStyle::Small), 13.5f);
  EXPECT_EQ(theme::text_size(theme::TextStyle::Monospace), 13);
  EXPECT_EQ(theme::text_size(theme::TextStyle::Button), 12.5f);
  EXPECT_EQ(theme::text_family(theme::TextStyle::Monospace), theme::Family::Monospace);
  const theme::StyledText title = theme::t_card("Settings");
  EXPECT_EQ(title.text, "Settings");
  EXPECT_EQ(title.size, 19);
  EXPECT_EQ(title.family, theme::Family::Strong);
  EXPECT_FALSE(title.color.has_value()) << "the text role, looked up when drawn";
  // title is const, so with_size cannot alter it and has to return the resized text as a new
  // value.
  EXPECT_EQ(title.with_size(26).size, 26);
}

}  // namespace
