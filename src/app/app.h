#pragma once

// The application object: the whole state of the running program, owned by
// the framework on the main thread from the moment the window's OpenGL
// context exists until the event loop has ended. Every frame calls `update`;
// the screens read these fields and return commands, and only this object
// carries them out. Nothing else holds a reference to it and no other thread
// touches it: worker threads see only the shared records handed to them
// (progress, cancel flags, channels), never the object itself.
//
// The fields are public on purpose: they are the application's state, read
// by the views it draws and by the tests. Each operation that changes them
// lives in the file of its concern: construction and the status line in
// app.cpp, the frame in frame.cpp, the library commands in
// library_commands.cpp, the legal notice in legal_dialog.cpp, the launch and
// the game and loading windows in launch_flow.cpp, play_window.cpp and
// launch_error_dialog.cpp, the self-update in update_handling.cpp and the
// desktop menu entry in menu_entry_commands.cpp.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/records.h"
#include "app/status.h"
#include "core/channel.h"
#include "core/emulator.h"
#include "cores/catalog.h"
#include "cores/install.h"
#include "menu_entry/menu_entry.h"
#include "rom_manager/coordinator.h"
#include "rom_manager/import_summary.h"
#include "rom_manager/inbox.h"
#include "rom_manager/mod.h"
#include "ui/command_rail.h"
#include "ui/covers/cache.h"
#include "ui/framework/event_loop.h"
#include "ui/library.h"
#include "ui/pause_menu.h"
#include "ui/play/overlay.h"
#include "ui/status_shelf.h"
#include "ui/theme_preference.h"
#include "updates/install.h"
#include "updates/updates.h"

namespace libretro::hw_render {
class GlContext;
}

namespace app {

namespace fs = std::filesystem;

// A program the closing application leaves for `main` to start once the
// collection lock is released: an installed update restarting itself.
using RestartCommand = updates::install::RestartCommand;
// Shared between the object and `main`, on the main thread only.
using RestartSlot = std::shared_ptr<std::optional<RestartCommand>>;

// What construction found before the game session was built (app.cpp).
struct StartState;

// How long an Info or Success status stays on the shelf.
inline constexpr std::chrono::seconds STATUS_LIFETIME{8};

class CartValeApp : public ui::framework::event_loop::App {
 public:
  using Clock = std::chrono::steady_clock;
  using Instant = Clock::time_point;
  using Now = std::function<Instant()>;
  using Frame = ui::framework::event_loop::Frame;
  using Window = ui::framework::window::Window;

  // Builds the object from the data directory: the collection, the Import
  // folder, the settings, the cover cache, the gamepads and control maps, the
  // game session. Never fails (every problem becomes a default, a status or a
  // log line), starts no thread and opens no connection. `gl` is the main
  // window's context for the systems that run on the main thread.
  static std::unique_ptr<CartValeApp> from_data_dir_with_gl(
      fs::path data_dir, std::shared_ptr<libretro::hw_render::GlContext> gl);
  // The same with a game session and clock of the caller's (tests).
  // `worker`, when given, runs the imports instead of the import run.
  static std::unique_ptr<CartValeApp> from_parts(fs::path data_dir,
                                                 core::emulator::EmulatorSession session,
                                                 Now now,
                                                 rom_manager::coordinator::WorkerBody worker = {});

  // ---- Frame (frame.cpp) ----

  // The framework's per-frame entry: dark or light mode, the close request,
  // then `step_ui`.
  void update(Frame& frame) override;
  // The frame's work in its fixed order.
  void step_ui(Frame& frame);
  // When the event loop has ended: a pending launch cancelled, an unsaved
  // collection tried once more, the game window's size kept or the game
  // closed.
  void on_exit() override;

  // ---- Status line (app.cpp) ----

  // Replaces text and kind and stamps the time: the three always change
  // together.
  void set_status(StatusKind kind, std::string text);
  // Takes over the game's notice as an Error and lets Info and Success
  // expire 8 s after they were set; returns how long until the shown status
  // expires (none for no status or an Error), so the frame can ask for one
  // repaint then instead of repainting every frame.
  std::optional<std::chrono::milliseconds> tick_status();

  // ---- Library commands (library_commands.cpp) ----

  // Saves the collection; a failure goes to the status line and
  // `library_write_error`.
  void persist_library();
  // Writes the two collection filters into settings.json; failures are only
  // logged.
  void persist_collection_filters();
  // Stores the cover-art opt-in and switches cover downloads.
  void set_artwork_downloads(bool enabled);
  // Writes play_viewport.json from the last size the game window reported.
  void persist_play_viewport_size();

  // ---- Library commands (library_actions.cpp) ----

  // Carries out one command of the library screens.
  void apply_library_action(const ui::library::LibraryAction& action);
  // Keeps the focus and the selection valid for the current filter.
  void clamp_focus_after_filter_change();
  // The game the hero panel and the navigation act on: the selected game
  // when the filter shows it, else the first game shown.
  std::optional<rom_manager::RomEntry> effective_selection() const;
  // Opens the edit dialog for a game of the collection.
  void open_edit_game(std::string_view id);
  // Whether clearing the library may start; sets the status line when not.
  bool can_clear_library();
  // Deletes what belongs to one game inside the data directory: its managed
  // copy (or an unpacked copy under imports), its resume points and its
  // battery saves. Stops at the first failure. Only after the game's folders
  // passed the safety check; the user's own game files are never touched.
  static io::Status delete_game_files(const fs::path& data_dir, const rom_manager::RomEntry& game);

  // ---- Launch flow (launch_flow.cpp, play_window.cpp, launch_error_dialog.cpp) ----

  // Makes `game` the pending launch ("Loading {}…"), replacing one pending
  // already; nothing starts before the frame's last step.
  void queue_launch(const rom_manager::RomEntry& game, bool resume);
  // Abandons the pending launch ("Launch cancelled."); a core thread already
  // booting is told to stop and is dropped once it has ended.
  void cancel_launch();
  // The frame's last step: advances the pending launch by one step, or
  // cleans up a cancelled boot once its thread has ended.
  void tick_pending_launch(Frame& frame);
  // The same with the repaint requests handed to `repaint_after` (zero:
  // at once), for callers without a frame.
  void advance_pending_launch(const std::function<void(std::chrono::milliseconds)>& repaint_after);
  // Saves the running game with its resume point and stops it; false when
  // the save failed and the game window stays open with the reason. True
  // when no game was running.
  bool close_play_viewport();
  // The loading window while a launch is pending.
  void show_loading_viewport(Frame& frame);
  // The game window of the running game.
  void show_play_viewport(Frame& frame);
  // The launch error dialog while `launch_error` holds one.
  void show_launch_error_dialog(Window& ui);

  // Starts the core thread of a launch; tests replace it.
  std::function<tl::expected<core::runner::Boot, io::Error>(core::runner::Launch)> spawn_boot =
      [](core::runner::Launch launch) { return core::runner::Boot::spawn(std::move(launch)); };

  // ---- Import requests (import_requests.cpp) ----

  // Starts the file picker on its own thread unless one is open.
  void open_file_dialog();
  // Queues an import of `paths` (nothing for an empty list or before the
  // legal notice is accepted) and marks the import session active.
  void import_files(std::vector<fs::path> paths);
  // Turns a finished import run into the status line and ends the session.
  void finish_import_session();
  // Remembers the main window's handle for the picker to sit on.
  void note_picker_parent(Window& ui);

  // ---- Import polling (import_polling.cpp) ----

  // The queue step: starts the next request, or takes in a finished job.
  void poll_imports(Window& ui);
  // The Import folder's rescan every 5 s, with the BIOS pick-up.
  void rescan_inbox(Window& ui);
  // The classify dialog's answers.
  void import_classified(rom_manager::System system);
  void skip_classified_folder();

  // ---- Library dialogs (library_dialogs.cpp, dialog_results.cpp) ----

  void show_delete_dialog(Window& ui);
  void show_clear_dialog(Window& ui);
  void show_edit_dialog(Window& ui);
  void show_classify_dialog(Window& ui);
  void show_write_error_dialog(Window& ui);
  // What the dialogs' buttons do.
  void delete_game(const std::string& id);
  void clear_library();
  void save_edit_draft();
  void retry_library_save();

  // ---- Update handling (update_handling.cpp) ----

  // The update controller's step of the frame: runs its schedule, takes in
  // the check and download results and shows the ready message on the
  // status line, unless a collection error is showing or Settings (which
  // shows the ready state itself) is open. `request_frame_after` gets the
  // controller's repaint requests (zero: at once).
  void poll_update_controller(
      const std::function<void(std::chrono::milliseconds)>& request_frame_after);
  // The close's last step: a running download is abandoned, a staged update
  // verified once more and put in place of the running AppImage, and with
  // `restart` the new image's start left in `restart_slot`. False when a
  // staged update could not be verified or installed: an Error status says
  // so and the close is refused. Either way the staged update is gone.
  bool install_update_on_close(bool restart);
  // The swap of the AppImage; tests point it at their own files.
  std::function<tl::expected<std::optional<updates::install::RestartCommand>, std::string>(
      const updates::Staged&, bool)>
      replace_image = [](const updates::Staged& staged, bool restart) {
        return updates::install::replace_image(staged, restart);
      };

  // ---- Desktop menu entry (menu_entry_commands.cpp) ----

  // Writes the icon and the desktop file for the running AppImage (also over
  // another copy's or someone else's file) and answers the shelf's question.
  void add_menu_entry();
  // Removes an entry of this program; a file without the marker stays.
  void remove_menu_entry();
  // The Desktop group's state: the entry's state code read from disk now,
  // or 255 when this copy has no menu entry.
  std::uint8_t menu_state() const;

  // ---- Legal notice (legal_dialog.cpp) ----

  // Draws the legal notice and carries out its answer in the same frame.
  void show_legal_dialog(Window& ui);
  // "Accept and Continue": stores the acceptance, then lets the library in.
  void accept_legal_notice();

  // ---- Queries used across the frame ----

  // No job runs and no request is queued.
  bool import_idle() const { return import_coordinator.is_idle(); }
  // The session holds a started core.
  bool game_running() const { return session.runner() != nullptr; }
  // No dialog is open and the notice is accepted: the gate of the shortcuts,
  // the library navigation and the menu prompt.
  bool no_dialog_open() const;
  rom_manager::CollectionFilter collection_filter() const;

  // ---- Collection and filters ----
  rom_manager::Library library;
  bool collection_writable = true;
  std::optional<std::string> library_write_error;
  bool write_error_dismissed = false;
  std::optional<std::string> selected_id;
  std::string search;
  bool favorites_only = false;
  std::optional<rom_manager::System> system_filter;
  ui::library::FocusState focus;
  // The gamepad buttons the library navigation saw last (edge detection).
  std::uint16_t library_pad_buttons = 0;
  // The main window's frame of the last navigation call.
  std::uint64_t library_nav_frame = 0;
  bool focus_search = false;
  float collection_zoom = 0.67f;

  // ---- Settings copies and file locations ----
  fs::path data_dir;
  fs::path settings_path;
  fs::path play_viewport_path;
  bool legal_acknowledged = false;
  bool cover_art_opt_in = false;
  std::optional<std::pair<float, float>> play_viewport_size;
  // Light or dark: the start-up's preference and, when it follows the
  // system, the system's scheme (none when the system reports none).
  ui::theme_preference::ThemePreference theme_preference =
      ui::theme_preference::ThemePreference::FollowSystem;
  std::optional<bool> system_dark;

  // ---- Status line ----
  std::optional<std::string> status;
  StatusKind status_kind = StatusKind::Info;
  Instant status_at;

  // ---- Game and launch ----
  core::emulator::EmulatorSession session;
  ui::play::PlayOverlay play_overlay;
  ui::pause_menu::PauseMenu pause_menu;
  std::optional<PendingLaunch> pending_launch;
  bool play_viewport_open = false;
  std::optional<LaunchErrorDialog> launch_error;

  // ---- Import ----
  rom_manager::coordinator::ImportCoordinator import_coordinator;
  ImportSession import_session;
  // The file picker's answer while it is open.
  std::optional<core::channel::Receiver<std::vector<fs::path>>> file_dialog;
  std::vector<fs::path> startup_imports;
  bool startup_play = false;
  // The main window's handle for the picker ("x11:…"); empty when unknown.
  std::string picker_parent;
  // Folders the imports could not place, for the classify dialog; never an
  // empty list.
  std::optional<std::vector<rom_manager::import::UnresolvedImport>> classify_queue;
  rom_manager::inbox::InboxScan inbox;
  Instant inbox_scanned_at;
  // BIOS files seen in the Import folder at the last pick-up, with their size
  // and time: only one that stayed unchanged is installed.
  std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>> inbox_bios_seen;

  // ---- Cores, updates and restart ----
  std::optional<cores::install::InstallJob> core_install;
  // The install thread's body; tests put a fake in its place.
  cores::install::InstallJob::Body install_body = cores::install::install;
  std::vector<cores::catalog::InstalledCore> installed_cores;
  updates::Updates updates = updates::Updates::create(false);
  bool restart_after_update = false;
  RestartSlot restart_slot = std::make_shared<std::optional<RestartCommand>>();

  // ---- Covers and desktop entry ----
  ui::covers::CoverCache covers;
  // The entry's files and the running AppImage; none when not run from an
  // AppImage or without a data home.
  std::optional<std::pair<::menu_entry::MenuEntry, fs::path>> menu_entry;
  bool show_menu_prompt = false;

  // ---- Dialogs ----
  std::optional<bool> clear_dialog;
  std::optional<std::string> delete_confirm;
  std::optional<EditGameDraft> edit_draft;
  bool show_settings = false;
  bool show_about = false;
  bool show_licenses = false;
  bool show_legal = false;

  // The monotonic clock every time above is read from.
  Now now;
  // Called with the name of each step of `step_ui` as it runs; tests record
  // the order with it.
  std::function<void(std::string_view)> step_observer;

 private:
  CartValeApp(fs::path data_dir, core::emulator::EmulatorSession session, Now now,
              rom_manager::coordinator::WorkerBody worker);
  void adopt(StartState&& state);

  void observe(std::string_view step) {
    if (step_observer) step_observer(step);
  }

  // The close request of `update`; true when the close goes ahead.
  bool handle_close_request(Frame& frame);
  // step_ui's own steps (frame.cpp).
  void take_startup_imports();
  void take_startup_play();
  void poll_file_dialog(Window& ui);
  void take_dropped_files(Window& ui);
  void handle_keyboard(Window& ui);
  void draw_panels(Window& ui);
  void apply_rail_action(ui::command_rail::RailAction action);
  void apply_shelf_action(ui::status_shelf::ShelfAction action);
  void draw_dialogs(Window& ui);
  void decline_menu_entry();

  // ---- Library navigation and core install (library_nav.cpp, core_install.cpp) ----
  // This frame's key presses and newly pressed pad buttons, as focus moves
  // and the focused button's action.
  void handle_library_nav(Window& ui);
  // What the dock's primary button, or the focused secondary one, does for
  // `game` when the keyboard or a pad activates it.
  void run_primary_action(const rom_manager::RomEntry& game);
  void run_secondary_action(const rom_manager::RomEntry& game);
  // Installs the catalog's core for the game, or opens the cores folder when
  // nothing is offered; one installation at a time.
  void fix_missing_core(std::string_view id);
  // Takes the running installation's result once it has come.
  void poll_core_install(Window& ui);

  // The update controller's step with the window's repaints
  // (update_handling.cpp).
  void poll_updates(Window& ui);
  // The central panel's library screen (library_screen.cpp).
  void show_library_screen(Window& ui, std::vector<ui::library::LibraryAction>& actions);
  // This frame's cover pass, for the cards.
  std::optional<ui::covers::CoverPass> cover_pass_;
  // The Settings, licences and About dialogs and their commands
  // (settings_commands.cpp).
  void show_settings_and_about(Window& ui);
  void draw_settings_and_about(Window& ui);
  void apply_settings_action(Window& ui, std::uint8_t code, bool value);
  void cancel_update();
  void set_automatic_updates(bool on);
  void save_cover_size();
};

}  // namespace app
