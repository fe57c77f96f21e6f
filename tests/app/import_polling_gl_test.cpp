// Taking in finished imports on a real window, with import workers the test
// scripts: what is counted, when library.json is written, the classify
// queue, the end of the run, --play, and the Import folder's BIOS pick-up.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "app/app.h"
#include "app_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "ui/gl_harness.h"

namespace {

namespace fs = std::filesystem;
using app::StatusKind;
using rom_manager::import::ImportBatch;
using ui::framework::event_loop::Frame;

// One scripted job: what it does to the worker's copy and what it returns.
using Job = std::function<ImportBatch(rom_manager::Library& copy)>;

// Runs the scripted jobs in order, one per request.
struct ScriptedImports {
  // Jobs are taken on the import worker's thread while the test owns the script on its own, so the
  // queue has a lock.
  struct Shared {
    std::mutex lock;
    std::deque<Job> jobs;
  };
  // Shared ownership lets the worker body keep the queue alive by itself, and copies of the body
  // take from the same queue instead of each replaying the script.
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();

  explicit ScriptedImports(std::vector<Job> jobs) {
    for (Job& job : jobs) shared->jobs.push_back(std::move(job));
  }
  rom_manager::coordinator::WorkerBody body() const {
    return [shared = shared](const rom_manager::coordinator::Request&, rom_manager::Library& copy,
                             const fs::path&, const rom_manager::import::ProgressFn&,
                             const std::atomic<bool>&) {
      Job job;
      {
        // The lock covers only taking the job out; the job itself runs after it is released.
        std::lock_guard hold(shared->lock);
        // A request beyond the script fails loudly: the throw reaches the application as a stopped
        // worker, whose error status the tests would see.
        if (shared->jobs.empty()) throw std::runtime_error("no job scripted");
        job = std::move(shared->jobs.front());
        shared->jobs.pop_front();
      }
      return job(copy);
    };
  }
};

rom_manager::RomEntry game(const std::string& id, const std::string& title, const fs::path& file) {
  rom_manager::RomEntry entry;
  entry.id = id;
  entry.title = title;
  entry.path = file;
  entry.system = rom_manager::System::Nes;
  return entry;
}

// Runs frames until `done` holds (or a generous frame budget runs out).
void run_until(app::CartValeApp& app, const std::function<bool()>& done) {
  // Tells a condition that was met from a run that ended because its 1500 frames were used up.
  bool reached = false;
  ui_test::run_script(
      ui_test::test_options(),
      [&](Frame& f) {
        app.update(f);
        f.request_repaint();
        // Checked after the update, so at least one frame is run; a condition that is true from
        // the start runs exactly one.
        if (done()) {
          reached = true;
          f.quit();
        }
      },
      1500);
  EXPECT_TRUE(reached);
}

struct stat stat_of(const fs::path& path) {
  struct stat st {};
  // A failed call is reported but does not stop the test; the zeroed struct is returned then.
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st;
}

TEST(ImportPolling, OnlyDuplicatesAreCountedWithoutWritingTheCollection) {
  test_support::TempDir dir;
  app_test::accept_notice(dir.path());
  test_support::write_file(dir / "a.nes", "NES\x1a");
  rom_manager::Library existing;
  existing.roms = std::vector<rom_manager::RomEntry>{game("a1", "Known", dir / "a.nes")};
  ASSERT_TRUE(existing.save(dir.path()));
  // The file's identity is noted before the application exists, so a write at any time from its
  // start on would show.
  const struct stat before = stat_of(dir / "library.json");

  ScriptedImports imports({[](rom_manager::Library&) {
    ImportBatch batch;
    batch.summary.duplicates = 2;
    return batch;
  }});
  app_test::FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock, imports.body());
  app->import_files({dir / "a.nes", dir / "b.nes"});
  // Both parts are needed: the worker has to be finished, and the session has to have ended, for
  // the summary to be in the status.
  run_until(*app, [&] { return app->import_idle() && !app->import_session.active; });

  EXPECT_EQ(app->status, "Skipped 2 duplicates");
  EXPECT_EQ(app->status_kind, StatusKind::Info);
  const struct stat after = stat_of(dir / "library.json");
  // A file replaced by renaming a new one over it gets another inode, while one rewritten in place
  // gets another modification time, so the two checks cover both ways of saving.
  EXPECT_EQ(after.st_ino, before.st_ino) << "library.json was replaced";
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(ImportPolling, FailuresAreOneEachAndCarryTheirText) {
  struct Case {
    const char* what;
    Job job;
    // Left empty, it means that the expected text is taken from ImportSummary::message() below.
    std::string status;
  };
  const Case cases[] = {
      {"skipped files only",
       [](rom_manager::Library&) {
         ImportBatch batch;
         batch.summary.skipped = 3;
         return batch;
       },
       ""},
      {"a notice only",
       [](rom_manager::Library&) {
         ImportBatch batch;
         batch.summary.notice = "Looks like a port, not a game.";
         return batch;
       },
       "Looks like a port, not a game."},
      {"errors",
       [](rom_manager::Library&) {
         ImportBatch batch;
         // With a skipped file and two errors at once, only the first error's text is expected in
         // the status.
         batch.summary.skipped = 1;
         batch.summary.errors = {"first problem", "second problem"};
         return batch;
       },
       "first problem"},
      {"a worker that throws",
       [](rom_manager::Library&) -> ImportBatch { throw std::runtime_error("boom"); },
       "Import worker stopped unexpectedly"},
  };
  for (const Case& c : cases) {
    test_support::TempDir dir;
    app_test::accept_notice(dir.path());
    ScriptedImports imports({c.job});
    app_test::FakeClock clock;
    auto app = app_test::make_app(dir.path(), clock, imports.body());
    app->import_files({dir / "x.bin"});
    run_until(*app, [&] { return !app->import_session.active; });
    std::string expected = c.status;
    if (expected.empty()) {
      // The count must equal the 3 that the job reports. Asking the summary for the text keeps its
      // wording out of this test.
      rom_manager::import::ImportSummary skipped;
      skipped.skipped = 3;
      expected = skipped.message();
    }
    EXPECT_EQ(app->status, expected) << c.what;
    EXPECT_EQ(app->status_kind, StatusKind::Error) << c.what;
    // No case added a game, so there is nothing to save and the file must not appear, not even
    // after the worker threw.
    EXPECT_FALSE(fs::exists(dir / "library.json")) << c.what;
  }
}

TEST(ImportPolling, TwoQueuedRunsEndOnceAndPlayStartsTheFirstGameAfterThem) {
  for (const bool play : {false, true}) {
    test_support::TempDir dir;
    app_test::accept_notice(dir.path());
    test_support::write_file(dir / "first.nes", "NES\x1a");
    test_support::write_file(dir / "second.nes", "NES\x1a");
    auto adds = [&](std::string id, std::string title, fs::path file) -> Job {
      // Captured by value, because the job runs later on the worker's thread, when the arguments
      // of adds are gone.
      return [=](rom_manager::Library& copy) {
        copy.upsert_rom_entry(game(id, title, file));
        ImportBatch batch;
        batch.summary.games = 1;
        rom_manager::import::UnresolvedImport folder;
        folder.label = title + " folder";
        batch.unresolved.push_back(folder);
        return batch;
      };
    };
    ScriptedImports imports(
        {adds("f1", "First", dir / "first.nes"), adds("s2", "Second", dir / "second.nes")});
    app_test::FakeClock clock;
    auto app = app_test::make_app(dir.path(), clock, imports.body());
    app->startup_play = play;
    app->import_files({dir / "first.nes"});
    // A second request of its own, queued before any frame has run, so both jobs belong to one
    // session.
    app->import_files({dir / "second.nes"});
    std::vector<std::string> statuses;
    test_support::LogCapture log;
    run_until(*app, [&] {
      // Frames that repeat the same status are folded into one entry, so the list shows each
      // change in order.
      if (app->status && (statuses.empty() || statuses.back() != *app->status))
        statuses.push_back(*app->status);
      return app->import_idle() && !app->import_session.active;
    });
    ASSERT_EQ(app->library.roms.size(), 2u);
    // This is the summary for a single game. It would appear if the session were summed up after
    // the first job; one summary for both says "Imported 2 ROMs".
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Imported ROM"), 0)
        << "the session ended after the first run";
    if (play) {
      // The launch is queued in the frame the run ended, after its summary.
      EXPECT_TRUE(log.contains("startup play: First (NES)"));
      EXPECT_FALSE(app->startup_play);
      EXPECT_EQ(statuses.back(), "Loading First…");
    } else {
      EXPECT_EQ(statuses, std::vector<std::string>{"Imported 2 ROMs"});
      EXPECT_EQ(app->status_kind, StatusKind::Success);
    }
    ASSERT_TRUE(app->classify_queue);
    ASSERT_EQ(app->classify_queue->size(), 2u);
    // Each job left one unresolved folder, and the queue must hold both in the order the jobs ran,
    // not just those of the last one.
    EXPECT_EQ((*app->classify_queue)[0].label, "First folder");
    EXPECT_EQ((*app->classify_queue)[1].label, "Second folder");
    const std::string saved = test_support::read_file(dir / "library.json");
    EXPECT_NE(saved.find("Second"), std::string::npos);
  }
}

TEST(ImportPolling, BiosInTheImportFolderIsInstalledOnlyOnceTheNoticeIsAccepted) {
  test_support::TempDir dir;
  // BIOS files go to the BIOS folder under the root: keep it in the test's.
  const test_support::ScopedEnv root("CARTVALE_ROOT", (dir / "root").string());
  const test_support::ScopedEnv legacy("HOLLOWFEN_ROOT", std::nullopt);
  fs::create_directories(dir / "root/bios");
  const fs::path inbox = dir / "import";
  // The contents are filler of 524288 equal bytes; the count checked below shows that the file is
  // still taken for a BIOS.
  test_support::write_file(inbox / "scph5501.bin", std::string(512 * 1024, '\x11'));
  app_test::FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  // The folder is already scanned when the application is built, before the first frame.
  ASSERT_EQ(app->inbox.bios, 1u);

  // Three rescans 5 s apart before acceptance: nothing moves.
  for (int i = 0; i < 3; ++i) {
    clock.advance(std::chrono::seconds(5));
    // A condition that holds at once runs a single frame, so each turn of the loop makes one
    // rescan due and gives it one frame to act.
    run_until(*app, [&] { return true; });
  }
  EXPECT_TRUE(fs::exists(inbox / "scph5501.bin"));
  EXPECT_TRUE(app->library.bios_files.empty());

  app->legal_acknowledged = true;
  // Allows up to three rescans, since the install may need more than one, and stops at the first
  // that brings the file into the library.
  for (int i = 0; i < 3 && app->library.bios_files.empty(); ++i) {
    clock.advance(std::chrono::seconds(5));
    run_until(*app, [&] { return true; });
  }
  // The file is moved, not copied: it is gone from the Import folder and found under the root.
  EXPECT_FALSE(fs::exists(inbox / "scph5501.bin"));
  EXPECT_EQ(app->library.bios_files.size(), 1u);
  EXPECT_TRUE(fs::exists(dir / "root/bios/scph5501.bin"));
  EXPECT_EQ(app->status, "BIOS installed.");
  EXPECT_EQ(app->inbox.bios, 0u);
  EXPECT_NE(test_support::read_file(dir / "library.json").find("scph5501.bin"), std::string::npos);
}

TEST(ImportPolling, AnImportFolderJobRescansTheFolderWhenItIsTakenIn) {
  test_support::TempDir dir;
  app_test::accept_notice(dir.path());
  const fs::path item = dir / "import" / "Blue Lagoon.nes";
  test_support::write_file(item, "NES\x1a");
  ScriptedImports imports({[item](rom_manager::Library&) {
    // The worker moves the item out of the folder, as the real one does.
    fs::remove(item);
    return ImportBatch{};
  }});
  app_test::FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock, imports.body());
  ASSERT_EQ(app->inbox.total, 1u);
  // Well inside the 5 s between periodic rescans.
  clock.advance(std::chrono::seconds(1));
  // Set by hand because the request goes straight to the coordinator and not through import_files;
  // the wait below needs a session that can end.
  app->import_session.active = true;
  app->import_coordinator.queue(rom_manager::coordinator::Request::inbox());
  run_until(*app, [&] { return app->import_idle() && !app->import_session.active; });
  EXPECT_EQ(app->inbox.total, 0u);
  // The fake clock moves only when advanced, so an equal time proves a scan after the one-second
  // step, too early for a periodic one.
  EXPECT_EQ(app->inbox_scanned_at, clock.at);
}

}  // namespace
