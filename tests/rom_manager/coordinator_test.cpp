/*
 * Drives an ImportCoordinator from the test thread, which plays the main thread, with a lambda as
 * the worker body. The path is the same throughout: queue() stores a request, one poll() starts it
 * on a worker that gets its own copy of the library, and a later poll() reports Finished or Failed
 * and, on success, merges the copy into the live library. Gate holds the worker at a known point,
 * so the tests can look at progress, cancel or edit the library while a job is surely running.
 */
#include "rom_manager/coordinator.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "rom_manager/archives.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace coordinator = rom_manager::coordinator;
using coordinator::ImportCoordinator;
using coordinator::PollOutcome;
using coordinator::Request;
using rom_manager::Library;
using rom_manager::RomEntry;
using rom_manager::import::ImportBatch;
using rom_manager::import::ImportProgress;
using rom_manager::import::ProgressFn;
using test_support::TempDir;
using test_support::write_file;

namespace {

RomEntry entry(std::string id, std::string title, fs::path path) {
  RomEntry e;
  e.id = std::move(id);
  e.title = std::move(title);
  e.path = std::move(path);
  e.system = rom_manager::System::GameBoy;
  return e;
}

// Polls until the job is taken in (a few seconds at most).
PollOutcome poll_until_done(ImportCoordinator& c, Library& library, const fs::path& data) {
  for (int i = 0; i < 5000; ++i) {
    PollOutcome outcome = c.poll(library, data);
    // Any outcome but Idle ends the loop, Started included, so the caller must have taken the
    // Started outcome with a poll of its own first.
    if (!std::holds_alternative<PollOutcome::Idle>(outcome.what)) return outcome;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // ADD_FAILURE records the failure and carries on; FAIL would not compile here, because it
  // returns without a value.
  ADD_FAILURE() << "the job never ended";
  return {};
}

// A worker body that waits until it is released or cancelled.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  // Guarded by lock. It stays true once set, so a release that comes before the wait is not lost.
  bool open = false;

  void release() {
    std::lock_guard hold(lock);
    open = true;
    changed.notify_all();
  }
  void wait(const std::atomic<bool>& cancel) {
    // Setting the cancel flag does not notify this condition variable, so the wait below wakes
    // each millisecond to look at the flag again. With a plain wait, a cancelled worker could
    // sleep forever.
    std::unique_lock hold(lock);
    while (!open && !cancel.load()) changed.wait_for(hold, std::chrono::milliseconds(1));
  }
};

std::string thread_name() {
  // Linux thread names take at most 16 bytes with the closing NUL. The name expected below has 15
  // characters, so it just fits.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(ImportCoordinator, RequestsRunOneAtATimeInOrderOnTheImportThread) {
  // The worker fills both vectors without a lock. The test reads them only after a job has been
  // reported as finished and before it polls for the next one.
  std::vector<std::string> ran;
  std::vector<std::string> names;
  ImportCoordinator c([&](const Request& request, Library&, const fs::path&, const ProgressFn&,
                          const std::atomic<bool>&) {
    ran.push_back(std::get<Request::Paths>(request.what).paths.at(0).string());
    names.push_back(thread_name());
    return ImportBatch{};
  });
  Library library;
  EXPECT_TRUE(std::holds_alternative<PollOutcome::Idle>(c.poll(library, "/data").what));
  EXPECT_FALSE(c.progress());
  for (const char* p : {"a", "b", "c"}) c.queue(Request::paths({p}));
  EXPECT_FALSE(c.is_idle());
  EXPECT_EQ(c.progress()->stage, "Preparing import");
  // One job needs a poll that starts it and then polls until it ends. The poll that reports an end
  // does not start the next request, so the next round again sees Started.
  for (int job = 0; job < 3; ++job) {
    ASSERT_TRUE(std::holds_alternative<PollOutcome::Started>(c.poll(library, "/data").what));
    auto done = poll_until_done(c, library, "/data");
    ASSERT_TRUE(std::holds_alternative<PollOutcome::Finished>(done.what));
    EXPECT_EQ(ran.size(), static_cast<std::size_t>(job + 1));
  }
  EXPECT_TRUE(c.is_idle());
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(names, (std::vector<std::string>(3, "cartvale-import")));
}

TEST(ImportCoordinator, ProgressIsTheWorkersRecordUntilACancel) {
  // reported tells the test that the worker has sent its progress; gate then holds the worker and
  // is never released, so only the cancel flag lets it go. Both are declared before the
  // coordinator and thus outlive it, which matters when a failed ASSERT leaves the test while the
  // worker still uses them.
  Gate reported;
  Gate gate;
  ImportCoordinator c([&](const Request&, Library&, const fs::path&, const ProgressFn& progress,
                          const std::atomic<bool>& cancel) {
    ImportProgress p = ImportProgress::create("Importing").with_detail("game.gb");
    p.fraction = 0.5f;
    progress(p);
    // Must follow the progress call: the test reads the record as soon as this opens.
    reported.release();
    gate.wait(cancel);
    ImportBatch batch;
    batch.cancelled = cancel.load();
    return batch;
  });
  Library library;
  c.queue(Request::paths({"a"}));
  c.queue(Request::paths({"b"}));
  c.queue(Request::paths({"c"}));
  ASSERT_TRUE(std::holds_alternative<PollOutcome::Started>(c.poll(library, "/data").what));
  reported.wait(rom_manager::archives::NEVER_CANCELLED);
  EXPECT_EQ(c.progress()->stage, "Importing");
  EXPECT_EQ(c.progress()->detail, "game.gb");
  EXPECT_EQ(c.progress()->fraction, 0.5f);

  // Cancel with two requests waiting: both go, the running job still ends
  // through poll, and nothing else starts.
  c.cancel();
  // The cancel replaces the worker's record at once, even though the job is still winding down:
  // the fraction it reported, 0.5, is gone.
  const auto cancelling = c.progress();
  EXPECT_EQ(cancelling->stage, "Cancelling import");
  EXPECT_TRUE(cancelling->cancelling);
  EXPECT_FALSE(cancelling->fraction);
  auto done = poll_until_done(c, library, "/data");
  ASSERT_TRUE(std::holds_alternative<PollOutcome::Finished>(done.what));
  EXPECT_TRUE(std::get<PollOutcome::Finished>(done.what).batch.cancelled);
  EXPECT_TRUE(c.is_idle());
  EXPECT_TRUE(std::holds_alternative<PollOutcome::Idle>(c.poll(library, "/data").what));
}

TEST(ImportCoordinator, MergeKeepsWhatTheMainThreadChangedMeanwhile) {
  TempDir dir;
  write_file(dir / "bios/gba_bios.bin", "b");
  Gate gate;
  // Set once the worker body has its copy. The test waits for it before editing, so its edits are
  // missing from the copy and only a merge can bring both sides together.
  std::atomic<bool> copied{false};
  ImportCoordinator c([&](const Request&, Library& copy, const fs::path&, const ProgressFn&,
                          const std::atomic<bool>& cancel) {
    copied = true;
    gate.wait(cancel);
    // The import touches the existing game and adds one.
    copy.edit_game(0, [](RomEntry& game) {
      game.path = "/imported/a.gb";
      game.title = "Import's title";
      game.content_hash = "abc";
    });
    copy.roms.push_back(entry("new", "New", "/imported/new.gb"));
    copy.bios_files.push_back(dir / "bios/gba_bios.bin");
    // This file is not created on disk, so the merge must leave it out, while gba_bios.bin exists
    // and is taken over.
    copy.bios_files.push_back(dir / "bios/vanished.bin");
    // Goes against the favourites set on the main thread below; the merge keeps the main thread's
    // list.
    copy.favorites = {"new"};
    return ImportBatch{};
  });
  Library library;
  library.roms.push_back(entry("a", "Old", "/old/a.gb"));
  c.queue(Request::paths({"x"}));
  ASSERT_TRUE(std::holds_alternative<PollOutcome::Started>(c.poll(library, "/data").what));
  while (!copied) std::this_thread::yield();
  // Edits on the main thread while the job runs.
  library.edit_game(0, [](RomEntry& game) { game.title = "Edited"; });
  library.mark_played("a", 42);
  // Now position 1 is "later" here and "new" in the copy, so the merge cannot match games by
  // position. "new" has to be appended behind "later".
  library.roms.push_back(entry("later", "Later", "/old/later.gb"));
  library.favorites = {"a"};
  gate.release();
  ASSERT_TRUE(std::holds_alternative<PollOutcome::Finished>(poll_until_done(c, library, "/data").what));

  ASSERT_EQ(library.roms.size(), 3u);
  // Both sides changed the title, and the main thread's edit wins. Path and hash were changed by
  // the import alone, so its values are taken.
  EXPECT_EQ(library.roms[0].title, "Edited");
  EXPECT_EQ(library.roms[0].last_played, 42u);
  EXPECT_EQ(library.roms[0].path, "/imported/a.gb");
  EXPECT_EQ(library.roms[0].content_hash, "abc");
  EXPECT_EQ(library.roms[1].id, "later");
  EXPECT_EQ(library.roms[2].id, "new");
  EXPECT_EQ(library.bios_files, std::vector<fs::path>{dir / "bios/gba_bios.bin"});
  EXPECT_EQ(library.favorites, std::vector<std::string>{"a"});
}

TEST(ImportCoordinator, AThrowingWorkerLeavesTheCollectionAsItWas) {
  // The return type is spelled out because a body that only throws would be deduced as void.
  ImportCoordinator c([](const Request&, Library& copy, const fs::path&, const ProgressFn&,
                         const std::atomic<bool>&) -> ImportBatch {
    // Changes the copy before throwing, to show that half-done work is dropped and does not reach
    // the live library.
    copy.roms.clear();
    throw std::runtime_error("boom");
  });
  Library library;
  library.roms.push_back(entry("a", "A", "/a.gb"));
  c.queue(Request::inbox());
  ASSERT_TRUE(std::holds_alternative<PollOutcome::Started>(c.poll(library, "/data").what));
  auto done = poll_until_done(c, library, "/data");
  ASSERT_TRUE(std::holds_alternative<PollOutcome::Failed>(done.what));
  // The text is fixed; the exception's own message, "boom", is not passed on.
  EXPECT_EQ(std::get<PollOutcome::Failed>(done.what).text, "Import worker stopped unexpectedly");
  ASSERT_EQ(library.roms.size(), 1u);
  EXPECT_TRUE(c.is_idle());
}

TEST(ImportCoordinator, DroppingItWaitsForTheJobAndDiscardsItsResult) {
  Library library;
  library.roms.push_back(entry("a", "A", "/a.gb"));
  std::atomic<bool> finished{false};
  Gate gate;
  {
    ImportCoordinator c([&](const Request&, Library& copy, const fs::path&, const ProgressFn&,
                            const std::atomic<bool>& cancel) {
      // Nothing releases this gate, so the destructor has to set the cancel flag before it waits
      // for the worker, or the test would hang at the end of the block.
      gate.wait(cancel);
      copy.roms.clear();
      finished = true;
      return ImportBatch{};
    });
    c.queue(Request::paths({"x"}));
    ASSERT_TRUE(std::holds_alternative<PollOutcome::Started>(c.poll(library, "/data").what));
  }
  // finished is set after the wait, so true here means the destructor did not return before the
  // worker was through. No poll followed, hence no merge, and the cleared copy left the library
  // alone.
  EXPECT_TRUE(finished);
  EXPECT_EQ(library.roms.size(), 1u);
}

}  // namespace
