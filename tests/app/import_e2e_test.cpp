// The real program importing games: a Game Boy image given on the command
// line lands in library.json and in the data directory's copy, the status
// shelf says so in the success green, its card appears, and Ctrl+O with a fake zenity on PATH
// brings in a ZIP made by the real zip program. Runs on an X display of its
// own, so no other test's window takes the keyboard focus.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/own_display.h"
#include "support/pictures.h"
#include "support/program.h"
#include "support/roms.h"
#include "support/temp_dir.h"
#include "ui/covers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::EnvChanges;
using test_support::read_file;
using test_support::Rgb;
using test_support::run_program;
using test_support::wait_until;
using test_support::write_file;

const std::string APP = CARTVALE_APP_PATH;

// The copies of `name` below the data directory's game folders.
std::vector<fs::path> copies_of(const fs::path& roms, const std::string& name) {
  std::vector<fs::path> found;
  std::error_code ec;
  if (!fs::exists(roms, ec)) return found;
  for (const auto& e : fs::recursive_directory_iterator(roms, ec))
    if (e.path().filename() == name) found.push_back(e.path());
  return found;
}

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

struct Box {
  test_support::TempDir t;
  fs::path data = t / "data";
  fs::path root = t / "root";
  fs::path home = t / "home";
  fs::path bin = t / "bin";
  std::string game;

  Box() {
    fs::create_directories(root / "cores");
    fs::create_directories(root / "bios");
    write_file(data / "settings.json", "{\n  \"legal_acknowledged\": true\n}");
    const std::vector<std::uint8_t> rom = test_support::roms::game_boy_loop();
    game.assign(rom.begin(), rom.end());
    write_file(t / "game.gb", game);
    // A second game, another Game Boy image inside a ZIP made by zip.
    std::string other = game;
    other.back() = static_cast<char>(other.back() ^ 0x5A);
    write_file(t / "zipped/other.gb", other);
    run_program({"zip", "-j", "-q", (t / "other.zip").string(), (t / "zipped/other.gb").string()});
    // The picker: prints the ZIP's path as zenity does, and ends.
    write_file(bin / "zenity", "#!/bin/sh\ntouch '" + (t / "zenity-ran").string() +
                                   "'\nprintf '%s\\n' '" + (t / "other.zip").string() + "'\n");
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
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"CARTVALE_THEME", std::string("dark")},
            {"CARTVALE_LOG", std::string("info")},
            {"PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}};
  }
};

TEST(ImportProgram, ACommandLineImageAndAPickedZipBecomeGames) {
  const Box box;
  test_support::OwnDisplay app(APP, {(box.t / "game.gb").string()}, box.env());
  ASSERT_TRUE(app.started()) << app.log();

  const fs::path library = box.data / "library.json";
  ASSERT_TRUE(wait_until(
      [&] { return fs::exists(library) && read_file(library).find("GameBoy") != std::string::npos; },
      60s))
      << app.log();
  EXPECT_EQ(count_of(read_file(library), "\"system\": \"GameBoy\""), 1u) << read_file(library);
  const auto copies = copies_of(box.data / "roms", "game.gb");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_file(copies[0]), box.game);

  const auto found = app.window("CartVale Beta", 60s);
  ASSERT_TRUE(found) << app.log();
  const std::string window = *found;
  const auto geometry = run_program({"xdotool", "getwindowgeometry", window}, app.x()).out;
  int width = 0, height = 0;
  if (const auto at = geometry.find("Geometry: "); at != std::string::npos)
    std::sscanf(geometry.c_str() + at + 10, "%dx%d", &width, &height);
  ASSERT_GT(height, 100) << geometry;

  // "Imported ROM" on the shelf along the bottom, in the dark palette's
  // success green (#6FCF8A): its icon and text.
  const auto green = [](const Rgb& p) {
    return std::abs(p.r - 0x6F) < 24 && std::abs(p.g - 0xCF) < 24 && std::abs(p.b - 0x8A) < 24;
  };
  int lit = 0;
  EXPECT_TRUE(wait_until(
      [&] {
        const auto shot = app.shot(window);
        if (!shot) return false;
        lit = 0;
        for (int y = height - 48; y < height; ++y)
          for (int px = 0; px < width / 2; ++px)
            if (green(shot->at(px, y))) ++lit;
        return lit >= 20;
      },
      30s))
      << lit << " success-green pixels on the shelf";

  // The game's card: a plate of the Game Boy's colour below the toolbar.
  rom_manager::RomEntry gb;
  gb.path = "game.gb";
  gb.system = rom_manager::System::GameBoy;
  const ui::theme::Color plate = ui::covers::entry_color(gb);
  const auto plate_pixels = [&] {
    const auto shot = app.shot(window);
    int n = 0;
    if (!shot) return n;
    for (int y = 130; y < shot->height - 48; ++y)
      for (int px = 0; px < shot->width; ++px)
        if (shot->at(px, y) == Rgb{plate.r, plate.g, plate.b}) ++n;
    return n;
  };
  int one_card = 0;
  EXPECT_TRUE(wait_until([&] { return (one_card = plate_pixels()) > 5000; }, 30s))
      << one_card << " plate pixels";

  // Ctrl+O: the fake zenity answers with the ZIP.
  app.key(window, "ctrl+o");
  EXPECT_TRUE(wait_until(
      [&] { return count_of(read_file(library), "\"system\": \"GameBoy\"") == 2; }, 60s))
      << read_file(library) << app.log()
      << (fs::exists(box.t / "zenity-ran") ? "zenity ran" : "zenity did not run");
  // A second card beside the first.
  int two_cards = 0;
  EXPECT_TRUE(wait_until([&] { return (two_cards = plate_pixels()) > one_card * 3 / 2; }, 30s))
      << one_card << " then " << two_cards << " plate pixels";
  // The archive's game stays where the import unpacked it.
  const auto unpacked = copies_of(box.data / "imports", "other.gb");
  ASSERT_EQ(unpacked.size(), 1u) << read_file(library);
  EXPECT_EQ(read_file(unpacked[0]), read_file(box.t / "zipped/other.gb"));

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(60s), 0) << app.log();
}

}  // namespace
