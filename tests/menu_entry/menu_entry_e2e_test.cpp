// The real program started as if from an AppImage, with the desktop's data
// home in a temporary folder: once the notice is accepted the status shelf
// offers the menu entry, and a click on "Add to Menu" writes a desktop file
// the desktop's validator accepts and the icon beside it.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app_icon/app_icon.h"
#include "menu_entry/menu_entry.h"
#include "process/spawn.h"
#include "support/own_display.h"
#include "support/pictures.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Rgb;
using test_support::wait_until;
using test_support::write_file;

const std::string APP = CARTVALE_APP_PATH;

bool near(Rgb a, Rgb b, int tolerance = 3) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// The shelf's primary button in the light theme: the one long run of the
// accent (#1D1D1F) in a row of the window's bottom strip; text of that colour
// never runs that far. Its centre, or none.
std::optional<std::pair<int, int>> find_shelf_button(const test_support::WindowImage& image) {
  const Rgb accent{0x1D, 0x1D, 0x1F};
  for (int y = image.height - 1; y >= image.height - 70 && y >= 0; --y) {
    int run = 0;
    for (int x = 0; x < image.width; ++x) {
      run = near(image.at(x, y), accent) ? run + 1 : 0;
      // Rows through the label break the run; one of the rows above or below
      // the label holds it whole.
      if (run == 60) return std::pair{x - 30, y};
    }
  }
  return std::nullopt;
}

TEST(MenuEntryProgram, TheShelfsOfferWritesAValidEntryAndTheIcon) {
  test_support::TempDir t;
  const fs::path image = t / "Apps/CartVale.AppImage";
  write_file(image, "not really an image: the program only needs a regular file");
  write_file(t / "data/settings.json", "{\n  \"legal_acknowledged\": true\n}");
  fs::create_directories(t / "root");
  const fs::path share = t / "share";
  test_support::OwnDisplay app(APP, {},
                               {{"CARTVALE_DATA_DIR", (t / "data").string()},
                                {"CARTVALE_ROOT", (t / "root").string()},
                                {"HOLLOWFEN_DATA_DIR", std::nullopt},
                                {"HOLLOWFEN_ROOT", std::nullopt},
                                {"HOME", (t / "home").string()},
                                {"XDG_DATA_HOME", share.string()},
                                {"APPIMAGE", image.string()},
                                {"APPDIR", std::nullopt},
                                {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                {"CARTVALE_THEME", std::string("light")},
                                {"CARTVALE_LOG", std::string("warn")}});
  ASSERT_TRUE(app.started());
  // A loaded machine (or a sanitizer build) can take a while to show it.
  const auto window = app.window("CartVale Beta", 60s);
  ASSERT_TRUE(window) << app.log();

  std::optional<std::pair<int, int>> button;
  ASSERT_TRUE(wait_until(
      [&] {
        auto shot = app.shot(*window);
        if (shot) button = find_shelf_button(*shot);
        return button.has_value();
      },
      60s))
      << "no offer on the status shelf";
  EXPECT_FALSE(fs::exists(share)) << "nothing is written before the user asks";

  app.click(*window, button->first, button->second);
  const fs::path desktop_file = share / "applications/cartvale.desktop";
  const fs::path icon = share / "icons/hicolor/256x256/apps/cartvale.png";
  ASSERT_TRUE(wait_until([&] { return fs::exists(desktop_file) && fs::exists(icon); }, 60s))
      << app.log();
  EXPECT_EQ(test_support::read_file(desktop_file), *menu_entry::desktop_file(image));
  const auto png = app_icon::png();
  EXPECT_EQ(test_support::read_file(icon),
            std::string(reinterpret_cast<const char*>(png.data()), png.size()));
  auto validated = process::run_capturing({"desktop-file-validate", desktop_file.string()});
  ASSERT_TRUE(validated);
  EXPECT_EQ(validated->status, 0) << validated->output;
  EXPECT_EQ(validated->output, "");

  // The offer is answered: the shelf's button is gone.
  EXPECT_TRUE(wait_until([&] {
    auto shot = app.shot(*window);
    return shot && !find_shelf_button(*shot);
  }));
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0) << app.log();
}

}  // namespace
