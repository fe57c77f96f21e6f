// The real program starting a game from the command line: `--play` with a
// real Game Boy or Game Boy Advance core in the cores folder opens the game
// window under the game's title, sized from the core's picture, shows that
// picture and stores the start; the pause menu's exit to the library, driven
// by keys, saves the resume point and the window's size. Runs on an X display
// of its own, so no other test's window takes the keyboard focus.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/own_display.h"
#include "support/pictures.h"
#include "support/program.h"
#include "support/roms.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::EnvChanges;
using test_support::read_file;
using test_support::run_program;
using test_support::wait_until;
using test_support::write_file;

const std::string APP = CARTVALE_APP_PATH;

// A game the program plays, and the game window its picture asks for.
struct Game {
  const char* name;
  const char* core;
  std::vector<std::uint8_t> rom;
  const char* file;
  const char* system;
  const char* title;  // as stored; the window shows it without the region
  const char* shown;
  int width;
  int height;
};

std::ostream& operator<<(std::ostream& out, const Game& game) { return out << game.name; }

const Game GAMES[] = {
    // 160 × 144 scaled to 480 lines needs 550 × 488; three times the
    // picture (496 × 440) would be smaller.
    {"GameBoy", "gambatte_libretro", test_support::roms::game_boy_loop(), "tiny.gb", "GameBoy",
     "Tiny Loop (World)", "Tiny Loop", 550, 488},
    // 240 × 160 three times over is just its minimum.
    {"GameBoyAdvance", "mgba_libretro", test_support::roms::game_boy_advance_loop(), "tiny.gba",
     "GameBoyAdvance", "Tiny Advance (World)", "Tiny Advance", 736, 488},
};

// A window's picture; an unreadable one has no pixels, which pass no test.
test_support::WindowImage shot(const std::string& window, const EnvChanges& env) {
  return test_support::read_window(window, env).value_or(test_support::WindowImage{});
}

bool any_file_ending(const fs::path& dir, std::string_view suffix) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) return false;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.path().filename().string().ends_with(suffix)) return true;
  return false;
}

struct Box {
  test_support::TempDir t;
  fs::path data = t / "data";
  fs::path root = t / "root";
  fs::path home = t / "home";

  explicit Box(const Game& game) {
    const std::string core = std::string(game.core) + ".so";
    fs::create_directories(root / "cores");
    fs::create_directories(root / "bios");
    fs::create_symlink(fs::path(CARTVALE_TEST_CORES_DIR) / core, root / "cores" / core);
    // Sound goes nowhere.
    write_file(home / ".asoundrc", "pcm.!default { type null }\nctl.!default { type hw card 0 }\n");
    write_file(data / "settings.json", "{\n  \"legal_acknowledged\": true\n}");
    write_file(t / game.file, std::string(game.rom.begin(), game.rom.end()));
    write_file(data / "library.json", "{\"roms\": [{\"id\": \"tiny1\", \"title\": \"" +
                                          std::string(game.title) + "\", \"path\": \"" +
                                          (t / game.file).string() + "\", \"system\": \"" +
                                          game.system + "\"}], \"bios_files\": []}");
  }
  EnvChanges env() const {
    return {{"CARTVALE_DATA_DIR", data.string()},
            {"CARTVALE_ROOT", root.string()},
            {"HOLLOWFEN_DATA_DIR", std::nullopt},
            {"HOLLOWFEN_ROOT", std::nullopt},
            {"HOME", home.string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"CARTVALE_THEME", std::string("light")}};
  }
};

class LaunchProgram : public testing::TestWithParam<Game> {};

TEST_P(LaunchProgram, PlayOpensTheGameWindowAndExitToLibrarySavesTheGame) {
  const Game& game = GetParam();
  // xdotool's pattern does not match the dash's bytes; the whole name is
  // compared after the window is found.
  const std::string GAME_WINDOW = std::string(game.shown) + " .+ CartVale Beta";
  const int centre = game.width / 2;
  const Box box(game);
  test_support::OwnDisplay app(APP, {"--play"}, box.env());
  ASSERT_TRUE(app.started()) << app.log();
  const EnvChanges& x = app.x();

  // The start is stored once the game runs; the loading window, which has
  // the same title, is gone a frame later. Then one window of that name is
  // left, the game's, and it stays.
  ASSERT_TRUE(wait_until(
      [&] {
        return read_file(box.data / "library.json").find("\"last_played\"") != std::string::npos;
      },
      60s))
      << app.log();
  std::string window;
  int same = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        const auto found = app.windows(GAME_WINDOW);
        const bool one = found.size() == 1;
        const std::string id = one ? found.front() : std::string();
        same = one && id == window ? same + 1 : 0;
        window = one ? id : std::string();
        return same >= 3;
      },
      60s))
      << app.log();

  EXPECT_EQ(run_program({"xdotool", "getwindowname", window}, x).out,
            std::string(game.shown) + " — CartVale Beta\n");

  // The picture scaled to at least 480 lines.
  const std::string size = std::to_string(game.width) + "x" + std::to_string(game.height);
  const auto geometry = run_program({"xdotool", "getwindowgeometry", window}, x).out;
  EXPECT_NE(geometry.find(size), std::string::npos) << geometry;

  // The core's picture: a blank screen, in its lightest shade, scaled to
  // fill the window. The points lie above the band where the Game Boy core
  // shows its start-up logo in the middle of the screen a few frames in.
  using test_support::Rgb;
  const auto light = [](const Rgb& p) { return p.r > 150 && p.g > 150 && p.b > 100; };
  const auto dark = [](const Rgb& p) { return p.r >= 0 && p.r < 100 && p.g < 100 && p.b < 100; };
  int lit = 0;
  EXPECT_TRUE(wait_until(
      [&] {
        lit = shot(window, x).count_around(centre, 120, 25, light);
        return lit == 25;
      },
      30s))
      << lit << " of 25 points show the picture";

  // Escape opens the pause menu, a dark card over the dimmed picture though
  // the main window is light.
  app.key(window, "Escape");
  int dim = 0;
  EXPECT_TRUE(wait_until(
      [&] {
        dim = shot(window, x).count_around(centre, 244, 30, dark);
        return dim >= 18;
      },
      30s))
      << dim << " of 25 points are dark";
  // Up wraps to the menu's last entry, Exit to library.
  for (const char* key : {"Up", "Return"}) {
    std::this_thread::sleep_for(300ms);
    app.key(window, key);
  }
  EXPECT_TRUE(wait_until([&] { return !app.has_window(GAME_WINDOW); }, 30s))
      << "the game window closes";
  EXPECT_TRUE(wait_until([&] { return any_file_ending(box.data / "states", ".resume"); }));
  EXPECT_TRUE(wait_until([&] { return fs::exists(box.data / "play_viewport.json"); }));
  EXPECT_NE(read_file(box.data / "play_viewport.json")
                .find("\"width\": " + std::to_string(game.width) + ".0"),
            std::string::npos)
      << read_file(box.data / "play_viewport.json");

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(60s), 0) << app.log();
}

INSTANTIATE_TEST_SUITE_P(RealCores, LaunchProgram, testing::ValuesIn(GAMES),
                         [](const testing::TestParamInfo<Game>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
