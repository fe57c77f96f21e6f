// The real program driven from the keyboard: with two Game Boy games and a
// real core, Right moves the focus from the first card to the second and
// Return plays it in its own window. Runs on an X display of its own, so no
// other test's window takes the keyboard focus.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/own_display.h"
#include "support/program.h"
#include "support/roms.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::EnvChanges;
using test_support::run_program;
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

TEST(LibraryNavProgram, RightAndReturnPlayTheSecondGame) {
  const Box box;
  test_support::OwnDisplay app(APP, {}, box.env());
  ASSERT_TRUE(app.started()) << app.log();
  const auto main_window = app.window("CartVale Beta", 60s);
  ASSERT_TRUE(main_window) << app.log();
  // The first frames put the focus on the first card.
  std::this_thread::sleep_for(500ms);
  for (const char* key : {"Right", "Return"}) {
    app.key(*main_window, key);
    std::this_thread::sleep_for(300ms);
  }

  // xdotool's pattern does not match the dash's bytes; the whole name is
  // compared once the window is found.
  const auto game_window = app.window("Birch Loop .+ CartVale Beta", 60s);
  ASSERT_TRUE(game_window) << app.log();
  EXPECT_EQ(run_program({"xdotool", "getwindowname", *game_window}, app.x()).out,
            "Birch Loop — CartVale Beta\n");
  EXPECT_FALSE(app.has_window("Amber Loop.*"));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(60s), 0) << app.log();
}

}  // namespace
