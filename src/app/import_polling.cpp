// Driving the import queue once per frame and taking in what a finished job
// brought: the session's counts, the save, the folders for the classify
// dialog, the Import folder's counts, the end of the run and the --play game.
// Also the two imports that run on the main thread: BIOS files left in the
// Import folder, and a folder the user classified by hand.

#include <fmt/format.h>

#include <chrono>
#include <utility>
#include <variant>

#include "app/app.h"
#include "app/log.h"
#include "rom_manager/import_classify.h"
#include "rom_manager/playability.h"

namespace app {

namespace {

using rom_manager::coordinator::PollOutcome;
using rom_manager::import::ImportBatch;

bool added_something(const rom_manager::import::ImportSummary& summary) {
  return summary.games > 0 || summary.bios_files > 0 || summary.restored > 0;
}

std::uint32_t count(std::size_t n) { return static_cast<std::uint32_t>(n); }

}  // namespace

void CartValeApp::poll_imports(Window& ui) {
  PollOutcome outcome = import_coordinator.poll(library, data_dir);
  if (auto* failed = std::get_if<PollOutcome::Failed>(&outcome.what)) {
    // Nothing of the job reached the collection: count it and end the run
    // if nothing else waits.
    import_session.failures += 1;
    import_session.first_error = std::move(failed->text);
  } else if (auto* finished = std::get_if<PollOutcome::Finished>(&outcome.what)) {
    // The coordinator has merged the worker's copy by game id already.
    ImportBatch& batch = finished->batch;
    const rom_manager::import::ImportSummary& summary = batch.summary;
    ImportSession& s = import_session;
    s.imported_roms += count(summary.games);
    s.restored += count(summary.restored);
    s.imported_bios += count(summary.bios_files);
    s.duplicates += count(summary.duplicates);
    if (!batch.cancelled) {
      if (!summary.errors.empty()) {
        s.failures += 1;
        s.first_error = summary.errors.front();
      } else if (!added_something(summary) && summary.duplicates == 0 &&
                 (summary.notice || summary.skipped > 0)) {
        // Something was offered and nothing came of it.
        s.failures += 1;
        s.first_error = summary.notice ? *summary.notice : summary.message();
      }
    }
    // Duplicates alone change nothing worth writing.
    if (added_something(summary)) persist_library();
    if (!batch.unresolved.empty()) {
      if (!classify_queue) classify_queue.emplace();
      for (auto& folder : batch.unresolved) classify_queue->push_back(std::move(folder));
    }
    if (finished->from_inbox) {
      inbox = rom_manager::inbox::scan_inbox_for_library(data_dir, library.roms.items());
      inbox_scanned_at = now();
    }
  } else {
    return;
  }

  if (import_idle()) {
    finish_import_session();
    // The command line's game may have come with these imports.
    take_startup_play();
  }
  ui.request_repaint();
}

void CartValeApp::rescan_inbox(Window& ui) {
  const Instant scanned_before = inbox_scanned_at;
  auto installed = rom_manager::inbox::import_pending_bios(
      data_dir, library, {inbox, inbox_scanned_at, inbox_bios_seen}, now(), import_idle(),
      legal_acknowledged, [](const std::vector<fs::path>& bios, const rom_manager::RomEntry& game) {
        return rom_manager::import::can_start(rom_manager::import::playability(bios, game));
      });
  if (installed) {
    set_status(StatusKind::Info, std::move(installed->status));
    if (installed->save) persist_library();
  }
  if (inbox_scanned_at != scanned_before && inbox.total > 0) ui.request_repaint();
}

void CartValeApp::skip_classified_folder() {
  if (!classify_queue) return;
  if (!classify_queue->empty()) classify_queue->erase(classify_queue->begin());
  if (classify_queue->empty()) classify_queue.reset();
}

void CartValeApp::import_classified(rom_manager::System system) {
  if (!classify_queue || classify_queue->empty()) {
    classify_queue.reset();
    return;
  }
  rom_manager::import::ImportSummary summary;
  rom_manager::import::confirm_unresolved_import(system, classify_queue->front(), data_dir, library,
                                                 summary);
  set_status(StatusKind::Info, summary.message());
  if (added_something(summary)) persist_library();
  skip_classified_folder();
}

}  // namespace app
