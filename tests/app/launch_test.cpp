// The launch flow without a display: the pending launch's states over
// frames with a core thread of the test's own, the core choice over real
// cores and BIOS folders, the error table, and the game window's sizes.

#include "app/launch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/play_window.h"
#include "app_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::StatusKind;
using app_test::FakeClock;
using core::emulator::EmulatorError;
using core::runner::Boot;
using libretro::core::CoreError;
using rom_manager::RomEntry;
using rom_manager::System;
using test_support::write_file;
using Tag = ui::library::LibraryAction::Tag;

// A data directory that is also the resource root, so the session, the
// catalog's offers and the BIOS folder all look at the same cores and bios.
struct Folders {
  // Has to stay above root: members are initialised in the order of their declaration, and root's
  // initialiser reads this path. In the reverse order of destruction the variable is dealt with
  // before the directory.
  test_support::TempDir dir;
  test_support::ScopedEnv root{"CARTVALE_ROOT", dir.path().string()};
  Folders() {
    fs::create_directories(dir / "cores");
    fs::create_directories(dir / "bios");
  }
  // The cores and bios paths are the two folders made by the constructor. The saves folder is only
  // named here, not created.
  core::emulator::SessionFolders session() const {
    return {dir / "cores", dir / "bios", dir / "saves"};
  }
  // The file is plain text, so it counts as installed only where the choice goes by file names. A
  // test that really opens a core has to link CARTVALE_TEST_CORE under the wanted name instead.
  void install_core(std::string_view id) const {
    write_file(dir / "cores" / (std::string(id) + ".so"), "not really a core");
  }
};

// Wraps a core failure the way the session reports it, so that a test can name just the detail,
// such as a NotFound or a LoadGame.
EmulatorError core_error(CoreError::Detail detail) {
  return EmulatorError::Core{CoreError(std::move(detail))};
}

// Only fills in the entry and writes nothing to disk. A test whose code path reads the file has to
// create it; several dialog tests leave the path without a file.
RomEntry game(const fs::path& path, System system, std::string id = "g1",
              std::string title = "Test Game (USA)") {
  RomEntry entry;
  entry.id = std::move(id);
  entry.title = std::move(title);
  entry.path = path;
  entry.system = system;
  return entry;
}

// The file is named after the id, so two games in one folder need different ids or the second
// overwrites the first.
RomEntry nes_game(const fs::path& dir, std::string id = "g1",
                  std::string title = "Test Game (USA)") {
  const fs::path file = dir / (id + ".nes");
  // Only the four signature bytes carry content, the rest is zeros. That is enough to pass the
  // check that the file is a NES game, and the gate's launches never open it.
  write_file(file, std::string("NES\x1a", 4) + std::string(16 + 16384 + 8192, '\0'));
  return game(file, System::Nes, std::move(id), std::move(title));
}

// A .neo container whose sections fit the file.
void write_neo(const fs::path& path) {
  // The two sizes of 16 set below add up to the 32 bytes that follow the first 4096, so no section
  // reaches past the end of the file.
  std::string bytes(4096 + 32, '\0');
  bytes.replace(0, 4, std::string("NEO\x01", 4));
  bytes[4] = 16;   // program
  bytes[24] = 16;  // sprites
  write_file(path, bytes);
}

// A core thread whose launch ends when the test says so.
struct Gate {
  // Written by the test's thread and polled by the core thread, hence atomic.
  std::atomic<bool> open{false};
  // Whether the launch gives up when its stop flag is raised.
  bool obeys_stop = true;
  // This flag, like obeys_stop and vanish, is a plain bool read on the core thread. Set them
  // before the launch is spawned, since nothing synchronises a later change.
  bool fail = false;
  bool vanish = false;
  // Counts the calls of the spawner, not finished launches. Tests use it to see that a launch has
  // been handed over, is still waiting, or never asked for a thread.
  std::atomic<int> spawned{0};

  // The gate does not close again: a launch spawned after the release passes straight through,
  // which the second game of the cancel test depends on.
  void release() {
    open = true;
    open.notify_all();
  }

  // Stands in for the app's spawn_boot and ignores the launch it is given, so no core and no game
  // file is opened. Both closures keep a pointer to this gate, so a launch has to end before the
  // gate goes out of scope.
  auto spawner() {
    return [this](core::runner::Launch) -> tl::expected<Boot, io::Error> {
      ++spawned;
      return Boot::spawn_with([this](const std::atomic<bool>& stop) -> core::runner::LaunchOutput {
        while (!open.load() && !(obeys_stop && stop.load())) std::this_thread::sleep_for(1ms);
        // The loop ends for either of two reasons, so the flag is looked at again to tell them
        // apart. A raised flag wins even over an open gate. With obeys_stop off, a cancelled
        // launch waits for the gate and still delivers a started game.
        if (obeys_stop && stop.load())
          return tl::unexpected(EmulatorError::message("Launch cancelled"));
        // Leaves the launch without any output, which the app has to report as a worker that
        // stopped unexpectedly.
        if (vanish) throw std::runtime_error("gone");
        if (fail)
          return tl::unexpected(
              EmulatorError(core_error(CoreError::LoadGame{"x.nes", "bad header"})));
        // A default machine with a picture size and a frame rate is all the app needs to treat the
        // game as running.
        core::runner::Started started;
        started.frame.width = 256;
        started.frame.height = 240;
        started.fps = 60;
        return std::pair(core::runner::Machine{}, std::move(started));
      });
    };
  }
};

// An app with its launch step driven by hand, one call for each frame. The folders and the clock
// are declared before the app, so they are still there while it is destroyed. Tests that must
// control the core thread replace spawn_boot after construction.
struct LaunchFixture {
  Folders folders;
  FakeClock clock;
  std::unique_ptr<app::CartValeApp> app;
  // The delays the app asked for, in order: 16 ms while it waits for a thread, 0 once a game is
  // attached.
  std::vector<std::chrono::milliseconds> repaints;

  LaunchFixture() {
    app_test::accept_notice(folders.dir.path());
    app = app::CartValeApp::from_parts(
        folders.dir.path(),
        core::emulator::EmulatorSession(input::gamepad::GamepadManager(nullptr),
                                        input::mapping::InputMapStore::load(folders.dir.path()),
                                        save_states::SaveStateStore(folders.dir.path()),
                                        folders.session(), nullptr),
        clock.reader());
  }
  // One frame's worth of launch work. The repaint request is only recorded, so nothing happens
  // until the test ticks again.
  void tick() {
    app->advance_pending_launch([this](std::chrono::milliseconds d) { repaints.push_back(d); });
  }
  // Ticks until `done` holds, for a core thread that ends in its own time.
  template <typename Done>
  void tick_until(Done done) {
    // Uses the real clock, because the core thread runs in real time and the fake clock moves only
    // when a test advances it.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The condition is tested before the first tick, so one that already holds costs no frame.
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      tick();
      std::this_thread::sleep_for(1ms);
    }
    // A failed assertion leaves only this helper, and the calling test goes on. Callers therefore
    // assert for themselves whatever they dereference next.
    ASSERT_TRUE(done()) << "the launch did not get there within 30 s";
  }
};

// Follows one launch tick by tick. The gate stays shut until the loading state has been looked at,
// so the thread cannot finish early and skip a state.
TEST(LaunchFlow, QueuedArmedBootingThenAttached) {
  LaunchFixture f;
  Gate gate;
  f.app->spawn_boot = gate.spawner();
  RomEntry entry = nes_game(f.folders.dir.path(), "g1", "Adventure, The (USA)");
  // Shares the id g1 with the first entry, to show that the start is stored in the first match and
  // not in both.
  RomEntry twin = entry;
  twin.title = "Twin";
  f.app->library.roms = {entry, twin};

  f.app->queue_launch(entry, true);
  ASSERT_TRUE(f.app->pending_launch);
  // The shown title is derived from the stored one: "Adventure, The (USA)" loses its region and
  // gets its article in front.
  EXPECT_EQ(*f.app->status, "Loading The Adventure…");
  EXPECT_EQ(f.app->status_kind, StatusKind::Info);
  EXPECT_EQ(f.app->selected_id, "g1");
  EXPECT_EQ(f.app->pending_launch->queued_at, f.clock.at);
  EXPECT_TRUE(f.app->pending_launch->resume);

  f.tick();  // the queueing frame only marks it
  EXPECT_TRUE(f.app->pending_launch->started);
  EXPECT_EQ(gate.spawned, 0);
  EXPECT_EQ(f.repaints, std::vector<std::chrono::milliseconds>{16ms});

  f.tick();  // the start step hands the game to the core thread
  EXPECT_EQ(gate.spawned, 1);
  ASSERT_TRUE(f.app->pending_launch);
  EXPECT_TRUE(f.app->pending_launch->on_worker);
  EXPECT_TRUE(f.app->session.boot);

  f.tick();  // still loading: nothing changes
  EXPECT_TRUE(f.app->pending_launch);

  gate.release();
  // How many ticks this takes depends on when the thread answers, so the test waits for the
  // pending launch to go instead of counting.
  f.tick_until([&] { return !f.app->pending_launch; });
  EXPECT_FALSE(f.app->session.boot);
  EXPECT_TRUE(f.app->game_running());
  EXPECT_TRUE(f.app->play_viewport_open);
  EXPECT_FALSE(f.app->status) << "the status line is cleared";
  EXPECT_FALSE(f.app->launch_error);
  EXPECT_EQ(f.repaints.back(), 0ms) << "an immediate repaint shows the game";
  // The start is stamped with the wall clock in seconds, not with the fake clock, so it can only
  // be compared within a margin.
  const auto now =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  ASSERT_TRUE(f.app->library.roms[0].last_played);
  // The subtraction is unsigned: a stamp later than now wraps to a huge number and fails as well.
  EXPECT_LE(now - *f.app->library.roms[0].last_played, 5u);
  EXPECT_FALSE(f.app->library.roms[1].last_played) << "only the first game with the id";
  // The start has to reach the file too, not just the entry in memory.
  EXPECT_NE(test_support::read_file(f.folders.dir / "library.json").find("\"last_played\""),
            std::string::npos);
  // Ends the running game by hand; there is no core behind the gate's machine to take a save from.
  f.app->session.stop_without_save();
}

TEST(LaunchFlow, CancelWhileBootingKeepsTheBootUntilItsThreadEnds) {
  LaunchFixture f;
  Gate gate;
  gate.obeys_stop = false;  // a core deep in its load does not look at the flag
  f.app->spawn_boot = gate.spawner();
  const RomEntry first = nes_game(f.folders.dir.path(), "g1", "First");
  const RomEntry second = nes_game(f.folders.dir.path(), "g2", "Second");
  f.app->library.roms = {first, second};

  f.app->queue_launch(first, true);
  // Two ticks bring a launch to its thread: the first marks it as started, the second spawns.
  f.tick();
  f.tick();
  ASSERT_TRUE(f.app->session.boot);
  f.app->cancel_launch();
  EXPECT_FALSE(f.app->pending_launch);
  EXPECT_EQ(*f.app->status, "Launch cancelled.");
  // Cancelling clears the pending launch at once but only raises the flag for the thread. The boot
  // itself stays with the session.
  EXPECT_TRUE(f.app->session.boot->worker().stopping());

  // Emptied so that the next comparison sees the requests of one tick alone.
  f.repaints.clear();
  f.tick();
  EXPECT_TRUE(f.app->session.boot) << "dropping it now would wait for the load";
  // No launch is pending any more, yet the app has to keep drawing frames, or it would not notice
  // the old thread's end.
  EXPECT_EQ(f.repaints, std::vector<std::chrono::milliseconds>{16ms});

  // A new launch waits, silently, for the old thread.
  f.app->queue_launch(second, true);
  EXPECT_EQ(*f.app->status, "Loading Second…");
  // Two ticks would be enough to spawn if the session were free. The third shows that the launch
  // goes on waiting and does not turn into an error.
  f.tick();
  f.tick();
  f.tick();
  EXPECT_EQ(gate.spawned, 1);
  EXPECT_TRUE(f.app->pending_launch);
  EXPECT_EQ(*f.app->status, "Loading Second…");
  EXPECT_FALSE(f.app->launch_error);

  // Frees the first thread, whose result is thrown away, and lets the second launch pass without
  // waiting. The spawn count reaching 2 shows that the old boot was cleared first.
  gate.release();
  f.tick_until([&] { return gate.spawned == 2; });
  f.tick_until([&] { return !f.app->pending_launch; });
  EXPECT_TRUE(f.app->game_running());
  // The first launch also ended with a started game, so the id proves that the cancelled one was
  // not attached.
  EXPECT_EQ(f.app->session.entry()->id, "g2");
  f.app->session.stop_without_save();
}

// The gate is never opened here. The thread ends because it sees the stop flag, and its "Launch
// cancelled" error must be swallowed instead of shown.
TEST(LaunchFlow, ACancelledBootIsDroppedOnceItEnds) {
  LaunchFixture f;
  Gate gate;
  f.app->spawn_boot = gate.spawner();
  const RomEntry entry = nes_game(f.folders.dir.path());
  f.app->queue_launch(entry, true);
  f.tick();
  f.tick();
  f.app->cancel_launch();
  f.tick_until([&] { return !f.app->session.boot; });
  EXPECT_FALSE(f.app->launch_error) << "cancelling never reports through the dialog";
  EXPECT_EQ(*f.app->status, "Launch cancelled.");
  EXPECT_FALSE(f.app->game_running());
}

TEST(LaunchFlow, FailuresAreReportedThreeWaysAndLeaveTheCollectionAlone) {
  struct Case {
    const char* name;
    // Runs before the gate is released and before anything is spawned, so the flags it sets are in
    // place when the thread reads them.
    std::function<void(Gate&)> arrange;
    // Null means the gate's own spawner. A function here replaces it, for the case where no thread
    // comes into being and the error is returned by the spawn itself.
    std::function<tl::expected<Boot, io::Error>(Gate&, core::runner::Launch)> spawn;
    // Expected word for word in both the dialog and the status line.
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a thread that ends without an answer", [](Gate& g) { g.vanish = true; }, nullptr,
       "The emulator worker stopped unexpectedly."},
      {"an error from the core thread", [](Gate& g) { g.fail = true; }, nullptr,
       "The NES core loaded, but could not open this game file."},
      {"no thread could be started", [](Gate&) {},
       [](Gate&, core::runner::Launch) -> tl::expected<Boot, io::Error> {
         return tl::unexpected(io::Error(io::ErrorKind::Other, "Resource temporarily unavailable"));
       },
       "Could not start the emulator: Resource temporarily unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaunchFixture f;
    Gate gate;
    c.arrange(gate);
    // Opened in advance: these cases are about how a launch ends, so nothing needs to be held
    // back.
    gate.release();
    if (c.spawn) {
      f.app->spawn_boot = [&](core::runner::Launch l) { return c.spawn(gate, std::move(l)); };
    } else {
      f.app->spawn_boot = gate.spawner();
    }
    const RomEntry entry = nes_game(f.folders.dir.path(), "g1", "Stored Title (USA)");
    f.app->library.roms = {entry};
    // Has to be listening before the launch is queued, or the failure's log line could be missed.
    test_support::LogCapture log;
    f.app->queue_launch(entry, true);
    f.tick_until([&] { return !f.app->pending_launch; });
    ASSERT_TRUE(f.app->launch_error);
    EXPECT_EQ(f.app->launch_error->message, c.message);
    EXPECT_EQ(f.app->launch_error->title, "Stored Title cannot start yet.");
    EXPECT_EQ(*f.app->status, c.message);
    EXPECT_EQ(f.app->status_kind, StatusKind::Error);
    // The log keeps the title as stored, region included, while the dialog above shows it without.
    EXPECT_TRUE(log.contains("launch failed for Stored Title (USA): "));
    EXPECT_FALSE(f.app->session.boot);
    EXPECT_FALSE(f.app->game_running());
    EXPECT_FALSE(f.app->play_viewport_open);
    EXPECT_FALSE(f.app->library.roms[0].last_played);
    // The collection was set in memory only, so a library.json in this folder could only come from
    // a save made by the failed launch.
    EXPECT_FALSE(fs::exists(f.folders.dir / "library.json"));
  }
}

// No tick happens in this test, so neither launch gets as far as a thread and no spawner is
// needed.
TEST(LaunchFlow, ASecondQueueReplacesTheCancelledStatusAndAQueueClearsTheDialog) {
  LaunchFixture f;
  const RomEntry first = nes_game(f.folders.dir.path(), "g1", "First");
  const RomEntry second = nes_game(f.folders.dir.path(), "g2", "Second");
  f.app->launch_error = app::LaunchErrorDialog{"t", "m", "d", std::nullopt};
  f.app->queue_launch(first, true);
  EXPECT_FALSE(f.app->launch_error);
  // Asks for no resume, unlike the first, to show that the request is replaced as a whole and not
  // merged.
  f.app->queue_launch(second, false);
  EXPECT_EQ(*f.app->status, "Loading Second…");
  EXPECT_EQ(f.app->pending_launch->entry.id, "g2");
  EXPECT_FALSE(f.app->pending_launch->resume);
  EXPECT_FALSE(f.app->pending_launch->started);
}

// Queueing is accepted while a game runs; the refusal comes from the start step, on the second
// tick.
TEST(LaunchFlow, AnotherGameStillClosingRefusesTheStart) {
  LaunchFixture f;
  Gate gate;
  gate.release();
  f.app->spawn_boot = gate.spawner();
  const RomEntry first = nes_game(f.folders.dir.path(), "g1", "First");
  const RomEntry second = nes_game(f.folders.dir.path(), "g2", "Second");
  f.app->queue_launch(first, true);
  f.tick_until([&] { return f.app->game_running(); });
  f.app->queue_launch(second, true);
  f.tick();
  f.tick();
  ASSERT_TRUE(f.app->launch_error);
  EXPECT_EQ(f.app->launch_error->message, "Another game is still closing.");
  EXPECT_EQ(f.app->session.entry()->id, "g1") << "the running game is left alone";
  f.app->session.stop_without_save();
}

// The gate stays shut and its spawner serves only to count. Because the load happens inside the
// second tick, the dialog can be checked right after it, without waiting for a thread.
TEST(LaunchFlow, AnInlineSystemLoadsOnThisThreadAndAMissingCoreOffersTheCoresFolder) {
  LaunchFixture f;
  Gate gate;
  f.app->spawn_boot = gate.spawner();
  const fs::path file = f.folders.dir / "disc.gcm";
  write_file(file, std::string(64, '\0'));
  const RomEntry entry = game(file, System::GameCube);
  f.app->queue_launch(entry, true);
  f.tick();
  f.tick();
  EXPECT_EQ(gate.spawned, 0) << "no core thread for GameCube";
  ASSERT_TRUE(f.app->launch_error);
  ASSERT_TRUE(f.app->launch_error->action);
  EXPECT_EQ(f.app->launch_error->action->first, "Open Cores Folder");
  EXPECT_EQ(f.app->launch_error->action->second,
            ui::library::LibraryAction::plain(Tag::OpenCoresFolder));
}

// The whole start through the real core thread, with the scripted test core
// installed under the name of the core a game should start on: which core the
// launch opens, or the dialog when none fits.
TEST(LaunchFlow, RealStartsPickTheFirmwareFreeCoreOrExplainWhyNot) {
  // A row either names the core the game runs on, with message and button unused, or leaves
  // runs_on empty and gives both for the dialog.
  struct Case {
    const char* name;
    // The game file's name; a ".m3u" is a two-disc set.
    std::string file;
    System system;
    // The core the test core is installed as, if any.
    std::optional<std::string> installed;
    // The core the game runs on, or else the dialog's message and button.
    std::optional<std::string> runs_on;
    std::string message;
    std::optional<std::string> button;
  };
  // No row puts a BIOS in place. A single Saturn disc can then fall back on yabause_libretro, but
  // the two-disc set cannot, so its installed core ends up asking for the BIOS.
  const std::vector<Case> cases = {
      {"Saturn disc without BIOS, firmware-free core installed", "game.cue", System::SegaSaturn,
       "yabause_libretro", "yabause_libretro", "", std::nullopt},
      {"Saturn disc without BIOS, nothing installed", "game.cue", System::SegaSaturn, std::nullopt,
       std::nullopt, "Install experimental Sega Saturn support to play without a BIOS.",
       "Install Support"},
      {"upper-case NEO without BIOS", "game.NEO", System::NeoGeo, "geolith_hle_libretro",
       "geolith_hle_libretro", "", std::nullopt},
      {"two-disc Saturn set without BIOS, its core installed", "set.m3u", System::SegaSaturn,
       "mednafen_saturn_libretro", std::nullopt,
       "For Beetle Saturn, add sega_101.bin (Japan) or mpr-17933.bin (USA and Europe) to the "
       "BIOS folder.",
       "Open BIOS Folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaunchFixture f;
    // The core's sound goes to ALSA's null device.
    test_support::ScopedEnv home("HOME", (f.folders.dir / "home").string());
    write_file(f.folders.dir / "home" / ".asoundrc", "pcm.!default { type null }\n");
    // The same test core is linked under different names, so the file name in the session's status
    // tells which core was picked.
    if (c.installed)
      fs::create_symlink(CARTVALE_TEST_CORE, f.folders.dir / "cores" / (*c.installed + ".so"));
    const fs::path file = f.folders.dir / c.file;
    RomEntry entry = game(file, c.system, "g1", "Star Rally (Japan)");
    if (c.system == System::NeoGeo) {
      write_neo(file);
    } else if (file.extension() == ".m3u") {
      write_file(file, "disc1.cue\ndisc2.cue\n");
      // The playlist file alone does not make the entry a set; the entry also carries the disc
      // count. Both discs are marked present, so the set is complete.
      rom_manager::disc_set::MultiDiscInfo discs;
      discs.total = 2;
      discs.present = {1, 2};
      entry.multi_disc = discs;
    } else {
      // The sheet names game.bin, but no such file is written.
      write_file(file, "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    }
    f.app->library.roms = {entry};

    f.app->queue_launch(entry, true);
    // The spawner is left as the app made it, so this waits for a real core thread.
    f.tick_until([&] { return !f.app->pending_launch; });
    if (c.runs_on) {
      EXPECT_FALSE(f.app->launch_error) << f.app->launch_error->message;
      ASSERT_TRUE(f.app->game_running());
      // Including the ".so" ties the match to the end of the core's file name.
      EXPECT_NE(f.app->session.status.find(*c.runs_on + ".so"), std::string::npos)
          << f.app->session.status;
      f.app->session.stop_without_save();
      continue;
    }
    ASSERT_TRUE(f.app->launch_error);
    EXPECT_FALSE(f.app->game_running());
    EXPECT_EQ(f.app->launch_error->title, "Star Rally cannot start yet.");
    EXPECT_EQ(f.app->launch_error->message, c.message);
    // A row without runs_on must have a button, since it is dereferenced below.
    ASSERT_TRUE(f.app->launch_error->action);
    EXPECT_EQ(f.app->launch_error->action->first, *c.button);
  }
}

// The steps share one set of folders and each installed file stays, so their order matters: the
// Super Nintendo game has to be asked for before snes9x_libretro is added, and the Saturn game
// before its BIOS is.
TEST(LaunchCore, TheFirmwareFreeInstalledOfferedAndPreferredCores) {
  Folders folders;
  const fs::path saturn = folders.dir / "game.cue";
  write_file(saturn, "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  const fs::path neo = folders.dir / "game.NEO";
  write_neo(neo);
  const fs::path snes = folders.dir / "game.sfc";
  write_file(snes, std::string(512, '\0'));

  // A missing BIOS picks the firmware-free core, installed or not.
  auto chosen = app::core_for_launch(game(saturn, System::SegaSaturn), folders.session(), {});
  ASSERT_TRUE(chosen) << chosen.error().text();
  EXPECT_EQ(*chosen, "yabause_libretro");
  chosen = app::core_for_launch(game(neo, System::NeoGeo), folders.session(), {});
  ASSERT_TRUE(chosen) << chosen.error().text();
  EXPECT_EQ(*chosen, "geolith_hle_libretro") << "the upper-case extension counts";

  // Nothing installed: the offered core, which the load then misses.
  chosen = app::core_for_launch(game(snes, System::Snes), folders.session(), {});
  ASSERT_TRUE(chosen) << chosen.error().text();
  EXPECT_EQ(*chosen, "bsnes_libretro");
  // An installed alternative wins over the offer of the preferred core.
  folders.install_core("snes9x_libretro");
  chosen = app::core_for_launch(game(snes, System::Snes), folders.session(), {});
  ASSERT_TRUE(chosen) << chosen.error().text();
  EXPECT_EQ(*chosen, "snes9x_libretro");

  // With the BIOS in place the Saturn set takes its installed core.
  write_file(folders.dir / "bios" / "sega_101.bin", std::string(512, '\0'));
  folders.install_core("mednafen_saturn_libretro");
  chosen = app::core_for_launch(game(saturn, System::SegaSaturn), folders.session(),
                                {folders.dir / "bios" / "sega_101.bin"});
  ASSERT_TRUE(chosen) << chosen.error().text();
  // The same disc got yabause_libretro earlier. With the BIOS there is no reason left to avoid the
  // core that needs it.
  EXPECT_EQ(*chosen, "mednafen_saturn_libretro");
}

TEST(LaunchCore, ChecksBeforeAnyCoreIsOpened) {
  Folders folders;
  // Unknown fails before the file is even looked at.
  auto unknown = app::core_for_launch(game(folders.dir / "missing.bin", System::Unknown),
                                      folders.session(), {});
  // missing.bin is never created, so an answer of NoCore shows that the system is judged first.
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().is<EmulatorError::NoCore>());

  const fs::path fake = folders.dir / "fake.nes";
  // Starts with the signature of a ZIP archive under a NES name. No NES core is installed either,
  // yet the answer must be about the file and not about the core.
  write_file(fake, "PK\x03\x04 not a cartridge at all, just renamed");
  auto not_a_game = app::core_for_launch(game(fake, System::Nes), folders.session(), {});
  ASSERT_FALSE(not_a_game);
  ASSERT_TRUE(not_a_game.error().is<EmulatorError::NotAGame>());
  EXPECT_EQ(not_a_game.error().get_if<EmulatorError::NotAGame>()->path, fake);

  // A multi-disc Saturn set has no firmware-free core: its installed core
  // needs the BIOS.
  const fs::path set = folders.dir / "set.m3u";
  write_file(set, "disc1.cue\ndisc2.cue\n");
  RomEntry saturn = game(set, System::SegaSaturn);
  rom_manager::disc_set::MultiDiscInfo discs;
  discs.total = 2;
  discs.present = {1, 2};
  saturn.multi_disc = discs;
  // Installed so that the refusal is about the BIOS; for a single disc without one, the choice
  // would be yabause_libretro instead.
  folders.install_core("mednafen_saturn_libretro");
  auto bios = app::core_for_launch(saturn, folders.session(), {});
  ASSERT_FALSE(bios);
  ASSERT_TRUE(bios.error().is<EmulatorError::BiosRequired>()) << bios.error().text();

  // A core neither installed nor offered skips the BIOS checks.
  const fs::path disc = folders.dir / "disc.gcm";
  write_file(disc, std::string(64, '\0'));
  auto preferred = app::core_for_launch(game(disc, System::GameCube), folders.session(), {});
  // Choosing succeeds although the core is not in the folder. Its absence comes to light only when
  // the load looks for it.
  ASSERT_TRUE(preferred);
  EXPECT_EQ(*preferred, "dolphin_libretro");
}

// The errors are built by hand and handed straight to the function that words them, so no launch
// runs and most of the games have no file.
TEST(LaunchErrors, TheDialogOfEachFailure) {
  Folders folders;
  const fs::path cores = folders.dir / "cores";
  const fs::path saturn_disc = folders.dir / "game.cue";
  write_file(saturn_disc, "FILE \"game.bin\" BINARY\n");
  const RomEntry saturn = game(saturn_disc, System::SegaSaturn, "s1", "Sky Race (Japan)");
  const RomEntry nes = game(folders.dir / "a.nes", System::Nes, "n1", "Mole, The");
  const RomEntry gamecube = game(folders.dir / "d.gcm", System::GameCube, "c1", "Disc");
  const RomEntry unknown = game(folders.dir / "u.bin", System::Unknown, "u1", "Odd");
  // The core name "x" is deliberately no real one: where a dialog names a core, the name has to
  // come from the catalog and not from this error.
  const EmulatorError not_found = core_error(CoreError::NotFound{"x", cores});

  struct Row {
    const char* name;
    RomEntry entry;
    EmulatorError error;
    // Ends in "cannot start yet." except for a file that is not a game, where the "yet" is
    // dropped.
    std::string title;
    std::string message;
    // Empty means that the dialog must offer no action at all.
    std::optional<std::string> button;
  };
  // The stored "Mole, The" must appear as "The Mole" in the titles. The GameCube row takes its
  // expected message from the catalog itself, so it checks that the dialog passes that sentence
  // on, not how it is worded.
  const std::vector<Row> rows = {
      {"unknown system", unknown, EmulatorError::NoCore{System::Unknown}, "Odd cannot start yet.",
       "CartVale doesn't recognize this game's system yet.", std::nullopt},
      {"Saturn BIOS", saturn, EmulatorError::BiosRequired{"sega_101.bin", "hint"},
       "Sky Race cannot start yet.",
       "For Beetle Saturn, add sega_101.bin (Japan) or mpr-17933.bin (USA and Europe) to the "
       "BIOS folder.",
       "Open BIOS Folder"},
      {"other BIOS", nes, EmulatorError::BiosRequired{"disksys.rom", "hint"},
       "The Mole cannot start yet.", "NES games need the BIOS file disksys.rom.",
       "Open BIOS Folder"},
      {"not a game", nes,
       EmulatorError::NotAGame{nes.path, rom_manager::signature::NotAGame{System::Nes}},
       "The Mole cannot start.",
       "This file is not a NES game. It may be damaged, or renamed from something else. Add the "
       "original file again.",
       std::nullopt},
      {"firmware-free core missing", saturn, not_found, "Sky Race cannot start yet.",
       "Install experimental Sega Saturn support to play without a BIOS.", "Install Support"},
      {"core neither installed nor offered", gamecube, not_found, "Disc cannot start yet.",
       std::string(cores::catalog::unavailable(gamecube)->sentence("GameCube")),
       "Open Cores Folder"},
      {"core refused the game", nes, core_error(CoreError::LoadGame{nes.path, "bad"}),
       "The Mole cannot start yet.", "The NES core loaded, but could not open this game file.",
       std::nullopt},
      {"states", nes, core_error(CoreError::RestoreFailed{}), "The Mole cannot start yet.",
       "NES failed to start.", std::nullopt},
      {"message", nes, EmulatorError::message("Another game is still closing."),
       "The Mole cannot start yet.", "Another game is still closing.", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const app::LaunchErrorDialog dialog = app::launch_error_dialog(row.entry, row.error, cores);
    EXPECT_EQ(dialog.title, row.title);
    EXPECT_EQ(dialog.message, row.message);
    if (row.button) {
      ASSERT_TRUE(dialog.action);
      EXPECT_EQ(dialog.action->first, *row.button);
    } else {
      EXPECT_FALSE(dialog.action);
    }
  }

  // The table compares only the buttons' labels. Here the actions behind them are checked:
  // installing support has to carry the game's id, opening a folder does not.
  const auto install = app::launch_error_dialog(saturn, not_found, cores);
  EXPECT_EQ(install.action->second,
            ui::library::LibraryAction::with_game(Tag::InstallSupport, "s1"));
  const auto missing = app::launch_error_dialog(gamecube, not_found, cores);
  // The details begin with the error's own text and add a line with the folder and the core that
  // was looked for.
  EXPECT_EQ(missing.details, not_found.text() + "\nNo GameCube core in " + cores.string() +
                                 " (looked for dolphin_libretro)");
  const auto load =
      app::launch_error_dialog(nes, core_error(CoreError::LoadGame{nes.path, "bad header"}), cores);
  // The path and the core's reason appear only in the details; the message for the player mentions
  // neither.
  EXPECT_EQ(load.details, nes.path.string() + ": bad header");
  const auto fake = app::launch_error_dialog(
      nes, EmulatorError::NotAGame{nes.path, rom_manager::signature::NotAGame{System::Nes}}, cores);
  EXPECT_EQ(fake.details, nes.path.string());
  const auto bios = app::launch_error_dialog(saturn, EmulatorError::BiosRequired{"a", "b"}, cores);
  EXPECT_EQ(bios.action->second, ui::library::LibraryAction::plain(Tag::OpenBiosFolder));
  EXPECT_EQ(bios.details, "BIOS required: a — b");
}

TEST(LaunchErrors, TheCoreUnavailableMessageOfNeoGeoAndOfAnUnlistedCore) {
  Folders folders;
  const fs::path cores = folders.dir / "cores";
  const EmulatorError not_found = core_error(CoreError::NotFound{"x", cores});
  // A zipped set needs a different core from a .neo file, which the tests above start on
  // geolith_hle_libretro.
  const RomEntry zip_set = game(folders.dir / "mslug.zip", System::NeoGeo, "z1", "Slug");
  EXPECT_EQ(app::launch_error_dialog(zip_set, not_found, cores).message,
            "This game needs fbneo_libretro in the cores folder.");
  // A core that is present but cannot be opened is not the catalog's concern.
  const RomEntry gamecube = game(folders.dir / "d.gcm", System::GameCube, "c1", "Disc");
  // The same game with NotFound gets the catalog's sentence in the table above. An Open error
  // means the file was there, so the message speaks of the core itself.
  const EmulatorError open = core_error(CoreError::Open{cores / "dolphin_libretro.so", "bad ELF"});
  EXPECT_EQ(app::launch_error_dialog(gamecube, open, cores).message,
            "The GameCube emulator core (dolphin_libretro) isn't available.");
}

TEST(LaunchInline, TheInlineSystemsAndTheLoadingWindowDelay) {
  std::vector<System> inline_systems;
  // Walks the enum by number and so relies on Unknown being its last value. A system that is newly
  // made inline turns up here and has to be added to the expected list, at its place in the enum's
  // order.
  for (int v = 0; v <= static_cast<int>(System::Unknown); ++v)
    if (app::runs_inline(static_cast<System>(v))) inline_systems.push_back(static_cast<System>(v));
  EXPECT_EQ(inline_systems, (std::vector<System>{System::Nintendo64, System::GameCube, System::Wii,
                                                 System::Psp, System::Dreamcast}));
  // The times are passed in as arguments, so the delay is tested without waiting. The limit counts
  // as reached: 99 ms is too early, 100 ms is due.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(app::loading_window_due(System::Dreamcast, t0, t0));
  EXPECT_FALSE(app::loading_window_due(System::Nes, t0, t0));
  EXPECT_FALSE(app::loading_window_due(System::Nes, t0, t0 + 99ms));
  EXPECT_TRUE(app::loading_window_due(System::Nes, t0, t0 + 100ms));
}

TEST(GameWindowSize, ScaledMinimumDefaultAndSavedSizes) {
  using play_viewport::PlayViewportSettings;
  // The picture's size, the saved window size if there is one, and the expected sizes as minimum
  // width, minimum height, width and height.
  struct Row {
    float w, h;
    std::optional<PlayViewportSettings> saved;
    app::GameWindowSize want;
  };
  // The minimum scales the picture to 480 lines and adds 16 and 8: 256 × 224 grows by 480/224 to
  // 548.6 wide, plus 16 is 564.6, rounded up to 565. The default is three times the picture plus
  // the same margins, 784 × 680. A saved size is taken without margins, but each side is raised to
  // its minimum on its own: 640 × 480 becomes 640 × 488.
  const std::vector<Row> rows = {
      {256, 240, std::nullopt, {528, 488, 784, 728}},
      {256, 240, PlayViewportSettings{640, 480}, {528, 488, 640, 488}},
      {256, 240, PlayViewportSettings{1280, 720}, {528, 488, 1280, 720}},
      {256, 224, std::nullopt, {565, 488, 784, 680}},
      {640, 576, std::nullopt, {656, 584, 1936, 1736}},  // taller than 480: scale 1
      {160, 144, std::nullopt, {550, 488, 550, 488}},    // three times is below the minimum
      {0, 0, std::nullopt, {16, 8, 16, 8}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.w << "x" << row.h);
    // A picture of 0 × 0 has to give a finite size too, which leaves just the margins of 16 and 8.
    const app::GameWindowSize got = app::game_window_size(row.w, row.h, row.saved);
    EXPECT_EQ(got.min_width, row.want.min_width);
    EXPECT_EQ(got.min_height, row.want.min_height);
    EXPECT_EQ(got.width, row.want.width);
    EXPECT_EQ(got.height, row.want.height);
  }
}

}  // namespace
