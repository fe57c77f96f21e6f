// One frame of the application: the light or dark mode, the close request,
// then the frame's work in one fixed order. Nothing here waits for a worker;
// every step that waits for something asks for a repaint at its interval, so
// an idle window uses no processor time.

#include <SDL.h>
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/app.h"
#include "app/log.h"
#include "paths/paths.h"
#include "settings/settings.h"
#include "ui/covers/gl_textures.h"
#include "ui/framework/panels.h"
#include "ui/theme.h"

namespace app {

namespace {

using namespace std::chrono_literals;
namespace theme = ui::theme;
namespace panels = ui::framework::panels;
using ui::framework::input::Modifiers;

// The bottom panel: 6 px, a row as high as the shelf's buttons, 6 px.
constexpr float SHELF_HEIGHT = 48.0f;

// Opens the Import folder in the file manager once its path is known.
void reveal_folder(const fs::path& folder) {
  if (!folder.empty()) paths::reveal_in_file_manager(folder);
}

// A panel of the main window filled with `fill`, with `margin` inside.
void with_panel_style(theme::Color fill, float margin, const std::function<void()>& draw) {
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(fill.to_imgui()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  draw();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
}

}  // namespace

void CartValeApp::update(Frame& frame) {
  // Before anything is drawn: every view reads the palette DARK_MODE picks.
  theme::set_dark_mode(ui::theme_preference::is_dark(theme_preference, system_dark));
  if (handle_close_request(frame)) return;
  step_ui(frame);
}

bool CartValeApp::handle_close_request(Frame& frame) {
  Window& ui = frame.main();
  if (!ui.input().close_requested()) return false;
  // A refused close forgets a pending "Restart to update".
  const bool restart = std::exchange(restart_after_update, false);
  if (!import_idle()) {
    set_status(StatusKind::Info, "Finish or cancel the import before quitting.");
    ui.cancel_close();
    return false;
  }
  if (pending_launch) cancel_launch();
  if (library_write_error) persist_library();
  if (!game_running()) {
    persist_play_viewport_size();
  } else if (!close_play_viewport()) {
    // The game window shows why the game could not be saved.
    ui.cancel_close();
    return false;
  }
  if (library_write_error) {
    // The collection-unsaved dialog stays up and offers to quit without it.
    ui.cancel_close();
    return false;
  }
  if (!install_update_on_close(restart)) {
    ui.cancel_close();
    return false;
  }
  return true;
}

void CartValeApp::step_ui(Frame& frame) {
  Window& ui = frame.main();
  cover_pass_ = ui::covers::cover_pass(frame);

  observe("game window");
  if (play_viewport_open) {
    if (!game_running()) {
      play_viewport_open = false;
    } else {
      show_play_viewport(frame);
    }
  } else if (pending_launch) {
    show_loading_viewport(frame);
  }

  observe("startup imports");
  take_startup_imports();
  observe("startup play");
  take_startup_play();
  observe("file picker");
  poll_file_dialog(ui);
  observe("import polling");
  poll_imports(ui);
  observe("core install");
  if (core_install) poll_core_install(ui);
  observe("updates");
  if (legal_acknowledged) poll_updates(ui);
  observe("dropped files");
  take_dropped_files(ui);
  observe("inbox rescan");
  rescan_inbox(ui);
  observe("keyboard");
  handle_keyboard(ui);
  observe("panels");
  draw_panels(ui);
  observe("dialogs");
  draw_dialogs(ui);
  observe("pending launch");
  tick_pending_launch(frame);
}

void CartValeApp::on_exit() {
  if (pending_launch) cancel_launch();
  if (library_write_error) persist_library();
  if (!game_running()) {
    persist_play_viewport_size();
  } else {
    (void)close_play_viewport();
  }
}

void CartValeApp::take_startup_imports() {
  if (startup_imports.empty()) return;
  std::vector<fs::path> paths = std::exchange(startup_imports, {});
  if (!legal_acknowledged) {
    // Not kept for later: accepting the notice must not import files the
    // user gave before reading it.
    log()->warn("startup import skipped: legal acknowledgment required");
    return;
  }
  log()->info("startup import: {} path(s)", paths.size());
  import_files(std::move(paths));
}

void CartValeApp::take_startup_play() {
  // While an import runs or waits, the game may be among what it brings in;
  // the import polling starts it when the command-line imports are done.
  if (!startup_play || !import_idle()) return;
  if (!library.roms.empty()) {
    startup_play = false;
    const rom_manager::RomEntry game = library.roms.front();
    log()->info("startup play: {} ({})", game.title, rom_manager::label(game.system));
    if (legal_acknowledged &&
        ((!play_viewport_open && !game_running()) || close_play_viewport()))
      queue_launch(game, true);
  } else if (startup_imports.empty()) {
    startup_play = false;
    log()->warn("startup play requested but library is empty");
  }
}

void CartValeApp::poll_file_dialog(Window& ui) {
  note_picker_parent(ui);
  if (!file_dialog) return;
  auto answer = file_dialog->try_recv();
  if (!answer) {
    if (answer.error() == core::channel::Empty::NotYet) {
      ui.request_repaint_after(100ms);
    } else {
      // The picker ended without an answer: nothing to import.
      file_dialog.reset();
    }
    return;
  }
  file_dialog.reset();
  if (!answer->empty()) import_files(std::move(*answer));
}

void CartValeApp::take_dropped_files(Window& ui) {
  if (!legal_acknowledged || clear_dialog) return;
  std::vector<fs::path> paths;
  for (const fs::path& path : ui.input().dropped_files())
    if (!path.empty()) paths.push_back(path);
  if (!paths.empty()) import_files(std::move(paths));
}

void CartValeApp::handle_keyboard(Window& ui) {
  if (!no_dialog_open() || play_viewport_open) return;
  auto& input = ui.input();
  Modifiers ctrl;
  ctrl.ctrl = true;
  Modifiers ctrl_shift = ctrl;
  ctrl_shift.shift = true;
  // Ctrl+Shift+O first: a Ctrl+O pattern also takes presses with Shift held.
  if (input.consume_key(ctrl_shift, SDLK_o)) {
    reveal_folder(inbox.dir);
  } else if (input.consume_key(ctrl, SDLK_o)) {
    open_file_dialog();
  } else if (input.consume_key(ctrl, SDLK_f)) {
    focus_search = !library.roms.empty();
  }

  if (pending_launch) return;
  bool cleared = false;
  if (input.count_presses(SDLK_ESCAPE) > 0) {
    // One filter per press, the one the user set most recently in spirit:
    // the search text, then the system, then favourites. Only the last two
    // are stored.
    if (!search.empty()) {
      search.clear();
      cleared = true;
    } else if (system_filter) {
      system_filter.reset();
      persist_collection_filters();
      cleared = true;
    } else if (favorites_only) {
      favorites_only = false;
      persist_collection_filters();
      cleared = true;
    }
  }
  if (cleared) {
    // The press is spent on the filter and does not also step back; the
    // frame's other keys and pad buttons still navigate.
    input.consume_key(Modifiers{}, SDLK_ESCAPE);
    clamp_focus_after_filter_change();
    ui.request_repaint();
  }
  handle_library_nav(ui);

  // The search field takes Delete and Backspace for its text.
  const bool text_field_focused = ImGui::GetIO().WantTextInput;
  if (!library.roms.empty() && !text_field_focused &&
      (input.count_presses(SDLK_DELETE) > 0 || input.count_presses(SDLK_BACKSPACE) > 0)) {
    if (auto game = effective_selection()) delete_confirm = game->id;
  }
}

void CartValeApp::draw_panels(Window& ui) {
  const theme::Palette& palette = theme::palette();

  std::optional<ui::command_rail::RailAction> rail;
  with_panel_style(palette.background, 0, [&] {
    panels::top(ui, "command_rail", ui::command_rail::HEIGHT, [&] {
      rail = ui::command_rail::show(ui, !library.roms.empty(),
                                    play_viewport_open && game_running());
    });
  });

  if (auto wait = tick_status()) ui.request_repaint_after(*wait);

  const std::optional<ui::status_shelf::Progress> import_progress = import_coordinator.progress();

  std::optional<ui::status_shelf::Progress> install_progress;
  if (core_install) {
    install_progress = ui::status_shelf::Progress{
        fmt::format("Installing {} support", rom_manager::label(core_install->system)),
        std::string(core_install->core_name),
        static_cast<float>(std::min(1.0, core_install->fraction())), false};
  }
  const bool menu_offer = show_menu_prompt && legal_acknowledged;

  std::optional<ui::status_shelf::ShelfAction> shelf;
  if (status || inbox.total > 0 || import_progress || menu_offer || install_progress) {
    std::optional<ui::status_shelf::StatusMessage> message;
    if (status) message = ui::status_shelf::StatusMessage{*status, status_kind};
    with_panel_style(palette.surface, 0, [&] {
      panels::bottom(ui, "status_shelf", SHELF_HEIGHT, [&] {
        shelf = ui::status_shelf::show(ui, message, inbox, import_progress,
                                       install_progress, menu_offer);
      });
    });
  }

  std::vector<ui::library::LibraryAction> actions;
  with_panel_style(palette.background, 24, [&] {
    panels::central(ui, "library", [&] { show_library_screen(ui, actions); });
  });

  if (rail) apply_rail_action(*rail);
  if (shelf) {
    apply_shelf_action(*shelf);
    // The shelf was drawn before its command changed what it shows (an
    // answered offer, a new status): one more frame shows the outcome
    // without waiting for the next input.
    ui.request_repaint();
  }
  for (const ui::library::LibraryAction& action : actions) apply_library_action(action);
}

void CartValeApp::apply_rail_action(ui::command_rail::RailAction action) {
  switch (action) {
    case ui::command_rail::RailAction::AddGames:
      if (legal_acknowledged) open_file_dialog();
      break;
    case ui::command_rail::RailAction::OpenSettings:
      // The Settings dialog lists what is installed now.
      installed_cores = cores::catalog::installed_cores();
      show_settings = true;
      break;
  }
}

void CartValeApp::apply_shelf_action(ui::status_shelf::ShelfAction action) {
  using ui::status_shelf::ShelfAction;
  switch (action) {
    case ShelfAction::ImportInbox:
      if (legal_acknowledged && import_idle()) {
        import_session.active = true;
        import_coordinator.queue(rom_manager::coordinator::Request::inbox());
      }
      break;
    case ShelfAction::OpenImportFolder:
      reveal_folder(inbox.dir);
      break;
    case ShelfAction::Dismiss:
      status.reset();
      break;
    case ShelfAction::CancelInstall:
      if (core_install) core_install->progress->cancel = true;
      break;
    case ShelfAction::CancelImport:
      import_coordinator.cancel();
      import_session.cancelled = true;
      startup_play = false;
      if (import_idle()) finish_import_session();
      break;
    case ShelfAction::AddMenuEntry:
      add_menu_entry();
      break;
    case ShelfAction::DeclineMenuEntry:
      decline_menu_entry();
      break;
  }
}

void CartValeApp::decline_menu_entry() {
  // Hidden for this run whatever happens to the file.
  show_menu_prompt = false;
  auto saved = settings::SettingsStore::change(
      settings_path, [](settings::AppSettings& values) { values.menu_entry_declined = true; });
  if (!saved)
    set_status(StatusKind::Error, fmt::format("Could not save settings: {}", saved.error().text()));
}

void CartValeApp::draw_dialogs(Window& ui) {
  if (launch_error) show_launch_error_dialog(ui);
  if (delete_confirm) {
    const bool known = std::any_of(library.roms.begin(), library.roms.end(),
                                   [&](const rom_manager::RomEntry& g) { return g.id == *delete_confirm; });
    if (known) {
      show_delete_dialog(ui);
    } else {
      delete_confirm.reset();
    }
  }
  if (clear_dialog) show_clear_dialog(ui);
  if (edit_draft) show_edit_dialog(ui);
  if (!import_idle()) {
    // The classify dialog waits until no import runs: its answer starts one.
    ui.request_repaint_after(40ms);
  } else if (classify_queue) {
    show_classify_dialog(ui);
  }
  show_settings_and_about(ui);
  if (!legal_acknowledged || show_legal) show_legal_dialog(ui);
  if (library_write_error && !write_error_dismissed) show_write_error_dialog(ui);
}

}  // namespace app
