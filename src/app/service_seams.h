#pragma once

// Stand-ins for the services the application object holds that other
// modules are still building: the core installation and the cover cache.
// Each holds only what the frame reads or changes; when the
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
#include <string_view>

#include "rom_manager/mod.h"
#include "ui/status_shelf.h"

namespace app::seams {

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
  static Covers create(const std::filesystem::path&) { return {}; }
  void set_downloads_enabled(bool enabled) { downloads_enabled = enabled; }
  void invalidate(std::string_view) {}
};

}  // namespace app::seams
