/*
 * Runs one tick of a game window in a fixed order: modal states first, then input and core frames,
 * then the newest picture into the texture, and the drawing last. The session holds what the steps
 * share, namely the runner with its paused flag and pending picture, the port maps and the frame
 * texture, while the overlay carries dialogs and requests from one tick to the next. Pause-menu
 * entries picked by key or pad are carried out before the drawing and clicked ones after it, both
 * through the same function.
 */
#include "ui/play/viewport.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <string>

#include "libretro/hw_render.h"
#include "logging/logging.h"
#include "rom_manager/title.h"
#include "ui/framework/input.h"
#include "ui/framework/panels.h"
#include "ui/framework/window.h"
#include "ui/play/mapper_slot.h"
#include "ui/play/surface.h"
#include "ui/theme.h"

namespace ui::play {

namespace theme = ui::theme;
using core::emulator::EmulatorSession;
using pause_menu::PauseItem;
using pause_menu::PauseMenu;

namespace {

CARTVALE_LOG_TARGET("cartvale::ui::play")

// A fresh Escape press this frame. Held Escape repeats would pause and resume
// the game at the key repeat rate, so repeats do not count.
bool escape_pressed(const framework::input::FrameInput& input) {
  return std::any_of(input.key_presses().begin(), input.key_presses().end(),
                     [](const framework::input::KeyPress& press) {
                       return press.key == SDLK_ESCAPE && !press.repeat;
                     });
}

// A paragraph at `size` points wrapped at `width`, as one layout item.
void wrapped_text(std::string_view text, float size, float width, theme::Color color) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  ImFont* font = theme::font_for(theme::Family::Proportional);
  const ImVec2 extent =
      font->CalcTextSizeA(size, FLT_MAX, width, text.data(), text.data() + text.size());
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + extent.x, pos.y + extent.y));
  ImGui::ItemSize(extent, 0);
  // The space is reserved above even when the item is clipped; only the drawing is skipped, so
  // scrolling does not shift what follows.
  if (!ImGui::ItemAdd(bb, 0)) return;
  window->DrawList->AddText(font, size, bb.Min, color.to_imgui(), text.data(),
                            text.data() + text.size(), width);
}

// The dialog after a failed save on close. True when the window is to close.
bool save_failed_dialog(framework::window::Window& ui, EmulatorSession& session,
                        PlayOverlay& overlay) {
  bool exit = false;
  const theme::Palette& pal = theme::palette();
  // A copy, so the text outlives the reset at the end. The caller must have checked that
  // save_failed holds a value.
  const std::string error = *overlay.save_failed;
  const theme::ModalResponse response = theme::modal(ui, "save_failed", 420, [&] {
    theme::label(theme::t_card("Your game is still paused"));
    wrapped_text(error, 15.5f, 420, pal.text);
    wrapped_text("Closing without saving loses unsaved progress.", 15.5f, 420, pal.text);
    ImGui::Dummy(ImVec2(1, 12));
    // Retry only asks for the window to close and leaves the session as it is; nothing in this
    // dialog saves.
    if (theme::primary_button(ui, "Retry").clicked) exit = true;
    ImGui::SameLine();
    // The dialog is not dismissed here: the check after the modal sees that the runner is no
    // longer paused and clears it. If resuming leaves the runner paused, the dialog stays.
    if (theme::secondary_button_min_width(ui, "Keep playing", 0).clicked) session.resume();
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(pal.danger.to_imgui()));
    const bool discard = ImGui::Button("Discard and close", ImVec2(0, 32));
    ImGui::PopStyleColor();
    if (discard) {
      session.finish_autosave();
      session.stop_without_save();
      exit = true;
    }
  });
  // Fetched after the modal ran, because its buttons may just have resumed or stopped the session.
  const core::runner::Runner* runner = session.runner();
  if (exit || runner == nullptr || !runner->paused || response.should_close) {
    overlay.save_failed.reset();
  }
  return exit;
}

// The four ports' input from the keyboard and the pads, with release-first
// masking applied.
std::array<libretro::core::PortInput, 4> read_ports(framework::window::Window& ui,
                                                    EmulatorSession& session) {
  const framework::input::FrameInput& input = ui.input();
  const std::uint16_t keys = keyboard_bits(session.port_maps[0].keyboard,
                                           [&](SDL_Keycode key) { return input.key_held(key); });
  std::array<libretro::core::PortInput, 4> ports;
  for (std::size_t p = 0; p < 4; ++p) {
    ports[p] = session.gamepads.state(p, session.port_maps[p].gamepad);
  }
  // Only port 0 takes the keyboard. The merge comes before the masking so that the mask sees keys
  // and pad buttons as one state.
  ports[0] = merge_keyboard(keys, keyboard_stick(keys), ports[0]);
  return session.masked_inputs(ports);
}

}  // namespace

void upload_frame(framework::window::Window& ui, EmulatorSession& session,
                  const core::runner::Frame& frame) {
  // The width is widened before multiplying, so the product is formed in size_t: 256 × 224 gives
  // 57344 pixels. A zero side needs its own test, since an empty picture of 0 × 0 would match its
  // expected count of 0.
  const std::size_t expected = static_cast<std::size_t>(frame.width) * frame.height;
  if (frame.width == 0 || frame.height == 0 || frame.pixels.size() != expected) {
    // Said once per kind of bad picture: a core that keeps sending them would
    // otherwise fill the log sixty times a second.
    static std::array<std::size_t, 3> last_reported{};
    // The record is static, so it is shared by all sessions, and a good picture in between does
    // not clear it.
    const std::array<std::size_t, 3> this_one{frame.pixels.size(), frame.width, frame.height};
    if (this_one != last_reported) {
      last_reported = this_one;
      log()->warn("dropped a picture of {} pixels for {} × {}", frame.pixels.size(), frame.width,
                  frame.height);
    }
    return;
  }
  if (session.gl_context()) libretro::hw_render::reset_gl_state_for_ui(*session.gl_context());
  // A view of the frame's own pixels as bytes, not a copy: 57344 pixels become 229376 bytes. The
  // frame has to stay alive until the texture call returns.
  const std::span<const uint8_t> rgba(reinterpret_cast<const uint8_t*>(frame.pixels.data()),
                                      frame.pixels.size() * 4);
  const int w = static_cast<int>(frame.width), h = static_cast<int>(frame.height);
  // The session holds the texture through its base type. The cast gives null before the first
  // picture, which leads to the creation below; a failed update returns without trying to create a
  // new one.
  if (auto* current = dynamic_cast<GameTexture*>(session.frame_texture.get())) {
    if (auto ok = current->texture.update(w, h, rgba); !ok) {
      log()->warn("could not update the game picture: {}", ok.error().message);
    }
    return;
  }
  // Nearest filtering keeps the edges of the game's pixels hard when the picture is scaled up.
  auto created = framework::texture::Texture::create(ui.gl_owner(), w, h, rgba,
                                                     framework::texture::Filter::Nearest);
  if (!created) {
    log()->warn("could not create the game picture: {}", created.error().message);
    return;
  }
  session.frame_texture = std::make_unique<GameTexture>(std::move(*created));
}

bool apply_pause_action(EmulatorSession& session, PauseMenu& pause_menu, PlayOverlay& overlay,
                        PauseItem item) {
  switch (item) {
    case PauseItem::Resume:
      session.resume();
      return false;
    case PauseItem::SaveResumePoint:
      pause_menu.message = session.save_resume_point();
      return false;
    case PauseItem::LoadResumePoint:
      pause_menu.message = session.load_resume_point();
      return false;
    case PauseItem::MapControls: {
      const auto& entry = session.entry();
      if (!entry || entry->system == rom_manager::System::Unknown) {
        pause_menu.message = "No system to map";
        return false;
      }
      // When no mapper comes back, the overlay is left alone and the pause menu stays up.
      if (auto mapper = open_mapper(entry->system, session.port_maps)) {
        overlay.mapper = std::move(mapper);
      }
      return false;
    }
    case PauseItem::Restart:
      // Only raises a request in the overlay; the session is not touched here.
      overlay.restart = true;
      return false;
    case PauseItem::ExitToLibrary:
      return true;
  }
  return false;
}

std::optional<PauseItem> show_game_surface(framework::window::Window& ui, EmulatorSession& session,
                                           PauseMenu& pause_menu, PlayOverlay& overlay) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const Rect panel{window->Pos.x, window->Pos.y, window->Pos.x + window->Size.x,
                   window->Pos.y + window->Size.y};
  const core::runner::Runner* runner = session.runner();

  // The texture stays null until a first picture was uploaded, and the mapper panel below is shown
  // only when there is one.
  SurfaceView view;
  if (auto* texture = dynamic_cast<GameTexture*>(session.frame_texture.get())) {
    view.texture = texture->texture.imgui_id();
    view.texture_size = {static_cast<float>(texture->texture.width()),
                         static_cast<float>(texture->texture.height())};
  }
  view.running = runner != nullptr;
  view.paused = runner != nullptr && runner->paused;
  if (runner) view.display_size = {runner->display_size[0], runner->display_size[1]};
  // The view points into the session instead of copying, so it is good for this frame's drawing
  // only.
  if (session.entry()) view.entry = &*session.entry();
  view.player1_map = &session.port_maps[0];
  view.mapper_open = overlay.mapper != nullptr;
  // Asking touches the disk, so only while the menu that needs it shows.
  view.has_resume_point = !view.mapper_open && view.paused && session.has_resume_point();

  auto clicked = draw_surface(ui, panel, view, pause_menu, overlay);
  if (view.mapper_open && view.texture != nullptr) {
    show_mapper_panel(ui, panel, session, pause_menu, overlay);
  }
  return clicked;
}

ViewportResult run_viewport(framework::window::Window& ui, EmulatorSession& session,
                            PauseMenu& pause_menu, PlayOverlay& overlay) {
  using std::chrono::milliseconds;
  ViewportResult result;
  result.size =
      std::array<float, 2>{static_cast<float>(ui.width()), static_cast<float>(ui.height())};

  // 1. Keys belong to the game and the menus, not to a focused widget.
  // A widget held by the pointer keeps its window until released: taking the
  // focus mid-click would cancel the click.
  if (ImGuiContext* g = ImGui::GetCurrentContext();
      g != nullptr && g->NavId != 0 && g->ActiveId == 0) {
    ImGui::FocusWindow(nullptr);
  }

  // 2. The dialog after a failed save on close keeps the window open.
  if (overlay.save_failed) {
    // While the dialog is up the tick ends here: no ports are read, no core frame runs and the
    // game surface is not drawn.
    result.exit = save_failed_dialog(ui, session, overlay);
    // A further press of the close button is cancelled, so the window closes only through the
    // dialog's own result.
    if (ui.input().close_requested()) ui.cancel_close();
    ui.request_repaint_after(milliseconds(100));
    return result;
  }

  // Asked afresh at each use, because the steps between can change the answer: an Escape that
  // pauses the game below already stops input and core frames in this same tick.
  auto paused_now = [&] {
    const core::runner::Runner* r = session.runner();
    return r != nullptr && r->paused;
  };

  // 3-5. The pause menu, Escape, or the control mapper.
  if (overlay.mapper) {
    // The test is for a result being present, not for its value: false (not cancelled) finishes
    // the mapper just as true does.
    if (auto cancelled = tick_mapper(ui, session, overlay)) {
      finish_mapper(session, pause_menu, overlay, *cancelled);
    }
    ui.request_repaint_after(milliseconds(16));
  } else if (paused_now()) {
    const bool has_resume = session.has_resume_point();
    const std::uint16_t pad_bits = session.poll_gamepad_state();
    auto item = pause_menu.handle_input(ui, has_resume);
    // The pad is asked only when the keyboard chose nothing, so at most one entry is carried out
    // here per tick.
    if (!item) item = pause_menu.handle_gamepad(pad_bits, has_resume);
    if (item) result.exit = apply_pause_action(session, pause_menu, overlay, *item);
    ui.request_repaint_after(milliseconds(16));
  } else if (escape_pressed(ui.input())) {
    // Reached only when the game was not paused at the start of the chain, so an Escape handled by
    // the pause menu cannot pause the game again in the same tick.
    session.pause();
    pause_menu.reset();
  }

  if (paused_now()) {
    // 6. Nothing reaches a paused core.
    session.clear_port_inputs();
  } else {
    // 7. Input, then 8. pacing and the core frames.
    session.gamepads.poll();
    // Read after the poll, so that the ports carry this tick's pad state.
    const auto ports = read_ports(ui, session);
    if (session.runner() != nullptr) {
      const auto& slots = session.gamepads.slots();
      std::array<bool, 4> connected{};
      // This tells whether a pad sits in the slot. Port 0 counts as not connected when only the
      // keyboard plays it, though its input still carries the keys.
      for (std::size_t p = 0; p < 4; ++p) connected[p] = slots[p].has_value();
      session.set_port_inputs(connected, ports);
      // When this is skipped, the result keeps its default of no advance.
      if (!session.runner()->paused) result.advanced = session.advance_due();
    }
    // 9. A running game redraws every display frame.
    ui.request_repaint();
  }

  // 10. The newest picture, also one produced while paused (a loaded resume
  // point), goes into the texture.
  core::runner::Runner* runner = session.runner();
  if (runner != nullptr && runner->frame) {
    // Moving the picture out leaves the optional engaged, so it must be reset as well; otherwise
    // the next tick would upload an emptied frame.
    core::runner::Frame frame = std::move(*runner->frame);
    runner->frame.reset();
    upload_frame(ui, session, frame);
  }

  // 11. The surface, in a black panel without margins.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 1));
  std::optional<PauseItem> clicked;
  framework::panels::central(
      ui, "cartvale_game", [&] { clicked = show_game_surface(ui, session, pause_menu, overlay); });
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  // Clicks are known only once the panel is drawn, so their effect shows from the next tick. The
  // flag is only ever raised here, which keeps an exit chosen earlier in the tick.
  if (clicked && apply_pause_action(session, pause_menu, overlay, *clicked)) result.exit = true;

  // 12. The window's close button.
  if (ui.input().close_requested()) result.exit = true;
  return result;
}

}  // namespace ui::play
