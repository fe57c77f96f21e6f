/*
 * Builds and draws the row for one game, with title, labels and status note on the left and the
 * action buttons on the right. Data runs one way: gather collects what depends on the clock, the
 * catalog and the folders, describe turns those facts and the game entry into texts and button
 * choices with no ImGui call of its own, and show_with draws the result and returns the clicked
 * action. command_for translates such an action into a library command, so a click changes no game
 * data here. The one thing this code itself keeps between frames is the fade level of the focus
 * rings, held in ImGui's storage for the current window.
 */
#include "ui/hero.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <variant>

#include "cores/catalog.h"
#include "cores/install.h"
#include "libretro/loader.h"
#include "paths/paths.h"
#include "rom_manager/bios.h"
#include "rom_manager/system.h"
#include "rom_manager/title.h"
#include "text/utf8.h"
#include "ui/framework/window.h"
#include "ui/row_cursor.h"

namespace ui::hero {

namespace {

namespace theme = ui::theme;
using rom_manager::System;
using row_cursor::RowCursor;

constexpr std::size_t TITLE_LIMIT = 48;
constexpr float TITLE_SIZE = 22.0f;
constexpr float LABEL_SIZE = 13.0f;
constexpr float DOT_SIZE = 13.5f;
constexpr float SECONDARY_SIZE = 14.0f;
// Time a focus ring takes from invisible to full; paint_focus_ring divides by it, so it must stay
// above zero.
constexpr float RING_SECONDS = 0.18f;
// favorite_min_width measures both texts, so a reworded label needs no width adjusted by hand.
constexpr std::string_view FAVORITE_ON = "♥  Favorite";
constexpr std::string_view FAVORITE_OFF = "♡  Favorite";

// Compared whole and case-sensitively, so the order of the entries has no effect. The array size
// is spelled out and must be raised along with a new entry.
constexpr std::array<std::string_view, 17> REGIONS = {
    "UK",     "USA",    "Asia",   "Japan",  "World",  "China",   "Italy",     "Korea",      "Spain",
    "Europe", "Brazil", "Canada", "France", "Sweden", "Germany", "Australia", "Netherlands"};

// Returns a view into the caller's characters, not a copy, so it must not outlive them. Blank-only
// input gives an empty view.
std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool is_region(std::string_view part) {
  return std::find(REGIONS.begin(), REGIONS.end(), part) != REGIONS.end();
}

// A group such as "USA, Europe" when every comma-separated part is a region.
std::optional<std::string> region_tag(std::string_view group) {
  // The group is rebuilt part by part, which also evens out the spacing: "USA,Europe" splits at
  // index 3, continues at 4 and comes back as "USA, Europe".
  std::string tag;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = group.find(',', start);
    const std::string_view part =
        trimmed(group.substr(start, comma == std::string_view::npos ? group.npos : comma - start));
    // One foreign part rejects the whole group, so "USA, Rev 1" gives no tag. An empty part is no
    // region either, which rules out an empty group and one with a trailing comma.
    if (!is_region(part)) return std::nullopt;
    if (!tag.empty()) tag += ", ";
    tag += part;
    if (comma == std::string_view::npos) return tag;
    // At most the length of the group, which substr still accepts; a trailing comma thus yields an
    // empty part instead of an exception.
    start = comma + 1;
  }
}

// The systems for which gather looks up an HLE candidate and status_note uses the "Experimental"
// wording. A system added here also needs its own name in the Ready note, which tells only two
// cases apart.
bool is_hle_system(System system) {
  return system == System::SegaSaturn || system == System::NeoGeo;
}

theme::StyledText text_of(std::string text, float size, theme::Color color,
                          theme::Family family = theme::Family::Proportional) {
  return {std::move(text), size, family, color};
}

// Measures with the same font and size the label is drawn in, because place has to set the ImGui
// cursor before the text is submitted.
void label_at(RowCursor& row, const theme::StyledText& text) {
  ImFont* font = theme::font_for(text.family, text.size);
  row.place(row_cursor::text_width(font, text.size, text.text),
            row_cursor::text_height(font, text.size, text.text));
  theme::label(text);
}

float secondary_width(std::string_view label, float min_width) {
  return row_cursor::button_width(theme::font_for(theme::Family::Proportional, SECONDARY_SIZE),
                                  SECONDARY_SIZE, label, min_width);
}

}  // namespace

std::string shown_title(std::string_view stored_title) {
  return text::shorten_with_ellipsis(rom_manager::title::display_title(stored_title), TITLE_LIMIT);
}

// Keeps region groups and disc groups in the order of the title and drops every other one, so
// "(USA) (Rev 1) (Disc 2)" would leave "USA" and "Disc 2".
std::vector<std::string> tags(std::string_view stored_title) {
  std::vector<std::string> found;
  for (const std::string_view group : rom_manager::title::split_tags(stored_title).tags) {
    if (auto regions = region_tag(group)) {
      found.push_back(std::move(*regions));
    } else if (group.size() >= 5 && group.substr(0, 5) == "Disc ") {
      found.emplace_back(group);
    }
  }
  return found;
}

std::string size_text(std::uint64_t bytes) {
  // Decimal megabytes with a floor of 0.1, so a tiny or zero size does not read "0.0 MB":
  // 1,540,000 bytes give "1.5 MB" and 300 bytes give "0.1 MB".
  const double megabytes = std::max(0.1, static_cast<double>(bytes) / 1'000'000.0);
  return fmt::format("{:.1f} MB", megabytes);
}

// Units are cut off, not rounded: 7199 s is "1h ago". "yesterday" means 24 to 48 hours back,
// whatever the calendar day, and 200000 s is "2d ago". A negative span, as after the clock was set
// back, counts as zero and reads "just now".
std::string elapsed_text(std::int64_t seconds) {
  const std::int64_t s = std::max<std::int64_t>(seconds, 0);
  if (s < 60) return "just now";
  if (s < 3600) return fmt::format("{}m ago", s / 60);
  if (s < 86400) return fmt::format("{}h ago", s / 3600);
  if (s < 172800) return "yesterday";
  return fmt::format("{}d ago", s / 86400);
}

// The order of the tests is the priority of the messages: a running install hides everything else,
// and within each case the first match wins. The optional facts are tested before they are
// dereferenced, so a sparsely filled Facts only leads to a more general note.
std::string status_note(const rom_manager::RomEntry& game, const Facts& facts) {
  if (facts.installing) return "Installing support…";
  const std::string discs = game.multi_disc ? game.multi_disc->status_label() : std::string();
  const std::string_view label = rom_manager::label(game.system);
  switch (facts.playability) {
    case Playability::Ready:
      // The experimental core is announced ahead of the last-played time, so that the remark on
      // separate saves stays visible after the game has been played.
      if (is_hle_system(game.system) && facts.hle_candidate && facts.hle_installed) {
        return fmt::format(
            "Experimental {} · Separate saves",
            *facts.hle_candidate == "yabause_libretro" ? "Yabause" : "Neo Geo AES (US)");
      }
      if (game.last_played)
        return fmt::format("Last played {}", elapsed_text(facts.now_unix - *game.last_played));
      if (!discs.empty()) return discs;
      if (game.system == System::PlayStation) return "Optional BIOS can improve compatibility";
      return "Core file found";
    case Playability::DiscsMissing:
      if (!discs.empty()) return discs;
      return "Multi-disc set incomplete";
    case Playability::FileMissing:
      return "Game file not found · add it again to bring this game back";
    case Playability::NeedsBios:
      if (game.system == System::NeoGeo)
        return "Add neogeo.zip (MVS) or aes.zip (AES) to the BIOS folder";
      return fmt::format("Add a {} BIOS file to play", label);
    case Playability::NeedsCore:
      if (game.preferred_core() == "fbneo_libretro")
        return "User-supplied FBNeo needed for arcade sets";
      // The offer is worded with the core's name and "No BIOS needed" only if an HLE candidate
      // exists too; otherwise the plain download note below applies.
      if (facts.offer && is_hle_system(game.system) && facts.hle_candidate) {
        return fmt::format("Experimental {} · No BIOS needed · {} download", facts.offer->name,
                           size_text(facts.offer->size));
      }
      if (facts.offer)
        return fmt::format("Support not installed · {} download", size_text(facts.offer->size));
      if (facts.only_on) return fmt::format("Only on {} for now", *facts.only_on);
      return "Not supported yet";
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return {};
}

// Decides everything the row shows from its two arguments alone, without clock, disk or drawing,
// so the same input gives the same Dock.
Dock describe(const rom_manager::RomEntry& game, const Facts& facts) {
  Dock dock;
  dock.title = shown_title(game.title);
  dock.system_label = std::string(rom_manager::label(game.system));
  dock.tags = tags(game.title);
  dock.note = status_note(game, facts);
  dock.note_warning = facts.playability != Playability::Ready;

  const bool can_start = rom_manager::import::can_start(facts.playability);
  // Tested first, so a game whose file is gone gets no primary button even if a progress value was
  // passed in.
  if (facts.playability == Playability::FileMissing) {
    dock.primary = PrimaryKind::None;
  } else if (facts.installing) {
    dock.primary = PrimaryKind::Installing;
    // Clamped before formatting, so the label stays within 0 to 100 %: 0.456 reads "Installing
    // 46%" and 1.2 reads "Installing 100%".
    const float progress = std::clamp(*facts.installing, 0.0f, 1.0f);
    dock.primary_label = fmt::format("Installing {:.0f}%", std::round(progress * 100.0f));
  } else {
    dock.primary = PrimaryKind::Button;
    if (can_start) {
      dock.primary_label = game.last_played ? "Resume" : "Play";
      dock.primary_action = HeroAction::Play;
    } else if (facts.playability == Playability::NeedsBios) {
      dock.primary_label = "Open BIOS Folder";
      dock.primary_action = HeroAction::OpenBiosFolder;
    } else if (facts.offer) {
      // Depends on the offer, which gather fills in only for NeedsCore; without one the button
      // falls back to the cores folder.
      dock.primary_label = "Install Support";
      dock.primary_action = HeroAction::InstallSupport;
    } else {
      dock.primary_label = "Open Cores Folder";
      dock.primary_action = HeroAction::OpenCoresFolder;
    }
  }
  dock.favorite_button = can_start;
  dock.favorite_label = std::string(facts.favorite ? FAVORITE_ON : FAVORITE_OFF);
  return dock;
}

// Takes one snapshot of everything variable, so that note and buttons are decided from the same
// state. The current time is in Unix seconds, the unit status_note subtracts last_played in.
Facts gather(const rom_manager::RomEntry& game, Playability playability,
             std::optional<float> installing, const std::vector<std::string>& favorites) {
  Facts facts;
  facts.playability = playability;
  facts.installing = installing;
  facts.favorite = std::find(favorites.begin(), favorites.end(), game.id) != favorites.end();
  facts.now_unix = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // Only the notes of a ready game and of a game without its core ask the
  // catalog and the folders.
  if (is_hle_system(game.system) &&
      (playability == Playability::Ready || playability == Playability::NeedsCore)) {
    if (auto candidate = libretro::loader::hle_candidate(game, rom_manager::bios::bios_dir())) {
      facts.hle_candidate = std::string(*candidate);
      facts.hle_installed =
          libretro::loader::core_is_installed(*candidate, paths::user_resource_dir("cores"));
    }
  }
  if (playability == Playability::NeedsCore) {
    if (auto offer = cores::catalog::offer(game)) {
      // Name and size are copied into the facts, and the platform names are looked up only when
      // there is no offer; a Facts from here therefore never has both.
      facts.offer = OfferFacts{offer->core.name, offer->build.size};
    } else if (auto reason = cores::catalog::unavailable(game)) {
      if (auto* platforms = std::get_if<cores::catalog::Unavailable::Platforms>(&reason->reason))
        facts.only_on = platforms->names;
    }
  }
  return facts;
}

// Jobs are matched by system, not by game: while one runs, each game of that system that lacks its
// core and has an offer shows the same progress. No value means that the normal button is shown.
std::optional<float> install_indication(const cores::install::InstallJob* job,
                                        const rom_manager::RomEntry& game,
                                        Playability playability) {
  if (job == nullptr || job->system != game.system || playability != Playability::NeedsCore)
    return std::nullopt;
  if (!cores::catalog::offer(game)) return std::nullopt;
  return static_cast<float>(std::min(1.0, job->fraction()));
}

// Commands about a game carry its id; the two folder commands carry none.
library::LibraryAction command_for(HeroAction action, const std::string& id) {
  using Tag = library::LibraryAction::Tag;
  switch (action) {
    case HeroAction::Play:
      return library::LibraryAction::with_game(Tag::Play, id);
    case HeroAction::ToggleFavorite:
      return library::LibraryAction::with_game(Tag::ToggleFavorite, id);
    case HeroAction::Edit:
      return library::LibraryAction::with_game(Tag::Edit, id);
    case HeroAction::OpenBiosFolder:
      return library::LibraryAction::plain(Tag::OpenBiosFolder);
    case HeroAction::InstallSupport:
      return library::LibraryAction::with_game(Tag::InstallSupport, id);
    case HeroAction::OpenCoresFolder:
      return library::LibraryAction::plain(Tag::OpenCoresFolder);
  }
  // Only for a value outside the enumerators; the switch returns for each listed action.
  return library::LibraryAction::plain(Tag::SearchChanged);
}

// The wider of the two hearts plus 16 px on each side, rounded up, so toggling does not shift the
// buttons to its left. With texts 78.2 and 80.3 px wide the result is 113.
float favorite_min_width() {
  ImFont* font = theme::font_for(theme::Family::Proportional, SECONDARY_SIZE);
  const float widest = std::max(row_cursor::text_width(font, SECONDARY_SIZE, FAVORITE_ON),
                                row_cursor::text_width(font, SECONDARY_SIZE, FAVORITE_OFF));
  return std::ceil(2 * 16 + widest);
}

// Has to be called every frame for each button, with `on` false too, because the fade-out advances
// only inside this call.
void paint_focus_ring(framework::window::Window& ui, const theme::Response& button, bool on) {
  // Keyed by where the button stands, so a ring fades out where it was when
  // the focus moves on or the button's label changes.
  const int x = static_cast<int>(button.min_x), y = static_cast<int>(button.min_y);
  const std::array<int, 2> corner{x, y};
  const ImGuiID key = ImHashData(corner.data(), sizeof(corner), ImHashStr("cartvale_hero_ring"));
  ImGuiStorage* storage = ImGui::GetStateStorage();
  float* t = storage->GetFloatRef(key, 0.0f);
  const float target = on ? 1.0f : 0.0f;
  // The share of the fade covered by this frame: at 60 frames per second about 0.093, so a ring is
  // complete after 11 frames. Being time-based, the fade lasts equally long at other rates.
  const float step = ImGui::GetIO().DeltaTime / RING_SECONDS;
  *t = *t < target ? std::min(target, *t + step) : std::max(target, *t - step);
  // The min and max above land exactly on the target, so this comparison does become equal and the
  // repaint requests end with the fade.
  if (*t != target) ui.request_repaint();
  if (*t <= 0) return;
  const float width = 1.5f * *t;
  // Grown by 2 px, the stroke lying outside that edge.
  const float grow = 2 + width / 2;
  // AddRect centres its stroke on the given edge, hence the half width in `grow`. At full strength
  // the stroke is 1.5 px wide and grown by 2.75, covering 2 to 3.5 px outside the button; the
  // corner radius grows along.
  ImGui::GetWindowDrawList()->AddRect(ImVec2(button.min_x - grow, button.min_y - grow),
                                      ImVec2(button.max_x + grow, button.max_y + grow),
                                      theme::palette().text.to_imgui(), 10 + width / 2, 0, width);
}

// The buttons come first because the text column gets only the space they leave. `placed` may be
// null; otherwise it receives the button responses, with the entry of a button that was not drawn
// left at its default.
std::optional<HeroAction> show_with(framework::window::Window& ui,
                                    const rom_manager::RomEntry& game, const Facts& facts,
                                    const library::FocusState& focus, Placed* placed) {
  Placed where;
  const Dock dock = describe(game, facts);
  const theme::Palette& p = theme::palette();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  std::optional<HeroAction> action;

  // Buttons, right to left: the primary button rightmost, Edit leftmost.
  RowCursor right(origin.x + width, origin.y, ROW_HEIGHT, true);
  if (dock.primary == PrimaryKind::Installing) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 extent = ImGui::CalcTextSize(dock.primary_label.c_str());
    // The text plus the frame padding on both sides is the size ImGui::Button gives itself, so the
    // reserved place and the drawn button agree.
    right.place(extent.x + 2 * style.FramePadding.x, extent.y + 2 * style.FramePadding.y);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::BeginDisabled();
    // Disabled, so it can never yield an action; the response stored below has its flags all false
    // and carries just the id and the rectangle.
    ImGui::Button(dock.primary_label.c_str());
    ImGui::EndDisabled();
    const ImVec2 end = ImGui::GetItemRectMax();
    where.primary =
        theme::Response{ImGui::GetItemID(), false, false, false, false, at.x, at.y, end.x, end.y};
  } else if (dock.primary == PrimaryKind::Button) {
    ImFont* font = theme::font_for(theme::Family::Strong, 15.5f);
    right.place(row_cursor::button_width(font, 15.5f, dock.primary_label), 36);
    const theme::Response primary = theme::primary_button(ui, dock.primary_label);
    paint_focus_ring(ui, primary, focus.zone == library::FocusZone::DockPrimary);
    where.primary = primary;
    if (primary.clicked) action = dock.primary_action;
  }
  const auto secondary_focused = [&](std::uint8_t position) {
    return focus.zone == library::FocusZone::DockSecondary && focus.dock_index == position;
  };
  if (dock.favorite_button) {
    const float min_width = favorite_min_width();
    right.place(secondary_width(dock.favorite_label, min_width), 32);
    // One id for both hearts, so toggling keeps the button's state.
    const theme::Response favorite =
        theme::secondary_button_min_width(ui, dock.favorite_label + "##hero_favorite", min_width);
    paint_focus_ring(ui, favorite, secondary_focused(FAVORITE_POSITION));
    where.favorite = favorite;
    if (favorite.clicked) action = HeroAction::ToggleFavorite;
  }
  right.place(secondary_width("Edit", 0), 32);
  const theme::Response edit = theme::secondary_button_min_width(ui, "Edit##hero_edit", 0);
  paint_focus_ring(ui, edit, secondary_focused(EDIT_POSITION));
  where.edit = edit;
  if (edit.clicked) action = HeroAction::Edit;

  // The info column takes what the buttons leave.
  const float column_right = std::max(origin.x + 1, right.edge());
  // Long titles and notes are cut off at this edge instead of running under the buttons. Needs the
  // matching PopClipRect below on every path.
  ImGui::PushClipRect(origin, ImVec2(column_right, origin.y + ROW_HEIGHT), true);
  ImFont* title_font = theme::font_for(theme::Family::Display, TITLE_SIZE);
  ImFont* label_font = theme::font_for(theme::Family::Proportional, DOT_SIZE);
  const float title_height = row_cursor::text_height(title_font, TITLE_SIZE, dock.title);
  // The dot is set slightly larger than the labels, so its height serves as the height of the
  // whole line.
  const float labels_height = row_cursor::text_height(label_font, DOT_SIZE, "·");
  const float gap = 4;
  // Centres title, gap and label line as one block; if they are taller than the row, the block
  // starts at its top instead of above it.
  const float top =
      origin.y + std::max(0.0f, (ROW_HEIGHT - title_height - gap - labels_height) / 2);
  ImGui::SetCursorScreenPos(ImVec2(origin.x, top));
  theme::label(text_of(dock.title, TITLE_SIZE, p.text, theme::Family::Display));

  RowCursor labels(origin.x, top + title_height + gap, labels_height, false);
  label_at(labels, text_of(dock.system_label, LABEL_SIZE, p.text_secondary));
  if (!dock.tags.empty()) {
    label_at(labels, text_of("·", DOT_SIZE, p.text_secondary));
    label_at(labels,
             text_of(fmt::format("{}", fmt::join(dock.tags, " · ")), LABEL_SIZE, p.text_tertiary));
  }
  label_at(labels, text_of("·", DOT_SIZE, p.text_secondary));
  label_at(labels, text_of(dock.note, LABEL_SIZE, dock.note_warning ? p.warning : p.text_tertiary));
  ImGui::PopClipRect();

  // The row is exactly ROW_HEIGHT high, whatever was placed inside it.
  ImGui::SetCursorScreenPos(origin);
  // The cursor has been moved about freely above, so one item of the full row size is submitted
  // from the origin; what follows then starts below the row, whichever buttons were drawn.
  ImGui::Dummy(ImVec2(width, ROW_HEIGHT));
  if (placed != nullptr) *placed = where;
  return action;
}

// Gathers the facts anew on each call, including the catalog and folder lookups; a caller that
// already holds a Facts can use show_with directly.
std::optional<HeroAction> show(framework::window::Window& ui, const rom_manager::RomEntry& game,
                               Playability playability, std::optional<float> installing,
                               const library::FocusState& focus,
                               const std::vector<std::string>& favorites) {
  return show_with(ui, game, gather(game, playability, installing, favorites), focus);
}

}  // namespace ui::hero
