#pragma once

// The hero panel: the row inside the library screen's dock that shows the
// selected game (title, system, region and disc tags, a one-line note on what
// it needs or when it was last played) and the buttons to play it or fix what
// is missing. The library screen draws the dock's frame around it once and
// turns the returned HeroAction into a library command; the panel changes
// nothing. Keyboard and gamepad focus lives in the focus record; the panel
// only draws the ring where the record points. Main thread only.
//
// What the panel says is decided by `describe` from plain facts, so the texts
// can be checked without a window; `gather` asks the catalog, the core loader
// and the clock for those facts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rom_manager/game.h"
#include "rom_manager/playability.h"
#include "ui/library.h"
#include "ui/theme.h"

namespace ui::framework::window {
class Window;
}

namespace cores::install {
struct InstallJob;
}

namespace ui::hero {

enum class HeroAction : std::uint8_t {
  Play = 0,
  ToggleFavorite = 2,
  Edit = 3,
  OpenBiosFolder = 4,
  InstallSupport = 5,
  OpenCoresFolder = 6,
};

// The secondary buttons by their place in the focus record's dock list.
inline constexpr std::uint8_t EDIT_POSITION = 0;
inline constexpr std::uint8_t FAVORITE_POSITION = 1;

// Height of the panel's row inside the dock frame.
inline constexpr float ROW_HEIGHT = 58.0f;

using rom_manager::import::Playability;

// The catalog's offer for a game, as far as the panel shows it.
struct OfferFacts {
  std::string name;
  std::uint64_t size = 0;
};

// Everything besides the game that the panel's texts depend on.
struct Facts {
  Playability playability = Playability::Ready;
  // The install indication: a core for this game is being installed; the
  // fraction downloaded, in [0, 1].
  std::optional<float> installing;
  std::optional<OfferFacts> offer;
  // The firmware-free core for a Saturn or Neo Geo game without its BIOS,
  // and whether that core is in the cores folder.
  std::optional<std::string> hle_candidate;
  bool hle_installed = false;
  // The platforms that have a build, when the catalog has the game's core
  // only for other operating systems.
  std::optional<std::string> only_on;
  bool favorite = false;
  // The wall clock, Unix seconds.
  std::int64_t now_unix = 0;
};

// Asks the catalog, the BIOS and cores folders and the wall clock.
Facts gather(const rom_manager::RomEntry& game, Playability playability,
             std::optional<float> installing, const std::vector<std::string>& favorites);

enum class PrimaryKind : std::uint8_t { None, Installing, Button };

// What the panel shows for one game.
struct Dock {
  std::string title;
  std::string system_label;
  // Region and disc tags, in title order; joined with " · " when drawn.
  std::vector<std::string> tags;
  std::string note;
  // The note reads as a warning for every class but a ready game.
  bool note_warning = false;
  PrimaryKind primary = PrimaryKind::None;
  std::string primary_label;
  HeroAction primary_action = HeroAction::Play;
  // Only a game that can start gets the Favorite button.
  bool favorite_button = false;
  std::string favorite_label;
};

Dock describe(const rom_manager::RomEntry& game, const Facts& facts);

// The display title, cut to 47 characters and "…" beyond 48.
std::string shown_title(std::string_view stored_title);
// The region-name and "Disc " groups of a stored title.
std::vector<std::string> tags(std::string_view stored_title);
// A download size: "{:.1f} MB", never below 0.1 MB.
std::string size_text(std::uint64_t bytes);
// "just now", "{}m ago", "{}h ago", "yesterday", "{}d ago"; a negative span
// (a clock behind the stored time) is "just now".
std::string elapsed_text(std::int64_t seconds);
// The one-line note under the title.
std::string status_note(const rom_manager::RomEntry& game, const Facts& facts);

// The install indication of the library screen: a running installation for
// the game's system while the game needs its core and the catalog offers one;
// its fraction downloaded. None otherwise.
std::optional<float> install_indication(const cores::install::InstallJob* job,
                                        const rom_manager::RomEntry& game, Playability playability);

// Draws the panel's row at the cursor, across the available width and
// ROW_HEIGHT high; the action of the button pressed last in drawing order, or
// none.
std::optional<HeroAction> show(framework::window::Window& ui, const rom_manager::RomEntry& game,
                               Playability playability, std::optional<float> installing,
                               const library::FocusState& focus,
                               const std::vector<std::string>& favorites);
// Where the buttons of the last `show_with` stand (none: not drawn).
struct Placed {
  std::optional<theme::Response> primary, favorite, edit;
};

// The same with the facts given; `placed` receives the buttons' places
// (tests).
std::optional<HeroAction> show_with(framework::window::Window& ui,
                                    const rom_manager::RomEntry& game, const Facts& facts,
                                    const library::FocusState& focus, Placed* placed = nullptr);

// The library command a dock button stands for, on the game `id`.
library::LibraryAction command_for(HeroAction action, const std::string& id);

// The focus ring around a dock button, fading in and out over 0.18 s where
// the button stands.
void paint_focus_ring(framework::window::Window& ui, const theme::Response& button, bool on);

// The width the Favorite button keeps whichever heart it shows.
float favorite_min_width();

}  // namespace ui::hero
