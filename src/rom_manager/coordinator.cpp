/*
 * Runs queued imports one at a time on a worker thread and merges each result into the live
 * collection. Each `poll` takes at most one step: it starts the front request, reports that
 * nothing changed, or takes in a finished job. The worker gets its own snapshot of the collection,
 * so the main thread can keep editing meanwhile. Progress passes under a mutex, while the result
 * is handed over through the `finished` flag.
 */
#include "rom_manager/coordinator.h"

#include <pthread.h>

#include <fmt/format.h>

#include <string_view>
#include <system_error>
#include <unordered_map>

#include "rom_manager/import.h"
#include "rom_manager/inbox.h"

namespace rom_manager::coordinator {

namespace {

constexpr std::string_view PREPARING = "Preparing import";

import::ImportProgress preparing() { return import::ImportProgress::create(std::string(PREPARING)); }

// The references bind to copies held by the thread itself, so the body and the shared state
// outlive anything the coordinator does with its own.
void run_worker(const WorkerBody& body, Request request, Library copy, fs::path data_dir,
                const std::shared_ptr<SharedState>& shared) {
  // Linux allows 15 characters here and this name uses all of them; a longer one would be
  // rejected.
  pthread_setname_np(pthread_self(), "cartvale-import");
  try {
    const import::ProgressFn progress = [&shared](import::ImportProgress report) {
      std::lock_guard hold(shared->lock);
      shared->progress = std::move(report);
    };
    shared->batch = body(request, copy, data_dir, progress, shared->cancel);
    shared->copy = std::move(copy);
  } catch (...) {
    // An exception leaving a thread function would end the whole program, so it becomes a flag
    // that `poll` reports as a failure.
    shared->stopped_unexpectedly = true;
  }
  // Must stay the last write. The release store pairs with the acquire load in `poll` and makes
  // the result fields visible there; it sits outside the try so that a failed job finishes too.
  shared->finished.store(true, std::memory_order_release);
}

import::ImportBatch import_request(const Request& request, Library& copy, const fs::path& data_dir,
                                  const import::ProgressFn& progress,
                                  const std::atomic<bool>& cancel) {
  if (const auto* paths = std::get_if<Request::Paths>(&request.what))
    return import::import_paths_cancellable(paths->paths, copy, data_dir, progress, cancel);
  (void)inbox::ensure_dirs(data_dir);
  // Listed when the job runs, so files that arrive while the request waits in the queue are
  // included.
  const std::vector<fs::path> items = inbox::list_pending_items(inbox::inbox_dir(data_dir));
  inbox::InboxImportResult result = inbox::import_items(items, copy, data_dir, progress, cancel);
  // The Import folder never opens the classify dialog.
  import::ImportBatch batch;
  batch.summary = std::move(result.summary);
  batch.cancelled = result.cancelled;
  return batch;
}

}  // namespace

ImportCoordinator::ImportCoordinator() : ImportCoordinator(import_request) {}

ImportCoordinator::ImportCoordinator(WorkerBody body) : body_(std::move(body)) {}

ImportCoordinator::~ImportCoordinator() {
  cancel();
  // Destroying a thread that is still joinable would terminate the program. The cancel above comes
  // first to keep this wait short.
  if (job_ && job_->handle.joinable()) job_->handle.join();
}

void ImportCoordinator::cancel() {
  queue_.clear();
  // Only asks: the job stays in place until `poll` joins it, and requests queued meanwhile wait
  // their turn.
  if (job_) job_->shared->cancel.store(true);
}

std::optional<import::ImportProgress> ImportCoordinator::progress() const {
  if (!job_) {
    if (queue_.empty()) return std::nullopt;
    return preparing();
  }
  // Answers from the flag, so the display changes at once without waiting for the worker's next
  // report.
  if (job_->shared->cancel.load()) {
    import::ImportProgress cancelling = import::ImportProgress::create("Cancelling import");
    cancelling.cancelling = true;
    return cancelling;
  }
  std::lock_guard hold(job_->shared->lock);
  return job_->shared->progress;
}

PollOutcome ImportCoordinator::poll(Library& library, const fs::path& data_dir) {
  if (!job_) {
    if (queue_.empty()) return {PollOutcome::Idle{}};
    Request request = std::move(queue_.front());
    queue_.pop_front();
    auto shared = std::make_shared<SharedState>();
    shared->progress = preparing();
    // Read now because the request is moved into the thread below.
    const bool from_inbox = request.is_inbox();
    try {
      std::thread handle(run_worker, body_, std::move(request), Library(library), data_dir,
                         shared);
      job_ = Job{std::move(handle), std::move(shared), from_inbox};
    } catch (const std::system_error& error) {
      // The request has already left the queue, so one that cannot start is dropped rather than
      // tried again every frame.
      return {PollOutcome::Failed{fmt::format("Could not start import: {}", error.code().message())}};
    }
    // A job is never taken in during the call that started it.
    return {PollOutcome::Started{}};
  }
  if (!job_->shared->finished.load(std::memory_order_acquire)) return {PollOutcome::Idle{}};

  Job job = std::move(*job_);
  // Cleared before the result is examined, so the next request can start whichever way this one
  // ended.
  job_.reset();
  // The thread has ended: this join does not wait.
  job.handle.join();
  SharedState& done = *job.shared;
  if (done.stopped_unexpectedly || !done.copy)
    return {PollOutcome::Failed{"Import worker stopped unexpectedly"}};
  // A cancelled job is merged as well, so whatever its copy holds by then is kept.
  merge_by_id(library, std::move(*done.copy));
  return {PollOutcome::Finished{std::move(done.batch), job.from_inbox}};
}

void merge_by_id(Library& library, Library copy) {
  std::unordered_map<std::string, std::size_t> position;
  position.reserve(library.roms.size());
  // Positions stay valid during the merge because new games are only appended.
  for (std::size_t i = 0; i < library.roms.size(); ++i) position.emplace(library.roms[i].id, i);
  for (const RomEntry& entry : copy.roms) {
    auto found = position.find(entry.id);
    if (found == position.end()) {
      library.roms.push_back(entry);
      continue;
    }
    // The live entry may have been edited while the import ran, so only the fields named here are
    // overwritten.
    library.edit_game(found->second, [&](RomEntry& kept) {
      kept.path = entry.path;
      kept.multi_disc = entry.multi_disc;
      kept.content_hash = entry.content_hash;
    });
  }
  for (fs::path& bios : copy.bios_files) library.add_bios(std::move(bios));
}

}  // namespace rom_manager::coordinator
