// Installing a missing core from the library on a real window, with a fake
// install body behind the job's seam: the progress on the dock, one
// installation at a time, Cancel, every outcome on the status line, and the
// cores folder opened when the catalog offers nothing.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <pthread.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app_fixture.h"
#include "rom_manager/playability.h"
#include "support/fake_program.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/framework/capture.h"
#include "ui/gl_harness.h"
#include "ui/hero.h"
#include "ui/theme.h"

namespace {

namespace fs = std::filesystem;
namespace install = cores::install;
using app::StatusKind;
using app_test::FakeClock;
using test_support::write_file;
using ui::framework::event_loop::Frame;
using ui_test::run_script;
using ui_test::test_options;
using Tag = ui::library::LibraryAction::Tag;

// Stands in for the download: advances the shared counter to what the test
// sets, watches the cancel flag and answers as the test says.
struct FakeBody {
  // None keeps the body polling, while each of the other three ends it in its own way: a library
  // path, a download error or a thrown int.
  enum class Answer { None, Installed, Fails, Stops };
  // The test's thread and the install thread both touch this, so the plain values are atomic and
  // the string has its own mutex.
  struct Shared {
    std::atomic<std::uint64_t> advance{0};
    std::atomic<Answer> answer{Answer::None};
    std::atomic<int> runs{0};
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::string thread_name;
  };
  // Held by shared pointer so the install thread can keep the state for as long as it runs,
  // whatever becomes of the FakeBody that started it.
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();

  // Captures a copy of the pointer and not `this`, so the returned function stays valid on its
  // own.
  install::InstallJob::Body body() const {
    return [s = shared](const install::Task& task, install::Progress& progress) {
      ++s->runs;
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      {
        std::lock_guard lock(s->mutex);
        s->thread_name = name;
      }
      // Sets `done` from a destructor because the body leaves by several returns and by a throw.
      // finish() waits on this flag and would hang if one way out forgot it.
      struct Done {
        Shared& s;
        ~Done() { s.done = true; }
      } done{*s};
      for (;;) {
        // Copied anew on each pass, so a test can move the progress while the install runs. It
        // comes before the cancel check, so the last count is published even on a cancelled pass.
        progress.downloaded = s->advance.load();
        // Looked at before the answer: if both are set when a pass begins, the cancel wins.
        if (progress.cancel)
          return install::InstallResult(tl::unexpected(install::InstallError::cancelled()));
        switch (s->answer.load()) {
          case Answer::None:
            break;
          case Answer::Installed: {
            // An empty file under the core's name is enough here, because the tests ask whether
            // the game became playable and do not load the core.
            const fs::path library = task.cores_dir / (task.core + ".so");
            write_file(library, "");
            return install::InstallResult(library);
          }
          case Answer::Fails:
            return install::InstallResult(
                tl::unexpected(install::InstallError::download("connection reset")));
          case Answer::Stops:
            // Not a standard exception: the thread ends without the body's
            // answer.
            throw 42;
        }
        // The pause keeps the wait from spinning a processor, yet a new answer or a cancel is seen
        // within about a millisecond.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
  }
  // Lets a thread still waiting end before the test's folders go.
  void finish() const {
    // With no run there is no body to set `done`, and the loop below would wait forever.
    if (shared->runs == 0) return;
    // Only an undecided body is given an answer; one set by the test stays. After a cancel the
    // body has already returned, so the late answer changes nothing.
    if (shared->answer == Answer::None) shared->answer = Answer::Fails;
    while (!shared->done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

// A root folder and a data folder for one app. Create it before the app, which reads its
// collection and environment from here. The members depend on their order: the paths are built
// from `dir`, and `root_env`, declared last, is destroyed before the folder.
struct Shelf {
  test_support::TempDir dir;
  fs::path data = dir / "data";
  fs::path root = dir / "root";
  test_support::ScopedEnv root_env{"CARTVALE_ROOT", root.string()};

  Shelf() {
    fs::create_directories(root / "cores");
    fs::create_directories(root / "bios");
    app_test::accept_notice(data);
    std::string roms;
    // The id doubles as the title. The Game Boy and NES games have a core to install, while the
    // GameCube game stands for a system without an offer.
    for (const auto& [id, system, file] :
         {std::tuple{"gb", "GameBoy", "quest.gb"}, std::tuple{"nes", "Nes", "run.nes"},
          std::tuple{"cube", "GameCube", "cube.iso"}}) {
      write_file(dir / file, "game");
      // A comma goes before each entry but the first, which keeps the array valid JSON.
      if (!roms.empty()) roms += ",";
      roms += std::string("{\"id\": \"") + id + "\", \"title\": \"" + id + "\", \"path\": \"" +
              (dir / file).string() + "\", \"system\": \"" + system + "\"}";
    }
    write_file(data / "library.json", "{\"roms\": [" + roms + "], \"bios_files\": []}");
  }
};

// The reference points into the app's own list, so look the game up again after anything that may
// change the collection. An unknown id throws, which fails the test.
const rom_manager::RomEntry& game(const app::CartValeApp& app, std::string_view id) {
  for (const rom_manager::RomEntry& entry : app.library.roms)
    if (entry.id == id) return entry;
  throw std::runtime_error("no such game");
}

// Pixels of the palette's accent in the right third of the dock, where the
// styled primary button stands; the disabled progress button has none.
int accent_pixels_in_dock(const ui::framework::capture::Image& image, const ImRect& dock) {
  // Only exact matches of red, green and blue count, so blended edge pixels are left out. In a
  // dock 900 pixels wide the scan covers the last 300 columns.
  const ui::theme::Color accent = ui::theme::palette().accent;
  int count = 0;
  for (int y = static_cast<int>(dock.Min.y); y < static_cast<int>(dock.Max.y); ++y)
    for (int x = static_cast<int>(dock.Max.x - dock.GetWidth() / 3); x < dock.Max.x; ++x) {
      const auto p = image.at(x, y);
      if (p.r == accent.r && p.g == accent.g && p.b == accent.b) ++count;
    }
  return count;
}

// Finds the dock by a part of its child window's name, since ImGui puts the parent's name before
// it. ImGui also keeps windows that are no longer drawn, and WasActive passes over those.
std::optional<ImRect> dock_rect() {
  for (ImGuiWindow* window : GImGui->Windows)
    if (std::string_view(window->Name).find("/##dock_") != std::string_view::npos &&
        window->WasActive)
      return window->Rect();
  return std::nullopt;
}

TEST(CoreInstall, ProgressOnTheDockOneAtATimeAndCancel) {
  Shelf shelf;
  FakeBody fake;
  FakeClock clock;
  test_support::LogCapture logs("info");
  auto app = app_test::make_app(shelf.data, clock);
  app->install_body = fake.body();
  app->selected_id = "gb";
  std::optional<ImRect> dock;
  // Starts at -1, a count no picture can give, so a first capture that did not happen fails the
  // check after the run.
  int accent_before = -1, accent_during = -1;
  std::uint64_t cancelled_at = 0;
  run_script(test_options("install", 900, 700), [&](Frame& f) {
    app->update(f);
    // Asks for the next frame each time, because the script counts frames and no input would wake
    // the loop.
    f.request_repaint();
    const std::uint64_t n = f.frame_number();
    if (n == 3) {
      // update() has already built this frame with the Install Support button, and the action
      // comes after it. Asking for the picture here gets the dock as it was before the install.
      dock = dock_rect();
      ASSERT_TRUE(dock.has_value());
      f.main().capture_frame(
          [&](const auto& image) { accent_before = accent_pixels_in_dock(image, *dock); });
      app->apply_library_action(ui::library::LibraryAction::with_game(Tag::InstallSupport, "gb"));
      ASSERT_TRUE(app->core_install.has_value());
      EXPECT_FALSE(app->status);
      EXPECT_EQ(app->core_install->system, rom_manager::System::GameBoy);
      EXPECT_EQ(app->core_install->core_name, "Gambatte");
      // The placeholder catalog has no sizes; a real build's stands here.
      app->core_install->total = 1000;
      // With the total of 1000 set above, 370 gives the 0.37 expected at frame 12. The frames
      // between leave the install thread time to copy the number into its progress.
      fake.shared->advance = 370;
    }
    if (n == 12) {
      const auto& gb = game(*app, "gb");
      const auto shown = ui::hero::install_indication(
          &*app->core_install, gb, rom_manager::import::playability(app->library.bios_files, gb));
      ASSERT_TRUE(shown.has_value());
      EXPECT_FLOAT_EQ(*shown, 0.37f);
      // Another system's game keeps its own buttons.
      const auto& nes = game(*app, "nes");
      EXPECT_FALSE(ui::hero::install_indication(
          &*app->core_install, nes,
          rom_manager::import::playability(app->library.bios_files, nes)));
      // The shelf's install row takes the window's bottom, above which the
      // dock now stands.
      const std::optional<ImRect> dock_now = dock_rect();
      ASSERT_TRUE(dock_now.has_value());
      // Screen y grows downwards, so a smaller bottom edge means that the dock moved up.
      EXPECT_LT(dock_now->Max.y, dock->Max.y);
      // The capture callback reads `dock` through a reference, so the new place must be stored for
      // the count to look there.
      dock = dock_now;
      f.main().capture_frame(
          [&](const auto& image) { accent_during = accent_pixels_in_dock(image, *dock); });

      // A second request, for another system, starts nothing.
      app->apply_library_action(ui::library::LibraryAction::with_game(Tag::InstallSupport, "nes"));
      EXPECT_EQ(app->status, "Installing Game Boy support. Try again when it finishes.");
      EXPECT_EQ(app->status_kind, StatusKind::Info);
      EXPECT_EQ(app->core_install->system, rom_manager::System::GameBoy);
    }
    if (n == 15) {
      // What the shelf's Cancel does.
      app->core_install->progress->cancel = true;
      cancelled_at = n;
    }
    // core_install is also empty before frame 3, so the script may quit only once the cancel was
    // sent.
    if (cancelled_at != 0 && !app->core_install) f.quit();
  });
  EXPECT_GT(accent_before, 1000) << "the styled Install Support button";
  // A bound and not zero: with 5000 accent pixels before, fewer than 500 may remain.
  EXPECT_LT(accent_during, accent_before / 10) << "the disabled progress button";
  EXPECT_EQ(fake.shared->runs, 1);
  {
    std::lock_guard lock(fake.shared->mutex);
    // Linux keeps 15 characters of a thread's name, so "install-gambatte", which has 16, loses its
    // last letter.
    EXPECT_EQ(fake.shared->thread_name, "install-gambatt");
  }
  EXPECT_EQ(app->status, "Game Boy install cancelled.");
  EXPECT_EQ(app->status_kind, StatusKind::Info);
  EXPECT_TRUE(logs.contains("cartvale::app|info|installing gambatte_libretro "));
  fake.finish();
}

TEST(CoreInstall, EveryOutcomeEndsOnTheStatusLine) {
  struct Case {
    FakeBody::Answer answer;
    std::string status;
    StatusKind kind;
    std::string log;
  } cases[] = {
      {FakeBody::Answer::Installed, "Game Boy support installed.", StatusKind::Success,
       "cartvale::app|info|installed "},
      {FakeBody::Answer::Fails,
       "Could not install Game Boy support: the download failed (connection reset).",
       StatusKind::Error,
       "cartvale::app|warning|core install for Game Boy failed: the download failed (connection "
       "reset)"},
      {FakeBody::Answer::Stops,
       "Could not install Game Boy support: the cores folder could not be written (install "
       "thread stopped).",
       StatusKind::Error, "core install for Game Boy failed"},
  };
  // Each case gets its own folders, app and log, so an installed core or an old message cannot
  // satisfy the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Shelf shelf;
    FakeBody fake;
    FakeClock clock;
    test_support::LogCapture logs("info");
    auto app = app_test::make_app(shelf.data, clock);
    app->install_body = fake.body();
    run_script(test_options("install"), [&](Frame& f) {
      app->update(f);
      f.request_repaint();
      if (f.frame_number() == 2) {
        app->apply_library_action(ui::library::LibraryAction::with_game(Tag::InstallSupport, "gb"));
        // Setting the answer after the start is fine, because the body polls until it finds one.
        fake.shared->answer = c.answer;
      }
      // No install exists before the action at frame 2, so the frame check keeps an empty
      // core_install from ending the script early.
      if (f.frame_number() > 2 && !app->core_install) f.quit();
    });
    EXPECT_EQ(app->status, c.status);
    EXPECT_EQ(app->status_kind, c.kind);
    EXPECT_TRUE(logs.contains(c.log));
    // Nothing is tried again on its own.
    EXPECT_EQ(fake.shared->runs, 1);
    // Installed, the game can start with its new core.
    const auto& gb = game(*app, "gb");
    // Compares two truths: the game must be ready after Installed and must not be after either
    // failure.
    EXPECT_EQ(rom_manager::import::playability(app->library.bios_files, gb) ==
                  rom_manager::import::Playability::Ready,
              c.answer == FakeBody::Answer::Installed);
    fake.finish();
  }
}

TEST(CoreInstall, AnUnknownGameDoesNothingAndNoOfferOpensTheCoresFolder) {
  Shelf shelf;
  FakeBody fake;
  FakeClock clock;
  auto app = app_test::make_app(shelf.data, clock);
  app->install_body = fake.body();
  {
    // Lives in its own block so that a program started for the unknown game would be recorded
    // apart from the one expected below.
    test_support::FakeProgram xdg_open("xdg-open");
    app->apply_library_action(ui::library::LibraryAction::with_game(Tag::InstallSupport, "nope"));
    EXPECT_FALSE(app->status);
    EXPECT_FALSE(app->core_install);
    EXPECT_FALSE(xdg_open.ran());
  }
  // The catalog has no core for the GameCube.
  test_support::FakeProgram xdg_open("xdg-open");
  app->apply_library_action(ui::library::LibraryAction::with_game(Tag::InstallSupport, "cube"));
  EXPECT_EQ(app->status,
            "CartVale does not support GameCube games yet. A core you add to this folder plays "
            "them.");
  EXPECT_EQ(app->status_kind, StatusKind::Info);
  EXPECT_FALSE(app->core_install);
  // The opener is a separate process, so its arguments are waited for. The whole list is compared:
  // one argument, the cores folder.
  EXPECT_EQ(xdg_open.wait_for_arguments(),
            std::vector<std::string>{(shelf.root / "cores").string()});
  EXPECT_EQ(fake.shared->runs, 0);
}

}  // namespace
