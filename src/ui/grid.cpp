/*
 * Draws the game collection: a toolbar with filter chips, a count and the search field, and below
 * it a scrolling grid of cards. show() lays out the page and calls show_card() for the rows in
 * view; the functions before them work out sizes, labels and cover placement without drawing.
 * Clicks do not change the library: they append LibraryActions to the caller's list, in the order
 * they should be applied. The search text and the one-shot focus and scroll flags are the
 * exceptions, being changed in place. Positions in the grid index the filtered order, whose
 * entries index library.roms.
 */
#include "ui/grid.h"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "cores/catalog.h"
#include "rom_manager/profile.h"
#include "rom_manager/title.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "ui/covers.h"
#include "ui/covers/cache.h"
#include "ui/framework/window.h"

namespace ui::grid {

namespace {

using library::LibraryAction;
using rom_manager::System;
using rom_manager::import::Playability;

// Space between cards, in both directions. show() spells it as 20 in its item spacing, row pitch
// and skipped blocks, so those have to change with it.
constexpr float GAP = 20;
// How long the highlight takes to fade in or out.
constexpr float HIGHLIGHT_SECONDS = 0.12f;

// A query of nothing but whitespace counts as no search.
bool blank(std::string_view query) { return text::trim_whitespace(query).empty(); }

// The chip text of a system; one without a profile shows a question mark.
std::string_view short_label(System system) {
  const rom_manager::profile::SystemProfile* p = rom_manager::profile::profile(system);
  return p != nullptr ? p->short_label : std::string_view("?");
}

// Defined at the end of the file, in a second unnamed namespace, and declared here because show()
// uses them first.
void search_field(std::string& search, bool& focus_search, std::vector<LibraryAction>& actions);
float label_width(const std::string& text);
void count(const std::string& text);

}  // namespace

GridLayout grid_layout(float usable_width, float zoom) {
  // Zoom is held between 0.5 and 1.35, for cards of about 100 to 270 wide; NaN becomes 0.5, since
  // it would slip through min and max unpredictably.
  const float z = std::min(1.35f, std::max(0.5f, std::isnan(zoom) ? 0.5f : zoom));
  // n cards have n - 1 gaps, so one gap is added to the width before dividing. At zoom 1 and a
  // width of 1000, 1020 / 220 gives 4 columns. The cards then grow to share the rest: (1000 - 3 ×
  // 20) / 4 is 235 each.
  const double raw = std::floor((static_cast<double>(usable_width) + GAP) / (z * 200 + GAP));
  std::size_t columns = 0;
  // Converting a double that size_t cannot hold is undefined, so huge values are capped before the
  // cast. A negative or NaN result leaves 0, which the next step raises to one column.
  if (raw > 0 && !std::isnan(raw))
    columns = raw >= static_cast<double>(std::numeric_limits<std::size_t>::max())
                  ? std::numeric_limits<std::size_t>::max()
                  : static_cast<std::size_t>(raw);
  columns = std::max<std::size_t>(columns, 1);
  const float width = std::floor((usable_width - static_cast<float>(columns - 1) * GAP) /
                                 static_cast<float>(columns));
  return {columns, std::max(1.0f, width)};
}

bool chips_inline(std::size_t systems, float available_width) {
  // The 2 stands for the "All" and "Favorites" chips. Each chip is reckoned at 76, with 330 for
  // the rest of the toolbar: three systems need 5 × 76 + 330 = 710. Without systems the chips are
  // not placed inline.
  return systems >= 1 && available_width >= static_cast<float>(systems + 2) * 76 + 330;
}

// A lone favorites filter, or no filter, gives a plain count such as "1 favorite" or "12 games".
// Any other combination gives "3 of 120 games", where the noun follows the total, not the number
// shown.
std::string count_label(std::size_t shown, std::size_t total,
                        const rom_manager::CollectionFilter& filter) {
  const bool no_search = blank(filter.query);
  if (filter.favorites_only && !filter.system && no_search)
    return fmt::format("{} {}", shown, shown == 1 ? "favorite" : "favorites");
  if (!filter.favorites_only && !filter.system && no_search)
    return fmt::format("{} {}", shown, shown == 1 ? "game" : "games");
  return fmt::format("{} of {} {}", shown, total, total == 1 ? "game" : "games");
}

// Gives the text for a grid that the filters left empty. Without filters there is no text, because
// the collection itself is empty then. The favorites case is tested first, so it decides the
// wording even when a system or a search is also set.
std::optional<std::string> empty_message(const rom_manager::CollectionFilter& filter) {
  const bool no_search = blank(filter.query);
  if (!filter.favorites_only && !filter.system && no_search) return std::nullopt;
  // The message shows the query trimmed and with ASCII letters in lower case: "  Mario " appears
  // as "mario".
  const std::string query = text::ascii_lowercase(text::trim_whitespace(filter.query));
  if (filter.favorites_only) {
    if (filter.system || !no_search) return "No games match the current filters.";
    return "No favorites yet. Mark a game with \xE2\x99\xA5 in the dock below.";
  }
  if (!filter.system) return fmt::format("No games match \"{}\".", query);
  if (!no_search)
    return fmt::format("No {} games match \"{}\".", rom_manager::label(*filter.system), query);
  return fmt::format("No {} games in your collection.", rom_manager::label(*filter.system));
}

// Lists each system once, in the order of ALL_SYSTEMS, however the games are sorted. The enum
// value doubles as the index into that table, so the two must stay in step; values beyond the
// table are ignored.
std::vector<System> systems_present(const rom_manager::Library& library) {
  std::array<bool, rom_manager::KNOWN_SYSTEM_COUNT> seen{};
  for (const rom_manager::RomEntry& game : library.roms) {
    const auto i = static_cast<std::size_t>(game.system);
    if (i < seen.size()) seen[i] = true;
  }
  std::vector<System> present;
  for (std::size_t i = 0; i < seen.size(); ++i)
    if (seen[i]) present.push_back(rom_manager::ALL_SYSTEMS[i]);
  return present;
}

CoverPlacement place_cover(float tw, float th, float cw, float ch) {
  // Fills the whole card area with the whole picture, which is also the answer when a size is zero
  // or negative and no ratio can be formed.
  CoverPlacement p{0, 0, cw, ch, 0, 0, 1, 1};
  if (tw <= 0 || th <= 0 || cw <= 0 || ch <= 0) return p;
  // How much wider the picture is in shape than the area: above 1 it is wider, below 1 taller.
  const float r = (tw / th) / (cw / ch);
  // Within 8% of the area's shape the picture fills it and loses a little at two opposite edges. A
  // 100 × 120 picture in 200 × 250 has r of about 1.04, so u runs from 0.02 to 0.98.
  if (std::abs(r - 1) <= 0.08f) {
    if (r > 1) {
      p.u0 = 0.5f - 0.5f / r;
      p.u1 = 0.5f + 0.5f / r;
    } else {
      p.v0 = 0.5f - 0.5f * r;
      p.v1 = 0.5f + 0.5f * r;
    }
    return p;
  }
  // Other shapes are shown whole, centred sideways and standing on the bottom edge. A square
  // picture in 200 × 250 has r = 1.25, so it is 200 × 200 and starts at y = 50.
  const float w = r > 1 ? cw : cw * r;
  const float h = r > 1 ? ch / r : ch;
  p.x0 = (cw - w) / 2;
  p.x1 = p.x0 + w;
  p.y0 = ch - h;
  p.y1 = ch;
  return p;
}

// Explains why a game cannot be played as it is: a short badge for the card and a sentence for the
// tooltip. A ready game has no note.
std::optional<AvailabilityNote> availability_note(Playability playability,
                                                  const rom_manager::RomEntry& game) {
  const std::string_view label = rom_manager::label(game.system);
  switch (playability) {
    case Playability::Ready:
      return std::nullopt;
    case Playability::DiscsMissing:
      return AvailabilityNote{"Discs missing", "Some discs of this set are missing."};
    case Playability::FileMissing:
      return AvailabilityNote{
          "File missing", "The game file cannot be found. Add it again to bring this game back."};
    case Playability::NeedsBios:
      return AvailabilityNote{
          "Needs BIOS",
          fmt::format("Add a {} BIOS file to play. CartVale never ships BIOS files.", label)};
    case Playability::NeedsCore:
      // Leaves the switch, because the wording depends on what the core catalog says about this
      // game. If the catalog gives no reason, support is merely not installed yet.
      break;
  }
  const auto reason = cores::catalog::unavailable(game);
  if (!reason)
    return AvailabilityNote{"Needs support",
                            fmt::format("{} support is not installed yet.", label)};
  std::string badge;
  if (const auto* platforms = std::get_if<cores::catalog::Unavailable::Platforms>(&reason->reason))
    badge = fmt::format("Only on {}", platforms->names);
  else if (std::holds_alternative<cores::catalog::Unavailable::ArcadeZip>(reason->reason))
    badge = "Manual setup";
  else
    badge = "Not supported";
  return AvailabilityNote{badge, reason->sentence(label)};
}

// A text chip built directly on ImGui's internals. The result stays empty, with nothing clicked,
// when the window skips its items or the chip is clipped.
theme::Response filter_text(framework::window::Window&, std::string_view text, bool selected,
                            std::optional<theme::Color> swatch) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  theme::Response response;
  if (window->SkipItems) return response;
  ImFont* font =
      theme::font_for(selected ? theme::Family::Strong : theme::Family::Proportional, 14.5f);
  const ImVec2 extent =
      font->CalcTextSizeA(14.5f, FLT_MAX, 0, text.data(), text.data() + text.size());
  // Room for the swatch: a 9-wide square starting 1 from the left, then 7 of space before the
  // text. With the extra 2, a text 40 wide makes a chip 58 × 34.
  const float lead = swatch ? 16.0f : 0.0f;
  const ImVec2 size(extent.x + lead + 2, 34);
  // The ID comes from the text, so chips that may share a text need a PushID around them.
  const ImGuiID id = window->GetID(text.data(), text.data() + text.size());
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
  // Reserves the space before the clipping test, so a clipped chip still moves the layout on.
  ImGui::ItemSize(size, 0);
  if (!ImGui::ItemAdd(bb, id)) return response;
  bool hovered = false, held = false;
  response.clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  response.hovered = hovered;
  response.id = id;
  response.min_x = bb.Min.x;
  response.min_y = bb.Min.y;
  response.max_x = bb.Max.x;
  response.max_y = bb.Max.y;
  const theme::Palette& p = theme::palette();
  ImDrawList* dl = window->DrawList;
  const float middle = bb.Min.y + size.y / 2;
  if (swatch) {
    dl->AddRectFilled(ImVec2(bb.Min.x + 1, middle - 4.5f), ImVec2(bb.Min.x + 10, middle + 4.5f),
                      swatch->to_imgui());
  }
  const theme::Color color = selected || hovered ? p.text : p.text_secondary;
  dl->AddText(font, 14.5f, ImVec2(bb.Min.x + 1 + lead, std::floor(middle - extent.y / 2)),
              color.to_imgui(), text.data(), text.data() + text.size());
  ImGui::RenderNavHighlight(bb, id);
  return response;
}

void show_collection_filters(framework::window::Window& ui, const std::vector<System>& systems,
                             bool favorites_only, std::optional<System> system_filter,
                             std::vector<LibraryAction>& actions) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(16, ImGui::GetStyle().ItemSpacing.y));
  // ImGui gives the content edge relative to the window; adding the window position makes it
  // comparable with the screen position used in `next`.
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  auto next = [&](float width, bool first) {
    if (first) return;
    // Wraps to a new row when the chip would not fit (the row below the
    // toolbar); inline the toolbar was checked to be wide enough.
    ImGui::SameLine();
    if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
  };
  // Must match the size filter_text() gives a chip, including the stronger font when selected (18
  // is the swatch's 16 plus 2), or the wrapping would be decided on a wrong width.
  auto width_of = [&](std::string_view text, bool selected, bool swatch) {
    ImFont* font =
        theme::font_for(selected ? theme::Family::Strong : theme::Family::Proportional, 14.5f);
    return font->CalcTextSizeA(14.5f, FLT_MAX, 0, text.data(), text.data() + text.size()).x +
           (swatch ? 18 : 2);
  };

  const bool all = !system_filter && !favorites_only;
  next(width_of("All", all, false), true);
  if (filter_text(ui, "All", all, std::nullopt).clicked) {
    // Sends just the changes that are needed. The favorites action is a toggle, so sending it
    // while the filter is off would switch it on.
    if (system_filter) actions.push_back(LibraryAction::set_system_filter(std::nullopt));
    if (favorites_only)
      actions.push_back(LibraryAction::plain(LibraryAction::Tag::ToggleFavoritesOnly));
  }
  next(width_of("Favorites", favorites_only, false), false);
  if (filter_text(ui, "Favorites", favorites_only, std::nullopt).clicked)
    actions.push_back(LibraryAction::plain(LibraryAction::Tag::ToggleFavoritesOnly));
  for (System system : systems) {
    const bool selected = system_filter == system;
    const std::string_view text = short_label(system);
    next(width_of(text, selected, true), false);
    // Two systems can have the same short label, for example the question mark, and would
    // otherwise share one ImGui ID.
    ImGui::PushID(static_cast<int>(system));
    const theme::Response chip = filter_text(ui, text, selected, covers::system_color(system));
    ImGui::PopID();
    // The full name is offered when the chip shows something shorter. It is copied to a
    // std::string because a string_view need not end in a null character.
    if (chip.hovered && text != rom_manager::label(system))
      ImGui::SetTooltip("%s", std::string(rom_manager::label(system)).c_str());
    // Clicking the selected system does nothing; "All" is the chip that removes the filter.
    if (chip.clicked && !selected) actions.push_back(LibraryAction::set_system_filter(system));
  }
  ImGui::PopStyleVar();
}

// Lays out one card at the cursor, draws it and reports its input. Returns false when the card is
// out of view, in which case its space has still been reserved.
bool show_card(framework::window::Window& ui, const CardContext& context,
               const rom_manager::RomEntry& game, std::size_t position, bool scroll_target, float w,
               std::vector<LibraryAction>& actions) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The cover is 4 wide to 5 high, with 66 below for title and footer: a width of 200 gives 250 +
  // 66 = 316. The row pitch in show() comes from card_height(), which has to agree with this.
  const float h = w / 0.8f;
  const ImVec2 size(w, h + 66);
  const ImRect card(window->DC.CursorPos, window->DC.CursorPos + size);
  // Keyed by the game and not by its position, so the fade and the open menu follow the game when
  // the order changes. Both ways out of the function pop it.
  ImGui::PushID(game.id.c_str());
  const ImGuiID id = window->GetID("##card");
  ImGui::ItemSize(size, 0);
  // Asked before the visibility test, so an off-screen focused card scrolls
  // in.
  if (scroll_target) {
    ImRect grown = card;
    // A margin of one gap, so the card does not end up flush with the edge of the scroll area.
    grown.Expand(20);
    ImGui::ScrollToRect(window, grown);
  }
  // ImGui lets an item through ItemAdd while it is active or has keyboard navigation, even off
  // screen, so the rectangle is tested as well.
  if (!ImGui::ItemAdd(card, id) || !ImGui::IsRectVisible(card.Min, card.Max)) {
    ImGui::PopID();
    return false;
  }
  bool hovered = false, held = false;
  // The second press of a double click counts as a click at once, so that
  // Select, Focus and Play arrive together in that frame (its release then
  // adds nothing).
  const bool clicked = ImGui::ButtonBehavior(
      card, id, &hovered, &held,
      ImGuiButtonFlags_PressedOnClickRelease | ImGuiButtonFlags_PressedOnDoubleClick);

  const theme::Palette& p = theme::palette();
  ImDrawList* dl = window->DrawList;
  const Playability playability =
      rom_manager::import::playability(context.library->bios_files, game);
  const ImRect cover(card.Min, ImVec2(card.Min.x + w, card.Min.y + h));
  const std::string title = rom_manager::title::display_title(game.title);

  // The highlight fades in and out, keyed by the game.
  const bool highlighted =
      (context.zone == library::FocusZone::Grid && context.focus_index == position) ||
      (context.selected_id && *context.selected_id == game.id);
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID anim_id = window->GetID("##highlight");
  // The default is the final state, so a card drawn for the first time appears with or without its
  // ring at once instead of fading.
  float a = storage->GetFloat(anim_id, highlighted ? 1.0f : 0.0f);
  // The share of a full fade that this frame covers: a frame of 1/60 s moves it by about 0.14, so
  // the fade takes eight frames.
  const float step = ImGui::GetIO().DeltaTime / HIGHLIGHT_SECONDS;
  a = highlighted ? std::min(1.0f, a + step) : std::max(0.0f, a - step);
  storage->SetFloat(anim_id, a);
  // Asks for another frame just while the fade is under way; at 0 or 1 the window can go idle
  // again.
  if (a > 0 && a < 1) ui.request_repaint_after(std::chrono::milliseconds(16));

  // The cover, or the placeholder plate.
  std::optional<covers::CoverTexture> texture;
  if (context.covers != nullptr && context.pass != nullptr)
    texture = context.covers->cover_for(*context.pass, game);
  if (texture) {
    // A cover that is not cropped leaves part of the area free, and this surface shows there.
    dl->AddRectFilled(cover.Min, cover.Max, p.surface.to_imgui(), 10);
    const CoverPlacement at =
        place_cover(static_cast<float>(texture->width), static_cast<float>(texture->height), w, h);
    dl->AddImageRounded(texture->id, ImVec2(cover.Min.x + at.x0, cover.Min.y + at.y0),
                        ImVec2(cover.Min.x + at.x1, cover.Min.y + at.y1), ImVec2(at.u0, at.v0),
                        ImVec2(at.u1, at.v1), IM_COL32_WHITE, 10);
  } else {
    dl->PushClipRect(cover.Min, cover.Max, true);
    covers::paint_plate(dl, {cover.Min.x, cover.Min.y, cover.Max.x, cover.Max.y},
                        covers::entry_color(game), covers::plate_figure(title), title);
    dl->PopClipRect();
  }

  // The favourite mark.
  const auto& favorites = context.library->favorites;
  if (std::find(favorites.begin(), favorites.end(), game.id) != favorites.end()) {
    const ImVec2 centre(cover.Max.x - 19, cover.Min.y + 19);
    dl->AddCircleFilled(centre, 12, p.background.to_imgui(), 24);
    ImFont* font = theme::font_for(theme::Family::Proportional, 13);
    const char* heart = "\xE2\x99\xA5";
    const ImVec2 extent = font->CalcTextSizeA(13, FLT_MAX, 0, heart);
    dl->AddText(font, 13, ImVec2(centre.x - extent.x / 2, centre.y - extent.y / 2 + 0.5f),
                p.text.to_imgui(), heart);
  }

  // The ring: the highlight, or a thin outline while hovered.
  if (a > 0) {
    // The ring grows outwards: its inner edge stays 3 from the cover while the stroke goes from 0
    // to 3. Fully lit, the line is centred at 4.5 and ends at 6.
    const float stroke = 3 * a;
    dl->AddRect(ImVec2(cover.Min.x - 3 - stroke / 2, cover.Min.y - 3 - stroke / 2),
                ImVec2(cover.Max.x + 3 + stroke / 2, cover.Max.y + 3 + stroke / 2),
                p.text.to_imgui(), 13, 0, stroke);
  } else if (hovered) {
    dl->AddRect(ImVec2(cover.Min.x - 0.5f, cover.Min.y - 0.5f),
                ImVec2(cover.Max.x + 0.5f, cover.Max.y + 0.5f), p.text_tertiary.to_imgui(), 10, 0,
                1);
  }

  // Title, two rows at most.
  const float title_size = w > 280 ? 17.0f : 15.0f;
  ImFont* title_font = theme::font_for(theme::Family::Proportional, title_size);
  // Moves down with each title row drawn, so the footer sits closer to the cover under a short
  // title.
  float y = cover.Max.y + 10;
  if (!title.empty()) {
    for (const std::string& line : covers::plate_title_lines(title_font, title_size, title, w, 2)) {
      dl->AddText(title_font, title_size, ImVec2(cover.Min.x, y), p.text.to_imgui(), line.c_str());
      y += title_font->CalcTextSizeA(title_size, FLT_MAX, 0, line.c_str()).y;
    }
  }

  // Footer: the system and, when the game cannot start as it is, a badge.
  const auto note = availability_note(playability, game);
  ImFont* small = theme::font_for(theme::Family::Proportional, 12);
  const std::string badge = note ? " \xC2\xB7 " + note->badge : std::string();
  const float badge_width = small->CalcTextSizeA(12, FLT_MAX, 0, badge.c_str()).x;
  std::string system_label(rom_manager::label(game.system));
  // When the full name and the badge do not fit side by side, the system's short label takes the
  // name's place.
  if (small->CalcTextSizeA(12, FLT_MAX, 0, system_label.c_str()).x + badge_width > w)
    system_label = std::string(short_label(game.system));
  const ImVec2 footer(cover.Min.x, y + 3);
  dl->AddText(small, 12, footer, p.text_tertiary.to_imgui(), system_label.c_str());
  if (note) {
    const float after = small->CalcTextSizeA(12, FLT_MAX, 0, system_label.c_str()).x;
    dl->AddText(small, 12, ImVec2(footer.x + after, footer.y), p.warning.to_imgui(), badge.c_str());
    if (hovered) ImGui::SetTooltip("%s", note->hover.c_str());
  }

  // Input.
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (clicked) {
    // Selecting comes before focusing, and the Play of a double click is appended after both, so
    // the game is already selected when it starts.
    actions.push_back(LibraryAction::with_game(LibraryAction::Tag::Select, game.id));
    actions.push_back(LibraryAction::focus(position));
  }
  // A double click on a game that cannot start still selects it, and nothing more.
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) &&
      rom_manager::import::can_start(playability))
    actions.push_back(LibraryAction::with_game(LibraryAction::Tag::Play, game.id));
  if (ImGui::BeginPopupContextItem("##card_menu")) {
    if (ImGui::MenuItem("Edit\xE2\x80\xA6"))
      actions.push_back(LibraryAction::with_game(LibraryAction::Tag::Edit, game.id));
    if (ImGui::MenuItem("Reload Artwork"))
      actions.push_back(LibraryAction::with_game(LibraryAction::Tag::ReloadArtwork, game.id));
    ImGui::Separator();
    // Colours the Delete entry alone; the style is popped before the result is handled.
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(p.danger.to_imgui()));
    const bool remove = ImGui::MenuItem("Delete\xE2\x80\xA6");
    ImGui::PopStyleColor();
    if (remove) actions.push_back(LibraryAction::with_game(LibraryAction::Tag::Delete, game.id));
    ImGui::EndPopup();
  }
  ImGui::PopID();
  return true;
}

// Draws the whole page and returns the number of columns it used. `area.height` covers the toolbar
// as well as the grid.
std::size_t show(framework::window::Window& ui, const GridArea& area,
                 std::vector<LibraryAction>& mine) {
  namespace theme = ui::theme;
  const float available_width = ImGui::GetContentRegionAvail().x;
  const float grid_height = area.height;
  // The toolbar.
  const std::vector<rom_manager::System> systems = systems_present(area.library);
  const bool inline_chips = chips_inline(systems.size(), available_width);
  const std::string label = count_label(area.order.size(), area.library.roms.size(), area.filter);
  const float toolbar_top = ImGui::GetCursorPosY();
  ImGui::BeginGroup();
  if (inline_chips) {
    show_collection_filters(ui, systems, area.filter.favorites_only, area.filter.system, mine);
  } else {
    // Centres text about 15 high in the 34-high toolbar row. Both numbers are integers, so the
    // offset is 9.
    ImGui::SetCursorPosY(toolbar_top + (34 - 15) / 2);
    count(label);
  }
  ImGui::EndGroup();
  const float right = ImGui::GetWindowContentRegionMax().x;
  // The 14 is twice the vertical frame padding of 7 set in search_field(), and the 176 below is
  // the width set there.
  const float field_height = ImGui::GetFontSize() + 14;
  ImGui::SameLine();
  ImGui::SetCursorPos(ImVec2(right - 176, toolbar_top + (34 - field_height) / 2));
  search_field(area.search, area.focus_search, mine);
  if (inline_chips) {
    // The count ends 6 before the search field, so its width has to be known before it is drawn.
    ImGui::SetCursorPos(ImVec2(right - 176 - 6 - label_width(label), toolbar_top + (34 - 15) / 2));
    count(label);
  }
  // Sets the row's end explicitly, because the parts above were placed by hand at different
  // heights.
  ImGui::SetCursorPosY(toolbar_top + 34);
  if (!inline_chips && !systems.empty()) {
    // ImGui adds the item spacing after an item, so it is taken off the wanted gap beforehand. The
    // other spacers in this function do the same.
    ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));
    show_collection_filters(ui, systems, area.filter.favorites_only, area.filter.system, mine);
  }
  ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));

  // The grid's scroll area.
  const float scroll_height = std::max(1.0f, grid_height - (ImGui::GetCursorPosY() - toolbar_top));
  std::size_t columns = 1;
  ImGui::BeginChild("##grid", ImVec2(available_width, scroll_height), false,
                    ImGuiWindowFlags_NoBackground);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float usable =
      ImGui::GetContentRegionAvail().x - (style.ScrollbarSize + style.WindowPadding.x);
  const GridLayout layout = grid_layout(usable, area.zoom);
  columns = layout.columns;
  // The exchange stands first so that the request is used up in this frame, even when the focus is
  // outside the grid and nothing scrolls.
  const bool scroll_request = std::exchange(area.focus.scroll_to_focus, false) &&
                              area.focus.zone == library::FocusZone::Grid;
  if (!area.order.empty()) {
    ImGui::Dummy(ImVec2(0, 20 - style.ItemSpacing.y));
    CardContext context;
    context.library = &area.library;
    context.covers = area.covers;
    context.pass = area.pass;
    // The selection indexes library.roms directly, whereas the focus index is a position in the
    // filtered order. The cards compare the selection by game ID.
    if (area.selection) context.selected_id = area.library.roms[*area.selection].id;
    context.zone = area.focus.zone;
    context.focus_index = area.focus.index;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(20, 20));
    // Every row is laid out, so the scroll height is exact, but runs of rows
    // outside the visible part are laid out as one block of their height:
    // with thousands of games a frame costs what the visible rows cost. The
    // row of a scroll target is always drawn, so its card can ask to be
    // scrolled into view.
    const std::size_t rows = (area.order.size() + columns - 1) / columns;
    const float pitch = card_height(layout.card_width) + 20;
    const float rows_top = ImGui::GetCursorScreenPos().y;
    const ImVec2 clip_min = ImGui::GetWindowDrawList()->GetClipRectMin();
    const ImVec2 clip_max = ImGui::GetWindowDrawList()->GetClipRectMax();
    // The row at a screen height, held between 0 and `rows`. rows_top moves with the scrolling, so
    // no scroll offset is needed.
    const auto row_at = [&](float y) {
      const float r = std::floor((y - rows_top) / pitch);
      return r <= 0 ? std::size_t{0} : std::min(rows, static_cast<std::size_t>(r));
    };
    const std::size_t first_visible = row_at(clip_min.y);
    // One past the row that the bottom edge cuts. With rows_top at 100, a pitch of 336 and a view
    // from 800 to 1500, the rows are floor(700 / 336) = 2 up to floor(1400 / 336) = 4, so this is
    // 5.
    const std::size_t past_visible = std::min(rows, row_at(clip_max.y) + 1);
    // Past the last row when nothing is to be scrolled to.
    const std::size_t target_row = scroll_request ? area.focus.index / columns : rows;
    const auto skip_rows = [&](std::size_t count) {
      // The last gap is left out because ImGui adds it after the block: three rows at a pitch of
      // 336 become 988 plus 20 of spacing.
      if (count > 0) ImGui::Dummy(ImVec2(1, static_cast<float>(count) * pitch - 20));
    };
    std::size_t skipped = 0;
    for (std::size_t row = 0; row < rows; ++row) {
      if ((row < first_visible || row >= past_visible) && target_row != row) {
        ++skipped;
        continue;
      }
      // Rows skipped so far are laid out as one block before the next drawn row, and the counter
      // starts again. A scroll target far from the view thus has a block on either side.
      skip_rows(std::exchange(skipped, 0));
      for (std::size_t column = 0; column < columns; ++column) {
        const std::size_t position = row * columns + column;
        // The last row may have fewer games than columns.
        if (position >= area.order.size()) break;
        if (column > 0) ImGui::SameLine();
        show_card(ui, context, area.library.roms[area.order[position]], position,
                  scroll_request && area.focus.index == position, layout.card_width, mine);
      }
    }
    // The rows below the last drawn one, without which the scroll range would end there.
    skip_rows(skipped);
    ImGui::PopStyleVar();
  } else if (auto message = empty_message(area.filter)) {
    ImGui::Dummy(ImVec2(0, 28 - style.ItemSpacing.y));
    theme::label({*message, 14, theme::Family::Proportional, theme::palette().text_tertiary});
    ImGui::Dummy(ImVec2(0, 10 - style.ItemSpacing.y));
    if (theme::secondary_button_min_width(ui, "Clear filters", 0).clicked) {
      // Resetting the system is harmless when none is set, but the favorites action is a toggle
      // and is sent just when that filter is on. The search text is emptied here, and the action
      // reports the change.
      mine.push_back(LibraryAction::set_system_filter(std::nullopt));
      if (area.filter.favorites_only)
        mine.push_back(LibraryAction::plain(LibraryAction::Tag::ToggleFavoritesOnly));
      if (!area.search.empty()) {
        area.search.clear();
        mine.push_back(LibraryAction::plain(LibraryAction::Tag::SearchChanged));
      }
    }
  }
  // ImGui requires this after every BeginChild, whatever was drawn inside.
  ImGui::EndChild();
  return columns;
}

namespace {

// Edits `search` in place and reports each change with one action that carries no text, so whoever
// handles it reads the string.
void search_field(std::string& search, bool& focus_search, std::vector<LibraryAction>& actions) {
  const theme::Palette& p = theme::palette();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 7));
  // ImGui draws the hint of an empty field in this colour.
  ImGui::PushStyleColor(ImGuiCol_TextDisabled,
                        ImGui::ColorConvertU32ToFloat4(p.text_tertiary.to_imgui()));
  ImGui::SetNextItemWidth(176);
  if (focus_search) {
    // Applies to the next widget, so it has to come before the input field. Clearing the flag
    // keeps the field from taking the focus back in later frames.
    ImGui::SetKeyboardFocusHere();
    focus_search = false;
  }
  if (ImGui::InputTextWithHint("##search", "Search\xE2\x80\xA6", &search))
    actions.push_back(LibraryAction::plain(LibraryAction::Tag::SearchChanged));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Search titles (Ctrl+F)");
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
}

// Measures with the font and size that count() draws with; they must stay the same, or the label
// would no longer end beside the search field.
float label_width(const std::string& text) {
  return theme::font_for(theme::Family::Proportional, 13)
      ->CalcTextSizeA(13, FLT_MAX, 0, text.c_str())
      .x;
}

void count(const std::string& text) {
  theme::label({text, 13, theme::Family::Proportional, theme::palette().text_tertiary});
}

}  // namespace

}  // namespace ui::grid
