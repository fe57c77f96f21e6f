#pragma once

// Stand-ins for the services the application object holds that other
// modules are still building: the import queue, the Import-folder scan, the
// core installation and the cover cache. Each holds only what the frame reads or changes; when the
// service lands its own type takes the field's place under the same name and
// the stand-in goes. None of them does the service's work.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "rom_manager/mod.h"
#include "ui/status_shelf.h"

namespace app::seams {

// Stands for rom_manager::coordinator::ImportCoordinator.
struct ImportQueue {
  struct RunningJob {
    ui::status_shelf::Progress progress;
    bool cancel_raised = false;
    bool from_inbox = false;
  };
  std::size_t queued_requests = 0;
  std::optional<RunningJob> job;

  bool is_idle() const { return queued_requests == 0 && !job; }
  void queue_inbox() { ++queued_requests; }
  void cancel() {
    queued_requests = 0;
    if (job) job->cancel_raised = true;
  }
};

// Stands for rom_manager::inbox::InboxScan.
struct InboxScan {
  std::filesystem::path folder;
  ui::status_shelf::ImportFolderCounts counts;
};

// Stands for cores::install::InstallJob.
struct CoreInstall {
  std::string core_name;
  rom_manager::System system = rom_manager::System::Unknown;
  std::uint64_t total_bytes = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> downloaded =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

// Stands for ui::covers::CoverCache.
struct Covers {
  bool downloads_enabled = true;
  void set_downloads_enabled(bool enabled) { downloads_enabled = enabled; }
};

}  // namespace app::seams
