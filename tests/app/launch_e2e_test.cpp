// The real program starting a game from the command line: `--play` with a
// real Game Boy core in the cores folder opens the game window under the
// game's title, shows the core's picture and stores the start; the pause
// menu's exit to the library, driven by keys, saves the resume point and the
// window's size. Runs on an X display of its own, so no other test's window
// takes the keyboard focus.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/pictures.h"
#include "support/program.h"
#include "support/roms.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::EnvChanges;
using test_support::Program;
using test_support::read_file;
using test_support::run_program;
using test_support::wait_until;
using test_support::write_file;

const std::string APP = CARTVALE_APP_PATH;
// xdotool's pattern does not match the dash's bytes; the whole name is
// compared after the window is found.
const std::string GAME_WINDOW = "^Tiny Loop .+ CartVale Beta$";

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

  Box() {
    fs::create_directories(root / "cores");
    fs::create_directories(root / "bios");
    fs::create_symlink(fs::path(CARTVALE_TEST_CORES_DIR) / "gambatte_libretro.so",
                       root / "cores" / "gambatte_libretro.so");
    // Sound goes nowhere.
    write_file(home / ".asoundrc", "pcm.!default { type null }\nctl.!default { type hw card 0 }\n");
    write_file(data / "settings.json", "{\n  \"legal_acknowledged\": true\n}");
    const std::vector<std::uint8_t> rom = test_support::roms::game_boy_loop();
    write_file(t / "tiny.gb", std::string(rom.begin(), rom.end()));
    write_file(data / "library.json",
               "{\"roms\": [{\"id\": \"tiny1\", \"title\": \"Tiny Loop (World)\", \"path\": \"" +
                   (t / "tiny.gb").string() + "\", \"system\": \"GameBoy\"}], \"bios_files\": []}");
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

TEST(LaunchProgram, PlayOpensTheGameWindowAndExitToLibrarySavesTheGame) {
  std::optional<Box> box;
  std::optional<Program> session;
  std::string pid, display, authority;
  // xvfb-run -a can lose the race for a display number to a server another
  // test starts at the same moment: such a run ends early and is retried.
  for (int attempt = 0; attempt < 3 && display.empty(); ++attempt) {
    session.reset();
    box.emplace();
    session.emplace(
        std::vector<std::string>{"xvfb-run", "-a", "-s", "-screen 0 1280x800x24", "sh", "-c",
                                 "echo $$ $DISPLAY $XAUTHORITY; exec \"$0\" --play", APP},
        box->env());
    wait_until([&] {
      std::istringstream line(session->out());
      return static_cast<bool>(line >> pid >> display >> authority);
    });
  }
  ASSERT_FALSE(display.empty()) << session->err();
  const EnvChanges x{{"DISPLAY", display}, {"XAUTHORITY", authority}};

  // The start is stored once the game runs; the loading window, which has
  // the same title, is gone a frame later. Then one window of that name is
  // left, the game's, and it stays.
  ASSERT_TRUE(wait_until(
      [&] {
        return read_file(box->data / "library.json").find("\"last_played\"") != std::string::npos;
      },
      60s))
      << session->err();
  std::string window;
  int same = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        const auto found =
            run_program({"xdotool", "search", "--all", "--pid", pid, "--name", GAME_WINDOW}, x);
        const bool one = found.status == 0 && found.out.find('\n') + 1 == found.out.size();
        const std::string id = found.out.substr(0, found.out.find('\n'));
        same = one && id == window ? same + 1 : 0;
        window = one ? id : std::string();
        return same >= 3;
      },
      60s))
      << session->err();

  EXPECT_EQ(run_program({"xdotool", "getwindowname", window}, x).out,
            "Tiny Loop — CartVale Beta\n");

  // The Game Boy's 160 × 144 picture scaled to at least 480 lines.
  const auto geometry = run_program({"xdotool", "getwindowgeometry", window}, x).out;
  EXPECT_NE(geometry.find("550x488"), std::string::npos) << geometry;

  // The core's picture: a Game Boy screen in its lightest shade, scaled to
  // fill the window. The points lie above the band where the core may show
  // its start-up logo in the middle of the screen a few frames in.
  using test_support::Rgb;
  const auto light = [](const Rgb& p) { return p.r > 150 && p.g > 150 && p.b > 100; };
  const auto dark = [](const Rgb& p) { return p.r >= 0 && p.r < 100 && p.g < 100 && p.b < 100; };
  int lit = 0;
  EXPECT_TRUE(wait_until(
      [&] {
        lit = shot(window, x).count_around(275, 120, 25, light);
        return lit == 25;
      },
      30s))
      << lit << " of 25 points show the picture";

  // Escape opens the pause menu, a dark card over the dimmed picture though
  // the main window is light.
  run_program({"xdotool", "windowfocus", "--sync", window}, x);
  run_program({"xdotool", "key", "Escape"}, x);
  int dim = 0;
  EXPECT_TRUE(wait_until(
      [&] {
        dim = shot(window, x).count_around(275, 244, 30, dark);
        return dim >= 18;
      },
      30s))
      << dim << " of 25 points are dark";
  // Up wraps to the menu's last entry, Exit to library.
  for (const char* key : {"Up", "Return"}) {
    std::this_thread::sleep_for(300ms);
    run_program({"xdotool", "key", key}, x);
  }
  EXPECT_TRUE(wait_until(
      [&] {
        return run_program({"xdotool", "search", "--all", "--pid", pid, "--name", GAME_WINDOW}, x)
                   .status != 0;
      },
      30s))
      << "the game window closes";
  EXPECT_TRUE(wait_until([&] { return any_file_ending(box->data / "states", ".resume"); }));
  EXPECT_TRUE(wait_until([&] { return fs::exists(box->data / "play_viewport.json"); }));
  EXPECT_NE(read_file(box->data / "play_viewport.json").find("\"width\": 550.0"), std::string::npos)
      << read_file(box->data / "play_viewport.json");

  ::kill(std::stoi(pid), SIGTERM);
  EXPECT_EQ(session->wait(60s), 0) << session->err();
}

}  // namespace
