// The self-update in the application's frame on a real window: the
// controller is left alone until the legal notice is accepted, and a close
// whose install fails is refused once, after which the next close closes.

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "app_fixture.h"
#include "digest/sha256.h"
#include "support/temp_dir.h"
#include "ui/gl_harness.h"
#include "updates/install.h"

namespace {

namespace fs = std::filesystem;
using app::StatusKind;
using app_test::FakeClock;
using test_support::read_file;
using test_support::write_file;
using ui::framework::event_loop::Frame;
using ui_test::run_script;
using ui_test::test_options;

// Both tests run the application through real frames: in each frame the script calls app->update,
// asks for a repaint so that frames keep coming, and then acts by frame number. Results leave the
// frames through variables captured by reference, and are checked again once the loop has ended.
// The controller is rebuilt from CONFIG with only the services a case needs, and a frame limit
// ends a script whose awaited event never comes.
const updates::Config CONFIG{"0.1.0-beta.8", "linux-x86_64", "https://dl.test", "site.test", ""};

// Queues the window event SDL itself uses for a close request, addressed to one window by its SDL
// id. The event is only queued here, so the caller sees its effect in a later frame.
void push_close(uint32_t window) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = window;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);
}

TEST(UpdateFrame, TheControllerIsNotPolledBeforeTheNoticeIsAccepted) {
  test_support::TempDir dir;
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  auto checks = std::make_shared<std::atomic<int>>(0);
  updates::Updates::Services services;
  services.now = clock.reader();
  services.check = [checks] {
    ++*checks;
    return updates::CheckOutcome(updates::NoUpdate{});
  };
  services.destination = [] { return std::optional<fs::path>(); };
  // Automatic, and due at once: the first poll would start a check.
  app->updates = updates::Updates(true, CONFIG, std::move(services));

  bool checked_after_acceptance = false;
  run_script(test_options(), [&](Frame& f) {
    const uint64_t n = f.frame_number();
    app->update(f);
    f.request_repaint();
    // The update has already run in this frame, so a check started too early would show as a state
    // other than Idle or a count above 0.
    if (n < 10) {
      EXPECT_TRUE(app->updates.state.is<updates::State::Idle>()) << "frame " << n;
      EXPECT_EQ(checks->load(), 0) << "frame " << n;
    }
    // Set after this frame's update, so frame 11 is the first whose update sees the acceptance.
    if (n == 10) app->legal_acknowledged = true;
    if (n > 10 && app->updates.state.is<updates::State::Message>()) {
      checked_after_acceptance = true;
      f.quit();
    }
    if (n == 500) f.quit();
  });
  EXPECT_TRUE(checked_after_acceptance);
  EXPECT_EQ(checks->load(), 1);
}

TEST(UpdateFrame, AFailedInstallRefusesOneCloseAndTheNextCloses) {
  test_support::TempDir dir;
  const fs::path data = dir / "data";
  app_test::accept_notice(data);
  const fs::path image = dir / "Applications/CartVale.AppImage";
  write_file(image, "the running image");
  FakeClock clock;
  auto app = app_test::make_app(data, clock);

  const std::string content = "the newer image";
  updates::Package package;
  package.version = "0.1.0-beta.9";
  package.file_name = "CartVale-0.1.0-beta.9.AppImage";
  package.size = content.size();
  package.sha256 = digest::sha256_hex(content);
  // The staged file has the size and digest the package names, so the install fails at the hard
  // link and not at verification.
  fs::create_directories(dir / "staged");
  write_file(dir / "staged" / package.file_name, content);
  updates::Updates::Services services;
  services.now = clock.reader();
  app->updates = updates::Updates(false, CONFIG, std::move(services));
  // Ready is put in place directly, so this case needs no check or download service.
  app->updates.state.value = updates::State::Ready{updates::Staged(package, dir / "staged")};
  // A folder without hard links.
  app->replace_image = [image](const updates::Staged& staged, bool restart) {
    updates::install::FileOps ops;
    ops.link = [](const char*, const char*) {
      errno = EPERM;
      return -1;
    };
    return updates::install::replace_image_at(image, staged, restart, ops);
  };
  app->restart_after_update = true;

  uint64_t refused_at = 0;
  bool asked_again = false;
  run_script(test_options(), [&](Frame& f) {
    const uint64_t n = f.frame_number();
    app->update(f);
    f.request_repaint();
    if (n == 2) push_close(f.main().id());
    // refused_at is 0 until the error first shows, so only that first frame is recorded.
    if (n > 2 && refused_at == 0 && app->status_kind == StatusKind::Error && app->status) {
      refused_at = n;
      EXPECT_EQ(*app->status,
                "Could not install this update. Download the installer from site.test.");
      EXPECT_FALSE(app->restart_after_update);
    }
    // A refusal seen in frame 5 brings the second close in frame 8: the window has to stay open
    // for the frames between, and asked_again keeps the close from being queued twice.
    if (refused_at > 0 && !asked_again && n > refused_at + 2) {
      asked_again = true;
      push_close(f.main().id());
    }
    if (n == 300) {
      ADD_FAILURE() << "the window never closed";
      f.quit();
    }
  });
  EXPECT_GT(refused_at, 0u) << "the first close was refused";
  EXPECT_TRUE(asked_again);
  EXPECT_FALSE(fs::exists(dir / "staged"));
  EXPECT_EQ(read_file(image), "the running image");
  EXPECT_FALSE(*app->restart_slot);
}

}  // namespace
