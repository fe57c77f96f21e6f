/*
 * Draws the empty collection's panel from top to bottom in the current ImGui window and returns
 * the command of a clicked button, if any. Each block is centred by moving the cursor before it is
 * drawn: the plates by a fixed width, the labels by a measured one, the buttons by the width
 * stored in the last frame. That stored width lives in ImGui's state storage, so the code keeps no
 * state of its own.
 */
#include "ui/onboarding.h"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/covers.h"
#include "ui/framework/window.h"
#include "ui/theme.h"

namespace ui::onboarding {

namespace {

namespace theme = ui::theme;
using library::LibraryAction;

struct SamplePlate {
  theme::Color color;
  std::uint64_t sprite;
  const char* label;
  const char* extension;
};

// Fixed colours: they do not follow the palette.
constexpr SamplePlate PLATES[] = {
    {theme::Color::rgb(0xFF6B5E), 0x815A24FFDB7E1824ull, "NES", ".nes"},
    {theme::Color::rgb(0x8FD46A), 0x42A55AFFDB7E3C18ull, "Game Boy", ".gb"},
    {theme::Color::rgb(0x7FA8FF), 0x815A3C7EFFE7C381ull, "Game Boy Color", ".gbc"},
};

// Multiples of 1/32 are exact in binary floating point: 10.02 becomes 321/32, which is 10.03125.
float on_grid(float value) { return std::round(value * 32) / 32; }

void centred_label(const theme::StyledText& text) {
  ImFont* font = theme::font_for(text.family, text.size);
  const float width =
      font->CalcTextSizeA(text.size, FLT_MAX, 0, text.text.data(), text.text.data() + text.text.size()).x;
  // A text wider than the region starts at the current cursor instead of being pushed out to the
  // left.
  ImGui::SetCursorPosX(std::max(0.0f, (ImGui::GetContentRegionAvail().x - width) / 2) +
                       ImGui::GetCursorPosX());
  theme::label(text);
}

}  // namespace

// A height of 500 gives 70, while 200 gives the minimum of 32 and 1000 the maximum of 120.
float top_space(float available_height) {
  return on_grid(std::clamp(available_height * 0.14f, 32.0f, 120.0f));
}

std::optional<LibraryAction> show(framework::window::Window& ui, bool files_hovered) {
  std::optional<LibraryAction> action;
  const theme::Palette& p = theme::palette();
  // Read before the cursor moves, because moving it to the right shrinks the available width that
  // the plates and the button row are centred in.
  const float available = ImGui::GetContentRegionAvail().x;
  ImGui::Dummy(ImVec2(0, top_space(ImGui::GetContentRegionAvail().y)));

  // The plates, 128 × 160 each, 14 px apart.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (available - 412) / 2));
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // Reserves the space for all three plates, which are then drawn at absolute positions. The width
  // is 3 × 128 plus two gaps of 14, and the 142 below is one plate plus one gap.
  ImGui::Dummy(ImVec2(412, 160));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (int i = 0; i < 3; ++i) {
    const float left = origin.x + 142.0f * static_cast<float>(i);
    const covers::Rect rect{left, origin.y, left + 128, origin.y + 160};
    // The last argument intersects this with the current clip area, so a partly scrolled-out plate
    // stays inside the window.
    dl->PushClipRect(ImVec2(rect.min_x, rect.min_y), ImVec2(rect.max_x, rect.max_y), true);
    covers::paint_plate(dl, rect, PLATES[i].color, PLATES[i].sprite, PLATES[i].label,
                        std::string_view(PLATES[i].extension));
    dl->PopClipRect();
  }
  if (files_hovered) {
    // Nine points outside the plates on every side: 421 is 412 + 9 and 169 is 160 + 9. It takes no
    // layout space, so nothing moves when it appears.
    dl->AddRect(ImVec2(origin.x - 9, origin.y - 9), ImVec2(origin.x + 421, origin.y + 169),
                p.text.to_imgui(), 18, 0, 2);
  }

  // ImGui adds its item spacing after the Dummy, so that is taken off here: with a spacing of 8,
  // 22 + 8 makes 30. The later gaps work the same way.
  ImGui::Dummy(ImVec2(0, 30 - ImGui::GetStyle().ItemSpacing.y));
  centred_label({"Build your arcade.", 44, theme::Family::Display, std::nullopt});
  ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));
  centred_label({"Drop game files, folders or archives anywhere on this window.", 15.5f,
                 theme::Family::Proportional, p.text_secondary});
  ImGui::Dummy(ImVec2(0, 20 - ImGui::GetStyle().ItemSpacing.y));

  // The row is centred by the width it had last frame: ImGui lays out left
  // to right and learns the buttons' widths only by drawing them.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID width_id = ImGui::GetID("##onboarding_row_width");
  // Zero on the first frame, so the row then starts at the middle and moves into place on the
  // repaint requested below.
  const float remembered = storage->GetFloat(width_id, 0);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + on_grid(std::max((available - remembered) / 2, 0.0f)));
  const theme::Response add = theme::primary_button(ui, "Add Games");
  ImGui::SameLine();
  const theme::Response open = theme::secondary_button_min_width(ui, "Open Import Folder", 0);
  if (add.clicked) action = LibraryAction::plain(LibraryAction::Tag::AddGames);
  if (open.clicked) action = LibraryAction::plain(LibraryAction::Tag::OpenImportFolder);
  // Measured from the left edge of the first button to the right edge of the second, so the gap
  // between them is included.
  const float width = open.max_x - add.min_x;
  // The tolerance stops tiny differences from causing endless repaints. After one frame stores the
  // width, the next finds no difference and requests nothing.
  if (std::abs(width - remembered) > 0.5f) {
    storage->SetFloat(width_id, width);
    ui.request_repaint();
  }

  ImGui::Dummy(ImVec2(0, 18 - ImGui::GetStyle().ItemSpacing.y));
  centred_label({"Add Games (Ctrl+O)  \xC2\xB7  Open Import Folder (Ctrl+Shift+O)", 12.5f,
                 theme::Family::Proportional, p.text_tertiary});
  return action;
}

}  // namespace ui::onboarding
