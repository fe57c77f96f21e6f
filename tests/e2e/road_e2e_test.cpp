// A user's whole road through the real program, in one run: the first start
// with its legal notice, two games picked with Ctrl+O (one inside a ZIP), the
// search, playing the Game Boy game and saving its resume point, a second
// start that resumes it, a game dropped into the Import folder, deleting a
// game from its card's menu, and a start after the program was killed in the
// middle of an import.
//
// The program is driven only through its windows: keys and clicks sent with
// xdotool, positions found by sampling the picture for the colours the
// program's own palette and plate table give. The files, the data directory,
// the home folder and a fake zenity (the file picker when there is no portal)
// are the test's own; the cores are Debian's gambatte and mGBA.
//
// Each step that fails says which one it was and leaves the windows'
// pictures and the program's log of that moment in build/e2e/road.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rom_manager/library.h"
#include "support/own_display.h"
#include "support/pictures.h"
#include "support/program.h"
#include "support/roms.h"
#include "support/temp_dir.h"
#include "support/window_search.h"
#include "support/zip_tool.h"
#include "ui/covers.h"
#include "ui/theme.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::areas_of;
using test_support::Box;
using test_support::button_of;
using test_support::EnvChanges;
using test_support::extent_of;
using test_support::near;
using test_support::OwnDisplay;
using test_support::read_file;
using test_support::Rgb;
using test_support::wait_until;
using test_support::widest_run;
using test_support::WindowImage;
using test_support::write_file;

const std::string APP = CARTVALE_APP_PATH;
const std::string MAIN_WINDOW = "CartVale Beta";
// xdotool's pattern does not match the dash's bytes.
const std::string GAME_WINDOW = "Alpha Quest .+ CartVale Beta";
const fs::path EVIDENCE = fs::path(CARTVALE_BINARY_DIR) / "e2e" / "road";
// The road runs in the dark theme; its colours are the program's own.
const ui::theme::Palette& PALETTE = ui::theme::DARK_PALETTE;

// The status shelf along the window's bottom edge.
constexpr int SHELF_HEIGHT = 48;

Rgb rgb(ui::theme::Color c) { return {c.r, c.g, c.b}; }

bool has_file_ending(const fs::path& dir, std::string_view suffix) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) return false;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.path().filename().string().ends_with(suffix)) return true;
  return false;
}

std::vector<fs::path> files_below(const fs::path& dir) {
  std::vector<fs::path> found;
  std::error_code ec;
  if (!fs::exists(dir, ec)) return found;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) found.push_back(e.path());
  return found;
}

// The files of the road and the program's surroundings.
struct Road {
  test_support::TempDir t;
  fs::path data = t / "data";
  fs::path root = t / "root";
  fs::path home = t / "home";
  fs::path bin = t / "bin";
  fs::path files = t / "files";
  fs::path picked = t / "picked";  // what the fake zenity answers
  fs::path inbox = data / "import";

  std::string alpha, beta, gamma;
  fs::path alpha_file = files / "Alpha Quest.gb";
  fs::path beta_zip = files / "beta.zip";
  fs::path gamma_file = files / "Gamma Dash.gb";
  fs::path huge_file = files / "Huge Voyage.gba";
  static constexpr std::uintmax_t HUGE_SIZE = 1u << 30;

  std::optional<OwnDisplay> app;
  std::string main_window;

  Road() {
    fs::create_directories(root / "cores");
    fs::create_directories(root / "bios");
    for (const char* core : {"gambatte_libretro.so", "mgba_libretro.so"})
      fs::create_symlink(fs::path(CARTVALE_TEST_CORES_DIR) / core, root / "cores" / core);
    // Sound goes nowhere.
    write_file(home / ".asoundrc", "pcm.!default { type null }\nctl.!default { type hw card 0 }\n");

    const auto loop = test_support::roms::game_boy_loop();
    alpha.assign(loop.begin(), loop.end());
    write_file(alpha_file, alpha);
    gamma = alpha;
    gamma[0x134] = 'G';  // another title in the header: another game
    test_support::roms::set_game_boy_header_checksum(gamma);
    write_file(gamma_file, gamma);
    // A tiny Game Boy Advance image: the header's fixed byte and nothing else.
    beta.assign(1024, '\0');
    beta[0xB2] = static_cast<char>(0x96);
    write_file(t / "zipped" / "Beta Run.gba", beta);
    EXPECT_TRUE(test_support::zip_members(beta_zip, t / "zipped", {"Beta Run.gba"}));
    // A large one, sparse on disk, for an import that takes a while.
    std::string head(0xB3, '\0');
    head[0xB2] = static_cast<char>(0x96);
    write_file(huge_file, head);
    fs::resize_file(huge_file, HUGE_SIZE);

    write_file(bin / "zenity", "#!/bin/sh\ncat '" + picked.string() + "'\n");
    fs::permissions(bin / "zenity", fs::perms::owner_all);
  }

  EnvChanges env() const {
    const char* path = std::getenv("PATH");
    return {{"CARTVALE_DATA_DIR", data.string()},
            {"CARTVALE_ROOT", root.string()},
            {"HOLLOWFEN_DATA_DIR", std::nullopt},
            {"HOLLOWFEN_ROOT", std::nullopt},
            {"HOME", home.string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_RUNTIME_DIR", std::nullopt},
            // No session bus, so no portal: the picker is zenity.
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"CARTVALE_THEME", std::string("dark")},
            {"CARTVALE_LOG", std::string("info")},
            {"PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}};
  }

  // A start of the program; its main window, once it is there.
  bool start() {
    app.reset();
    app.emplace(APP, std::vector<std::string>{}, env());
    if (!app->started()) return false;
    main_window = app->window(MAIN_WINDOW, 60s).value_or("");
    return !main_window.empty();
  }
  // Closes the program as the desktop's close request does (SDL turns the
  // terminate signal into one) and waits for it to end.
  std::optional<int> close() {
    app->signal(SIGTERM);
    return app->wait(60s);
  }

  std::optional<rom_manager::Library> library() const {
    auto loaded = rom_manager::Library::load(data);
    if (!loaded) return std::nullopt;
    return std::move(*loaded);
  }
  std::size_t game_count() const {
    const auto l = library();
    return l ? l->roms.size() : 0;
  }
  std::optional<rom_manager::RomEntry> game(std::string_view title) const {
    if (const auto l = library())
      for (const auto& g : l->roms)
        if (g.title == title) return g;
    return std::nullopt;
  }

  std::optional<WindowImage> shot() const { return app->shot(main_window); }

  // The game window of Alpha Quest once its start is stored (a start played
  // at another time than `played_before`): the loading window, which has the
  // same title, has closed by then, so one window of the title stays.
  std::optional<std::string> game_window(std::optional<std::uint64_t> played_before) const {
    if (!wait_until(
            [&] {
              const auto alpha = game("Alpha Quest");
              return alpha && alpha->last_played && alpha->last_played != played_before;
            },
            60s))
      return std::nullopt;
    std::vector<std::string> found;
    wait_until([&] {
      found = app->windows(GAME_WINDOW);
      return found.size() == 1;
    });
    if (found.size() != 1) return std::nullopt;
    return found.front();
  }

  // The plates of a system's cards on the main window, in reading order.
  std::vector<Box> plates(rom_manager::System system, const std::string& extension) const {
    const auto image = shot();
    if (!image) return {};
    rom_manager::RomEntry sample;
    sample.system = system;
    sample.path = "sample." + extension;
    return areas_of(*image, rgb(ui::covers::entry_color(sample)), 400);
  }
  std::size_t game_boy_cards() const { return plates(rom_manager::System::GameBoy, "gb").size(); }
  std::size_t advance_cards() const {
    return plates(rom_manager::System::GameBoyAdvance, "gba").size();
  }

  // Picks `paths` in the file picker that Ctrl+O opens.
  void pick(const std::vector<fs::path>& paths) {
    std::string answer;
    for (const auto& p : paths) answer += p.string() + "\n";
    write_file(picked, answer);
    app->key(main_window, "ctrl+o");
  }

  // Keeps the pictures of every window of the program and its log.
  void keep_evidence(const std::string& name) const {
    if (!app || !app->started()) return;
    for (const auto& [title, file] : {std::pair{MAIN_WINDOW, "main"}, {GAME_WINDOW, "game"}}) {
      if (auto w = app->window(title, 0ms))
        if (auto image = app->shot(*w))
          test_support::write_png(*image, EVIDENCE / (name + "-" + file + ".png"));
    }
    write_file(EVIDENCE / (name + "-log.txt"), app->log());
  }
};

// Runs one step of the road; a failed step names itself, leaves its
// evidence, and ends the road (every later step builds on it).
bool step(Road& road, int number, const std::string& what, const std::function<void()>& body) {
  SCOPED_TRACE("step " + std::to_string(number) + ": " + what);
  const bool failed_before = ::testing::Test::HasFailure();
  body();
  if (::testing::Test::HasFailure() && !failed_before) {
    const std::string name = "step-" + std::to_string(number);
    road.keep_evidence(name);
    ADD_FAILURE() << "step " << number << " (" << what << ") failed; its pictures and log are in "
                  << (EVIDENCE / name).string() << "-*";
    return false;
  }
  return true;
}

// The light Game Boy screen that gambatte shows over most of the game
// window, the start-up logo (on a loaded machine it stays for a while) aside.
bool shows_game_picture(const WindowImage& image) {
  const auto light = [](const Rgb& p) { return p.r > 150 && p.g > 150 && p.b > 100; };
  return image.count_around(image.width / 2, image.height / 2, image.height / 6, light) >= 20;
}

// The pause menu: a dark card over the dimmed picture.
bool shows_pause_menu(const WindowImage& image) {
  const auto dark = [](const Rgb& p) { return p.r >= 0 && p.r < 100 && p.g < 100 && p.b < 100; };
  return image.count_around(image.width / 2, image.height / 2, image.height / 16, dark) >= 18;
}

// The top of the pause menu's selection marker, the bright bar at the left
// edge of the highlighted row (glyphs are never that tall); none without one.
std::optional<int> selection_marker_top(const WindowImage& image) {
  const auto bright = [](const Rgb& p) { return p.r > 200 && p.g > 200 && p.b > 200; };
  for (int x = 0; x < image.width / 3; ++x) {
    int run = 0;
    for (int y = 0; y < image.height; ++y) {
      run = bright(image.at(x, y)) ? run + 1 : 0;
      if (run >= 20) return y - run + 1;
    }
  }
  return std::nullopt;
}

TEST(Road, AUsersWholeRoadThroughTheRealProgram) {
  std::error_code ec;
  fs::remove_all(EVIDENCE, ec);
  Road road;
  std::string alpha_id;
  int play_width = 0;

  const bool done =
      step(road, 1, "first start: the legal notice, Accept and Continue",
           [&] {
             ASSERT_TRUE(road.start()) << "no main window";
             std::optional<std::pair<int, int>> accept;
             ASSERT_TRUE(wait_until(
                 [&] {
                   const auto image = road.shot();
                   if (!image) return false;
                   accept = button_of(*image, rgb(PALETTE.accent), 100, image->height / 3);
                   return accept.has_value() && !near(image->at(6, 6), rgb(PALETTE.background), 2);
                 },
                 30s))
                 << "no notice with its button over the darkened window";
             road.app->click(road.main_window, accept->first, accept->second);
             EXPECT_TRUE(wait_until([&] {
               return read_file(road.data / "settings.json").find("\"legal_acknowledged\": true") !=
                      std::string::npos;
             }));
             EXPECT_TRUE(wait_until([&] {
               const auto image = road.shot();
               return image && near(image->at(6, 6), rgb(PALETTE.background), 2);
             })) << "the notice and its backdrop are gone";
           }) &&
      step(road, 2, "Ctrl+O picks a Game Boy image and a ZIP with a GBA image",
           [&] {
             road.pick({road.alpha_file, road.beta_zip});
             ASSERT_TRUE(wait_until([&] { return road.game_count() == 2; }, 60s))
                 << read_file(road.data / "library.json");
             EXPECT_TRUE(wait_until([&] {
               return road.game_boy_cards() == 1 && road.advance_cards() == 1;
             })) << road.game_boy_cards()
                 << " Game Boy and " << road.advance_cards() << " Game Boy Advance cards";
             const auto alpha = road.game("Alpha Quest");
             const auto beta = road.game("Beta Run");
             ASSERT_TRUE(alpha && beta) << read_file(road.data / "library.json");
             alpha_id = alpha->id;
             const auto copies = files_below(road.data / "roms" / alpha->id);
             ASSERT_EQ(copies.size(), 1u) << "one copy in roms/" << alpha->id;
             EXPECT_EQ(read_file(copies[0]), road.alpha);
             const fs::path beta_path =
                 beta->path.is_absolute() ? beta->path : road.data / beta->path;
             const auto staged = fs::relative(beta_path, road.data / "imports");
             EXPECT_FALSE(staged.empty() || *staged.begin() == "..") << beta_path;
             EXPECT_EQ(read_file(beta_path), road.beta);
           }) &&
      step(road, 3, "the search narrows the grid to one card; Escape clears it",
           [&] {
             road.app->key(road.main_window, "ctrl+f");
             std::this_thread::sleep_for(300ms);
             road.app->type(road.main_window, "Alpha");
             EXPECT_TRUE(wait_until([&] {
               return road.game_boy_cards() == 1 && road.advance_cards() == 0;
             })) << road.advance_cards()
                 << " Game Boy Advance cards left";
             road.app->key(road.main_window, "Escape");
             EXPECT_TRUE(wait_until([&] {
               return road.game_boy_cards() == 1 && road.advance_cards() == 1;
             })) << "both cards back";
           }) &&
      step(road, 4, "Enter on the Game Boy card plays it; the resume point is saved",
           [&] {
             const auto cards = road.plates(rom_manager::System::GameBoy, "gb");
             ASSERT_EQ(cards.size(), 1u);
             road.app->click(road.main_window, cards[0].cx(), cards[0].cy());
             // The hero's primary button, "Play" while there is no resume point.
             ASSERT_TRUE(wait_until([&] {
               const auto shot = road.shot();
               play_width = shot ? widest_run(*shot, rgb(PALETTE.accent), 200) : 0;
               return play_width > 20;
             })) << "the hero's Play button";
             road.app->key(road.main_window, "Return");
             const auto game = road.game_window(std::nullopt);
             ASSERT_TRUE(game) << "no game window";
             EXPECT_TRUE(wait_until(
                 [&] {
                   const auto image = road.app->shot(*game);
                   return image && shows_game_picture(*image);
                 },
                 30s))
                 << "the core's picture";
             road.app->key(*game, "Escape");
             EXPECT_TRUE(wait_until([&] {
               const auto image = road.app->shot(*game);
               return image && shows_pause_menu(*image);
             })) << "the pause menu";
             // From Resume, one down: "Save resume point".
             for (const char* key : {"Down", "Return"}) {
               std::this_thread::sleep_for(300ms);
               road.app->key(*game, key);
             }
             EXPECT_TRUE(wait_until([&] {
               return has_file_ending(road.data / "states" / alpha_id, ".resume");
             })) << "a resume point in states/"
                 << alpha_id;
             // Up wraps from Save to Resume, then to the last entry, "Exit to library".
             for (const char* key : {"Up", "Up", "Return"}) {
               std::this_thread::sleep_for(300ms);
               road.app->key(*game, key);
             }
             EXPECT_TRUE(wait_until([&] { return !road.app->has_window(GAME_WINDOW); }, 30s))
                 << "back to the library";
           }) &&
      step(road, 5, "a second start resumes the game from its resume point",
           [&] {
             ASSERT_EQ(road.close(), 0) << road.app->log();
             ASSERT_TRUE(road.start()) << "no main window";
             EXPECT_TRUE(wait_until([&] {
               return road.game_boy_cards() == 1 && road.advance_cards() == 1;
             })) << "the same two cards";
             const auto image = road.shot();
             ASSERT_TRUE(image);
             EXPECT_TRUE(near(image->at(6, 6), rgb(PALETTE.background), 2)) << "no notice";
             const auto cards = road.plates(rom_manager::System::GameBoy, "gb");
             ASSERT_EQ(cards.size(), 1u);
             road.app->click(road.main_window, cards[0].cx(), cards[0].cy());
             // "Resume" in the hero's primary button, wider than "Play" was.
             int resume_width = 0;
             EXPECT_TRUE(wait_until([&] {
               const auto shot = road.shot();
               resume_width = shot ? widest_run(*shot, rgb(PALETTE.accent), 200) : 0;
               return resume_width > play_width;
             })) << "the hero's button is "
                 << resume_width << " px wide, Play was " << play_width;
             const auto played =
                 road.game("Alpha Quest").value_or(rom_manager::RomEntry{}).last_played;
             road.app->key(road.main_window, "Return");
             const auto game = road.game_window(played);
             ASSERT_TRUE(game) << "no game window";
             // The game opens paused, its pause menu over the resumed
             // picture. The loading window has the game's title too and, on
             // a slow build, can still be the one found above: the menu is
             // looked for, and keys sent, in the window that shows it.
             std::string menu_window = *game;
             const auto marker = [&]() -> std::optional<int> {
               for (const auto& window : road.app->windows(GAME_WINDOW)) {
                 const auto picture = road.app->shot(window);
                 if (const auto top = picture ? selection_marker_top(*picture) : std::nullopt) {
                   menu_window = window;
                   return top;
                 }
               }
               return std::nullopt;
             };
             std::optional<int> on_resume;
             ASSERT_TRUE(wait_until([&] { return (on_resume = marker()).has_value(); }, 30s))
                 << "the game does not open paused with its pause menu";
             // Up wraps from Resume to "Exit to library". A slow build can
             // still be restoring the resume point behind the menu and take
             // no keys yet: Up again until the highlight has moved, then Return.
             bool moved = false;
             for (int attempt = 0; attempt < 5 && !moved; ++attempt) {
               road.app->key(menu_window, "Up");
               moved = wait_until(
                   [&] {
                     const auto now = marker();
                     return now && *now != *on_resume;
                   },
                   5s);
             }
             ASSERT_TRUE(moved) << "Up never moved the pause menu's highlight";
             road.app->key(menu_window, "Return");
             EXPECT_TRUE(wait_until([&] { return !road.app->has_window(GAME_WINDOW); }, 30s));
           }) &&
      step(road, 6, "a game in the Import folder is counted, added and moved to done",
           [&] {
             fs::create_directories(road.inbox);
             fs::copy_file(road.gamma_file, road.inbox / road.gamma_file.filename());
             // The shelf's primary button, "Add", once the rescan has counted it.
             std::optional<std::pair<int, int>> add;
             int wiggle = 0;
             EXPECT_TRUE(wait_until(
                 [&] {
                   // Moving the pointer gives the program frames to rescan in.
                   road.app->hover(road.main_window, 300 + (wiggle ^= 1) * 40, 300);
                   const auto image = road.shot();
                   if (!image) return false;
                   // The shelf is the bottom panel in the surface colour, below
                   // the dock (whose primary button is the hero's).
                   const int shelf = image->height - SHELF_HEIGHT;
                   if (!near(image->at(2, image->height - 2), rgb(PALETTE.surface), 2))
                     return false;
                   add = button_of(*image, rgb(PALETTE.accent), 30, shelf + 4);
                   return add.has_value();
                 },
                 20s))
                 << "the status shelf counts the Import folder's game";
             ASSERT_TRUE(add);
             road.app->click(road.main_window, add->first, add->second);
             EXPECT_TRUE(wait_until([&] { return road.game_count() == 3; }, 60s));
             EXPECT_TRUE(wait_until([&] { return road.game_boy_cards() == 2; })) << "a third card";
             EXPECT_TRUE(wait_until([&] {
               return fs::exists(road.inbox / "done" / road.gamma_file.filename()) &&
                      !fs::exists(road.inbox / road.gamma_file.filename());
             })) << "the file moved to done";
           }) &&
      step(
          road, 7, "Delete… from the Game Boy card's menu removes that game and its files",
          [&] {
            const auto others = road.library();
            ASSERT_TRUE(others);
            // The played game comes first in the grid.
            const auto cards = road.plates(rom_manager::System::GameBoy, "gb");
            ASSERT_EQ(cards.size(), 2u);
            road.app->click(road.main_window, cards[0].cx(), cards[0].cy(), 3);
            // The menu's last entry, written in the danger colour.
            std::optional<Box> item;
            ASSERT_TRUE(wait_until([&] {
              const auto image = road.shot();
              if (!image) return false;
              item = extent_of(
                  *image, rgb(PALETTE.danger),
                  {cards[0].cx(), cards[0].cy(), cards[0].cx() + 260, cards[0].cy() + 160});
              return item.has_value();
            })) << "the card's menu with Delete…";
            road.app->click(road.main_window, item->cx(), item->cy());
            // The dialog's Delete button: its outline is the danger colour.
            std::optional<Box> confirm;
            ASSERT_TRUE(wait_until([&] {
              const auto image = road.shot();
              if (!image) return false;
              confirm = extent_of(*image, rgb(PALETTE.danger), {0, 0, image->width, image->height});
              return confirm && confirm->x1 - confirm->x0 > 30 && confirm->y1 - confirm->y0 > 15;
            })) << "the delete dialog";
            road.app->click(road.main_window, confirm->cx(), confirm->cy());
            EXPECT_TRUE(wait_until([&] { return road.game_count() == 2; }, 30s));
            EXPECT_FALSE(road.game("Alpha Quest"));
            for (const char* folder : {"roms", "saves", "states"})
              EXPECT_FALSE(fs::exists(road.data / folder / alpha_id)) << folder;
            for (const auto& g : others->roms) {
              if (g.id == alpha_id) continue;
              const fs::path file = g.path.is_absolute() ? g.path : road.data / g.path;
              EXPECT_TRUE(fs::exists(file)) << g.title;
            }
          }) &&
      step(road, 8,
           "a kill during an import leaves the collection as it was; the import then works", [&] {
             const std::string before = read_file(road.data / "library.json");
             road.pick({road.huge_file});
             ASSERT_TRUE(
                 wait_until([&] { return has_file_ending(road.data / "roms", ".tmp"); }, 60s))
                 << "the copy under way";
             road.app->signal(SIGKILL);
             road.app->wait(30s);
             ASSERT_TRUE(road.start()) << "no main window";
             EXPECT_EQ(read_file(road.data / "library.json"), before);
             EXPECT_FALSE(road.game("Huge Voyage"));
             EXPECT_TRUE(wait_until([&] {
               return road.game_boy_cards() == 1 && road.advance_cards() == 1;
             })) << "the collection's two cards";
             road.pick({road.huge_file});
             EXPECT_TRUE(wait_until([&] { return road.game("Huge Voyage").has_value(); }, 120s));
             const auto huge = road.game("Huge Voyage");
             ASSERT_TRUE(huge);
             const auto copies = files_below(road.data / "roms" / huge->id);
             const auto copy = std::find_if(copies.begin(), copies.end(), [&](const fs::path& p) {
               return p.filename() == road.huge_file.filename();
             });
             ASSERT_NE(copy, copies.end());
             EXPECT_EQ(fs::file_size(*copy), Road::HUGE_SIZE);
             EXPECT_EQ(road.close(), 0) << road.app->log();
           });
  if (done) fs::remove_all(EVIDENCE, ec);
}

}  // namespace
