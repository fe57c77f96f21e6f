#pragma once

// The application's two colour schemes and the styled widgets that give it
// its look. Views name colours by palette role and read them from `palette()`
// at the moment they draw, so switching between light and dark takes effect on
// the next frame with nothing to invalidate.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct ImGuiContext;
struct ImGuiStyle;
struct ImFont;
struct ImVec2;
typedef unsigned int ImU32;
typedef unsigned int ImGuiID;

namespace ui::framework::window {
class Window;
}

namespace ui::theme {

// An sRGB colour with straight (not premultiplied) alpha.
struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 255;

  static constexpr Color rgb(uint32_t hex) {
    return {static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8),
            static_cast<uint8_t>(hex), 255};
  }
  constexpr Color with_alpha(uint8_t alpha) const { return {r, g, b, alpha}; }
  ImU32 to_imgui() const;
  bool operator==(const Color&) const = default;
};

struct Palette {
  Color background;
  Color surface;
  Color card;
  Color hover;
  Color pressed;
  Color text;
  Color text_secondary;
  Color text_tertiary;
  Color accent;
  Color on_accent;
  Color warning;
  Color danger;
  Color success;
  Color border;
  uint8_t scrim_alpha;
  uint8_t shadow_alpha;
};

inline constexpr Palette LIGHT_PALETTE{
    Color::rgb(0xFFFFFF),
    Color::rgb(0xF2F2F4),
    Color::rgb(0xFFFFFF),
    Color::rgb(0xECECF0),
    Color::rgb(0xE0E0E6),
    Color::rgb(0x1D1D1F),
    Color::rgb(0x515154),
    Color::rgb(0x6E6E73),
    Color::rgb(0x1D1D1F),
    Color::rgb(0xFFFFFF),
    Color::rgb(0x9A5B00),
    Color::rgb(0xC9342B),
    Color::rgb(0x1E7B3C),
    Color::rgb(0xDEDEE3),
    90,
    26,
};

inline constexpr Palette DARK_PALETTE{
    Color::rgb(0x1C1C1E),
    Color::rgb(0x252528),
    Color::rgb(0x2C2C2F),
    Color::rgb(0x38383C),
    Color::rgb(0x444448),
    Color::rgb(0xF5F5F7),
    Color::rgb(0xC2C2C8),
    Color::rgb(0x8E8E93),
    Color::rgb(0xF5F5F7),
    Color::rgb(0x1C1C1E),
    Color::rgb(0xE6A545),
    Color::rgb(0xF0706A),
    Color::rgb(0x6FCF8A),
    Color::rgb(0x3A3A3D),
    160,
    75,
};

// True while the dark palette is in force. Only the UI thread reads or writes
// it; a thread that never set it sees false (the light palette).
inline thread_local bool DARK_MODE = false;

// The palette DARK_MODE selects now.
const Palette& palette();

// Sets DARK_MODE and brings the current ImGui context's style in line.
void set_dark_mode(bool dark);

// Sets DARK_MODE for a scope (the game and loading windows are always dark)
// and puts the previous value back.
class DarkModeScope {
 public:
  explicit DarkModeScope(bool dark) : previous_(DARK_MODE) { set_dark_mode(dark); }
  ~DarkModeScope() { set_dark_mode(previous_); }
  DarkModeScope(const DarkModeScope&) = delete;
  DarkModeScope& operator=(const DarkModeScope&) = delete;

 private:
  bool previous_;
};

// ---- Visuals: the palette expressed as widget styling ----

struct Stroke {
  float width = 0;
  Color color;
  bool operator==(const Stroke&) const = default;
};

struct Shadow {
  float offset_x = 0, offset_y = 0, blur = 0, spread = 0;
  Color color;
  bool operator==(const Shadow&) const = default;
};

// How widgets look in one interaction state.
struct WidgetVisuals {
  Color bg_fill;
  Color weak_bg_fill;
  Stroke bg_stroke;
  Stroke fg_stroke;
  float corner_radius = 2;
  float expansion = 0;
};

struct Visuals {
  bool dark_mode = false;
  std::optional<Color> override_text_color;
  WidgetVisuals noninteractive, inactive, hovered, active, open;
  Color selection_bg_fill;
  Stroke selection_stroke;
  Color faint_bg_color;
  Color extreme_bg_color;
  Color code_bg_color;
  Color warn_fg_color;
  Color error_fg_color;
  float window_corner_radius = 6;
  Shadow window_shadow;
  Color window_fill;
  Stroke window_stroke;
  float menu_corner_radius = 6;
  Color panel_fill;
  Shadow popup_shadow;

  // The toolkit's own defaults, before the palette is laid over them.
  static Visuals light_defaults();
  static Visuals dark_defaults();
};

// Overwrites the palette's fields of `base` and returns it. Pure.
Visuals visuals(Visuals base, const Palette& palette);

// The palette's visuals for the current DARK_MODE (computed once per mode).
const Visuals& current_visuals();

// Scales a colour by `f` in linear light: its premultiplied channels go from
// sRGB to linear, are multiplied by f and come back as 8-bit sRGB. The result
// is premultiplied, as drawing with it expects.
Color scale_linear(Color color, float f);

// The straight-alpha form of a premultiplied colour, as ImGui blends; a
// channel brighter than its alpha is clamped to full intensity.
Color unpremultiply(Color premultiplied);

// Lays visuals over an ImGui style: colours, strokes and corner radii.
void install(const Visuals& visuals, ImGuiStyle& style);

// Installs the light and dark styles (visuals, spacing) in an ImGui context;
// the one DARK_MODE selects is active and follows DARK_MODE from then on.
// Runs once per window context, after its fonts are installed.
void apply(ImGuiContext* context);

// Brings the current context's style in line with DARK_MODE. Cheap when
// nothing changed; the styled widgets call it themselves.
void sync_style();

// ---- Text styles ----

enum class TextStyle { Heading, Body, Small, Monospace, Button };
enum class Family { Proportional, Monospace, Strong, Display };

// Size in points of a text style.
float text_size(TextStyle style);
Family text_family(TextStyle style);

// The font for a family in the current context, baked at the size nearest
// `size` (see ui::fonts::find): the strong and display families as
// ui::fonts publishes them, with their fallbacks.
ImFont* font_for(Family family, float size = 15.5f);

// The size of one line of `text` in `font` at `size` pixels, unwrapped.
ImVec2 text_extent(ImFont* font, float size, std::string_view text);

// A text with its look; it draws nothing until handed to `label`.
struct StyledText {
  std::string text;
  float size = 15.5f;
  Family family = Family::Proportional;
  // A palette role read at drawing time; a fixed colour when set.
  std::optional<Color> color;

  StyledText with_size(float points) const {
    StyledText copy = *this;
    copy.size = points;
    return copy;
  }
};

// The title style of dialogs and cards: strong family, 19 pt, `text`.
StyledText t_card(std::string_view text);

// Adds a text label.
void label(const StyledText& text);

// ---- Styled widgets ----

struct Response {
  ImGuiID id = 0;
  bool clicked = false;
  bool hovered = false;
  bool focused = false;  // has keyboard focus
  bool changed = false;
  // The widget's rectangle in window coordinates.
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// Whether the widget `id` of the current window has keyboard focus (shown,
// not only remembered by the navigation).
bool has_keyboard_focus(ImGuiID id);

// Filled button: accent fill, strong 15.5 pt label in on_accent, radius 10,
// at least 36 high.
Response primary_button(framework::window::Window& ui, std::string_view text);

// Outlined button: card fill, 1 px border, 14 pt label in text, radius 10, at
// least `min_width` × 32.
Response secondary_button_min_width(framework::window::Window& ui, std::string_view text,
                                    float min_width);

// Button for an action that destroys something: label in text at
// `font_size`, filled with the danger red at 34 % and outlined 1 px in it,
// radius 10, at least 32 high.
Response danger_button(framework::window::Window& ui, std::string_view text,
                       float font_size = 14);

// A 40 × 24 toggle switch. `label` names the widget (its id), it is not drawn.
// (`switch` is a C++ keyword.)
Response toggle_switch(framework::window::Window& ui, bool& value, std::string_view label);

// A horizontal slider without a number beside it; the value stays inside the
// inclusive range, even when it came in outside it.
Response slider(framework::window::Window& ui, float& value, float min, float max, float width,
                std::string_view id = "##slider");

// The switch's track at animation value t (0 off, 1 on): from the midpoint of
// text_tertiary and border towards accent, per sRGB channel.
Color switch_track_color(const Palette& palette, float t);

// The seconds the switch takes to move.
inline constexpr float ANIMATION_TIME = 1.0f / 12.0f;

// ---- Modal dialogs ----

struct ModalResponse {
  // The backdrop was clicked, or Escape was pressed while this was the
  // topmost modal and no popup was open. Closing is up to the caller.
  bool should_close = false;
  bool backdrop_clicked = false;
};

// The id of the modal with this salt ("cartvale_modal", salt).
ImGuiID modal_id(std::string_view salt);

// Shows a dialog of fixed content width over a full-window backdrop; `content`
// draws its body.
ModalResponse modal(framework::window::Window& ui, std::string_view salt, float width,
                    const std::function<void()>& content);

}  // namespace ui::theme
