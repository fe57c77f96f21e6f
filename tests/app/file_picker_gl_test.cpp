// Add Games as the frame drives it, with a fake zenity on PATH and no session
// bus: one picker at a time, a cancel that asks for nothing, and picked files
// that become one import request.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app_fixture.h"
#include "support/program.h"
#include "support/temp_dir.h"
#include "ui/gl_harness.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;
using ui::framework::event_loop::Frame;

// A zenity that notes each run, waits until the test lets it answer, then
// prints `answer` and exits with `status`.
struct HeldZenity {
  test_support::TempDir dir;
  test_support::ScopedEnv path{"PATH", dir.path().string() + ":/usr/bin:/bin"};
  test_support::ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
  test_support::ScopedEnv runtime{"XDG_RUNTIME_DIR", std::nullopt};

  HeldZenity(const std::string& answer, int status) {
    write_file(dir / "zenity", "#!/bin/sh\necho run >> '" + (dir / "runs").string() +
                                   "'\nwhile [ ! -e '" + (dir / "go").string() +
                                   "' ]; do sleep 0.01; done\nprintf '%s\\n' '" + answer +
                                   "'\nexit " + std::to_string(status) + "\n");
    fs::permissions(dir / "zenity", fs::perms::owner_all);
  }
  void answer() const { write_file(dir / "go", ""); }
  std::size_t runs() const {
    if (!fs::exists(dir / "runs")) return 0;
    const std::string text = read_file(dir / "runs");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
};

// Opens the picker twice, lets zenity answer, and runs frames until the
// answer has been taken.
void pick(app::CartValeApp& app, const HeldZenity& zenity) {
  app.open_file_dialog();
  app.open_file_dialog();
  EXPECT_TRUE(test_support::wait_until([&] { return zenity.runs() > 0; }));
  zenity.answer();
  bool taken = false;
  ui_test::run_script(ui_test::test_options(), [&](Frame& f) {
    app.update(f);
    f.request_repaint();
    if (!app.file_dialog) {
      taken = true;
      f.quit();
    }
  });
  EXPECT_TRUE(taken);
  EXPECT_EQ(zenity.runs(), 1u) << "a second Add Games opened a second picker";
}

TEST(AddGames, OnePickerAtATimeAndACancelAsksForNothing) {
  test_support::TempDir data;
  app_test::accept_notice(data.path());
  app_test::FakeClock clock;
  app_test::HeldImports held;
  auto app = app_test::make_app(data.path(), clock, held.body());
  {
    const HeldZenity cancelled(data.path().string(), 1);
    pick(*app, cancelled);
    EXPECT_TRUE(app->import_idle());
    EXPECT_FALSE(app->import_session.active);
    EXPECT_FALSE(app->status);
  }
  {
    write_file(data / "game.gb", "GB");
    const HeldZenity picked((data / "game.gb").string(), 0);
    pick(*app, picked);
    EXPECT_FALSE(app->import_idle()) << "the picked file is queued for import";
    EXPECT_TRUE(app->import_session.active);
  }
  held.release();
}

}  // namespace
