/*
 * Computes the mapping panel's geometry and texts, draws them, and turns a click into a
 * PanelAction. show passes the number of targets to layout and then uses one index for both the
 * target and its tab box, so the two lists must keep the same order and length. The mapper is only
 * read here: a click goes back to the caller, and the panel shows its effect when a later call
 * sees the mapper changed. Boxes are absolute positions, so drawing does not depend on ImGui's
 * layout cursor.
 */
#include "ui/mapper_panel.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "input/mapping.h"
#include "ui/framework/window.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace ui::mapper_panel {

using input_mapper::InputMapper;
using input_mapper::PanelAction;

// The boxes use the coordinates of `area`. An area of 800 × 600 at the origin gives a panel of 560
// × 500 at (120, 50), and two tabs then get slots of 264 points each.
Layout layout(const Rect& area, std::size_t tab_count) {
  Layout out;
  // ImGui asserts on empty rectangles: a tiny window still gets a 1-point panel.
  const float width = std::max(1.0f, std::min(area.width() - 20, 560.0f));
  const float height = std::max(1.0f, std::min(area.height() - 20, 500.0f));
  const float left = area.centre_x() - width / 2, top = area.centre_y() - height / 2;
  out.panel = {left, top, left + width, top + height};
  const Rect& p = out.panel;

  // At least 1, so that no tabs does not mean a division by zero; the loop below still adds no box
  // then.
  const std::size_t tabs = std::max<std::size_t>(1, tab_count);
  out.tab_width = std::max(1.0f, (width - 32) / static_cast<float>(tabs));
  for (std::size_t i = 0; i < tab_count; ++i) {
    const float slot = p.min_x + 16 + out.tab_width * static_cast<float>(i);
    // Two points are left free on each side of the slot. In a slot narrower than 5 points the
    // right edge stays at slot + 3, which keeps the box 1 point wide.
    out.tabs.push_back(
        {slot + 2, p.min_y + 38, std::max(slot + 3, slot + out.tab_width - 2), p.min_y + 82});
  }

  const float row = width - 48;
  const float quarter = row / 4;
  for (std::size_t i = 0; i < 4; ++i) {
    const float slot = p.min_x + 24 + quarter * static_cast<float>(i);
    // The button is centred in its quarter: a 560-point panel has quarters of 128 and buttons of
    // 120, with 4 points free on each side. The minimum matters in a tiny panel, where quarter - 8
    // is negative.
    const float button = std::max(1.0f, quarter - 8);
    out.buttons[i] = {slot + (quarter - button) / 2, p.max_y - 62, slot + (quarter + button) / 2,
                      p.max_y - 30};
  }

  // The 260 points are the 166 above the picture and 94 below it for the key hint and the buttons.
  // A height of 500 would leave 240, which is capped at 220; a height of 260 or less leaves no
  // picture.
  const float diagram_h = std::clamp(height - 260, 0.0f, 220.0f);
  const float diagram_w = std::max(0.0f, std::min(width - 48, 2.15f * diagram_h));
  const float diagram_top = p.min_y + 166;
  out.diagram = {p.centre_x() - diagram_w / 2, diagram_top, p.centre_x() + diagram_w / 2,
                 diagram_top + diagram_h};
  return out;
}

std::vector<int> tab_targets(const InputMapper& mapper) {
  std::vector<int> targets{0};
  for (int player = 1; player <= 4; ++player) {
    // Players count from 1 and ports from 0. Only ports with a name get through, and show relies
    // on that when it dereferences the name.
    if (mapper.pad_names[static_cast<std::size_t>(player - 1)]) targets.push_back(player);
  }
  return targets;
}

std::string_view keyboard_tab_label(float tab_width) {
  return tab_width < 80 ? "Keys" : "Keyboard";
}

std::string short_pad_name(std::string_view name) {
  constexpr std::string_view suffix = " Wireless Controller";
  // The suffix starts with a space, so a pad called just "Wireless Controller" keeps its name
  // instead of ending up with an empty one.
  while (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
    name.remove_suffix(suffix.size());
  }
  return std::string(name);
}

std::string tab_hover_text(int player, std::string_view name) {
  return fmt::format("Player {} \xC2\xB7 {}", player, name);
}

std::string progress_line(const InputMapper& mapper) {
  const std::size_t count = mapper.buttons.size();
  // Once the last button is done the step can equal the count; the cap then shows 12/12 instead of
  // 13/12.
  const std::size_t shown = std::min(mapper.current_step() + 1, count);
  const std::string device =
      mapper.target == 0 ? std::string("Keyboard") : fmt::format("Player {}", mapper.target);
  return fmt::format("Step {}/{} \xC2\xB7 {}", shown, count, device);
}

Prompt prompt(const InputMapper& mapper) {
  Prompt out;
  // No current button means nothing is left to ask, so `detail` stays empty and show draws only
  // the title.
  const std::optional<uint32_t> id = mapper.current_button();
  if (!id) {
    out.ready = true;
    out.title = "Ready \xC2\xB7 Pick another player or save";
    return out;
  }
  out.title = fmt::format("Press for {}", input::mapping::button_label(mapper.system, *id));
  const auto bound =
      input::mapping::sources_for_button(mapper.edited_map(), mapper.edits_gamepad(), *id);
  // An existing binding goes before the optional note, so a bound optional button shows its
  // binding.
  if (!bound.empty()) {
    out.detail = fmt::format("Current: {}", fmt::join(bound, ", "));
  } else if (input_mapper::is_optional_button(*id)) {
    out.detail = "Optional \xE2\x80\x94 you can skip it";
  } else {
    out.detail = "Not bound yet";
  }
  return out;
}

std::string_view key_hint(const InputMapper& mapper) {
  return mapper.target == 0
             ? "Press a key to bind \xC2\xB7 F1 next device \xC2\xB7 Esc cancel"
             : "Tab skip \xC2\xB7 Backspace back \xC2\xB7 F1 next device \xC2\xB7 Esc cancel";
}

namespace {

ImVec2 min_of(const Rect& r) { return {r.min_x, r.min_y}; }
ImVec2 max_of(const Rect& r) { return {r.max_x, r.max_y}; }

ImFont* body_font() { return theme::font_for(theme::Family::Proportional); }

ImVec2 extent(float size, std::string_view text) {
  return body_font()->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
}

// Draws `text` with its centre at (cx, cy).
void centred(ImDrawList* dl, float size, float cx, float cy, theme::Color color,
             std::string_view text) {
  const ImVec2 e = extent(size, text);
  // Rounded to whole coordinates, so that centring does not put glyphs between pixels and blur
  // them.
  dl->AddText(body_font(), size, ImVec2(std::round(cx - e.x / 2), std::round(cy - e.y / 2)),
              color.to_imgui(), text.data(), text.data() + text.size());
}

// `text` cut at a character boundary with "…" so that it is at most
// `max_width` wide.
std::string fit(float size, std::string_view text, float max_width) {
  if (extent(size, text).x <= max_width) return std::string(text);
  std::string cut(text);
  while (!cut.empty()) {
    // Drop one whole UTF-8 character from the end.
    std::size_t end = cut.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80) --end;
    cut.resize(end);
    // Measured together with the ellipsis, since that takes up part of the width as well.
    std::string shown = cut + "\xE2\x80\xA6";
    if (extent(size, shown).x <= max_width) return shown;
  }
  // Reached only when the ellipsis alone is wider than `max_width`; it is returned all the same.
  return "\xE2\x80\xA6";
}

// A clickable region with the given id: whether it was clicked and hovered.
struct Hit {
  bool clicked = false;
  bool hovered = false;
};

Hit button_behaviour(const Rect& r, ImGuiID id) {
  const ImRect bb(min_of(r), max_of(r));
  Hit hit;
  // A clipped region reports neither a click nor hovering. There is no ItemSize call, because the
  // box is already placed and must not move the layout cursor.
  if (!ImGui::ItemAdd(bb, id)) return hit;
  bool held = false;
  hit.clicked = ImGui::ButtonBehavior(bb, id, &hit.hovered, &held);
  return hit;
}

}  // namespace

std::optional<PanelAction> show(framework::window::Window& ui, const Rect& area,
                                const InputMapper& mapper) {
  theme::sync_style();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* dl = window->DrawList;
  const theme::Palette& pal = theme::palette();
  std::optional<PanelAction> action;

  const std::vector<int> targets = tab_targets(mapper);
  const Layout l = layout(area, targets.size());
  const Rect& p = l.panel;

  // Later shapes cover earlier ones, so the shade comes first, then the panel, its border and the
  // contents.
  dl->AddRectFilled(min_of(area), max_of(area), IM_COL32(0, 0, 0, 165));
  dl->AddRectFilled(min_of(p), max_of(p),
                    theme::unpremultiply(theme::scale_linear(pal.surface, 0.97f)).to_imgui(), 14);
  dl->AddRect(min_of(p), max_of(p), pal.border.to_imgui(), 14, 0, 1);

  centred(dl, 18, p.centre_x(), p.min_y + 20, pal.text,
          fmt::format("Map controls \xC2\xB7 {}", rom_manager::label(mapper.system)));

  // Device tabs.
  ImGui::PushID("mapper_player");
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const int target = targets[i];
    const Rect& box = l.tabs[i];
    // The id is the target and not the index, so a tab keeps its id when the row shifts. With
    // players 1 and 3 present, removing player 1 moves player 3 from index 2 to index 1, still
    // with id 3.
    const Hit hit = button_behaviour(box, window->GetID(target));
    // Clicking the tab that is already selected returns no action.
    if (hit.clicked && target != mapper.target) {
      action = PanelAction{PanelAction::Kind::SelectTarget, target};
    }
    const bool current = target == mapper.target;
    dl->AddRectFilled(min_of(box), max_of(box),
                      (current || hit.hovered ? pal.card : pal.surface).to_imgui(), 10);
    dl->AddRect(min_of(box), max_of(box), (current ? pal.text : pal.border).to_imgui(), 10, 0, 1);
    const float cx = box.centre_x(), cy = box.centre_y();
    if (target == 0) {
      centred(dl, 13, cx, cy, pal.text, keyboard_tab_label(l.tab_width));
      // The keyboard has no port: target - 1 would be -1 and wrap to a huge index below.
      continue;
    }
    const std::size_t port = static_cast<std::size_t>(target - 1);
    const theme::Color mark = mapper.port_active[port] ? pal.success : pal.text;
    icons::paint(dl, ImRect(cx - 23, cy - 17, cx - 3, cy + 3), icons::Icon::Gamepad, mark);
    centred(dl, 14, cx + 11, cy - 7, mark, fmt::format("P{}", target));
    const std::string& name = *mapper.pad_names[port];
    const std::string shown = fit(11, short_pad_name(name), std::max(1.0f, box.width() - 10));
    const ImVec2 e = extent(11, shown);
    dl->AddText(body_font(), 11, ImVec2(std::round(cx - e.x / 2), cy + 3),
                pal.text_secondary.to_imgui(), shown.data(), shown.data() + shown.size());
    // The name is passed as an argument to "%s", so a percent sign in it is not read as a format.
    if (hit.hovered) ImGui::SetTooltip("%s", tab_hover_text(target, name).c_str());
  }
  ImGui::PopID();

  centred(dl, 13, p.centre_x(), p.min_y + 100, pal.text_secondary, progress_line(mapper));
  const Prompt asked = prompt(mapper);
  if (asked.ready) {
    centred(dl, 18, p.centre_x(), p.min_y + 130, pal.success, asked.title);
  } else {
    centred(dl, 20, p.centre_x(), p.min_y + 125, pal.text, asked.title);
    centred(dl, 13, p.centre_x(), p.min_y + 147, pal.text_tertiary, asked.detail);
  }

  if (l.diagram.height() >= 1 && l.diagram.width() >= 1) {
    const std::optional<uint32_t> id = mapper.current_button();
    // Swings between 0.55 and 1, so the highlight never fades out. The absolute value of sin(4t)
    // repeats about every 0.79 seconds.
    const float pulse = static_cast<float>(std::abs(std::sin(4 * ImGui::GetTime())) * 0.45 + 0.55);
    // With no current button the id is passed as 0; the flag beside it, not the id, tells whether
    // one is being asked for.
    const controller_diagram::Diagram diagram{id.value_or(0), id.has_value(), pulse,
                                              mapper.edited_map(), mapper.edits_gamepad()};
    diagram.paint(l.diagram, mapper.system);
  }
  // The pulse animates every frame.
  ui.request_repaint();

  centred(dl, 12, p.centre_x(), p.max_y - 78, pal.text_tertiary, key_hint(mapper));

  // The order must match BUTTON_LABELS and Layout::buttons, since one index picks the action, the
  // text and the box.
  constexpr PanelAction::Kind kinds[] = {PanelAction::Kind::Skip, PanelAction::Kind::Back,
                                         PanelAction::Kind::Cancel, PanelAction::Kind::Save};
  for (std::size_t i = 0; i < 4; ++i) {
    const Rect& r = l.buttons[i];
    const Hit hit = button_behaviour(
        r,
        window->GetID(BUTTON_LABELS[i].data(), BUTTON_LABELS[i].data() + BUTTON_LABELS[i].size()));
    if (hit.clicked) action = PanelAction{kinds[i], 0};
    dl->AddRectFilled(min_of(r), max_of(r), (hit.hovered ? pal.card : pal.surface).to_imgui(), 10);
    dl->AddRect(min_of(r), max_of(r), pal.border.to_imgui(), 10, 0, 1);
    centred(dl, 13, r.centre_x(), r.centre_y(), pal.text, BUTTON_LABELS[i]);
  }
  return action;
}

}  // namespace ui::mapper_panel
