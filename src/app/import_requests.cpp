// The road of an import up to the queue: the file picker's thread and its
// answer, the request for a list of paths, and the session that counts what
// the run did and becomes one status sentence when the run ends.

#include <fmt/format.h>
#include <pthread.h>

#include <system_error>
#include <thread>
#include <utility>

#include "app/app.h"
#include "app/file_picker.h"
#include "app/log.h"
#include "rom_manager/profile.h"

namespace app {

namespace {

// "{n} {singular}" or "{n} {plural}".
std::string counted(std::uint32_t n, std::string_view singular, std::string_view plural) {
  return fmt::format("{} {}", n, n == 1 ? singular : plural);
}

}  // namespace

std::string ImportSession::changes() const {
  const std::uint32_t roms = imported_roms, bios = imported_bios;
  std::string head;
  if (roms == 0 && bios == 0) {
    head = "No files imported";
  } else if (bios == 0) {
    head = roms == 1 ? "Imported ROM" : fmt::format("Imported {} ROMs", roms);
  } else if (roms == 0) {
    head = bios == 1 ? "Imported BIOS" : fmt::format("Imported {} BIOS files", bios);
  } else {
    head = fmt::format("Imported {}, {}", counted(roms, "ROM", "ROMs"),
                       counted(bios, "BIOS file", "BIOS files"));
  }
  if (restored == 0) return head;
  const std::string restored_part =
      fmt::format("Restored {}", counted(restored, "game file", "game files"));
  if (roms == 0 && bios == 0) return restored_part;
  return fmt::format("{} · {}", head, restored_part);
}

void CartValeApp::note_picker_parent(Window& ui) {
  if (picker_parent.empty() && ui.sdl() != nullptr)
    picker_parent = file_picker::parent_handle(ui.sdl());
}

void CartValeApp::open_file_dialog() {
  if (file_dialog) return;
  auto [sender, receiver] = core::channel::make<std::vector<fs::path>>();
  try {
    // Detached: the user may take as long as they like, and a program that
    // quits meanwhile has nothing to wait for. The thread owns copies only.
    std::thread([parent = picker_parent, out = std::move(sender)]() mutable {
      // Thread names hold 15 bytes: "cartvale-file-dialog" is cut to this.
      pthread_setname_np(pthread_self(), "cartvale-file-d");
      std::vector<fs::path> picked;
      try {
        picked = file_picker::pick_files(parent, rom_manager::profile::import_dialog_extensions());
      } catch (...) {
        picked.clear();
      }
      // A receiver that went away is no one's business.
      (void)out.send(std::move(picked));
    }).detach();
  } catch (const std::system_error& error) {
    log()->error("could not open the file picker: {}", error.code().message());
    return;
  }
  file_dialog = std::move(receiver);
}

void CartValeApp::import_files(std::vector<fs::path> paths) {
  if (paths.empty() || !legal_acknowledged) return;
  import_session.active = true;
  import_coordinator.queue(rom_manager::coordinator::Request::paths(std::move(paths)));
}

void CartValeApp::finish_import_session() {
  if (!import_session.active) return;
  const ImportSession& s = import_session;
  const bool changed = s.imported_roms + s.restored + s.imported_bios > 0;
  std::string text;
  StatusKind kind = StatusKind::Info;
  if (s.cancelled) {
    text = changed ? fmt::format("Import cancelled. {} before that.", s.changes())
                   : "Import cancelled.";
  } else if (changed) {
    text = s.changes();
    if (s.duplicates > 0)
      text = fmt::format("{} · skipped {} duplicate{}", text, s.duplicates,
                         s.duplicates == 1 ? "" : "s");
    if (s.failures > 0) {
      text = fmt::format("{} · {}", text, s.first_error.value_or("Some files failed"));
    } else {
      kind = StatusKind::Success;
    }
  } else if (s.duplicates == 0 || s.failures > 0) {
    text = s.first_error.value_or("No files imported");
    kind = StatusKind::Error;
  } else {
    text = fmt::format("Skipped {} duplicate{}", s.duplicates, s.duplicates == 1 ? "" : "s");
  }
  // An unsaved collection matters more than what the import brought.
  if (library_write_error) {
    set_status(StatusKind::Error, *library_write_error);
  } else {
    set_status(kind, std::move(text));
  }
  import_session = ImportSession{};
}

}  // namespace app
