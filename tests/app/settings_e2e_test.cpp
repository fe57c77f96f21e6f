// The real program's Settings dialog: a pointer click on the command rail's
// gear opens it over a dimmed window, Escape closes it again; About's buttons
// each open their own dialog. Runs on an X display of its own, so no other
// test's window takes the pointer or the keyboard focus.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/own_display.h"
#include "support/pictures.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::EnvChanges;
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
  const Box box;
  test_support::OwnDisplay app(APP, {}, box.env());
  ASSERT_TRUE(app.started()) << app.log();
  const auto found = app.window("CartVale Beta", 60s);
  ASSERT_TRUE(found) << app.log();
  const std::string window = *found;
  const EnvChanges& x = app.x();
  // A picture of the window; an empty one while it cannot be read.
  const auto shot = [&] { return app.shot(window).value_or(WindowImage{}); };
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
  app.click(window, width - 32, 23);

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

  app.key(window, "Escape");
  Rgb after;
  EXPECT_TRUE(wait_until(
      [&] {
        after = shot().at(left_x, left_y);
        return brightness(after) == brightness(before_left);
      },
      30s))
      << "after Escape " << brightness(after) << ", before " << brightness(before_left);

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(60s), 0) << app.log();
}

// The dialogs are told apart by their cards' widths: each is its content
// width plus 18 on either side, drawn white over the dimmed window.
constexpr int SETTINGS_CARD = 596, ABOUT_CARD = 456, LEGAL_CARD = 476, LICENCES_CARD = 756;

bool white(const Rgb& p) { return p.r == 255 && p.g == 255 && p.b == 255; }
bool dark(const Rgb& p) { return brightness(p) < 150; }

// The card across row `y`: its first and last undimmed white pixel.
struct Span {
  int x0 = -1, x1 = -1;
  int width() const { return x0 < 0 ? 0 : x1 - x0 + 1; }
};
Span card_at(const WindowImage& image, int y) {
  Span s;
  for (int x = 0; x < image.width; ++x) {
    if (brightness(image.at(x, y)) <= 700) continue;
    if (s.x0 < 0) s.x0 = x;
    s.x1 = x;
  }
  return s;
}

struct Point {
  int x = 0, y = 0;
};

// A light grey that is not white: the groups' panels behind the rows.
bool group_grey(const Rgb& p) { return brightness(p) > 700 && !white(p); }

// How far down the card reaches: a column just inside its left edge, above
// its rounded corner's end, bright from the middle row down.
int card_bottom(const WindowImage& image, const Span& card) {
  int y = image.height / 2;
  while (y + 1 < image.height && brightness(image.at(card.x0 + 2, y + 1)) > 700) ++y;
  return y;
}

// The centres of the secondary buttons right of the primary one at the
// bottom of a card: the primary button is the first dark run from the
// card's bottom in a column just inside its left edge; the others' outlines
// cross a row 4 points below its top, above their labels. Also the primary
// button's centre, first.
std::vector<Point> bottom_buttons(const WindowImage& image, const Span& card) {
  const int column = card.x0 + 18 + 4;
  int bottom = -1, top = -1;
  for (int y = card_bottom(image, card); y > 0; --y) {
    if (dark(image.at(column, y))) {
      if (bottom < 0) bottom = y;
      top = y;
    } else if (bottom >= 0) {
      break;
    }
  }
  std::vector<Point> buttons;
  if (top < 0 || bottom - top < 20) return buttons;
  buttons.push_back({column + 8, (top + bottom) / 2});
  const int row = top + 4;
  int x = column;
  while (x < card.x1 && !white(image.at(x, row))) ++x;  // past the primary button
  std::vector<int> edges;
  for (; x < card.x1 - 4; ++x)
    if (!white(image.at(x, row)) && (edges.empty() || x - edges.back() > 3)) edges.push_back(x);
  for (std::size_t i = 0; i + 1 < edges.size(); i += 2)
    buttons.push_back({(edges[i] + edges[i + 1]) / 2, top + 16});
  return buttons;
}

// The About row's button in Settings scrolled to its end: of the white runs
// framed by the groups' grey in a column near the rows' right edge (left of
// the scroll bar), the last two are About's and Write E-mail's buttons. The
// gaps between groups are taller than a button.
std::optional<Point> about_row_button(const WindowImage& image, const Span& card) {
  const int column = card.x1 - 50;
  std::vector<std::pair<int, int>> runs;
  int start = -1;
  for (int y = 2; y + 2 < image.height; ++y) {
    if (white(image.at(column, y))) {
      if (start < 0) start = y;
      continue;
    }
    if (start >= 0 && y - start >= 20 && y - start <= 40 &&
        group_grey(image.at(column, start - 2)) && group_grey(image.at(column, y + 1)))
      runs.emplace_back(start, y);
    start = -1;
  }
  if (runs.size() < 2) return std::nullopt;
  const auto [top, end] = runs[runs.size() - 2];
  const int y = top + 3;
  int left = column, right = column;
  while (left > card.x0 && white(image.at(left - 1, y))) --left;
  while (right < card.x1 && white(image.at(right + 1, y))) ++right;
  return Point{(left + right) / 2, (top + end) / 2};
}

TEST(SettingsProgram, EachAboutButtonOpensItsDialogWithoutFurtherInput) {
  Box box;
  test_support::OwnDisplay app(APP, {}, box.env());
  ASSERT_TRUE(app.started()) << app.log();
  const auto found = app.window("CartVale Beta", 60s);
  ASSERT_TRUE(found) << app.log();
  const std::string window = *found;
  const auto shot = [&] { return app.shot(window).value_or(WindowImage{}); };
  WindowImage image;
  // Waits for the card of `width` across the middle row; no input is sent
  // meanwhile, so a dialog that needed another event to show never shows.
  const auto card_of = [&](int width) {
    Span span;
    const bool seen = wait_until(
        [&] {
          image = shot();
          span = card_at(image, image.height / 2);
          return std::abs(span.width() - width) <= 6;
        },
        30s);
    if (!seen) {
      const fs::path picture = fs::path(::testing::TempDir()) / "about_buttons.png";
      test_support::write_png(image, picture);
      ADD_FAILURE() << "card " << span.width() << " wide, " << width << " expected; picture "
                    << picture;
    }
    return seen ? std::optional(span) : std::nullopt;
  };

  ASSERT_TRUE(wait_until([&] {
    image = shot();
    return image.width > 600 && brightness(image.at(12, image.height / 2)) > 600;
  }));
  app.click(window, image.width - 32, 23);
  auto settings = card_of(SETTINGS_CARD);
  ASSERT_TRUE(settings);
  app.hover(window, image.width / 2, image.height / 2);
  for (int i = 0; i < 30; ++i) run_program({"xdotool", "click", "5"}, app.x());
  // The list has stopped scrolling when the button stays put.
  std::optional<Point> about, before;
  ASSERT_TRUE(wait_until([&] {
    before = about;
    std::this_thread::sleep_for(200ms);
    image = shot();
    about = about_row_button(image, *settings);
    return about && before && about->y == before->y;
  })) << "no About button in Settings";

  // Each of About's buttons, then back: Legal Notice (closed with Escape),
  // Licenses (closed with its Done), Done back to Settings.
  app.click(window, about->x, about->y);
  const auto about_card = card_of(ABOUT_CARD);
  ASSERT_TRUE(about_card);
  const std::vector<Point> buttons = bottom_buttons(image, *about_card);
  ASSERT_EQ(buttons.size(), 3u);
  const Point done = buttons[0], legal = buttons[1], licences = buttons[2];

  app.click(window, legal.x, legal.y);
  ASSERT_TRUE(card_of(LEGAL_CARD));
  app.key(window, "Escape");
  ASSERT_TRUE(card_of(ABOUT_CARD));

  app.click(window, licences.x, licences.y);
  const auto licence_card = card_of(LICENCES_CARD);
  ASSERT_TRUE(licence_card);
  const std::vector<Point> licence_done = bottom_buttons(image, *licence_card);
  ASSERT_FALSE(licence_done.empty());
  app.click(window, licence_done[0].x, licence_done[0].y);
  ASSERT_TRUE(card_of(ABOUT_CARD));

  app.click(window, done.x, done.y);
  EXPECT_TRUE(card_of(SETTINGS_CARD));
  app.key(window, "Escape");
  EXPECT_TRUE(wait_until([&] { return brightness(shot().at(12, image.height / 2)) > 600; }, 30s));
}

}  // namespace
