// The launch error dialog: what went wrong in the player's words, the button
// that fixes it when there is one, "Back", and the technical text folded away.
// Its button's command goes through the library commands like any other and
// leaves the dialog open, so the player can read on after revealing a folder
// or while a core installs.

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>

#include "app/app.h"
#include "ui/theme.h"

namespace app {

namespace {

namespace theme = ui::theme;

constexpr float WIDTH = 440;

// A text broken into lines of at most WIDTH points.
void wrapped_label(std::string_view text, float size, theme::Color color) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  ImFont* font = theme::font_for(theme::Family::Proportional, size);
  const char* begin = text.data();
  const char* end = begin + text.size();
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, WIDTH, begin, end);
  const ImVec2 at = window->DC.CursorPos;
  const ImRect bb(at, ImVec2(at.x + extent.x, at.y + extent.y));
  ImGui::ItemSize(extent, 0);
  if (!ImGui::ItemAdd(bb, 0)) return;
  window->DrawList->AddText(font, size, bb.Min, color.to_imgui(), begin, end, WIDTH);
}

}  // namespace

void CartValeApp::show_launch_error_dialog(Window& ui) {
  std::optional<ui::library::LibraryAction> chosen;
  bool close = false;
  const LaunchErrorDialog& dialog = *launch_error;
  const theme::ModalResponse modal = theme::modal(ui, "launch_error", WIDTH, [&] {
    const theme::Palette& palette = theme::palette();
    theme::label(theme::t_card(dialog.title));
    ImGui::Dummy(ImVec2(0, 8));
    wrapped_label(dialog.message, 15.5f, palette.text);
    ImGui::Dummy(ImVec2(0, 14));
    if (dialog.action) {
      if (theme::primary_button(ui, dialog.action->first).clicked) chosen = dialog.action->second;
      ImGui::SameLine();
    }
    if (theme::secondary_button_min_width(ui, "Back", 88).clicked) close = true;
    ImGui::Dummy(ImVec2(0, 6));
    // One identity for every dialog, so the section opens the way the
    // player left it last time.
    ImGui::PushFont(theme::font_for(theme::Family::Proportional, 13.5f));
    ImGui::PushStyleColor(ImGuiCol_Text,
                          ImGui::ColorConvertU32ToFloat4(palette.text_secondary.to_imgui()));
    const bool open = ImGui::CollapsingHeader("Show details##launch_error_details");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (open) wrapped_label(dialog.details, 13.0f, palette.text_secondary);
  });
  if (modal.should_close) close = true;

  // The dialog stays after its action: only Back, Escape or the backdrop
  // close it.
  if (chosen) apply_library_action(*chosen);
  if (close) launch_error.reset();
}

}  // namespace app
