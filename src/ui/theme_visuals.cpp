// The palette in use and the visuals it gives: colour arithmetic, the
// widgets' looks per state, and the ImGui styles installed per context.

#include "ui/theme.h"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace ui::theme {

ImU32 Color::to_imgui() const { return IM_COL32(r, g, b, a); }

const Palette& palette() { return DARK_MODE ? DARK_PALETTE : LIGHT_PALETTE; }

// The flag is written before the sync because sync_style reads DARK_MODE to pick the colours. With
// no current ImGui context only the flag changes, and a context set up by apply catches up at its
// next frame.
void set_dark_mode(bool dark) {
  DARK_MODE = dark;
  sync_style();
}

// ---- Colour arithmetic ----

namespace {

float srgb_to_linear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// The input may exceed 1 when a colour is scaled by more than 1; to_byte clamps the result
// afterwards.
float linear_to_srgb(float c) {
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// Clamping comes before the cast so that an out-of-range channel saturates instead of wrapping.
// 0.25 becomes 63.75 and rounds to 64.
uint8_t to_byte(float unit) {
  return static_cast<uint8_t>(std::lround(std::clamp(unit, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

// Drawing blends with straight alpha; scaled colours come premultiplied. A
// channel brighter than its alpha (light strokes of the dark palette) cannot be
// drawn that way and is clamped to full intensity.
Color unpremultiply(Color c) {
  // Avoids dividing by zero below; a fully transparent colour has no recoverable channels.
  if (c.a == 0) return {0, 0, 0, 0};
  auto channel = [&](uint8_t v) {
    // The minimum is taken on the long value, before narrowing. A channel of 64 at alpha 128 gives
    // 127.5 and rounds to 128; 131 at alpha 64 gives 522 and is held at 255, where a bare cast
    // would wrap to 10.
    return static_cast<uint8_t>(std::min<long>(255, std::lround(v * 255.0 / c.a)));
  };
  return {channel(c.r), channel(c.g), channel(c.b), c.a};
}

namespace {

// ImGui blends straight alpha, so the premultiplied result of scale_linear is converted back
// before it is stored in a style.
Color straight_scaled(Color c, float f) { return unpremultiply(scale_linear(c, f)); }

ImVec4 to_vec4(Color c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

}  // namespace

// Colour channels are scaled in linear light but alpha is scaled directly, so the two fall at
// different rates. The dark accent's red, 245 at full alpha, scaled by 0.25 gives about 131, while
// alpha gives 64. Red is then brighter than its alpha, and unpremultiply clamps it to 255.
Color scale_linear(Color color, float f) {
  const float a = color.a / 255.0f;
  auto channel = [&](uint8_t v) {
    // Premultiply in sRGB, as the colour is stored, then scale in linear light.
    float premultiplied = v / 255.0f * a;
    return to_byte(linear_to_srgb(srgb_to_linear(premultiplied) * f));
  };
  return {channel(color.r), channel(color.g), channel(color.b), to_byte(a * f)};
}

// ---- Visuals ----

namespace {

Visuals common_defaults() {
  Visuals v;
  v.noninteractive.expansion = 0;
  v.inactive.expansion = 0;
  v.hovered.expansion = 1;
  v.active.expansion = 1;
  v.open.expansion = 1;
  return v;
}

}  // namespace

Visuals Visuals::light_defaults() {
  Visuals v = common_defaults();
  v.dark_mode = false;
  v.warn_fg_color = Color::rgb(0xFF6400);
  v.error_fg_color = Color::rgb(0xFF0000);
  v.code_bg_color = Color::rgb(0xE6E6E6);
  return v;
}

Visuals Visuals::dark_defaults() {
  Visuals v = common_defaults();
  v.dark_mode = true;
  v.warn_fg_color = Color::rgb(0xFF8F00);
  v.error_fg_color = Color::rgb(0xFF0000);
  v.code_bg_color = Color::rgb(0x404040);
  return v;
}

Visuals visuals(Visuals v, const Palette& p) {
  v.override_text_color = p.text;

  v.noninteractive.bg_fill = v.noninteractive.weak_bg_fill = p.surface;
  v.noninteractive.bg_stroke = {1, p.border};
  v.noninteractive.fg_stroke = {1, p.text};

  v.inactive.bg_fill = v.inactive.weak_bg_fill = p.card;
  v.inactive.bg_stroke = {1, p.border};
  v.inactive.fg_stroke = {1, p.text};

  v.hovered.bg_fill = v.hovered.weak_bg_fill = p.hover;
  v.hovered.bg_stroke = {1, straight_scaled(p.text_secondary, 0.5f)};
  v.hovered.fg_stroke = {1.2f, p.text};

  v.active.bg_fill = v.active.weak_bg_fill = p.pressed;
  v.active.bg_stroke = {1.5f, straight_scaled(p.accent, 0.8f)};
  v.active.fg_stroke = {1.2f, p.text};

  // The open state borrows the pressed look but keeps its own expansion, so that value is saved
  // before the copy overwrites it. The copy must follow the assignments to active above.
  const float open_expansion = v.open.expansion;
  v.open = v.active;
  v.open.expansion = open_expansion;
  // Runs after the open state is copied and covers all five states, so none keeps the default
  // radius of 2.
  for (WidgetVisuals* w : {&v.noninteractive, &v.inactive, &v.hovered, &v.active, &v.open}) {
    w->corner_radius = 10;
  }

  v.selection_bg_fill = straight_scaled(p.accent, 0.25f);
  v.selection_stroke = {1, p.accent};
  v.faint_bg_color = p.surface;
  v.extreme_bg_color = p.background;
  v.window_corner_radius = 14;
  v.window_shadow = {0, 6, 18, 0, Color{0, 0, 0, p.shadow_alpha}};
  v.window_fill = p.card;
  v.window_stroke = {1, p.border};
  v.menu_corner_radius = 10;
  v.panel_fill = p.background;
  // Copied, so window_shadow has to be filled in first.
  v.popup_shadow = v.window_shadow;
  return v;
}

// Each set is built on first use and kept until the program ends, so the returned reference stays
// valid. A later mode switch selects the other object and leaves a reference already held
// unchanged.
const Visuals& current_visuals() {
  static const Visuals light = visuals(Visuals::light_defaults(), LIGHT_PALETTE);
  static const Visuals dark = visuals(Visuals::dark_defaults(), DARK_PALETTE);
  return DARK_MODE ? dark : light;
}

void install(const Visuals& v, ImGuiStyle& style) {
  ImVec4* c = style.Colors;
  // The override wins when set, as visuals always does; otherwise text takes the inactive state's
  // foreground.
  const Color text = v.override_text_color.value_or(v.inactive.fg_stroke.color);
  c[ImGuiCol_Text] = to_vec4(text);
  // ImGui windows are the app's panels; floating dialogs draw their own frame.
  c[ImGuiCol_WindowBg] = to_vec4(v.panel_fill);
  // Transparent, so a child region shows the panel fill behind it.
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = to_vec4(v.window_fill);
  c[ImGuiCol_Border] = to_vec4(v.window_stroke.color);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = to_vec4(v.inactive.bg_fill);
  c[ImGuiCol_FrameBgHovered] = to_vec4(v.hovered.bg_fill);
  c[ImGuiCol_FrameBgActive] = to_vec4(v.active.bg_fill);
  c[ImGuiCol_Button] = to_vec4(v.inactive.weak_bg_fill);
  c[ImGuiCol_ButtonHovered] = to_vec4(v.hovered.weak_bg_fill);
  c[ImGuiCol_ButtonActive] = to_vec4(v.active.weak_bg_fill);
  c[ImGuiCol_Header] = to_vec4(v.selection_bg_fill);
  c[ImGuiCol_HeaderHovered] = to_vec4(v.hovered.bg_fill);
  c[ImGuiCol_HeaderActive] = to_vec4(v.active.bg_fill);
  c[ImGuiCol_CheckMark] = to_vec4(v.inactive.fg_stroke.color);
  c[ImGuiCol_SliderGrab] = to_vec4(v.inactive.fg_stroke.color);
  c[ImGuiCol_SliderGrabActive] = to_vec4(v.active.fg_stroke.color);
  c[ImGuiCol_TextSelectedBg] = to_vec4(v.selection_bg_fill);
  c[ImGuiCol_Separator] = to_vec4(v.noninteractive.bg_stroke.color);
  c[ImGuiCol_SeparatorHovered] = to_vec4(v.hovered.bg_stroke.color);
  c[ImGuiCol_SeparatorActive] = to_vec4(v.active.bg_stroke.color);
  c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_ScrollbarGrab] = to_vec4(v.noninteractive.bg_stroke.color);
  c[ImGuiCol_ScrollbarGrabHovered] = to_vec4(v.hovered.bg_fill);
  c[ImGuiCol_ScrollbarGrabActive] = to_vec4(v.active.bg_fill);
  c[ImGuiCol_TableRowBgAlt] = to_vec4(v.faint_bg_color);
  c[ImGuiCol_NavHighlight] = to_vec4(text);
  // Transparent, so ImGui's own dimming behind its modals adds nothing visible.
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0);

  style.FrameRounding = v.inactive.corner_radius;
  style.GrabRounding = v.inactive.corner_radius;
  style.PopupRounding = v.menu_corner_radius;
  style.FrameBorderSize = v.inactive.bg_stroke.width;
  style.PopupBorderSize = v.window_stroke.width;
  // Panels are square and unframed.
  style.WindowRounding = 0;
  style.WindowBorderSize = 0;
  style.ChildRounding = 0;
  style.ChildBorderSize = 0;
}

namespace {

// Applied to both styles alike: sync_style copies colours only, so spacing that differed between
// them would not follow a mode switch.
void apply_spacing(ImGuiStyle& style) {
  style.ItemSpacing = ImVec2(10, 8);
  style.FramePadding = ImVec2(16, 8);
}

struct ContextStyles {
  ImGuiStyle light;
  ImGuiStyle dark;
  int installed = -1;  // -1 none, 0 light, 1 dark
};

// The map is per thread, like DARK_MODE, so a context must be applied, synced and shut down on one
// thread for its entry to be found.
std::unordered_map<const ImGuiContext*, ContextStyles>& styles_by_context() {
  thread_local std::unordered_map<const ImGuiContext*, ContextStyles> map;
  return map;
}

// Runs at the end of NewFrame, when the context starting its frame is the current one, which is
// the one sync_style looks up.
void sync_hook(ImGuiContext*, ImGuiContextHook*) { sync_style(); }

// Drops the entry at shutdown, so a new context allocated at the same address counts as new and
// gets its own hooks.
void forget_hook(ImGuiContext* ctx, ImGuiContextHook*) { styles_by_context().erase(ctx); }

}  // namespace

void apply(ImGuiContext* context) {
  if (context == nullptr) return;
  ContextStyles styles;
  // ImGui's stock colours go in first, so entries that install doesn't write still have a value
  // suited to the mode.
  ImGui::StyleColorsLight(&styles.light);
  ImGui::StyleColorsDark(&styles.dark);
  install(visuals(Visuals::light_defaults(), LIGHT_PALETTE), styles.light);
  install(visuals(Visuals::dark_defaults(), DARK_PALETTE), styles.dark);
  apply_spacing(styles.dark);
  apply_spacing(styles.light);

  // Must be read before the next line, whose operator[] inserts the entry. A repeated call for the
  // same context replaces its styles without adding the hooks a second time.
  bool first = !styles_by_context().contains(context);
  styles_by_context()[context] = styles;
  if (first) {
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_NewFramePost;
    hook.Callback = sync_hook;
    // ImGui stores a copy of the hook, so a local variable is enough.
    ImGui::AddContextHook(context, &hook);
    ImGuiContextHook shutdown;
    shutdown.Type = ImGuiContextHookType_Shutdown;
    shutdown.Callback = forget_hook;
    ImGui::AddContextHook(context, &shutdown);
  }
  // The sizes are the same in both styles; the colours follow DARK_MODE.
  context->Style = DARK_MODE ? styles.dark : styles.light;
  // Records what was just put in the context; the stored copy still says -1, which would make the
  // next sync copy the colours again.
  styles_by_context()[context].installed = DARK_MODE ? 1 : 0;
}

void sync_style() {
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (context == nullptr) return;
  auto it = styles_by_context().find(context);
  // A context that never went through apply on this thread keeps its style.
  if (it == styles_by_context().end()) return;
  const int wanted = DARK_MODE ? 1 : 0;
  // Compares the recorded mode, not the colours themselves, so direct edits to the context's
  // colours stay until the mode changes.
  if (it->second.installed == wanted) return;
  // Only the colours: style variables pushed in this frame must survive.
  const ImGuiStyle& source = DARK_MODE ? it->second.dark : it->second.light;
  std::memcpy(context->Style.Colors, source.Colors, sizeof(source.Colors));
  it->second.installed = wanted;
}

}  // namespace ui::theme
