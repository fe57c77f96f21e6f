// The real program at a first start: the legal notice over the darkened
// window, the command-line game not imported, and a click on "Accept and
// Continue" storing the acceptance. Each run gets a display of its own, so no
// other test's window can cover the one looked at.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

#include "support/own_display.h"
#include "support/pictures.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::EnvChanges;
using test_support::Rgb;
using test_support::wait_until;

const std::string APP = CARTVALE_APP_PATH;

// The program's main window on a display of its own.
class MainWindow {
 public:
  MainWindow(const std::vector<std::string>& args, const EnvChanges& env)
      : display_(APP, args, env) {
    if (display_.started()) window_ = display_.window("CartVale Beta");
  }

  bool ready() const { return window_.has_value(); }
  std::optional<test_support::WindowImage> shot() const { return display_.shot(*window_); }
  void click(int x, int y) const { display_.click(*window_, x, y); }
  // Closes the program as the desktop would and returns what it logged.
  std::string stop() {
    display_.signal(SIGTERM);
    display_.wait();
    return display_.log();
  }

 private:
  test_support::OwnDisplay display_;
  std::optional<std::string> window_;
};

EnvChanges environment(const test_support::TempDir& t, const char* theme) {
  return {{"CARTVALE_DATA_DIR", (t / "data").string()},
          {"CARTVALE_ROOT", (t / "root").string()},
          {"HOLLOWFEN_DATA_DIR", std::nullopt},
          {"HOLLOWFEN_ROOT", std::nullopt},
          {"HOME", (t / "home").string()},
          {"XDG_DATA_HOME", (t / "home/.local/share").string()},
          {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
          {"CARTVALE_THEME", theme},
          {"CARTVALE_LOG", "warn"}};
}

bool near(Rgb a, Rgb b, int tolerance = 3) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// The primary button: the one long run of its fill colour in a row (text in
// the same colour never runs that far).
std::optional<std::pair<int, int>> find_button(const test_support::WindowImage& image, Rgb fill) {
  for (int y = 0; y < image.height; ++y) {
    int run = 0;
    for (int x = 0; x < image.width; ++x) {
      run = near(image.at(x, y), fill) ? run + 1 : 0;
      if (run == 120) return std::pair{x - 60, y + 12};
    }
  }
  return std::nullopt;
}

TEST(AppFirstStart, TheNoticeHoldsBackTheImportUntilAcceptedByAClick) {
  test_support::TempDir t;
  fs::create_directories(t / "root");
  test_support::write_file(t / "game.nes", "NES\x1a" + std::string(16400, '\0'));
  MainWindow app({(t / "game.nes").string()}, environment(t, "dark"));
  ASSERT_TRUE(app.ready());

  std::optional<std::pair<int, int>> button;
  Rgb corner;
  ASSERT_TRUE(wait_until([&] {
    auto image = app.shot();
    if (!image) return false;
    corner = image->at(6, 6);
    button = find_button(*image, {0xF5, 0xF5, 0xF7});
    return button.has_value();
  })) << "no notice with its button on screen";
  // The backdrop darkens the window's #1C1C1E.
  EXPECT_LT(corner.r, 0x1C);
  EXPECT_GT(corner.r + corner.g + corner.b, 0) << "painted, not black";
  // The whole width is painted: a frame drawn for a narrower window would
  // leave the right part black.
  const auto image = app.shot();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 1180);
  int painted = 0, columns = 0;
  for (int x = 0; x < image->width; x += 10, ++columns)
    if (near(image->at(x, image->height - 20), corner)) ++painted;
  EXPECT_EQ(painted, columns) << "the backdrop stops short of the right edge";
  int gear = 0;  // the Settings gear near the right edge, dimmed but lit
  for (int y = 8; y < 40; ++y)
    for (int x = image->width - 50; x < image->width - 16; ++x)
      if (image->at(x, y).r > corner.r + 20) ++gear;
  EXPECT_GT(gear, 0) << "no gear at the right of the command rail";

  app.click(button->first, button->second);
  const fs::path settings = t / "data" / "settings.json";
  EXPECT_TRUE(wait_until([&] {
    return fs::exists(settings) && test_support::read_file(settings).find(
                                       "\"legal_acknowledged\": true") != std::string::npos;
  }));
  EXPECT_TRUE(wait_until([&] {
    auto image = app.shot();
    return image && image->at(6, 6) == Rgb{0x1C, 0x1C, 0x1E};
  })) << "the top panel without the backdrop";

  const std::string log = app.stop();
  EXPECT_NE(log.find("startup import skipped: legal acknowledgment required"), std::string::npos)
      << log;
  EXPECT_FALSE(fs::exists(t / "data" / "library.json")) << "no game was imported";
  EXPECT_FALSE(fs::exists(t / "data" / "roms"));
}

TEST(AppFirstStart, TheLightThemeFillsTheTopPanelWhite) {
  test_support::TempDir t;
  fs::create_directories(t / "root");
  test_support::write_file(t / "data" / "settings.json", "{\"legal_acknowledged\": true}");
  MainWindow app({}, environment(t, "light"));
  ASSERT_TRUE(app.ready());
  EXPECT_TRUE(wait_until([&] {
    auto image = app.shot();
    return image && image->at(6, 6) == Rgb{0xFF, 0xFF, 0xFF};
  }));
}

// The library of a program whose notice was accepted: three games of two
// systems show as plates with their titles, and a click on a system chip
// stores the filter.
TEST(AppLibrary, PlatesShowTheGamesAndASystemChipStoresTheFilter) {
  test_support::TempDir t;
  fs::create_directories(t / "root");
  const fs::path data = t / "data";
  test_support::write_file(data / "settings.json", "{\"legal_acknowledged\": true}");
  std::string roms;
  const std::pair<const char*, const char*> games[] = {
      {"Alpha Quest", "Nes"}, {"Beta Racer", "Nes"}, {"Gamma Tower", "GameBoy"}};
  int n = 0;
  for (auto [title, system] : games) {
    const fs::path file = t / ("game" + std::to_string(n) + (n < 2 ? ".nes" : ".gb"));
    test_support::write_file(file, "tiny");
    roms += std::string(n ? "," : "") + "{\"id\": \"g" + std::to_string(n) + "\", \"title\": \"" +
            title + "\", \"path\": \"" + file.string() + "\", \"system\": \"" + system + "\"}";
    ++n;
  }
  test_support::write_file(data / "library.json", "{\"roms\": [" + roms + "], \"bios_files\": []}");
  MainWindow app({}, environment(t, "dark"));
  ASSERT_TRUE(app.ready());

  const Rgb nes{0xFF, 0x6B, 0x5E};
  std::optional<test_support::WindowImage> image;
  // The NES plates: wide areas of the system's colour below the toolbar.
  int plate = 0, plate_left = 0, plate_bottom = 0;
  ASSERT_TRUE(wait_until([&] {
    image = app.shot();
    if (!image) return false;
    plate = 0;
    for (int y = 130; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x)
        if (image->at(x, y) == nes) {
          if (plate++ == 0) plate_left = x;
          plate_bottom = std::max(plate_bottom, y);
        }
    return plate > 5000;
  })) << "no NES plate on screen ("
      << plate << " pixels)";
  // The title under the first plate, in the light text colour.
  int title = 0;
  for (int y = plate_bottom + 4; y < plate_bottom + 40 && y < image->height; ++y)
    for (int x = plate_left; x < plate_left + 120; ++x)
      if (image->at(x, y).r > 180 && image->at(x, y).g > 180) ++title;
  EXPECT_GT(title, 20) << "no title below the plate";

  // The chip's swatch: a 9 × 9 square of the system's colour in the toolbar.
  std::optional<std::pair<int, int>> swatch;
  for (int y = 50; y < 125 && !swatch; ++y)
    for (int x = 0; x + 8 < image->width && !swatch; ++x)
      if (image->at(x, y) == nes && image->at(x + 8, y) == nes && image->at(x, y + 8) == nes &&
          image->at(x + 9, y) != nes)
        swatch = std::pair{x, y + 4};
  ASSERT_TRUE(swatch) << "no NES chip in the toolbar";
  app.click(swatch->first + 20, swatch->second);
  const fs::path settings = data / "settings.json";
  EXPECT_TRUE(wait_until([&] {
    return test_support::read_file(settings).find("\"system_filter\": \"Nes\"") !=
           std::string::npos;
  })) << test_support::read_file(settings);
  app.stop();
}

}  // namespace
