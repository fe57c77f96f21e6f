// The real program's Settings dialog: a pointer click on the command rail's
// gear opens it over a dimmed window, Escape closes it again. Runs on an X
// display of its own, so no other test's window takes the pointer or the
// keyboard focus.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/pictures.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::EnvChanges;
using test_support::Program;
using test_support::Rgb;
using test_support::run_program;
using test_support::WindowImage;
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
    write_file(data / "settings.json", "{\n  \"legal_acknowledged\": true\n}");
  }
  EnvChanges env() const {
    return {{"CARTVALE_DATA_DIR", data.string()},
            {"CARTVALE_ROOT", root.string()},
            {"HOLLOWFEN_DATA_DIR", std::nullopt},
            {"HOLLOWFEN_ROOT", std::nullopt},
            {"HOME", home.string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_RUNTIME_DIR", std::nullopt},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"APPIMAGE", std::nullopt},
            {"CARTVALE_THEME", std::string("light")}};
  }
};

int brightness(const Rgb& p) { return p.r + p.g + p.b; }

TEST(SettingsProgram, TheGearOpensSettingsOverADimmedWindowAndEscapeClosesIt) {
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

  std::string window;
  ASSERT_TRUE(wait_until(
      [&] {
        const auto found = test_support::find_window(std::stoi(pid), "CartVale Beta", x);
        if (found) window = *found;
        return found.has_value();
      },
      60s))
      << session->err();
  // A picture of the window; an empty one while it cannot be read.
  const auto shot = [&] { return test_support::read_window(window, x).value_or(WindowImage{}); };
  const auto geometry = run_program({"xdotool", "getwindowgeometry", window}, x).out;
  int width = 0, height = 0;
  if (const auto at = geometry.find("Geometry: "); at != std::string::npos)
    std::sscanf(geometry.c_str() + at + 10, "%dx%d", &width, &height);
  ASSERT_GT(width, 600) << geometry;
  ASSERT_GT(height, 400) << geometry;

  // Points outside where the dialog can be: the left edge below the rail,
  // and near the bottom right.
  const int left_x = 12, left_y = height / 2;
  const int low_x = width - 12, low_y = height - 60;
  // The light window: white around the library's empty state.
  Rgb before_left, before_low;
  ASSERT_TRUE(wait_until(
      [&] {
        const WindowImage image = shot();
        before_left = image.at(left_x, left_y);
        before_low = image.at(low_x, low_y);
        return brightness(before_left) > 600 && brightness(before_low) > 600;
      },
      30s))
      << brightness(before_left) << " " << brightness(before_low);

  // The gear sits at the rail's right end: 32 points wide, 16 from the
  // edge, its row 7 below the top.
  run_program({"xdotool", "mousemove", "--window", window, std::to_string(width - 32), "23"}, x);
  std::this_thread::sleep_for(200ms);
  run_program({"xdotool", "click", "1"}, x);

  // The backdrop: black at alpha 90 over white gives about 165 per channel.
  Rgb dim_left, dim_low;
  int card = 0;
  EXPECT_TRUE(wait_until(
      [&] {
        const WindowImage image = shot();
        dim_left = image.at(left_x, left_y);
        dim_low = image.at(low_x, low_y);
        // The dialog's white card, undimmed, across the middle.
        card = 0;
        for (int px = width / 2 - 250; px < width / 2 + 250; ++px)
          if (brightness(image.at(px, height / 2)) > 700) ++card;
        return brightness(dim_left) < 560 && brightness(dim_low) < 560 && card > 250;
      },
      30s))
      << "left " << brightness(dim_left) << ", low " << brightness(dim_low) << ", card " << card;
  EXPECT_NEAR(dim_left.r, 165, 12);

  run_program({"xdotool", "windowfocus", "--sync", window}, x);
  run_program({"xdotool", "key", "Escape"}, x);
  Rgb after;
  EXPECT_TRUE(wait_until(
      [&] {
        after = shot().at(left_x, left_y);
        return brightness(after) == brightness(before_left);
      },
      30s))
      << "after Escape " << brightness(after) << ", before " << brightness(before_left);

  ::kill(std::stoi(pid), SIGTERM);
  EXPECT_EQ(session->wait(60s), 0) << session->err();
}

}  // namespace
