#pragma once

// The import queue of the application. The main thread queues requests; one
// at a time runs on a thread named "cartvale-import" over a copy of the
// collection, writing a shared progress record and reading a shared cancel
// flag. Once that thread has ended, `poll` (main thread, once per frame)
// joins it and merges the copy back by game id. Everything but the shared
// record and flag belongs to the main thread; the worker owns its copy of the
// collection, a copy of the data directory and its request.

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "rom_manager/import_progress.h"
#include "rom_manager/import_summary.h"
#include "rom_manager/library.h"

namespace rom_manager::coordinator {

namespace fs = std::filesystem;

// One queued import.
struct Request {
  // Files, folders and archives (Add Games, dropped files, the command line).
  struct Paths {
    std::vector<fs::path> paths;
  };
  // Everything waiting in the Import folder.
  struct Inbox {};
  std::variant<Paths, Inbox> what;

  static Request paths(std::vector<fs::path> paths) { return {Paths{std::move(paths)}}; }
  static Request inbox() { return {Inbox{}}; }
  bool is_inbox() const { return std::holds_alternative<Inbox>(what); }
};

// What the worker thread runs: the import of one request into the copy.
using WorkerBody = std::function<import::ImportBatch(const Request&, Library& copy,
                                                     const fs::path& data_dir,
                                                     const import::ProgressFn& progress,
                                                     const std::atomic<bool>& cancel)>;

// The record and flag the worker shares with the main thread, and the
// worker's result, handed over when `finished` is set.
struct SharedState {
  std::mutex lock;
  import::ImportProgress progress;
  std::atomic<bool> cancel{false};
  std::atomic<bool> finished{false};
  // Written by the worker before `finished`; read by the main thread after.
  std::optional<Library> copy;
  import::ImportBatch batch;
  bool stopped_unexpectedly = false;
};

// The running import.
struct Job {
  std::thread handle;
  std::shared_ptr<SharedState> shared;
  bool from_inbox = false;
};

// What one `poll` reports.
struct PollOutcome {
  struct Idle {};
  struct Started {};
  struct Failed {
    std::string text;
  };
  struct Finished {
    import::ImportBatch batch;
    bool from_inbox = false;
  };
  std::variant<Idle, Started, Failed, Finished> what;
};

class ImportCoordinator {
 public:
  // With the import run and the Import folder's import as the worker body.
  ImportCoordinator();
  explicit ImportCoordinator(WorkerBody body);
  // Cancels, waits for a running worker and throws its result away.
  ~ImportCoordinator();
  ImportCoordinator(const ImportCoordinator&) = delete;
  ImportCoordinator& operator=(const ImportCoordinator&) = delete;

  void queue(Request request) { queue_.push_back(std::move(request)); }

  // Starts the next request when nothing runs; takes in a job whose thread
  // has ended, merging its copy into `library`. Never waits for a running
  // thread.
  PollOutcome poll(Library& library, const fs::path& data_dir);

  // What the status shelf shows; none when idle.
  std::optional<import::ImportProgress> progress() const;
  bool is_idle() const { return !job_ && queue_.empty(); }
  // Drops every waiting request and asks the running job to stop.
  void cancel();

 private:
  WorkerBody body_;
  std::deque<Request> queue_;
  std::optional<Job> job_;
};

// Folds an import's copy into the collection: entries found by id take the
// copy's path, disc information and fingerprint (their title, system and
// play time stay); new entries are appended; BIOS paths are added when they
// are regular files; favourites stay as they are.
void merge_by_id(Library& library, Library copy);

}  // namespace rom_manager::coordinator
