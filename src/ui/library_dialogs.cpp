/*
 * Draws the bodies of the library's dialogs and turns button presses into answers. Each dialog is
 * a function called once per frame that returns nothing until a button is pressed; none of them
 * deletes, imports or saves anything. Which step or game is open is the caller's state, handed in
 * with each call. The edit dialog is the exception in that it writes into the caller's draft while
 * the user types. The small helpers at the top give the dialogs their common text styles and
 * spacing.
 */
#include "ui/library_dialogs.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "rom_manager/title.h"
#include "ui/theme.h"

namespace ui::library_dialogs {

namespace {

namespace theme = ui::theme;
using Window = framework::window::Window;

void space(float height) { ImGui::Dummy(ImVec2(0, height)); }

// A 15.5 pt paragraph in the primary text colour, wrapped at `width`.
void body(std::string_view text, float width) {
  // Colour, font and wrap position are separate ImGui stacks; each push here needs its pop below,
  // or the style leaks into whatever is drawn next.
  ImGui::PushStyleColor(ImGuiCol_Text,
                        ImGui::ColorConvertU32ToFloat4(theme::palette().text.to_imgui()));
  ImGui::PushFont(theme::font_for(theme::Family::Proportional, 15.5f));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  // The end is passed explicitly because a string view need not be null-terminated.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopFont();
  ImGui::PopStyleColor();
}

// A caption in the secondary text colour.
void caption(std::string_view text, float size) {
  theme::StyledText styled{std::string(text), size, theme::Family::Proportional, std::nullopt};
  styled.color = theme::palette().text_secondary;
  theme::label(styled);
}

// A fixed gap of 8 replaces the style's item spacing between buttons in a row.
void same_line() { ImGui::SameLine(0, 8); }

}  // namespace

// Returns a view into the caller's characters, so it must not outlive them. For "  Pong \n" the
// first kept index is 2 and the last 5, which gives a length of 4.
std::string_view trimmed(std::string_view name) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const std::size_t first = name.find_first_not_of(blanks);
  // A blank or empty name ends here; `substr` would throw for a start at `npos`.
  if (first == std::string_view::npos) return {};
  const std::size_t last = name.find_last_not_of(blanks);
  return name.substr(first, last - first + 1);
}

// The title in the question goes through `display_title`, so it can read differently from the
// stored one.
std::optional<DeleteAnswer> delete_game(Window& ui, const rom_manager::RomEntry& game) {
  std::optional<DeleteAnswer> answer;
  theme::label(theme::t_card(
      fmt::format("Delete {}?", rom_manager::title::display_title(game.title))));
  space(8);
  body(
      "The game is removed from your collection. CartVale's copy of it and its saves are deleted "
      "from disk.",
      DELETE_WIDTH);
  space(16);
  if (theme::danger_button(ui, "Delete", 14).clicked) answer = DeleteAnswer::Delete;
  same_line();
  if (theme::secondary_button_min_width(ui, "Cancel", 0).clicked) answer = DeleteAnswer::Cancel;
  return answer;
}

// One function draws both steps, and `second_step` selects texts and buttons.
// `DeleteGamesAndSaves` can only be answered in the second step; after `Continue` the caller has
// to call again with `second_step` set.
std::optional<ClearAnswer> clear_games(Window& ui, bool second_step, std::size_t game_count) {
  std::optional<ClearAnswer> answer;
  theme::label(theme::t_card(second_step ? "Delete games and saves?" : "Remove all games?"));
  space(8);
  body(fmt::format("Games affected: {}", game_count), CLEAR_WIDTH);
  body(second_step
           ? "This permanently deletes the game copies, in-game saves and resume points for every "
             "game in your library. This cannot be undone."
           : "This clears all game entries, favorites and play history, including hidden games. "
             "Your original files, cores, BIOS and settings stay in place.",
       CLEAR_WIDTH);
  space(16);
  if (theme::secondary_button_min_width(ui, "Cancel", 0).clicked) answer = ClearAnswer::Cancel;
  same_line();
  if (second_step) {
    if (theme::danger_button(ui, "Delete games and saves", 14).clicked)
      answer = ClearAnswer::DeleteGamesAndSaves;
  } else if (theme::secondary_button_min_width(ui, "Continue", 0).clicked) {
    answer = ClearAnswer::Continue;
  }
  return answer;
}

// `fields` changes as soon as the user types or picks a platform, not on Save. Cancel is only
// reported and nothing is rolled back, so the caller must keep the draft apart from the stored
// game.
std::optional<EditAnswer> edit_game(Window& ui, std::string_view game_id, EditFields& fields) {
  std::optional<EditAnswer> answer;
  theme::label(theme::t_card("Edit game"));
  space(6);
  body("Fix the display name or platform if import guessed wrong. Files on disk stay put.",
       EDIT_WIDTH);
  space(14);
  caption("Name", 13.5f);
  space(4);

  // The focus goes to the name once per game and run: a flag in the
  // toolkit's memory under ("edit_game_focus", id), never cleared.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // The id of the flag's name seeds the hash of the game id, which gives each game its own flag in
  // this window's storage.
  const ImGuiID flag = ImHashStr(game_id.data(), game_id.size(), ImGui::GetID("edit_game_focus"));
  if (!storage->GetBool(flag, false)) {
    storage->SetBool(flag, true);
    // Acts on the next widget submitted, so no other widget may come between this call and the
    // name field.
    ImGui::SetKeyboardFocusHere();
  }
  ImGui::SetNextItemWidth(EDIT_WIDTH);
  char buffer[512];
  // One byte stays free for the terminator, so at most 511 bytes are copied. The draft is written
  // back only when ImGui reports an edit; merely showing the dialog leaves it as it is.
  const std::size_t n = std::min(fields.name.size(), sizeof buffer - 1);
  std::copy_n(fields.name.data(), n, buffer);
  buffer[n] = '\0';
  if (ImGui::InputTextWithHint("##edit_game_name", "Game title", buffer, sizeof buffer))
    fields.name = buffer;
  space(12);
  caption("Platform", 13.5f);
  space(4);
  ImGui::SetNextItemWidth(EDIT_WIDTH);
  const std::string current(rom_manager::label(fields.system));
  if (ImGui::BeginCombo("##edit_game_system", current.c_str())) {
    // Only the first `KNOWN_SYSTEM_COUNT` entries are offered. If the draft's system is not among
    // them, the combo still shows its label but no row is highlighted.
    for (std::size_t i = 0; i < rom_manager::KNOWN_SYSTEM_COUNT; ++i) {
      const rom_manager::System system = rom_manager::ALL_SYSTEMS[i];
      const std::string label(rom_manager::label(system));
      // The index as id keeps rows apart even if two systems had the same label.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(label.c_str(), system == fields.system)) fields.system = system;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  space(18);
  // The trimmed name serves only for this test; the draft keeps its surrounding blanks, so a
  // caller that wants them gone must trim again on Save.
  ImGui::BeginDisabled(trimmed(fields.name).empty());
  if (theme::primary_button(ui, "Save").clicked) answer = EditAnswer::Save;
  ImGui::EndDisabled();
  same_line();
  if (theme::secondary_button_min_width(ui, "Cancel", 0).clicked) answer = EditAnswer::Cancel;
  return answer;
}

// With `Nes` suggested the result has twelve buttons, the second one marked. A suggested system
// outside the list adds a thirteenth at the end, also marked. `Unknown` gives twelve with none
// marked.
std::vector<ClassifyButton> classify_buttons(rom_manager::System suggested) {
  std::vector<ClassifyButton> buttons;
  bool suggested_shown = false;
  // Besides adding a button, this records whether the suggestion has been placed, which decides
  // below if it needs a button of its own.
  auto add = [&](rom_manager::System system) {
    const bool is_suggested = system == suggested;
    suggested_shown = suggested_shown || is_suggested;
    std::string label(rom_manager::label(system));
    if (is_suggested) label += " (suggested)";
    buttons.push_back({system, std::move(label), is_suggested});
  };
  for (rom_manager::System system : CLASSIFY_SYSTEMS) add(system);
  // A folder suggested as a system outside the twelve must still be
  // importable as what it was recognised to be.
  if (!suggested_shown && suggested != rom_manager::System::Unknown) add(suggested);
  return buttons;
}

std::optional<ClassifyAnswer> classify_import(Window& ui,
                                              const rom_manager::import::UnresolvedImport& folder) {
  std::optional<ClassifyAnswer> answer;
  theme::label(theme::t_card("What kind of games are these?"));
  space(6);
  body(fmt::format("CartVale could not auto-detect \"{}\" ({} files).", folder.label,
                   folder.file_count),
       CLASSIFY_WIDTH);
  space(8);
  caption("Files found:", 13.5f);
  // A list at most 140 px high: as high as its lines, capped.
  {
    // At a line height of 20, three names give 60 and ten names give 140 instead of 200, with the
    // rest reached by scrolling. An empty list counts as one line, because ImGui takes a height of
    // 0 as "use the remaining space".
    const float line = ImGui::GetTextLineHeightWithSpacing();
    const float height =
        std::min(140.0f, line * static_cast<float>(std::max<std::size_t>(folder.display_names.size(), 1)));
    ImGui::BeginChild("classify_file_list", ImVec2(CLASSIFY_WIDTH, height));
    for (const std::string& name : folder.display_names) caption(name, 13);
    ImGui::EndChild();
  }
  space(12);
  caption("Import as:", 13.5f);
  space(6);
  // A wrapping row: a button that would cross the right edge starts a line.
  const float right = ImGui::GetCursorScreenPos().x + CLASSIFY_WIDTH;
  bool first = true;
  for (const ClassifyButton& button : classify_buttons(folder.suggested_system)) {
    // Every button after the first is tried on the current line, and `NewLine` undoes that if it
    // would not fit. The width must be estimated because the button is not drawn yet: a label 100
    // wide counts as 132, which fits at 300 from the left edge (432 of 440) but wraps at 320
    // (452).
    if (!first) {
      ImGui::SameLine(0, 8);
      const float estimate =
          theme::text_extent(theme::font_for(theme::Family::Proportional, 15.5f), 15.5f,
                             button.label)
              .x +
          32;
      if (ImGui::GetCursorScreenPos().x + estimate > right) ImGui::NewLine();
    }
    first = false;
    ImGui::PushID(static_cast<int>(button.system));
    const bool clicked = button.suggested
                             ? theme::primary_button(ui, button.label).clicked
                             : theme::secondary_button_min_width(ui, button.label, 0).clicked;
    ImGui::PopID();
    // The loop goes on after a click so that the remaining buttons are still drawn in this frame.
    if (clicked) answer = button.system;
  }
  space(12);
  // The empty types `SkipFolder` and `CancelAll` let the caller tell these two answers from a
  // chosen system by the variant's alternative alone.
  if (theme::secondary_button_min_width(ui, "Skip this folder", 0).clicked) answer = SkipFolder{};
  same_line();
  if (theme::secondary_button_min_width(ui, "Cancel all", 0).clicked) answer = CancelAll{};
  return answer;
}

// `error` is shown as passed in, wrapped at the dialog's width. Retry is only reported; the write
// itself is up to the caller.
std::optional<WriteErrorAnswer> write_error(Window& ui, const std::string& error,
                                            bool offer_discard) {
  std::optional<WriteErrorAnswer> answer;
  theme::label(theme::t_card("Collection changes are unsaved"));
  body(error, WRITE_ERROR_WIDTH);
  space(12);
  if (theme::primary_button(ui, "Retry").clicked) answer = WriteErrorAnswer::Retry;
  same_line();
  if (theme::secondary_button_min_width(ui, "Keep working", 0).clicked)
    answer = WriteErrorAnswer::KeepWorking;
  if (offer_discard) {
    // Losing changes should look like it: the label in the error red.
    const std::string label = "Quit and discard unsaved collection changes";
    ImGui::PushStyleColor(ImGuiCol_Text,
                          ImGui::ColorConvertU32ToFloat4(theme::palette().danger.to_imgui()));
    // Fully transparent, so the button looks like plain text until it is hovered or pressed; those
    // colours are left to the style. Both colour pushes are undone together by the
    // `PopStyleColor(2)` below.
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    ImGui::PushFont(theme::font_for(theme::Family::Proportional, 14));
    if (ImGui::Button(label.c_str())) answer = WriteErrorAnswer::QuitAndDiscard;
    ImGui::PopFont();
    ImGui::PopStyleColor(2);
  }
  return answer;
}

}  // namespace ui::library_dialogs
