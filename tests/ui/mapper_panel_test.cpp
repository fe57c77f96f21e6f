// The mapper panel's geometry and texts, and the controller picture's layout
// and colours, without a display.

#include "ui/mapper_panel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "input/mapping.h"
#include "ui/controller_diagram.h"
#include "ui/theme.h"

namespace {

using rom_manager::System;
using ui::controller_diagram::Diagram;
using ui::controller_diagram::Rect;
using ui::controller_diagram::Shape;
using ui::input_mapper::InputMapper;
namespace panel = ui::mapper_panel;
namespace theme = ui::theme;

InputMapper mapper_for(System system) {
  std::array<input::mapping::SystemInputMap, 4> ports;
  ports.fill(input::mapping::default_system_map());
  return InputMapper::create(system, ports);
}

TEST(MapperPanelLayout, PanelTabsButtonsAndPicture) {
  const panel::Layout l = panel::layout({0, 0, 1000, 700}, 3);
  EXPECT_EQ(l.panel, (Rect{220, 100, 780, 600}));  // 560 × 500, centred
  EXPECT_FLOAT_EQ(l.tab_width, (560 - 32) / 3.0f);
  ASSERT_EQ(l.tabs.size(), 3u);
  EXPECT_FLOAT_EQ(l.tabs[0].min_x, 220 + 16 + 2);
  EXPECT_FLOAT_EQ(l.tabs[2].max_x, 780 - 16 - 2);
  EXPECT_FLOAT_EQ(l.tabs[1].min_y, 138);
  EXPECT_FLOAT_EQ(l.tabs[1].max_y, 182);
  // Four buttons of a quarter of 512 minus 8, in the band 62 to 30 above the bottom.
  EXPECT_FLOAT_EQ(l.buttons[0].width(), 120);
  EXPECT_FLOAT_EQ(l.buttons[0].min_y, 538);
  EXPECT_FLOAT_EQ(l.buttons[3].max_y, 570);
  EXPECT_FLOAT_EQ(l.buttons[0].min_x, 244 + 4);
  EXPECT_FLOAT_EQ(l.buttons[3].max_x, 780 - 24 - 4);
  // Picture: 220 high (capped), min(512, 2.15 × 220) wide, 166 below the top.
  EXPECT_FLOAT_EQ(l.diagram.height(), 220);
  EXPECT_FLOAT_EQ(l.diagram.width(), 473);
  EXPECT_FLOAT_EQ(l.diagram.min_y, 266);
  EXPECT_FLOAT_EQ(l.diagram.centre_x(), 500);
}

TEST(MapperPanelLayout, SmallAreas) {
  // A short panel leaves no room for the picture.
  EXPECT_FLOAT_EQ(panel::layout({0, 0, 600, 270}, 1).diagram.height(), 0);
  // An area smaller than the margins still gives a panel of at least one point.
  const panel::Layout tiny = panel::layout({0, 0, 10, 10}, 2);
  EXPECT_GE(tiny.panel.width(), 1);
  EXPECT_GE(tiny.panel.height(), 1);
  EXPECT_GE(tiny.tab_width, 1);
  for (const Rect& b : tiny.buttons) EXPECT_GE(b.width(), 1);
}

TEST(MapperPanelTexts, KeyboardTabReadsKeysWhenNarrow) {
  // Two tabs on a panel 190 points wide: (190 - 32) / 2 = 79.
  const panel::Layout l = panel::layout({0, 0, 210, 400}, 2);
  EXPECT_FLOAT_EQ(l.panel.width(), 190);
  EXPECT_EQ(panel::keyboard_tab_label(l.tab_width), "Keys");
  EXPECT_EQ(panel::keyboard_tab_label(80), "Keyboard");
}

TEST(MapperPanelTexts, PadNames) {
  EXPECT_EQ(panel::short_pad_name("Xbox Wireless Controller"), "Xbox");
  EXPECT_EQ(panel::short_pad_name("Pad Wireless Controller Wireless Controller"), "Pad");
  EXPECT_EQ(panel::short_pad_name("8BitDo Pro 2"), "8BitDo Pro 2");
  EXPECT_EQ(panel::short_pad_name("Wireless Controller"), "Wireless Controller");
  // Hovering keeps the whole name.
  EXPECT_EQ(panel::tab_hover_text(2, "Xbox Wireless Controller"),
            "Player 2 \xC2\xB7 Xbox Wireless Controller");
}

TEST(MapperPanelTexts, StepPromptAndHint) {
  InputMapper m = mapper_for(System::Snes);
  EXPECT_EQ(panel::progress_line(m), "Step 1/12 \xC2\xB7 Keyboard");
  panel::Prompt p = panel::prompt(m);
  EXPECT_FALSE(p.ready);
  EXPECT_EQ(p.title, "Press for D-pad Up");
  EXPECT_EQ(p.detail, "Current: ArrowUp, W");
  EXPECT_EQ(panel::key_hint(m), "Press a key to bind \xC2\xB7 F1 next device \xC2\xB7 Esc cancel");

  // L (step 8) without keys is optional; B (step 4) without keys is not bound yet.
  m.steps[0] = 8;
  m.maps[0].keyboard.erase("E");
  EXPECT_EQ(panel::prompt(m).title, "Press for L");
  EXPECT_EQ(panel::prompt(m).detail, "Optional \xE2\x80\x94 you can skip it");
  m.steps[0] = 4;
  m.maps[0].keyboard.erase("Z");
  m.maps[0].keyboard.erase("Space");
  EXPECT_EQ(panel::prompt(m).title, "Press for B (bottom)");
  EXPECT_EQ(panel::prompt(m).detail, "Not bound yet");

  // A pad target reads its own player's gamepad part.
  m.pad_names[1] = "Pad";
  m.target = 2;
  m.steps[2] = 5;
  m.maps[1].gamepad = {{"South", 8}, {"East", 8}};
  EXPECT_EQ(panel::progress_line(m), "Step 6/12 \xC2\xB7 Player 2");
  EXPECT_EQ(panel::prompt(m).detail, "Current: East, South");
  EXPECT_EQ(panel::key_hint(m),
            "Tab skip \xC2\xB7 Backspace back \xC2\xB7 F1 next device \xC2\xB7 Esc cancel");
  EXPECT_EQ(panel::tab_targets(m), (std::vector<int>{0, 2}));

  // A finished device: the step line stops at the count, the ready line shows.
  m.steps[2] = 12;
  EXPECT_EQ(panel::progress_line(m), "Step 12/12 \xC2\xB7 Player 2");
  EXPECT_TRUE(panel::prompt(m).ready);
  EXPECT_EQ(panel::prompt(m).title, "Ready \xC2\xB7 Pick another player or save");
}

// ---- The controller picture ----

std::vector<const Shape*> with_id(const ui::controller_diagram::Layout& l, uint32_t id) {
  std::vector<const Shape*> found;
  for (const Shape& s : l.shapes)
    if (s.id == id) found.push_back(&s);
  return found;
}

TEST(ControllerDiagram, ShouldersFollowTheButtonList) {
  const Rect d{0, 0, 400, 200};
  // GameBoyAdvance has L and R but no L2: "L" and "R", no second pair.
  auto gba = ui::controller_diagram::layout(d, System::GameBoyAdvance,
                                            input::mapping::system_buttons(System::GameBoyAdvance));
  ASSERT_EQ(with_id(gba, 10).size(), 1u);
  EXPECT_EQ(with_id(gba, 10)[0]->label, "L");
  EXPECT_EQ(with_id(gba, 11)[0]->label, "R");
  EXPECT_TRUE(with_id(gba, 12).empty());
  EXPECT_TRUE(with_id(gba, 13).empty());
  // GBA has no Y or X face buttons.
  EXPECT_TRUE(with_id(gba, 1).empty());
  EXPECT_TRUE(with_id(gba, 9).empty());

  auto ps = ui::controller_diagram::layout(d, System::PlayStation,
                                           input::mapping::system_buttons(System::PlayStation));
  EXPECT_EQ(with_id(ps, 10)[0]->label, "L1");
  EXPECT_EQ(with_id(ps, 13)[0]->label, "R2");
  EXPECT_EQ(with_id(ps, 0)[0]->label, "\xE2\x9C\x95");

  // Atari 2600: no shoulders, only B among the face buttons.
  auto atari = ui::controller_diagram::layout(d, System::Atari2600,
                                              input::mapping::system_buttons(System::Atari2600));
  for (uint32_t id : {10u, 11u, 12u, 13u, 8u, 1u, 9u})
    EXPECT_TRUE(with_id(atari, id).empty()) << id;
  EXPECT_EQ(with_id(atari, 0).size(), 1u);
  EXPECT_EQ(with_id(atari, 2)[0]->label, "Select");
}

TEST(ControllerDiagram, Geometry) {
  // W 400, H 200: body 368 × 168 from (16, 16).
  auto l = ui::controller_diagram::layout({0, 0, 400, 200}, System::Snes,
                                          input::mapping::system_buttons(System::Snes));
  EXPECT_EQ(l.body, (Rect{16, 16, 384, 184}));
  EXPECT_FLOAT_EQ(l.body_radius, 37);  // round(0.22 × 168)
  // The D-pad: centre (16 + 0.24 × 368, 16 + 0.52 × 168), UP above it.
  const Shape* up = with_id(l, 4)[0];
  EXPECT_NEAR(up->rect.centre_x(), 104.32f, 1e-3);
  EXPECT_NEAR(up->rect.centre_y(), 103.36f - 0.055f * 368, 1e-3);
  EXPECT_NEAR(up->rect.width(), 0.045f * 368, 1e-3);
  EXPECT_NEAR(up->rect.height(), 0.063f * 368, 1e-3);
  EXPECT_NEAR(with_id(l, 6)[0]->rect.width(), 0.063f * 368, 1e-3);
  EXPECT_NEAR(l.hub_radius, 0.55f * 0.045f * 368, 1e-3);
  // Face buttons around (16 + 0.76 × 368, D-pad height): B below, A right.
  const Shape* b = with_id(l, 0)[0];
  const Shape* a = with_id(l, 8)[0];
  EXPECT_NEAR(b->rect.centre_x(), 295.68f, 1e-3);
  EXPECT_NEAR(b->rect.centre_y(), 103.36f + 0.075f * 368, 1e-3);
  EXPECT_NEAR(a->rect.centre_x(), 295.68f + 0.075f * 368, 1e-3);
  EXPECT_NEAR(a->rect.width(), 2 * 0.042f * 368, 1e-3);
  EXPECT_FLOAT_EQ(a->label_size, 14);  // clamp(1.1 × 15.46, 9, 14)
  EXPECT_EQ(a->label, "A");
  // The L shoulder box sits on the body's top edge.
  const Shape* left = with_id(l, 10)[0];
  EXPECT_NEAR(left->rect.min_y, 16 + 0.02f * 168, 1e-3);
  EXPECT_NEAR(left->rect.min_x, 16 + 0.10f * 368, 1e-3);
  // Start right of the centre, Select left.
  EXPECT_GT(with_id(l, 3)[0]->rect.centre_x(), 200);
  EXPECT_LT(with_id(l, 2)[0]->rect.centre_x(), 200);
  EXPECT_FLOAT_EQ(with_id(l, 3)[0]->corner_radius, 8);  // round(0.45 × 16.8)
}

TEST(ControllerDiagram, FaceLabelsPerSystem) {
  using Labels = std::array<std::string_view, 4>;
  EXPECT_EQ(ui::controller_diagram::face_labels(System::Sms), (Labels{"1", "2", "Y", "X"}));
  EXPECT_EQ(ui::controller_diagram::face_labels(System::NeoGeo), (Labels{"A", "B", "C", "D"}));
  EXPECT_EQ(ui::controller_diagram::face_labels(System::SegaSaturn), (Labels{"A", "B", "X", "Y"}));
  EXPECT_EQ(ui::controller_diagram::face_labels(System::Dreamcast), (Labels{"B", "A", "Y", "X"}));
  EXPECT_EQ(ui::controller_diagram::face_labels(System::Unknown), (Labels{"B", "A", "Y", "X"}));
}

TEST(ControllerDiagram, StyleByState) {
  theme::DarkModeScope dark(true);
  const theme::Palette& p = theme::DARK_PALETTE;
  input::mapping::SystemInputMap map = input::mapping::default_system_map();
  map.gamepad.erase("North");
  Diagram d{8, true, 0.2f, map, true};
  // Asked: text stroke, text fill at the pulse (at least 0.35) × 200, background label.
  // (premultiplied: 245 × 70 / 255 = 67)
  EXPECT_EQ(d.style(8),
            (ui::controller_diagram::ButtonStyle{{67, 67, 68, 70}, p.text, p.background}));
  d.pulse = 1.0f;
  EXPECT_EQ(d.style(8).fill.a, 200);
  // Bound (South drives B on the pad): green, label in text.
  const auto bound = d.style(0);
  EXPECT_EQ(bound.label, p.text);
  EXPECT_EQ(bound.fill, theme::scale_linear(p.success, 0.28f));
  EXPECT_EQ(bound.stroke, theme::scale_linear(p.success, 0.70f));
  EXPECT_EQ(bound.fill.a, 71);
  // Unbound (X lost North): plain.
  EXPECT_EQ(d.style(9),
            (ui::controller_diagram::ButtonStyle{p.surface, p.border, p.text_tertiary}));
  // The keyboard part of the same map binds X to V.
  Diagram keys{8, false, 1.0f, map, false};
  EXPECT_EQ(keys.style(9).label, p.text);
  EXPECT_EQ(keys.style(8).label, p.text);  // not asked while inactive
}

}  // namespace
