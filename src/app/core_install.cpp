// Installing a missing core from the library: the hero panel's and the launch
// error dialog's "Install Support" (pointer, keyboard or pad) end here. The
// catalog's offer is downloaded on the one install thread while the shelf
// shows its progress; without an offer the cores folder is opened so the
// player can add a core by hand. The frame polls the thread's one result
// without waiting.

#include <fmt/format.h>

#include <chrono>

#include "app/app.h"
#include "app/log.h"
#include "paths/paths.h"
#include "rom_manager/system.h"

namespace app {

using namespace std::chrono_literals;

void CartValeApp::fix_missing_core(std::string_view id) {
  const rom_manager::RomEntry* game = nullptr;
  for (const rom_manager::RomEntry& entry : library.roms) {
    if (entry.id == id) {
      game = &entry;
      break;
    }
  }
  if (game == nullptr) return;

  const fs::path cores_dir = paths::user_resource_dir("cores");
  const auto offer = cores::catalog::offer(*game);
  if (!offer) {
    if (auto reason = cores::catalog::unavailable(*game)) {
      set_status(StatusKind::Info, fmt::format("{} A core you add to this folder plays them.",
                                               reason->sentence(rom_manager::label(game->system))));
    }
    paths::reveal_in_file_manager(cores_dir);
    return;
  }
  if (core_install) {
    set_status(StatusKind::Info, fmt::format("Installing {} support. Try again when it finishes.",
                                             rom_manager::label(core_install->system)));
    return;
  }
  status.reset();
  // The job logs the address it downloads from and starts its thread; a
  // thread that cannot start sends that failure as its result, which the
  // next poll reports like any failed installation.
  core_install = cores::install::InstallJob::start(offer->core, offer->build, game->system,
                                                   cores_dir, install_body);
}

void CartValeApp::poll_core_install(Window& ui) {
  std::optional<cores::install::InstallResult> result = core_install->poll();
  if (!result) {
    // The shelf's progress moves while the download runs.
    ui.request_repaint_after(100ms);
    return;
  }
  const std::string label(rom_manager::label(core_install->system));
  core_install.reset();
  if (*result) {
    log()->info("installed {}", (**result).string());
    set_status(StatusKind::Success, fmt::format("{} support installed.", label));
  } else if (result->error().kind == cores::install::InstallError::Kind::Cancelled) {
    set_status(StatusKind::Info, fmt::format("{} install cancelled.", label));
  } else {
    const std::string reason = result->error().text();
    log()->warn("core install for {} failed: {}", label, reason);
    set_status(StatusKind::Error, fmt::format("Could not install {} support: {}.", label, reason));
  }
  ui.request_repaint();
}

}  // namespace app
