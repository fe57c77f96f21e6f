/*
 * Chooses what the central panel shows and draws it. Without a texture there is just a waiting
 * text; otherwise the picture is fitted, centred and snapped to pixels, and at most one thing is
 * drawn over it. An open mapper leaves the picture bare, a running and paused game gets the pause
 * menu, and the remaining case gets the start hint. The pause menu is the one branch that can
 * return an entry. The hint's start time is kept in the overlay and its fade in ImGui's storage.
 */
#include "ui/play/surface.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "rom_manager/title.h"
#include "ui/framework/window.h"
#include "ui/theme.h"

namespace ui::play {

namespace theme = ui::theme;

namespace {

// Drawing blends with straight alpha; colours scaled in linear light come
// premultiplied.
theme::Color straight(theme::Color c) {
  // Fully transparent colours are handled first, as the division below would be by zero.
  if (c.a == 0) return {0, 0, 0, 0};
  auto channel = [&](uint8_t v) {
    // Undoes the premultiplying: 64 at alpha 128 becomes 127.5 and rounds to 128. The cap covers a
    // channel larger than its alpha, such as 200 at 128, which would give 398 and not fit a byte.
    return static_cast<uint8_t>(std::min<long>(255, std::lround(v * 255.0 / c.a)));
  };
  return {channel(c.r), channel(c.g), channel(c.b), c.a};
}

// The toolkit's boolean animation: moves linearly towards the target over the
// theme's animation time, starting at the target the first time it is asked.
float animate_bool(ImGuiID id, bool target) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const float goal = target ? 1.0f : 0.0f;
  // Stored values run from 0 to 1, so -1 can mark an id that has not been asked for yet.
  float* value = storage->GetFloatRef(id, -1.0f);
  if (*value < 0.0f) {
    *value = goal;
    return goal;
  }
  // The share of the whole animation that this frame covers. A frame lasting a quarter of the
  // animation time moves the value by 0.25, and the min and max below stop it at the goal.
  const float step = ImGui::GetIO().DeltaTime / theme::ANIMATION_TIME;
  *value = goal > *value ? std::min(goal, *value + step) : std::max(goal, *value - step);
  return *value;
}

void draw_start_hint(framework::window::Window& ui, const Rect& panel, const SurfaceView& view,
                     PlayOverlay& overlay) {
  const double now = ImGui::GetTime();
  // Set once, then left alone here. Elapsed time follows ImGui's clock, so seconds spent in the
  // pause menu count towards the hint's time too.
  if (!overlay.hint_shown_at) overlay.hint_shown_at = now;
  const double elapsed = now - *overlay.hint_shown_at;
  const bool showing = elapsed < START_HINT_SECONDS;
  // Runs before the early return so that the stored value keeps up even when nothing is drawn. A
  // first call happens with `showing` true, so the hint appears at full strength without fading
  // in.
  const float e = animate_bool(ImGui::GetID("cartvale_start_hint"), showing);
  // Wakes the window often enough to notice the end of the full view within about a quarter of a
  // second, even if nothing else redraws.
  if (showing) ui.request_repaint_after(std::chrono::milliseconds(250));
  // The fade-out needs frames of its own; the running game redraws anyway.
  if (e > 0.0f && e < 1.0f) ui.request_repaint();
  // Written as a negated comparison, so a NaN would also end here.
  if (!(e > 0.01f) || view.entry == nullptr) return;

  const theme::Palette& pal = theme::palette();
  ImFont* strong = theme::font_for(theme::Family::Strong);
  ImFont* regular = theme::font_for(theme::Family::Proportional);
  const std::string title = rom_manager::title::display_title(view.entry->title);
  const std::string_view hint = "Esc to pause";
  const ImVec2 title_size = theme::text_extent(strong, 14, title);
  const ImVec2 hint_size = theme::text_extent(regular, 12, hint);
  const ImVec2 corner(panel.min_x + 12, panel.min_y + 12);
  // Padding of 12 on either side makes the 24. Vertically there are 8 above, 8 below and 2 between
  // the lines.
  const ImVec2 card_size(std::max(title_size.x, hint_size.x) + 24,
                         title_size.y + hint_size.y + 2 + 16);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(corner, ImVec2(corner.x + card_size.x, corner.y + card_size.y),
                    IM_COL32(0, 0, 0, static_cast<int>(std::lround(170 * e))), 10);
  const ImVec2 line1(corner.x + 12, corner.y + 8);
  dl->AddText(strong, 14, line1, straight(theme::scale_linear(pal.text, e)).to_imgui(),
              title.data(), title.data() + title.size());
  dl->AddText(regular, 12, ImVec2(line1.x, line1.y + title_size.y + 2),
              straight(theme::scale_linear(pal.text_secondary, e)).to_imgui(), hint.data(),
              hint.data() + hint.size());
}

}  // namespace

std::optional<pause_menu::PauseItem> draw_surface(framework::window::Window& ui, const Rect& panel,
                                                  const SurfaceView& view,
                                                  pause_menu::PauseMenu& pause_menu,
                                                  PlayOverlay& overlay) {
  const theme::Palette& pal = theme::palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();

  // Returns before the pause menu is reached, so no entry can be clicked until a texture exists.
  if (view.texture == nullptr) {
    const std::string_view waiting = "Waiting for frame…";
    ImFont* font = theme::font_for(theme::Family::Proportional);
    const float size = theme::text_size(theme::TextStyle::Body);
    const ImVec2 extent = theme::text_extent(font, size, waiting);
    const ImVec2 pos(std::round(panel.min_x + (panel.width() - extent.x) / 2),
                     std::round(panel.min_y + (panel.height() - extent.y) / 2));
    dl->AddText(font, size, pos, pal.text_secondary.to_imgui(), waiting.data(),
                waiting.data() + waiting.size());
    return std::nullopt;
  }

  // Without a runner there is no current display size to go by, so the texture's own size sets the
  // shape.
  const Size display = view.running ? view.display_size : view.texture_size;
  const Size picture = fit_picture(display, Size{panel.width(), panel.height()});
  const float ppp = ImGui::GetIO().DisplayFramebufferScale.x;
  // Snapping comes after centring, because centring can put an edge between two pixels. A scale of
  // zero or less is replaced by 1.
  const Rect rect = snap_to_pixels(centre_in(picture, panel), ppp > 0 ? ppp : 1.0f);
  dl->AddImage(view.texture, ImVec2(rect.min_x, rect.min_y), ImVec2(rect.max_x, rect.max_y),
               ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);

  if (view.mapper_open) return std::nullopt;
  if (view.running && view.paused) {
    // Static because `show` takes the map by reference and `player1_map` may be null; an empty map
    // is passed then.
    static const input::mapping::SystemInputMap no_map;
    const std::string title =
        view.entry ? rom_manager::title::display_title(view.entry->title) : std::string("Paused");
    const rom_manager::System system =
        view.entry ? view.entry->system : rom_manager::System::Unknown;
    return pause_menu.show(ui, {panel.min_x, panel.min_y, panel.max_x, panel.max_y}, title,
                           view.has_resume_point, view.player1_map ? *view.player1_map : no_map,
                           system);
  }
  draw_start_hint(ui, panel, view, overlay);
  return std::nullopt;
}

}  // namespace ui::play
