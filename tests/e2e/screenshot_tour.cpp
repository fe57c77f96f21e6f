// Pictures of the program's screens for the README, taken from the real
// binary on a display of its own, in the light and the dark theme:
//
//   screenshot_tour OUTPUT_FOLDER
//
// writes <screen>-light.png and <screen>-dark.png for every screen it could
// reach, and names on standard error the ones it could not. Like the
// end-to-end tests it drives the program only through its windows, with a
// data directory, games and cores of its own (Debian's gambatte and mGBA from
// the test cores), so nothing of the user's is touched.

#include <csignal>
#include <cstdio>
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
#include "ui/covers.h"
#include "ui/theme.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Box;
using test_support::EnvChanges;
using test_support::OwnDisplay;
using test_support::Rgb;
using test_support::wait_until;
using test_support::WindowImage;
using test_support::write_file;

const std::string MAIN_WINDOW = "CartVale Beta";

Rgb rgb(ui::theme::Color c) { return {c.r, c.g, c.b}; }

void pause(std::chrono::milliseconds time = 400ms) { std::this_thread::sleep_for(time); }

class Tour {
 public:
  Tour(fs::path out, bool dark)
      : out_(std::move(out)),
        theme_(dark ? "dark" : "light"),
        palette_(dark ? ui::theme::DARK_PALETTE : ui::theme::LIGHT_PALETTE) {
    fs::create_directories(root_ / "cores");
    fs::create_directories(root_ / "bios");
    for (const char* core : {"gambatte_libretro.so", "mgba_libretro.so"})
      fs::create_symlink(fs::path(CARTVALE_TEST_CORES_DIR) / core, root_ / "cores" / core);
    write_file(t_ / "home" / ".asoundrc",
               "pcm.!default { type null }\nctl.!default { type hw card 0 }\n");
    make_games();
  }

  void run() {
    first_start();
    import_games();
    library_screens();
    game_screens();
    launch_error();
  }

  int missing() const { return missing_; }

 private:
  // A handful of tiny games of three systems, one whose core is not there,
  // and a folder of files no system claims (the classify dialog's case).
  void make_games() {
    const auto loop = test_support::roms::game_boy_loop();
    std::string gb(loop.begin(), loop.end());
    const char* gb_titles[] = {"Alpha Quest.gb", "Gamma Dash.gb", "Lumen Garden.gbc"};
    char mark = 'A';
    for (const char* name : gb_titles) {
      gb[0x134] = mark++;
      test_support::roms::set_game_boy_header_checksum(gb);
      write_file(games_ / name, gb);
    }
    std::string gba(1024, '\0');
    gba[0xB2] = static_cast<char>(0x96);
    for (const char* name : {"Beta Run.gba", "Orbit Circus.gba"}) {
      gba[0xA0] = *name;
      write_file(games_ / name, gba);
    }
    const auto nes = test_support::roms::nes_loop();
    write_file(games_ / "Delta Drive.nes", std::string(nes.begin(), nes.end()));
    for (const char* name : {"disk1.dat", "disk2.dat", "disk3.dat"})
      write_file(t_ / "Unsorted" / name, std::string(4096, 'x'));
  }

  EnvChanges env() const {
    return {{"CARTVALE_DATA_DIR", data_.string()},
            {"CARTVALE_ROOT", root_.string()},
            {"HOLLOWFEN_DATA_DIR", std::nullopt},
            {"HOLLOWFEN_ROOT", std::nullopt},
            {"HOME", (t_ / "home").string()},
            {"XDG_DATA_HOME", (t_ / "home/.local/share").string()},
            {"XDG_RUNTIME_DIR", std::nullopt},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"CARTVALE_THEME", theme_}};
  }

  bool start(const std::vector<std::string>& args = {}) {
    app_.reset();
    app_.emplace(CARTVALE_APP_PATH, args, env());
    main_ = app_->started() ? app_->window(MAIN_WINDOW, 60s).value_or("") : "";
    if (main_.empty()) return false;
    // The first frames: fonts, the theme and the collection.
    pause(1500ms);
    return true;
  }
  void stop() {
    if (!app_) return;
    app_->signal(SIGTERM);
    app_->wait(30s);
    app_.reset();
  }

  std::optional<WindowImage> shot(const std::string& window) const { return app_->shot(window); }

  // Keeps the window's picture as <name>-<theme>.png once `ready` says the
  // screen is there.
  void keep(const std::string& name, const std::string& window,
            const std::function<bool(const WindowImage&)>& ready = {}) {
    std::optional<WindowImage> image;
    const bool there = !window.empty() && wait_until(
                                              [&] {
                                                image = shot(window);
                                                return image && (!ready || ready(*image));
                                              },
                                              20s);
    if (!there || !test_support::write_png(*image, out_ / (name + "-" + theme_ + ".png"))) {
      std::fprintf(stderr, "screenshots: no picture of %s (%s)\n", name.c_str(), theme_.c_str());
      ++missing_;
      return;
    }
    std::fprintf(stderr, "screenshots: %s-%s.png\n", name.c_str(), theme_.c_str());
  }

  bool not_dimmed(const WindowImage& image) const {
    return test_support::near(image.at(6, 6), rgb(palette_.background), 2);
  }
  bool dimmed(const WindowImage& image) const { return !not_dimmed(image); }

  std::vector<Box> plates(rom_manager::System system, const std::string& extension) const {
    const auto image = shot(main_);
    if (!image) return {};
    rom_manager::RomEntry sample;
    sample.system = system;
    sample.path = "sample." + extension;
    return test_support::areas_of(*image, rgb(ui::covers::entry_color(sample)), 400);
  }

  void first_start() {
    if (!start()) return;
    keep("legal-notice", main_, [&](const WindowImage& i) { return dimmed(i); });
    std::optional<std::pair<int, int>> accept;
    wait_until([&] {
      const auto image = shot(main_);
      accept = image ? test_support::button_of(*image, rgb(palette_.accent), 100, image->height / 3)
                     : std::nullopt;
      return accept.has_value();
    });
    if (accept) app_->click(main_, accept->first, accept->second);
    keep("onboarding", main_, [&](const WindowImage& i) { return not_dimmed(i); });
    stop();
  }

  void import_games() {
    std::vector<std::string> args;
    for (const auto& e : fs::directory_iterator(games_)) args.push_back(e.path().string());
    args.push_back((t_ / "Unsorted").string());
    if (!start(args)) return;
    wait_until(
        [&] {
          const auto l = rom_manager::Library::load(data_);
          return l && l->roms.size() == 6;
        },
        60s);
    keep("classify-dialog", main_, [&](const WindowImage& i) { return dimmed(i); });
    stop();
  }

  void library_screens() {
    if (!start()) return;
    keep("library", main_, [&](const WindowImage& i) { return not_dimmed(i); });
    const auto cards = plates(rom_manager::System::GameBoy, "gb");
    if (!cards.empty()) {
      app_->click(main_, cards[0].cx(), cards[0].cy());
      pause();
      // Down from the grid's last row: the hero's buttons in the dock.
      for (int i = 0; i < 3; ++i) {
        app_->key(main_, "Down");
        pause(200ms);
      }
      keep("hero-focus", main_);
      app_->key(main_, "Up");
      pause();
      app_->key(main_, "Delete");
      keep("delete-dialog", main_, [&](const WindowImage& i) { return dimmed(i); });
      app_->key(main_, "Escape");
      pause();
    }
    // The rail's gear, the rightmost thing in the top bar.
    if (auto image = shot(main_)) {
      int gear = -1;
      for (int x = image->width - 1; x > image->width / 2 && gear < 0; --x)
        if (!test_support::near(image->at(x, 23), rgb(palette_.background), 24)) gear = x - 8;
      if (gear > 0) app_->click(main_, gear, 23);
    }
    keep("settings", main_, [&](const WindowImage& i) { return dimmed(i); });
    // The About row's button, the last but one in the scrolled-down list.
    app_->hover(main_, 590, 400);
    for (int i = 0; i < 30; ++i) app_->click(main_, 590, 400, 5);
    pause();
    if (auto button = last_buttons(2, 1)) {
      app_->click(main_, button->cx(), button->cy());
      // A dialog that fits its content shows from its second frame on.
      pause(1500ms);
      keep("about", main_);
      if (auto licences = licences_button()) {
        // The licences dialog is wider than About: it covers this point.
        const Rgb beside = shot(main_).value_or(WindowImage{}).at(250, 400);
        app_->click(main_, licences->first, licences->second);
        pause(1500ms);
        keep("licences", main_,
             [&](const WindowImage& i) { return !test_support::near(i.at(250, 400), beside, 8); });
      } else {
        std::fprintf(stderr, "screenshots: no Licenses button found (%s)\n", theme_.c_str());
        ++missing_;
      }
    }
    stop();
  }

  // Of the secondary buttons (card-coloured areas) on the right half of the
  // window, the one `from_last` places before the last of the last `count`.
  std::optional<Box> last_buttons(std::size_t count, std::size_t from_last) const {
    const auto image = shot(main_);
    if (!image) return std::nullopt;
    std::vector<Box> buttons;
    for (const Box& b : test_support::areas_of(*image, rgb(palette_.card), 40))
      if (b.x0 > image->width / 2 && b.x1 - b.x0 < 200 && b.y1 - b.y0 < 50) buttons.push_back(b);
    if (buttons.size() < count) return std::nullopt;
    return buttons[buttons.size() - 1 - from_last];
  }

  // The About dialog's last button, right of Done in the same row: between
  // the last two outlines of the border colour there (the dialog's own edge,
  // far right of them, aside).
  std::optional<std::pair<int, int>> licences_button() const {
    const auto image = shot(main_);
    if (!image) return std::nullopt;
    const auto done = test_support::button_of(*image, rgb(palette_.accent), 30);
    if (!done) return std::nullopt;
    std::vector<int> edges;
    for (int x = done->first; x < image->width; ++x)
      if (test_support::near(image->at(x, done->second), rgb(palette_.border), 4) &&
          (edges.empty() || x - edges.back() > 3))
        edges.push_back(x);
    if (edges.size() >= 3 && edges.back() - edges[edges.size() - 2] > 100) edges.pop_back();
    if (edges.size() < 2) return std::nullopt;
    return std::pair{(edges[edges.size() - 2] + edges.back()) / 2, done->second};
  }

  void game_screens() {
    if (!start()) return;
    const auto cards = plates(rom_manager::System::GameBoy, "gb");
    if (cards.empty()) return stop();
    app_->click(main_, cards[0].cx(), cards[0].cy());
    pause();
    app_->key(main_, "Return");
    // Whether the start is stored: from then on the game window is up and
    // the loading window, which has the same title, is gone.
    const auto started = [&] {
      const auto l = rom_manager::Library::load(data_);
      if (!l) return false;
      for (const auto& g : l->roms)
        if (g.last_played) return true;
      return false;
    };
    // The loading window shows only when the core takes longer than its
    // delay to load the game: kept when seen.
    std::optional<std::string> loading;
    wait_until(
        [&] {
          loading = app_->window(".+ CartVale Beta", 0ms);
          return started() || loading;
        },
        5s);
    if (loading && !started()) {
      keep("loading-window", *loading);
    } else {
      std::fprintf(stderr,
                   "screenshots: no picture of loading-window (%s): the game loaded first\n",
                   theme_.c_str());
    }
    wait_until(started, 60s);
    std::vector<std::string> games;
    wait_until([&] {
      games = app_->windows(".+ CartVale Beta");
      return games.size() == 1;
    });
    if (games.size() != 1) return stop();
    const std::optional<std::string> game = games.front();
    pause(3000ms);
    keep("game-window", *game);
    app_->key(*game, "Escape");
    pause();
    keep("pause-menu", *game);
    // "Map controls…", the third entry while there is no resume point.
    for (const char* key : {"Down", "Down", "Return"}) {
      pause(300ms);
      app_->key(*game, key);
    }
    pause();
    keep("control-mapper", *game);
    stop();
  }

  // A core that is not a library: its game's start fails with the dialog.
  void launch_error() {
    fs::remove(root_ / "cores" / "mgba_libretro.so");
    write_file(root_ / "cores" / "mgba_libretro.so", "not a library");
    if (!start()) return;
    const auto cards = plates(rom_manager::System::GameBoyAdvance, "gba");
    if (cards.empty()) return stop();
    app_->click(main_, cards[0].cx(), cards[0].cy());
    pause();
    app_->key(main_, "Return");
    keep("launch-error-dialog", main_, [&](const WindowImage& i) { return dimmed(i); });
    stop();
  }

  test_support::TempDir t_;
  fs::path data_ = t_ / "data";
  fs::path root_ = t_ / "root";
  fs::path games_ = t_ / "games";
  fs::path out_;
  std::string theme_;
  const ui::theme::Palette& palette_;
  std::optional<OwnDisplay> app_;
  std::string main_;
  int missing_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out);
  int missing = 0;
  for (bool dark : {false, true}) {
    Tour tour(out, dark);
    tour.run();
    missing += tour.missing();
  }
  return missing == 0 ? 0 : 1;
}
