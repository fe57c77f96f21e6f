// The application's side of the Settings, About and licence dialogs: which
// of them is drawn this frame, what the Settings view reads, and the
// commands they report, carried out right after drawing.
//
// The three dialogs stack without clearing one another's flags: the licence
// list or the legal notice covers About, and About covers Settings, so
// closing the upper one shows the one beneath in the next frame. That next
// frame must come even when no input follows: a frame that changes which
// dialog shows asks for it.

#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "app/app.h"
#include "app/log.h"
#include "feedback/feedback.h"
#include "paths/paths.h"
#include "rom_manager/bios.h"
#include "settings/settings.h"
#include "ui/framework/window.h"
#include "ui/licenses.h"
#include "ui/settings.h"
#include "ui/theme.h"

namespace app {

namespace {

using namespace std::chrono_literals;
namespace view = ui::settings;

// While Settings is open the update progress and the controller list keep
// moving.
constexpr auto SETTINGS_REPAINT = 250ms;
// A cancelled update is not offered again for this long.
constexpr auto CANCELLED_UPDATE_PAUSE = std::chrono::hours(6);

// The normal close request of the main window, handled at the start of the
// next frame as if the user had closed it.
void request_main_window_close(ui::framework::window::Window& ui) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  event.window.windowID = ui.id();
  SDL_PushEvent(&event);
}

}  // namespace

void CartValeApp::show_settings_and_about(Window& ui) {
  const auto shown = [this] {
    return std::array{show_settings, show_about, show_licenses, show_legal};
  };
  const auto before = shown();
  draw_settings_and_about(ui);
  if (shown() != before) ui.request_repaint();
}

void CartValeApp::draw_settings_and_about(Window& ui) {
  if (show_settings && !show_about) {
    const std::uint8_t menu = menu_state();
    if (play_viewport_open || pending_launch) {
      session.gamepads.poll();
    } else {
      (void)session.gamepads.poll_library();
    }
    ui.request_repaint_after(SETTINGS_REPAINT);
    const view::GamepadNames names = session.gamepads.names();
    collection_zoom =
        std::clamp(collection_zoom, settings::MIN_COLLECTION_ZOOM, settings::MAX_COLLECTION_ZOOM);
    view::SettingsAction action;
    const ui::theme::ModalResponse modal = ui::theme::modal(ui, "settings", view::WIDTH, [&] {
      view::show_settings(ui, view::WIDTH, updates, action, collection_zoom, menu, cover_art_opt_in,
                          installed_cores, names);
    });
    if (modal.should_close) action = view::SettingsAction{view::Close, false};
    apply_settings_action(ui, action.code, action.value);
  }

  if (show_licenses) {
    bool close = false;
    const ui::theme::ModalResponse modal =
        ui::theme::modal(ui, "third_party_licenses", ui::licenses::WIDTH,
                         [&] { ui::licenses::show(ui, ui::licenses::WIDTH, close); });
    if (close || modal.should_close) show_licenses = false;
  } else if (show_about && !show_legal) {
    std::uint8_t answer = 255;
    const ui::theme::ModalResponse modal = ui::theme::modal(
        ui, "about", view::ABOUT_WIDTH, [&] { view::show_about(ui, view::ABOUT_WIDTH, answer); });
    if (modal.should_close) answer = 2;
    switch (answer) {
      case 0:
        show_legal = true;
        break;
      case 1:
        show_licenses = true;
        break;
      case 2:
        show_about = false;
        break;
      default:
        break;
    }
  }
}

void CartValeApp::apply_settings_action(Window& ui, std::uint8_t code, bool value) {
  using updates::State;
  switch (code) {
    case view::OpenDataFolder:
      paths::reveal_in_file_manager(data_dir);
      break;
    case view::OpenImportFolder:
      if (!inbox.dir.empty()) paths::reveal_in_file_manager(inbox.dir);
      break;
    case view::RemoveAllGames:
      show_settings = false;
      if (can_clear_library()) clear_dialog = false;
      break;
    case view::OpenCoresFolder:
      paths::reveal_in_file_manager(paths::user_resource_dir("cores"));
      break;
    case view::OpenBiosFolder:
      paths::reveal_in_file_manager(rom_manager::bios::bios_dir());
      break;
    case view::SetCoverDownloads:
      set_artwork_downloads(value);
      break;
    case view::CheckForUpdate:
      if (updates.state.is<State::Idle>() || updates.state.is<State::Message>())
        updates.start_check(now());
      break;
    case view::CancelUpdate:
      cancel_update();
      break;
    case view::RestartToUpdate:
      if (updates.state.is<State::Ready>()) {
        show_settings = false;
        restart_after_update = true;
        request_main_window_close(ui);
      }
      break;
    case view::SetAutoUpdate:
      set_automatic_updates(value);
      break;
    case view::SaveCoverSize:
      save_cover_size();
      break;
    case view::AddMenuEntry:
      add_menu_entry();
      break;
    case view::RemoveMenuEntry:
      remove_menu_entry();
      break;
    case view::OpenAbout:
      show_about = true;
      break;
    case view::WriteFeedback:
      feedback::open_mail(installed_cores);
      break;
    case view::Close:
      show_settings = false;
      break;
    default:
      break;
  }
}

void CartValeApp::cancel_update() {
  using updates::State;
  const bool ready = updates.state.is<State::Ready>();
  if (!ready && !updates.state.is<State::Downloading>()) return;
  // A pending collection error is the more important message.
  if (ready && !library_write_error) set_status(StatusKind::Info, "Update cancelled.");
  // The controller raises the download's cancel flag, drops a staged
  // package with its folder and waits 6 hours before the next check.
  updates.cancel(now());
}

void CartValeApp::set_automatic_updates(bool on) {
  auto saved = settings::SettingsStore::change(
      settings_path, [on](settings::AppSettings& values) { values.automatic_updates = on; });
  if (!saved) {
    // The switch shows the controller's flag, so it snaps back.
    set_status(StatusKind::Error, fmt::format("Could not save settings: {}", saved.error().text()));
    return;
  }
  updates.set_automatic(on);
}

void CartValeApp::save_cover_size() {
  const float zoom = settings::clamp_zoom(collection_zoom);
  auto saved = settings::SettingsStore::change(
      settings_path, [zoom](settings::AppSettings& values) { values.collection_zoom = zoom; });
  // The grid keeps the new size for this run either way.
  if (!saved) log()->warn("failed to save collection zoom: {}", saved.error().text());
}

}  // namespace app
