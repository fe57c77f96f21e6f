// Text styles, the styled widgets and the modal frame, drawn in the visuals
// of the palette in use (theme_visuals.cpp).

#include "ui/theme.h"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ui/fonts.h"
#include "ui/framework/window.h"

namespace ui::theme {

namespace {

// Adding 1 before halving rounds up: 10 and 13 give 12. The sum is an `int`, so two bytes can't
// overflow it. The result is opaque whatever the alphas of `a` and `b`.
Color midpoint(Color a, Color b) {
  auto mid = [](uint8_t x, uint8_t y) { return static_cast<uint8_t>((x + y + 1) / 2); };
  return {mid(a.r, b.r), mid(a.g, b.g), mid(a.b, b.b), 255};
}

// `t` of 1 gives `on`, 0 gives `off`: 200 and 100 at 0.25 give 125. `t` must lie within 0 to 1, or
// a channel may leave the range of a byte; `switch_track_color` clamps it first. Alpha is not
// mixed; the result is opaque.
Color mix(Color on, Color off, float t) {
  auto channel = [&](uint8_t a, uint8_t b) {
    return static_cast<uint8_t>(std::lround(a * t + b * (1.0f - t)));
  };
  return {channel(on.r, off.r), channel(on.g, off.g), channel(on.b, off.b), 255};
}

}  // namespace

// ---- Text ----

float text_size(TextStyle style) {
  switch (style) {
    case TextStyle::Heading:
      return 30;
    case TextStyle::Body:
      return 15.5f;
    case TextStyle::Small:
      return 13.5f;
    case TextStyle::Monospace:
      return 13;
    case TextStyle::Button:
      return 12.5f;
  }
  // Reached only by a value outside the enumerators; it is then treated as Body.
  return 15.5f;
}

Family text_family(TextStyle style) {
  return style == TextStyle::Monospace ? Family::Monospace : Family::Proportional;
}

ImFont* font_for(Family family, float size) {
  switch (family) {
    case Family::Proportional:
      return fonts::find(fonts::FamilyKey::proportional(), size);
    case Family::Monospace:
      return fonts::find(fonts::FamilyKey::monospace(), size);
    case Family::Strong:
      return fonts::find(fonts::strong_family(), size);
    case Family::Display:
      return fonts::find(fonts::display_family(), size);
  }
  return fonts::find(fonts::FamilyKey::proportional(), size);
}

// Measures without wrapping, as `label` and the buttons draw. Passing the end pointer matters,
// since a `string_view` need not end in a null character.
ImVec2 text_extent(ImFont* font, float size, std::string_view text) {
  return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
}

StyledText t_card(std::string_view text) {
  StyledText styled;
  styled.text = std::string(text);
  styled.size = 19;
  styled.family = Family::Strong;
  return styled;
}

namespace {

// Follows ImGui's label convention: "Open##cores" shows as "Open", while the id is still made from
// the whole text.
std::string_view visible_part(std::string_view text) {
  size_t hidden = text.find("##");
  return hidden == std::string_view::npos ? text : text.substr(0, hidden);
}

}  // namespace

// Draws text at the cursor without wrapping, even inside a wrap position pushed by `modal`,
// because the text goes straight to the draw list.
void label(const StyledText& styled) {
  sync_style();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const float size = std::max(1.0f, styled.size);
  ImFont* font = font_for(styled.family, size);
  ImVec2 extent = text_extent(font, size, styled.text);
  ImRect bb(window->DC.CursorPos, window->DC.CursorPos + extent);
  // Comes before the visibility test so that text scrolled out of view still takes up its space.
  // The id of 0 makes the item passive.
  ImGui::ItemSize(extent, 0);
  if (!ImGui::ItemAdd(bb, 0)) return;
  Color color = styled.color.value_or(palette().text);
  window->DrawList->AddText(font, size, bb.Min, color.to_imgui(), styled.text.data(),
                            styled.text.data() + styled.text.size());
}

// ---- Widgets ----

namespace {

// Held is tested first, because a pressed widget is usually hovered as well.
const WidgetVisuals& state_visuals(const Visuals& v, bool hovered, bool held) {
  if (held) return v.active;
  if (hovered) return v.hovered;
  return v.inactive;
}

}  // namespace

// True only while ImGui shows its navigation highlight, so focus left behind by a mouse click
// doesn't count. Comparing root windows keeps the answer right for widgets inside child windows.
bool has_keyboard_focus(ImGuiID id) {
  ImGuiContext& g = *GImGui;
  return g.NavId == id && !g.NavDisableHighlight && g.NavWindow != nullptr &&
         g.NavWindow->RootWindow == g.CurrentWindow->RootWindow;
}

namespace {

// Leaves `changed` alone; widgets that edit a value set it themselves afterwards.
Response response_for(ImGuiID id, const ImRect& bb, bool clicked, bool hovered) {
  Response r;
  r.id = id;
  r.clicked = clicked;
  r.hovered = hovered;
  r.focused = has_keyboard_focus(id);
  r.min_x = bb.Min.x;
  r.min_y = bb.Min.y;
  r.max_x = bb.Max.x;
  r.max_y = bb.Max.y;
  return r;
}

// What sets one kind of button apart from another. The fill is the same in all states; hovering
// and pressing show through the state's expansion and, without an `outline`, its stroke.
struct ButtonLook {
  ImFont* font;
  float font_size;
  ImVec2 min_size;
  Color fill;
  std::optional<Stroke> outline;  // else the state's stroke
  Color text;
};

Response styled_button(std::string_view text, const ButtonLook& look) {
  sync_style();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return {};
  // Hashes the whole text, including what follows "##", so two buttons with the same visible words
  // in one window can be told apart.
  const ImGuiID id = window->GetID(text.data(), text.data() + text.size());
  const std::string_view shown = visible_part(text);
  const ImVec2 extent = text_extent(look.font, look.font_size, shown);
  const ImVec2 padding(16, 8);
  // The larger of the minimum and the padded text wins on each axis: text of 50 by 16 asks for 82
  // by 32, which a minimum height of 36 turns into 82 by 36.
  const ImVec2 size(std::max({1.0f, look.min_size.x, extent.x + 2 * padding.x}),
                    std::max({1.0f, look.min_size.y, extent.y + 2 * padding.y}));
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
  ImGui::ItemSize(size, 0);
  // A clipped button still reports its id and rectangle, but can't be hovered or clicked.
  if (!ImGui::ItemAdd(bb, id)) return response_for(id, bb, false, false);
  bool hovered = false, held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);

  const WidgetVisuals& wv = state_visuals(current_visuals(), hovered, held);
  // Only the painted shape grows with the state. Layout and hit testing keep `bb`, so hovering
  // doesn't shift the neighbours or move the edge that is being tested.
  ImRect shape = bb;
  shape.Expand(wv.expansion);
  ImDrawList* dl = window->DrawList;
  constexpr float radius = 10;
  dl->AddRectFilled(shape.Min, shape.Max, look.fill.to_imgui(), radius);
  const Stroke stroke = look.outline.value_or(wv.bg_stroke);
  if (stroke.width > 0 && stroke.color.a > 0) {
    dl->AddRect(shape.Min, shape.Max, stroke.color.to_imgui(), radius, 0, stroke.width);
  }
  // Centred on `bb`, not on the expanded shape, so the text stays still when the state changes;
  // rounding down keeps it on whole pixels.
  const ImVec2 text_pos(std::floor(bb.Min.x + (size.x - extent.x) / 2),
                        std::floor(bb.Min.y + (size.y - extent.y) / 2));
  dl->AddText(look.font, look.font_size, text_pos, look.text.to_imgui(), shown.data(),
              shown.data() + shown.size());
  ImGui::RenderNavHighlight(bb, id);
  return response_for(id, bb, pressed, hovered);
}

}  // namespace

// Passes no outline, so the border is the stroke of the current state. `secondary_width` and
// `primary_width` in the status shelf repeat the fonts used by these buttons.
Response primary_button(framework::window::Window&, std::string_view text) {
  const Palette& p = palette();
  return styled_button(text, {font_for(Family::Strong, 15.5f), 15.5f, ImVec2(0, 36), p.accent,
                              std::nullopt, p.on_accent});
}

Response secondary_button_min_width(framework::window::Window&, std::string_view text,
                                    float min_width) {
  const Palette& p = palette();
  return styled_button(text, {font_for(Family::Proportional, 14), 14, ImVec2(min_width, 32), p.card,
                              Stroke{1, p.border}, p.text});
}

Response danger_button(framework::window::Window&, std::string_view text, float font_size) {
  const Palette& p = palette();
  return styled_button(text, {font_for(Family::Proportional, font_size), font_size, ImVec2(0, 32),
                              p.danger.with_alpha(87), Stroke{1, p.danger}, p.text});
}

// 0 is the off colour, halfway between `text_tertiary` and `border`; 1 is the accent.
Color switch_track_color(const Palette& p, float t) {
  return mix(p.accent, midpoint(p.text_tertiary, p.border), std::clamp(t, 0.0f, 1.0f));
}

// Flips `value` in place on a click and reports it through `changed`. `label_text` isn't drawn: it
// only makes the id, so it has to differ between switches in the same window.
Response toggle_switch(framework::window::Window& ui, bool& value, std::string_view label_text) {
  sync_style();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return {};
  ImGuiContext& g = *GImGui;
  const ImGuiID id = window->GetID(label_text.data(), label_text.data() + label_text.size());
  const ImVec2 size(40, 24);
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
  ImGui::ItemSize(size, 0);
  if (!ImGui::ItemAdd(bb, id)) return response_for(id, bb, false, false);
  bool hovered = false, held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  Response r = response_for(id, bb, pressed, hovered);
  // Done before the animation reads `value`, so the knob starts towards the new side in the frame
  // of the click.
  if (pressed) {
    value = !value;
    r.changed = true;
    ImGui::MarkItemEdited(id);
  }

  // Linear progress towards the value lives in the window's storage; a second
  // click within the animation time turns it round from where it is.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // Seeding the hash with the switch's id gives each switch its own entry. The default passed
  // below applies only when there is no entry yet, so a switch first drawn while on starts at the
  // on end and doesn't slide there.
  const ImGuiID key = ImHashStr("cartvale_switch_anim", 0, id);
  float* progress = storage->GetFloatRef(key, value ? 1.0f : 0.0f);
  const float target = value ? 1.0f : 0.0f;
  // The share of the way covered in this frame, which makes a full turn last `ANIMATION_TIME` at
  // any frame rate. The `min` and `max` below stop exactly at the target, so the comparison that
  // follows does become equal.
  const float step = g.IO.DeltaTime / ANIMATION_TIME;
  *progress =
      *progress < target ? std::min(target, *progress + step) : std::max(target, *progress - step);
  // Asks for frames until the knob arrives; an idle window would otherwise leave it halfway.
  if (*progress != target) ui.request_repaint();
  // Eases the drawing only, while the stored progress stays linear: 0.5 is drawn at 0.875. The
  // knob therefore leaves the off end fast and the on end slowly.
  const float t = 1.0f - std::pow(1.0f - *progress, 3.0f);

  const Palette& p = palette();
  const float k = bb.GetHeight() / 2;
  const Color track = switch_track_color(p, t);
  ImDrawList* dl = window->DrawList;
  dl->AddRectFilled(bb.Min, bb.Max, track.to_imgui(), std::round(k));
  // The knob's centre travels between points 12 in from each end, 16 in all on a track of 40 by
  // 24; its radius is 9.
  const float knob_x = (bb.Min.x + k) * (1 - t) + (bb.Max.x - k) * t;
  dl->AddCircleFilled(ImVec2(knob_x, bb.GetCenter().y), k - 3, p.on_accent.to_imgui(), 32);
  if (r.focused || hovered) {
    // ImGui draws a 1 px outline half a pixel inside the rectangle it is
    // given: growing by 3 puts the line just outside the rect grown by 2.
    ImRect ring = bb;
    ring.Expand(3.0f);
    dl->AddRect(ring.Min, ring.Max, p.text_tertiary.to_imgui(), std::round(k + 2), 0, 1);
  }
  return r;
}

// Edits `value` in place. `clicked` in the response means the mouse button went down on the slider
// in this frame, not that it was released, and `changed` covers edits by pointer and keyboard
// alike.
Response slider(framework::window::Window&, float& value, float min, float max, float width,
                std::string_view id_text) {
  sync_style();
  if (max < min) std::swap(min, max);
  // A NaN passes through `clamp` unchanged, because every comparison with it is false, so it is
  // replaced first. These corrections also apply when the window skips its items, and are not
  // reported as a change.
  if (std::isnan(value)) value = min;
  value = std::clamp(value, min, max);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return {};
  ImGuiContext& g = *GImGui;
  const ImGuiID id = window->GetID(id_text.data(), id_text.data() + id_text.size());
  const float height = 20;
  const ImVec2 size(std::max(1.0f, width), height);
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
  ImGui::ItemSize(size, 0);
  if (!ImGui::ItemAdd(bb, id, &bb, ImGuiItemFlags_Inputable)) {
    return response_for(id, bb, false, false);
  }
  const bool hovered = ImGui::ItemHoverable(bb, id);
  const bool clicked = hovered && g.IO.MouseClicked[0];
  // `SliderBehavior` reacts only to the active item, so a press or a keyboard activation has to
  // make this slider active beforehand.
  if (clicked || g.NavActivateId == id || g.NavActivateInputId == id) {
    ImGui::SetActiveID(id, window);
    ImGui::SetFocusID(id, window);
    ImGui::FocusWindow(window);
    // Reserves the left and right arrows for the value; otherwise they would also move the focus
    // to another widget.
    g.ActiveIdUsingNavDirMask |= (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right);
  }

  // The handle is a circle; ImGui's grab size makes the value follow the
  // pointer's x over the handle's whole travel.
  const float radius = 8;
  const float saved_grab = g.Style.GrabMinSize;
  // ImGui insets the grab by 2 on each side, so a grab of 12 has its centre between 2 + 6 = 8 from
  // the left edge and 8 from the right: exactly the ends of the rail drawn below. The style is
  // shared by other widgets, hence the saved value put back afterwards.
  g.Style.GrabMinSize = std::max(1.0f, 2 * radius - 4);
  ImRect grab;
  bool changed = false;
  // With equal bounds there is nothing to drag; `grab` stays empty and the handle rests at the
  // left end.
  if (max > min) {
    // `NoRoundToFormat` keeps the full float; without it the value would be rounded to the three
    // decimals of the format.
    changed = ImGui::SliderBehavior(bb, id, ImGuiDataType_Float, &value, &min, &max, "%.3f",
                                    ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat,
                                    &grab);
  }
  g.Style.GrabMinSize = saved_grab;
  value = std::clamp(value, min, max);
  if (changed) ImGui::MarkItemEdited(id);

  const Palette& p = palette();
  const float fraction = max > min ? (value - min) / (max - min) : 0.0f;
  const float left = bb.Min.x + radius, right = bb.Max.x - radius;
  // Uses ImGui's grab when there is one, so the handle sits where the drag logic puts it; the
  // computed position serves when the grab is empty.
  const float handle_x =
      grab.GetWidth() > 0 ? grab.GetCenter().x : left + (right - left) * fraction;
  const float cy = bb.GetCenter().y;
  ImDrawList* dl = window->DrawList;
  dl->AddRectFilled(ImVec2(left, cy - 2), ImVec2(right, cy + 2), p.border.to_imgui(), 2);
  dl->AddRectFilled(ImVec2(left, cy - 2), ImVec2(handle_x, cy + 2), p.text.to_imgui(), 2);

  const bool active = g.ActiveId == id;
  // A copy, not a reference, since the fill may be replaced below and the shared visuals must stay
  // as they are.
  WidgetVisuals wv = state_visuals(current_visuals(), hovered, active);
  if (!hovered && !active) wv.bg_fill = p.border;  // the rail's colour is the inactive fill here
  dl->AddCircleFilled(ImVec2(handle_x, cy), radius + wv.expansion, wv.bg_fill.to_imgui(), 32);
  dl->AddCircle(ImVec2(handle_x, cy), radius + wv.expansion, wv.fg_stroke.color.to_imgui(), 32,
                wv.fg_stroke.width);
  ImGui::RenderNavHighlight(bb, id);
  Response r = response_for(id, bb, clicked, hovered);
  r.changed = changed;
  return r;
}

// ---- Modal ----

ImGuiID modal_id(std::string_view salt) {
  // Built from the salt alone, not from ImGui's id stack, so the same salt gives the same id
  // wherever it is asked for. Two dialogs need different salts.
  const ImGuiID seed = ImHashStr("cartvale_modal", 0, 0);
  return ImHashData(salt.data(), salt.size(), seed);
}

namespace {

// A soft shadow from stacked translucent rounded rectangles (ImGui 1.86 has
// no blur): the layers' alphas add up to the shadow's alpha at the centre and
// fade out over the blur radius.
void paint_shadow(ImDrawList* dl, const ImRect& rect, float radius, const Shadow& shadow) {
  if (shadow.color.a == 0) return;
  constexpr int layers = 10;
  const ImVec2 offset(shadow.offset_x, shadow.offset_y);
  // A shadow alpha of 100 gives ten layers of about 10 each.
  const float per_layer = shadow.color.a / 255.0f / layers;
  for (int i = 0; i < layers; ++i) {
    // Runs from the widest layer to the narrowest: with a blur of 40 and no spread the rectangle
    // grows by 19 in the first pass and by 1 in the last. The corner radius grows by the same
    // amount, which keeps the outlines parallel.
    const float grow = shadow.spread + shadow.blur * 0.5f * (1.0f - (i + 0.5f) / layers);
    ImRect r(rect.Min + offset, rect.Max + offset);
    r.Expand(grow);
    dl->AddRectFilled(r.Min, r.Max,
                      IM_COL32(shadow.color.r, shadow.color.g, shadow.color.b,
                               static_cast<int>(std::lround(per_layer * 255))),
                      radius + grow);
  }
}

bool any_popup_open() { return GImGui->OpenPopupStack.Size > 0; }

}  // namespace

// Draws a backdrop and a dialog window, runs `content` inside the latter and reports whether the
// user asked to close; closing is left to the caller. `content` runs before this function returns,
// so it may capture the caller's locals by reference. `width` is the content's width, without the
// padding.
ModalResponse modal(framework::window::Window& ui, std::string_view salt, float width,
                    const std::function<void()>& content) {
  sync_style();
  ImGuiContext& g = *GImGui;
  const Palette& p = palette();
  const ImGuiID id = modal_id(salt);
  // Asked before `register_modal`, so this call's own registration can't influence the answer.
  const bool topmost = ui.is_topmost_modal(id);
  ui.register_modal(id);
  // Counts a popup that was open when the frame began even if it has closed since, so the Escape
  // that closes a popup doesn't also close the dialog under it.
  const bool popup_open = ui.popup_open_at_frame_start() || any_popup_open();

  char backdrop_name[64], frame_name[64];
  // The id in the name gives each dialog its own pair of ImGui windows. The longer name takes 35
  // bytes with its terminator, well within the buffer.
  std::snprintf(backdrop_name, sizeof backdrop_name, "##cartvale_modal_backdrop_%08X", id);
  std::snprintf(frame_name, sizeof frame_name, "##cartvale_modal_%08X", id);
  const ImVec2 display(std::max(1.0f, g.IO.DisplaySize.x), std::max(1.0f, g.IO.DisplaySize.y));
  const ImGuiWindowFlags fixed =
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;

  ModalResponse response;

  // Backdrop: the whole window, dimmed, taking every click that misses the
  // dialog so nothing beneath reacts.
  ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
  ImGui::SetNextWindowSize(display, ImGuiCond_Always);
  // Without padding, border or rounding the button below covers the display right to its edges.
  // The three variables and the colour must be popped again before the dialog pushes its own.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGui::Begin(backdrop_name, nullptr,
               fixed | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
  ImGuiWindow* backdrop = ImGui::GetCurrentWindow();
  // Has to be read while the backdrop is the current window; it is used further down to raise and
  // focus a new dialog.
  const bool appearing = ImGui::IsWindowAppearing();
  backdrop->DrawList->AddRectFilled(ImVec2(0, 0), display, IM_COL32(0, 0, 0, p.scrim_alpha));
  ImGui::SetCursorScreenPos(ImVec2(0, 0));
  response.backdrop_clicked = ImGui::InvisibleButton("##backdrop", display);
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);

  // The dialog: centred, its width fixed, its height fitted to the content.
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  // Adds the padding of 18 on both sides: content of 560 makes a window of 596. A height of 0
  // tells ImGui to fit it to the content.
  ImGui::SetNextWindowSize(ImVec2(std::max(1.0f, width) + 36, 0), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18, 18));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 14);
  // Transparent because the card is painted by hand further down, above its shadow.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGui::Begin(frame_name, nullptr, fixed | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGuiWindow* frame = ImGui::GetCurrentWindow();
  // Popped straight after `Begin`, which has already taken the values, so windows opened by
  // `content` don't inherit the padding, the rounding or the transparent background.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  // A dialog that fits its height to its content is measured in its first
  // frame and shown from the second: ask for it, or an idle window would
  // show only the backdrop until the next input.
  if (ImGui::IsWindowAppearing()) ui.request_repaint();

  // Keep the newest (or last frame's topmost) dialog above everything and
  // focused. An open popup is left alone: it belongs above the dialog.
  if (!popup_open && (appearing || topmost)) {
    // The order matters: each call puts its window on top, so the frame must come second to end up
    // above its own backdrop.
    ImGui::BringWindowToDisplayFront(backdrop);
    ImGui::BringWindowToDisplayFront(frame);
    // A press on the backdrop focuses it until released; taking the focus
    // back earlier would cancel that click.
    const bool backdrop_pressed = g.ActiveId != 0 && g.ActiveIdWindow == backdrop;
    // Focus is taken only when it lies outside the dialog. Comparing the root window leaves a
    // focused child window inside the dialog alone.
    if ((g.NavWindow == nullptr || g.NavWindow->RootWindow != frame) && !backdrop_pressed) {
      ImGui::FocusWindow(frame);
    }
  }

  ImDrawList* dl = frame->DrawList;
  const ImRect rect = frame->Rect();
  // The shadow reaches beyond the window's rectangle and would be cut off at its edge. All of this
  // is painted before `content` runs, so the content lies on top of the card.
  dl->PushClipRectFullScreen();
  paint_shadow(dl, rect, 14,
               Shadow{0, 10, 40, 0,
                      Color{0, 0, 0, static_cast<uint8_t>(std::min(255, 2 * p.shadow_alpha))}});
  dl->AddRectFilled(rect.Min, rect.Max, p.card.to_imgui(), 14);
  dl->AddRect(rect.Min, rect.Max, p.border.to_imgui(), 14, 0, 1);
  dl->PopClipRect();

  // 0 wraps ImGui's own text at the edge of the content area; `label` is not affected.
  ImGui::PushTextWrapPos(0);
  content();
  ImGui::PopTextWrapPos();
  ImGui::End();

  // The key is consumed last, after the other two tests, so a dialog that isn't topmost or has a
  // popup open leaves Escape for others. With stacked dialogs one press closes one of them.
  if (topmost && !popup_open &&
      ui.input().consume_key(framework::input::Modifiers{}, SDLK_ESCAPE)) {
    response.should_close = true;
  }
  // A click beside the dialog counts as a request to close, even with a popup open;
  // `backdrop_clicked` lets the caller tell it from Escape.
  if (response.backdrop_clicked) response.should_close = true;
  return response;
}

}  // namespace ui::theme
