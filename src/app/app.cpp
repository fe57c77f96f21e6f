#include "app/app.h"

#include <fmt/format.h>

#include <utility>

#include "app/log.h"
#include "atomic_file/atomic_file.h"
#include "input/sdl_pads.h"
#include "settings/settings.h"
#include "text/utf8.h"

namespace app {

// What the steps before the game session found: the collection, the
// settings and the status line they leave.
struct StartState {
  rom_manager::CollectionStartup collection;
  settings::AppSettings settings;
  std::optional<std::string> status;
  StatusKind status_kind = StatusKind::Info;
  rom_manager::inbox::InboxScan inbox;
  std::optional<menu_entry::Startup> menu;
};

namespace {

// The settings, or their defaults and the sentence that says why.
std::pair<settings::AppSettings, std::optional<std::string>> load_settings_file(
    const fs::path& path) {
  auto loaded = settings::SettingsStore::load(path);
  if (loaded) return {*loaded, std::nullopt};
  const io::Error& error = loaded.error();
  log()->warn("settings {}: {}", text::lossy_utf8(path.native()), error.text());
  if (error.kind == io::ErrorKind::InvalidData) {
    // A file we cannot parse would be overwritten by the next change; keep
    // it for the user. Only a file that does not parse is moved: one that
    // merely could not be read may be fine the next time.
    if (auto aside = atomic_file::set_aside(path, "damaged")) {
      return {settings::AppSettings{},
              fmt::format("The settings file was damaged, so the settings are back to their "
                          "defaults. The old file is kept as {}.",
                          text::lossy_utf8(aside->native()))};
    }
  }
  return {settings::AppSettings{},
          fmt::format("Could not read the settings: {}. The defaults are used.", error.text())};
}

StartState prepare(const fs::path& data_dir) {
  StartState state;
  // The collection: a library.json that exists but cannot be loaded is set
  // aside (or, when that fails, left alone with the collection read-only);
  // only a missing file starts an empty, writable collection.
  state.collection = rom_manager::start_collection(data_dir);
  if (state.collection.notice) {
    state.status = state.collection.notice->text;
    state.status_kind = state.collection.notice->is_error ? StatusKind::Error : StatusKind::Info;
  }
  // The Import folder: a folder that cannot be made is only not there; the
  // scan reports what it finds.
  (void)rom_manager::inbox::ensure_dirs(data_dir);
  state.inbox = rom_manager::inbox::scan_inbox_for_library(data_dir, state.collection.library.roms.items());

  auto [values, settings_message] = load_settings_file(data_dir / "settings.json");
  state.settings = values;
  if (settings_message) {
    state.status = state.status ? *state.status + " " + *settings_message : *settings_message;
    state.status_kind = StatusKind::Error;
  }
  // The desktop menu entry, only when running from an AppImage: an entry of
  // ours for a moved or older copy is brought up to date without asking.
  state.menu = menu_entry::start_up(state.settings.menu_entry_declined);
  if (state.menu && state.menu->refresh_failure)
    log()->warn("could not update the application menu entry: {}",
                state.menu->refresh_failure->text());
  return state;
}

}  // namespace

namespace {

rom_manager::coordinator::ImportCoordinator coordinator_with(
    rom_manager::coordinator::WorkerBody worker) {
  if (worker) return rom_manager::coordinator::ImportCoordinator(std::move(worker));
  return rom_manager::coordinator::ImportCoordinator();
}

}  // namespace

CartValeApp::CartValeApp(fs::path data_dir_in, core::emulator::EmulatorSession session_in,
                         Now now_in, rom_manager::coordinator::WorkerBody worker)
    : data_dir(std::move(data_dir_in)),
      settings_path(data_dir / "settings.json"),
      play_viewport_path(data_dir / "play_viewport.json"),
      session(std::move(session_in)),
      import_coordinator(coordinator_with(std::move(worker))),
      covers(ui::covers::CoverCache::create(data_dir)),
      now(now_in ? std::move(now_in) : Now([] { return Clock::now(); })) {
  status_at = now();
  inbox_scanned_at = status_at;
}

std::unique_ptr<CartValeApp> CartValeApp::from_data_dir_with_gl(
    fs::path data_dir, std::shared_ptr<libretro::hw_render::GlContext> gl) {
  StartState state = prepare(data_dir);
  // The gamepads, the control maps and the game session come after the
  // settings, as the session's folders and maps depend on nothing above.
  auto session = core::emulator::EmulatorSession::create(input::sdl_pads::create_gamepad_manager(),
                                                         data_dir, std::move(gl));
  auto app = std::unique_ptr<CartValeApp>(
      new CartValeApp(std::move(data_dir), std::move(session), {}, {}));
  app->adopt(std::move(state));
  return app;
}

std::unique_ptr<CartValeApp> CartValeApp::from_parts(fs::path data_dir,
                                                     core::emulator::EmulatorSession session,
                                                     Now now,
                                                     rom_manager::coordinator::WorkerBody worker) {
  StartState state = prepare(data_dir);
  auto app = std::unique_ptr<CartValeApp>(new CartValeApp(
      std::move(data_dir), std::move(session), std::move(now), std::move(worker)));
  app->adopt(std::move(state));
  return app;
}

void CartValeApp::adopt(StartState&& state) {
  library = std::move(state.collection.library);
  inbox = std::move(state.inbox);
  collection_writable = state.collection.writable;
  legal_acknowledged = state.settings.legal_acknowledged;
  cover_art_opt_in = state.settings.cover_art_opt_in;
  favorites_only = state.settings.favorites_only;
  system_filter = state.settings.system_filter;
  collection_zoom = state.settings.collection_zoom;
  // The controller reads the application's clock, so its schedule and the
  // status line agree (and tests can move both).
  updates::Updates::Services services = updates::Updates::services_for(updates::build_config());
  services.now = now;
  updates = updates::Updates(state.settings.automatic_updates, updates::build_config(),
                             std::move(services));
  if (state.menu) {
    menu_entry.emplace(std::move(state.menu->entry), std::move(state.menu->appimage));
    show_menu_prompt = state.menu->prompt;
  }
  covers.set_downloads_enabled(legal_acknowledged && cover_art_opt_in);
  status = std::move(state.status);
  status_kind = state.status_kind;
  status_at = now();
  inbox_scanned_at = status_at;
}

void CartValeApp::set_status(StatusKind kind, std::string text) {
  status = std::move(text);
  status_kind = kind;
  status_at = now();
}

std::optional<std::chrono::milliseconds> CartValeApp::tick_status() {
  if (auto notice = session.take_notice()) set_status(StatusKind::Error, std::move(*notice));
  if (!status || status_kind == StatusKind::Error) return std::nullopt;
  const Instant current = now();
  // A clock that reads earlier than the stamp counts as no time passed.
  const auto elapsed = current > status_at ? current - status_at : Clock::duration::zero();
  if (elapsed >= STATUS_LIFETIME) {
    status.reset();
    return std::nullopt;
  }
  return std::chrono::ceil<std::chrono::milliseconds>(STATUS_LIFETIME - elapsed);
}

bool CartValeApp::no_dialog_open() const {
  return !show_legal && !show_settings && !show_about && !show_licenses && legal_acknowledged &&
         !launch_error && !delete_confirm && !clear_dialog && !edit_draft && !classify_queue &&
         (!library_write_error || write_error_dismissed);
}

rom_manager::CollectionFilter CartValeApp::collection_filter() const {
  return {search, favorites_only, system_filter};
}

}  // namespace app
