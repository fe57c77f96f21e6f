// The real program driven from the keyboard: with two Game Boy games and a
// real core, Right moves the focus from the first card to the second and
// Return plays it in its own window. Runs on an X display of its own, so no
// other test's window takes the keyboard focus.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program.h"
#include "support/roms.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::EnvChanges;
using test_support::Program;
using test_support::run_program;
using test_support::wait_until;
using test_support::write_file;

const std::string APP = CARTVALE_APP_PATH;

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
    write_file(home / ".asoundrc", "pcm.!default { type null }\nctl.!default { type hw card 0 }\n");
    write_file(data / "settings.json", "{\n  \"legal_acknowledged\": true\n}");
    const std::vector<std::uint8_t> rom = test_support::roms::game_boy_loop();
    std::string roms;
    for (const auto& [id, title] :
         {std::pair{"first", "Amber Loop"}, std::pair{"second", "Birch Loop"}}) {
      const fs::path file = t / (std::string(id) + ".gb");
      write_file(file, std::string(rom.begin(), rom.end()));
      if (!roms.empty()) roms += ",";
      roms += std::string("{\"id\": \"") + id + "\", \"title\": \"" + title + "\", \"path\": \"" +
              file.string() + "\", \"system\": \"GameBoy\"}";
    }
    write_file(data / "library.json", "{\"roms\": [" + roms + "], \"bios_files\": []}");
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

std::string find_window(const std::string& pid, const std::string& pattern, const EnvChanges& x) {
  const auto found =
      run_program({"xdotool", "search", "--all", "--pid", pid, "--name", pattern}, x);
  if (found.status != 0) return {};
  return found.out.substr(0, found.out.find('\n'));
}

TEST(LibraryNavProgram, RightAndReturnPlayTheSecondGame) {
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
                                 "echo $$ $DISPLAY $XAUTHORITY; exec \"$0\"", APP},
        box->env());
    wait_until([&] {
      std::istringstream line(session->out());
      return static_cast<bool>(line >> pid >> display >> authority);
    });
  }
  ASSERT_FALSE(display.empty()) << session->err();
  const EnvChanges x{{"DISPLAY", display}, {"XAUTHORITY", authority}};

  std::string main_window;
  ASSERT_TRUE(wait_until(
      [&] { return !(main_window = find_window(pid, "^CartVale Beta$", x)).empty(); }, 60s))
      << session->err();
  run_program({"xdotool", "windowfocus", "--sync", main_window}, x);
  // The first frames put the focus on the first card.
  std::this_thread::sleep_for(500ms);
  for (const char* key : {"Right", "Return"}) {
    run_program({"xdotool", "key", key}, x);
    std::this_thread::sleep_for(300ms);
  }

  // xdotool's pattern does not match the dash's bytes; the whole name is
  // compared once the window is found.
  std::string game_window;
  ASSERT_TRUE(wait_until(
      [&] { return !(game_window = find_window(pid, "^Birch Loop .+ CartVale Beta$", x)).empty(); },
      60s))
      << session->err();
  EXPECT_EQ(run_program({"xdotool", "getwindowname", game_window}, x).out,
            "Birch Loop — CartVale Beta\n");
  EXPECT_TRUE(find_window(pid, "^Amber Loop", x).empty());

  ::kill(std::stoi(pid), SIGTERM);
  EXPECT_EQ(session->wait(60s), 0) << session->err();
}

}  // namespace
