/*
 * Draws the bottom strip for one frame and answers with at most one pressed control. `show`
 * chooses in a fixed order: a running import, then a running installation, and only without either
 * the status message on the left and the Import folder or menu offer on the right. Two row cursors
 * work inwards from both edges; each control's size is reserved with `place` just before the
 * control is drawn, so the widths computed here must agree with the theme's widgets. Texts and bar
 * measures come from functions that draw nothing. No state is kept here between frames: the
 * swinging bar follows ImGui's clock.
 */
#include "ui/status_shelf.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/icons.h"
#include "ui/row_cursor.h"
#include "ui/theme.h"

namespace ui::status_shelf {

namespace {

namespace theme = ui::theme;
using row_cursor::RowCursor;

constexpr float TEXT_SIZE = 13.5f;
constexpr float ROW_HEIGHT = 36.0f;
// A detail longer than this is cut to one character less and an ellipsis.
constexpr std::size_t DETAIL_LIMIT = 40;

// Code points of valid UTF-8: every byte that does not continue one.
std::size_t code_points(std::string_view text) {
  // Continuation bytes have 10 as their top two bits, so the mask leaves 0x80 for them alone; a
  // two-byte character such as "é" counts once.
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Cuts just before the lead byte of the code point after the last one kept, so a multi-byte
// character is never split. Shorter text comes back whole. The result is a view into `text` and
// must not outlive it.
std::string_view first_code_points(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  return text;
}

theme::StyledText secondary_text(std::string text) {
  return {std::move(text), TEXT_SIZE, theme::Family::Proportional, theme::palette().text_secondary};
}

// Measures with the same font and size that `theme::label` draws with, so the space reserved on
// the row fits the text.
void label_at(RowCursor& row, const theme::StyledText& text) {
  ImFont* font = theme::font_for(text.family, text.size);
  row.place(row_cursor::text_width(font, text.size, text.text),
            row_cursor::text_height(font, text.size, text.text));
  theme::label(text);
}

// Family and size must match those in `theme::secondary_button_min_width`, or the reserved place
// and the drawn button differ in width.
float secondary_width(std::string_view text) {
  return row_cursor::button_width(theme::font_for(theme::Family::Proportional, 14), 14, text);
}

// Tied in the same way to the Strong 15.5 font of `theme::primary_button`.
float primary_width(std::string_view text) {
  return row_cursor::button_width(theme::font_for(theme::Family::Strong, 15.5f), 15.5f, text);
}

// A 16 × 16 icon at the cursor; senses nothing.
void icon(icons::Icon which, theme::Color color) {
  // Read before `Dummy`, which moves the cursor on while reserving the space.
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(16, 16));
  icons::paint(ImGui::GetWindowDrawList(), ImRect(min, ImVec2(min.x + 16, min.y + 16)), which, color);
}

// Only exactly 1 takes the singular; 0 would take the plural.
std::string counted(std::size_t count, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", count, count == 1 ? one : many);
}

}  // namespace

std::string progress_text(const Progress& progress) {
  std::string text = progress.stage;
  if (!progress.detail.empty()) {
    std::string detail = progress.detail;
    // A detail of 40 code points stays whole; one of 41 becomes 39 and an ellipsis, so the result
    // is never longer than 40.
    if (code_points(detail) > DETAIL_LIMIT)
      detail = std::string(first_code_points(detail, DETAIL_LIMIT - 1)) + "…";
    text = fmt::format("{} · {}", text, detail);
  }
  if (progress.fraction) {
    // The clamp keeps the percentage between 0 and 100: 0.456 shows as "46%" and 1.2 as "100%".
    const float f = std::clamp(*progress.fraction, 0.0f, 1.0f);
    text = fmt::format("{}  ·  {:.0f}%", text, static_cast<double>(f) * 100.0);
  }
  return text;
}

// Skips counts of 0, so no separator stands beside a missing part. The order is fixed: games, BIOS
// files, unsupported files, duplicates.
std::string import_folder_summary(const rom_manager::inbox::InboxScan& counts) {
  std::vector<std::string> parts;
  if (counts.new_items > 0) parts.push_back(counted(counts.new_items, "game", "games"));
  if (counts.bios > 0) parts.push_back(counted(counts.bios, "BIOS file", "BIOS files"));
  if (counts.unrecognized > 0)
    parts.push_back(counted(counts.unrecognized, "unsupported file", "unsupported files"));
  if (counts.in_library > 0) parts.push_back(counted(counts.in_library, "duplicate", "duplicates"));
  return fmt::format("{}", fmt::join(parts, "  ·  "));
}

// For a bar 200 wide, 0.5 gives 100, 0.01 gives 6 instead of 2, and 0 gives 0.
float filled_width(float fraction, float bar_width) {
  const float f = std::clamp(fraction, 0.0f, 1.0f);
  // Any progress at all shows: a sliver of 6 px at least.
  return std::max(f * bar_width, f > 0 ? 6.0f : 0.0f);
}

// The sine is mapped to 0 to 1 and scaled by the room the segment leaves, so the segment stays
// inside the bar. With a width of 200 the segment is 56 wide and the offset runs from 0 to 144,
// starting at 72; one full swing takes about 7 seconds.
float swing_offset(double seconds, float bar_width) {
  const float segment = 0.28f * bar_width;
  const float swing = static_cast<float>(0.5 + 0.5 * std::sin(0.9 * seconds));
  return swing * std::max(bar_width - segment, 0.0f);
}

void show_progress_bar(framework::window::Window&, const Progress& progress) {
  const float available = ImGui::GetContentRegionAvail().x;
  const float bar_width = std::max(available - 16, 120.0f);
  theme::label(secondary_text(progress_text(progress)));
  ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // Reserves the bar's place in the layout; the shapes below go straight to the draw list, which
  // does not advance the cursor.
  ImGui::Dummy(ImVec2(bar_width, 10));
  const theme::Palette& p = theme::palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 max(min.x + bar_width, min.y + 10);
  dl->AddRectFilled(min, max, p.background.to_imgui(), 5);
  // The outline sits outside the bar's edge.
  dl->AddRect(ImVec2(min.x - 0.5f, min.y - 0.5f), ImVec2(max.x + 0.5f, max.y + 0.5f),
              p.border.to_imgui(), 5, 0, 1);
  float left = min.x, width = 0;
  if (progress.fraction) {
    width = filled_width(*progress.fraction, bar_width);
  } else {
    // The same share of the bar as in `swing_offset`; if the two differ, the segment overshoots
    // the right end or stops short of it.
    width = 0.28f * bar_width;
    left += swing_offset(ImGui::GetTime(), bar_width);
  }
  if (width > 0)
    dl->AddRectFilled(ImVec2(left, min.y), ImVec2(left + width, max.y), p.text.to_imgui(), 5);
}

bool show_progress(framework::window::Window& ui, const Progress& progress) {
  const ImVec2 origin = ImGui::GetWindowPos();
  const float width = ImGui::GetWindowWidth();
  const float top = origin.y + 6;
  bool cancel = false;
  // The button goes first, from the right, because the text and bar get whatever width it leaves.
  RowCursor right(origin.x + width - 16, top, ROW_HEIGHT, true);
  // Once cancelling has begun the button is gone, so it can't be pressed again, and the column
  // widens into its place.
  if (!progress.cancelling) {
    right.place(secondary_width("Cancel"), 32);
    cancel = theme::secondary_button_min_width(ui, "Cancel", 0).clicked;
    right.space(12 - 10);
  }
  const float left = origin.x + 16;
  // Kept positive because ImGui reads a child width of 0 or less as a share of the remaining
  // space, not as a size.
  const float column = std::max(1.0f, right.edge() - left);
  ImGui::SetCursorScreenPos(ImVec2(left, top + 2));
  ImGui::BeginGroup();
  ImGui::PushItemWidth(column);
  // The column's width is what the bar measures.
  ImGui::BeginChild("##progress_column", ImVec2(column, ROW_HEIGHT - 2), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
  show_progress_bar(ui, progress);
  ImGui::EndChild();
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  return cancel;
}

std::optional<ShelfAction> show(framework::window::Window& ui,
                                const std::optional<StatusMessage>& status,
                                const rom_manager::inbox::InboxScan& inbox,
                                const std::optional<Progress>& import_progress,
                                const std::optional<Progress>& install_progress,
                                bool show_menu_offer) {
  // Import wins if both records are present. While either runs, the function returns here, so the
  // status message, the Import folder and the menu offer are not drawn.
  if (import_progress) {
    if (show_progress(ui, *import_progress)) return ShelfAction::CancelImport;
    return std::nullopt;
  }
  if (install_progress) {
    if (show_progress(ui, *install_progress)) return ShelfAction::CancelInstall;
    return std::nullopt;
  }

  std::optional<ShelfAction> action;
  const ImVec2 origin = ImGui::GetWindowPos();
  const float width = ImGui::GetWindowWidth();
  const float top = origin.y + 6;
  const theme::Palette& p = theme::palette();

  // An Info message has no icon and keeps the secondary colour; errors and successes put an icon
  // before the text in the same colour.
  RowCursor left(origin.x + 16, top, ROW_HEIGHT, false);
  if (status) {
    theme::Color color = p.text_secondary;
    if (status->kind == app::StatusKind::Error) {
      color = p.danger;
      left.place(16, 16);
      icon(icons::Icon::Warning, p.danger);
    } else if (status->kind == app::StatusKind::Success) {
      color = p.success;
      left.place(16, 16);
      icon(icons::Icon::Check, p.success);
    }
    label_at(left, theme::StyledText{status->text, TEXT_SIZE, theme::Family::Proportional, color});
    left.place(24, 24);
    const theme::Response dismiss = icons::icon_button(ui, icons::Icon::Close, p.text_tertiary, 24);
    if (dismiss.hovered) ImGui::SetTooltip("Dismiss");
    if (dismiss.clicked) action = ShelfAction::Dismiss;
  }

  // This cursor runs from right to left, so the code order is the reverse of the reading order:
  // text, then "Add", then "Open Folder". The buttons overwrite `action`, so a later one replaces
  // an earlier one or a dismissal.
  RowCursor right(origin.x + width - 16, top, ROW_HEIGHT, true);
  if (inbox.total > 0) {
    right.space(12);
    right.place(secondary_width("Open Folder"), 32);
    if (theme::secondary_button_min_width(ui, "Open Folder", 0).clicked)
      action = ShelfAction::OpenImportFolder;
    // Files can be present with none pending; then only "Open Folder" is offered beside the
    // summary.
    if (inbox.pending > 0) {
      right.place(primary_width("Add"), 36);
      if (theme::primary_button(ui, "Add").clicked) action = ShelfAction::ImportInbox;
    }
    label_at(right, secondary_text(
                        fmt::format("{} in the Import folder", import_folder_summary(inbox))));
  } else if (show_menu_offer) {
    right.space(12);
    right.place(secondary_width("Not Now"), 32);
    if (theme::secondary_button_min_width(ui, "Not Now", 0).clicked)
      action = ShelfAction::DeclineMenuEntry;
    right.place(primary_width("Add to Menu"), 36);
    if (theme::primary_button(ui, "Add to Menu").clicked) action = ShelfAction::AddMenuEntry;
    label_at(right, secondary_text("Add CartVale to your application menu?"));
  }
  return action;
}

}  // namespace ui::status_shelf
