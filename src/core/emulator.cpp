/*
 * Holds one game session on the UI thread: it installs a started game, paces its frames, masks its
 * input and saves it. A save has two steps: the core's thread copies regions and state into a job,
 * and the job then writes files, on a background thread for the autosave or on the caller's for
 * save_now. Collecting already marks the battery regions as written, so a failed job has to reach
 * note_save_result, which takes that back before the next collect. The save and load calls
 * therefore finish the background save first, which also keeps their file access from overlapping
 * with it.
 */
#include "core/emulator.h"

#include <fmt/format.h>

#include <system_error>

#include "core/frame_pacer.h"
#include "libretro/core.h"
#include "libretro/hw_render.h"
#include "logging/logging.h"
#include "paths/paths.h"
#include "rom_manager/bios.h"
#include "rom_manager/neogeo.h"
#include "rom_manager/title.h"
#include "text/utf8.h"

namespace core::emulator {

namespace fs = std::filesystem;

namespace {

CARTVALE_LOG_TARGET("cartvale::core::emulator")

constexpr std::string_view NO_GAME = "No game running";
constexpr std::string_view NO_STATES = "Save states not supported for this core";

// Logs only when the move succeeded; a failed move is left to the caller, which turns the returned
// status into the job's failure.
io::Status set_aside_stale(const StaleResume& stale, const std::string& title) {
  auto moved = stale.store.set_aside(stale.game_id, stale.save_stem, "old");
  if (moved) log()->warn("the resume point of {} could not be renewed and was set aside", title);
  return moved;
}

}  // namespace

// Keeps only the first error text while the remaining writes go on. If the clock's write and the
// resume point's both fail, the message names the clock's error.
tl::expected<void, std::string> SaveJob::run() const {
  std::optional<std::string> first_failure;
  auto note = [&](const io::Status& status) {
    if (!status && !first_failure) first_failure = status.error().text();
  };

  // Known before anything is written: move the stale resume point first, so
  // that no crash between the writes leaves it in front of newer save RAM.
  std::optional<io::Status> stale_moved;
  // Moved now but noted only after the battery writes, so a battery failure still comes first in
  // the message.
  if (stale_resume) stale_moved = set_aside_stale(*stale_resume, title);

  for (const auto& write : battery_writes) note(write.run());
  if (stale_moved) note(*stale_moved);

  // A job from build_save_job has either a state or a stale resume point, not both, so the resume
  // point is moved aside at most once in a run.
  if (state) {
    auto saved =
        state->store.save(state->entry, state->save_stem, state->core_version, state->bytes);
    note(saved);
    // The previous file is still in place after a failed write.
    if (!saved)
      note(set_aside_stale(StaleResume{state->store, state->entry.id, state->save_stem}, title));
  }

  if (first_failure)
    return tl::unexpected(fmt::format("Could not save {}: {}", title, *first_failure));
  return {};
}

// Runs on the core's thread, since it reads the core's memory and changes the battery files. A
// region whose bytes have not changed adds no write, so a job may hold no battery writes at all.
SaveJob build_save_job(libretro::core::RetroCore& core, std::span<battery::BatteryFile> batteries,
                       const rom_manager::RomEntry& entry, const save_states::SaveStateStore& store,
                       std::string_view save_stem, bool with_resume_point) {
  SaveJob job;
  for (auto& file : batteries) {
    auto region = battery::region_copy(core, file.memory_id());
    if (auto write = file.collect(region)) job.battery_writes.push_back(std::move(*write));
  }

  // Without a resume point asked for, the one on disk is neither renewed nor set aside by this
  // job.
  if (with_resume_point) {
    auto state = core.save_state();
    if (state) {
      job.state = StateWrite{entry, store, std::string(save_stem), core.info().library_version,
                             std::move(*state)};
    } else if (!state.error().is<libretro::core::CoreError::StatesUnsupported>()) {
      // A core without states never had a resume point to renew.
      log()->warn("failed to serialize save state for {}: {}", entry.title, state.error().text());
      job.stale_resume = StaleResume{store, entry.id, std::string(save_stem)};
    }
  }

  job.title = rom_manager::title::display_title(entry.title);
  return job;
}

// ---------------------------------------------------------------------------
// The background save

BackgroundSave BackgroundSave::start(Work work, const ThreadStarter& start_thread) {
  // The result lives in a shared block that the thread co-owns, so the handle can be moved while
  // the work runs.
  BackgroundSave save;
  save.shared_ = std::make_shared<Shared>();
  // Declared noexcept because nothing may leave a thread's function: the handlers turn an
  // exception from the work into a failed result.
  std::function<void()> body = [shared = save.shared_, work = std::move(work)]() noexcept {
    try {
      shared->result = work();
    } catch (const std::exception& e) {
      log()->error("the background save ended by a failure: {}", e.what());
      shared->result = tl::unexpected(std::string(SAVE_ENDED_BY_FAILURE));
    } catch (...) {
      log()->error("the background save ended by a failure");
      shared->result = tl::unexpected(std::string(SAVE_ENDED_BY_FAILURE));
    }
    // Stored last, with release order: a thread that sees done as true through finished() also
    // sees the result written before it.
    shared->done.store(true, std::memory_order_release);
  };
  try {
    // The body is passed as a copy, not moved, because the handler below still has to call it when
    // the thread cannot be started.
    save.thread_ = start_thread ? start_thread(body) : std::thread(body);
  } catch (const std::system_error& e) {
    // Dropping the job would leave the game unsaved until the next period;
    // writing it here costs one stalled frame.
    log()->warn("could not start the background save: {}; saving on this thread", e.what());
    save.ran_on_caller_ = true;
    body();
  }
  return save;
}

// Waits for this handle's own thread first, since assigning to a joinable std::thread ends the
// program. The result of that earlier work is discarded, so join it beforehand if it matters.
BackgroundSave& BackgroundSave::operator=(BackgroundSave&& other) noexcept {
  if (this != &other) {
    if (thread_.joinable()) thread_.join();
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
    ran_on_caller_ = other.ran_on_caller_;
  }
  return *this;
}

BackgroundSave::~BackgroundSave() {
  if (thread_.joinable()) thread_.join();
}

// A handle that was moved from has no shared block and counts as finished.
bool BackgroundSave::finished() const {
  return !shared_ || shared_->done.load(std::memory_order_acquire);
}

// Returns a copy of the result, so a second call gives the same answer. A handle that was moved
// from gives the failure text.
SaveResult BackgroundSave::join() {
  if (thread_.joinable()) thread_.join();
  if (!shared_ || !shared_->result) return tl::unexpected(std::string(SAVE_ENDED_BY_FAILURE));
  return *shared_->result;
}

// ---------------------------------------------------------------------------
// Resume points on disk

bool resume_point_exists(const save_states::SaveStateStore& store, std::string_view game_id,
                         std::string_view save_stem) {
  // An id or stem for which the store gives no slot means no resume point, not an error.
  auto slot = store.slot(game_id, save_stem);
  if (!slot) return false;
  auto exists = [](const fs::path& path) {
    std::error_code ec;
    (void)fs::status(path, ec);
    // A file whose status cannot be read counts as absent, whatever the cause.
    return !ec;
  };
  return exists(slot->resume) || (exists(slot->legacy_state) && exists(slot->legacy_meta));
}

// ---------------------------------------------------------------------------
// The session

EmulatorSession EmulatorSession::create(
    input::gamepad::GamepadManager gamepads, const fs::path& data_dir,
    std::shared_ptr<libretro::hw_render::GlContext> gl_context) {
  SessionFolders folders{paths::user_resource_dir("cores"), rom_manager::bios::bios_dir(),
                         data_dir / "saves"};
  return EmulatorSession(std::move(gamepads), input::mapping::InputMapStore::load(data_dir),
                         save_states::SaveStateStore(data_dir), std::move(folders),
                         std::move(gl_context));
}

// now_ has to stay declared before pacer_: members are initialized in declaration order, and the
// pacer's initializer already calls the clock.
EmulatorSession::EmulatorSession(input::gamepad::GamepadManager gamepads_in,
                                 input::mapping::InputMapStore maps,
                                 save_states::SaveStateStore store, SessionFolders folders,
                                 std::shared_ptr<libretro::hw_render::GlContext> gl_context,
                                 Now now)
    : gamepads(std::move(gamepads_in)),
      now_(now ? std::move(now) : Now([] { return Clock::now(); })),
      pacer_(frame_pacer::frame_duration_from_fps(60.0), now_()),
      store_(std::move(store)),
      control_maps_(std::move(maps)),
      folders_(std::move(folders)),
      gl_(std::move(gl_context)) {
  // Taken from the pacer instead of a second clock reading, so both start at exactly the same
  // instant.
  autosave_timer_ = pacer_.last_tick();
}

tl::expected<void, EmulatorError> EmulatorSession::validate(
    const rom_manager::RomEntry& entry, const rom_manager::profile::SystemProfile& profile,
    const std::vector<fs::path>& bios_files, const fs::path& system_dir) {
  using rom_manager::System;
  const System system = profile.system;
  if (system == System::PlayStation) return {};

  // A ".neo" file that passes this check still goes through the general one below.
  if (system == System::NeoGeo && rom_manager::is_neo_file(entry.path) &&
      !rom_manager::neogeo::bios_present(system_dir)) {
    return tl::unexpected(EmulatorError(EmulatorError::BiosRequired{
        "neogeo.zip or aes.zip",
        "Add your MVS or AES BIOS archive to the BIOS folder without unpacking it."}));
  }

  // A profile that lists no BIOS files passes without looking at the folder. The name and hint
  // below have fallback texts, so the error is complete even when the lookup finds nothing.
  if (profile.bios.empty() || rom_manager::bios::system_ready(bios_files, system)) return {};
  auto named = rom_manager::bios::warning_for_system(system);
  auto hint = rom_manager::bios::missing_bios_message(bios_files, system);
  return tl::unexpected(EmulatorError(EmulatorError::BiosRequired{
      named ? std::string(named->file_name) : std::string("BIOS"),
      hint ? std::move(*hint) : std::string("BIOS required for this system")}));
}

// Status, notice and frame rate are read from the runner before it is moved into place at the end.
// A runner without a notice leaves the session's earlier notice standing.
void EmulatorSession::attach(const rom_manager::RomEntry& entry, runner::Runner runner) {
  status = std::move(runner.status);
  if (runner.notice) notice = std::move(*runner.notice);
  runner.notice.reset();

  pacer_.start(frame_pacer::frame_duration_from_fps(runner.fps), now_());
  for (auto& port : port_masks_) port.reset = true;

  port_maps = control_maps_.port_maps(entry.system);

  entry_ = entry;
  runner_.reset();
  runner_.emplace(std::move(runner));
  autosave_timer_ = now_();
}

// Has three outcomes: an error when the core's thread is gone, an empty optional without a game,
// or a job. The regions in the job count as written from here on, so a caller that drops it
// unwritten loses those changes until the game alters the region again.
tl::expected<std::optional<SaveJob>, EmulatorError> EmulatorSession::collect_save(
    bool with_resume_point) {
  if (!entry_ || !runner_) return std::optional<SaveJob>();
  // Entry, store and stem are captured by value, so the work on the core's thread does not touch
  // the session's members.
  auto job = runner_->call([entry = *entry_, store = store_, stem = runner_->save_stem,
                            with_resume_point](runner::Machine& machine) {
    return build_save_job(*machine.core, machine.batteries, entry, store, stem, with_resume_point);
  });
  if (!job) return tl::unexpected(std::move(job.error()));
  return std::optional<SaveJob>(std::move(*job));
}

void EmulatorSession::autosave() {
  if (now_() - autosave_timer_ < AUTOSAVE_PERIOD) return;
  // Leaves the timer alone, so the next call tries again. With a save that falls due at 30 s while
  // the earlier one runs until 31 s, the new one starts at about 31 s and the next is due at 61 s.
  if (background_ && !background_->finished()) return;
  // Does not block here, as the save has ended. It must come before the collect: if that save
  // failed, its regions are forgotten now and go into the new job.
  finish_autosave();
  // Set before collecting, so a failed collect is tried again after a full period and not at every
  // tick.
  autosave_timer_ = now_();

  auto job = collect_save(true);
  if (!job) {
    notice = job.error().text();
    return;
  }
  if (!*job) return;
  background_.emplace(BackgroundSave::start(
      [job = std::move(**job)]() -> SaveResult { return job.run(); }, save_thread_starter_));
  // The work has already run on this thread, so its result is noted now instead of a period later.
  if (background_->ran_on_caller()) finish_autosave();
}

// The handle is taken out of the member before the join, so the session holds no background save
// by the time the result is noted.
void EmulatorSession::finish_autosave() {
  if (!background_) return;
  BackgroundSave save = std::move(*background_);
  background_.reset();
  note_save_result(save.join());
}

void EmulatorSession::note_save_result(const SaveResult& result) {
  if (result) return;
  log()->warn("{}", result.error());
  if (runner_) {
    // The job already counted its regions as written; without this the next
    // save would skip the ones whose write just failed.
    auto forgotten = runner_->call([](runner::Machine& machine) {
      // Applies to every battery file, not just the one that failed, because the result is only a
      // text. The cost is at most rewriting unchanged bytes.
      for (auto& file : machine.batteries) file.forget_last_written();
    });
    (void)forgotten;  // a core thread that has gone has no files to forget
  }
  notice = result.error();
}

// The background save ends first, so its failure is noted before collecting and this job includes
// the regions it could not write.
tl::expected<void, EmulatorError> EmulatorSession::save_now(bool with_resume_point) {
  finish_autosave();
  auto job = collect_save(with_resume_point);
  if (!job) return tl::unexpected(std::move(job.error()));
  if (!*job) return {};
  SaveResult written;
  try {
    // Blocks the UI thread until all writes of the job are done.
    written = (*job)->run();
  } catch (const std::exception& e) {
    // The game stays loaded and paused, so the player can still retry.
    log()->error("the save ended by a failure: {}", e.what());
    written = tl::unexpected(std::string(SAVE_ENDED_BY_FAILURE));
  }
  if (written) return {};
  if (runner_ && !runner_->paused) {
    runner_->paused = true;
    status = "Paused";
  }
  note_save_result(written);
  return tl::unexpected(EmulatorError(EmulatorError::SaveFailed{written.error()}));
}

// Does not wait for a background save: its job owns copies of what it writes and goes on without
// the runner.
void EmulatorSession::stop_without_save() {
  runner_.reset();
  frame_texture.reset();
  entry_.reset();
  status = "Stopped";
  // An inline core released here may leave its GL bindings in the GUI's
  // context; the next GUI frame must start from the defaults.
  if (gl_) libretro::hw_render::reset_gl_state_for_ui(*gl_);
}

bool EmulatorSession::has_resume_point() const {
  if (!entry_ || !runner_ || !runner_->states_supported) return false;
  return resume_point_exists(store_, entry_->id, runner_->save_stem);
}

// Writes the resume point alone and no battery files. Waiting for the autosave first keeps its
// older state from landing on top of this one.
std::string EmulatorSession::save_resume_point() {
  finish_autosave();
  if (!entry_ || !runner_) return std::string(NO_GAME);
  if (!runner_->states_supported) return std::string(NO_STATES);
  auto state = runner_->call([](runner::Machine& machine) { return machine.core->save_state(); });
  // The outer result fails when the call to the core's thread failed, the inner one when the core
  // could not serialize.
  if (!state) return state.error().text();
  if (!*state) return fmt::format("Could not save resume point: {}", state->error().text());
  auto saved = store_.save(*entry_, runner_->save_stem, runner_->core_version, **state);
  if (!saved) return fmt::format("Could not save resume point: {}", saved.error().text());
  return "Resume point saved";
}

// The autosave is finished first because it may be writing the very file read here.
std::string EmulatorSession::load_resume_point() {
  finish_autosave();
  if (!entry_ || !runner_) return std::string(NO_GAME);
  if (!runner_->states_supported) return std::string(NO_STATES);
  auto stored = store_.load(*entry_, runner_->save_stem, runner_->core_version);
  if (!stored) return fmt::format("Could not load resume point: {}", stored.error().text());
  if (!*stored) return "No saved resume point";
  auto loaded = runner_->call([bytes = std::move(**stored)](runner::Machine& machine) {
    return machine.core->load_state(bytes);
  });
  if (!loaded) return loaded.error().text();
  if (!*loaded) return fmt::format("Could not load resume point: {}", loaded->error().text());
  // What was held before the load must not leak into the restored game.
  for (auto& port : runner_->input.ports) port = libretro::core::PortInput{};
  // Asks for two frames directly, without the pacer. If they fail, the message is that error even
  // though the state was already loaded.
  if (auto advanced = runner_->advance(2); !advanced) return advanced.error().text();
  return "Resume point loaded";
}

uint16_t EmulatorSession::poll_gamepad_state() {
  static const input::gamepad::GamepadMap built_in = input::mapping::default_system_map().gamepad;
  gamepads.poll();
  uint16_t bits = 0;
  // Merges the ports with OR, so a button counts whichever pad holds it: 0x0001 on one and 0x0100
  // on another give 0x0101.
  for (std::size_t port = 0; port < 4; ++port) bits |= gamepads.state(port, built_in).buttons;
  return bits;
}

std::optional<std::string> EmulatorSession::take_notice() {
  std::optional<std::string> taken = std::move(notice);
  // Moving from an optional leaves it engaged with a moved-from string, so without this reset the
  // next call would return a notice again.
  notice.reset();
  return taken;
}

// Example: a reset with 0101 held sets the mask to 0101 and delivers 0000. With 0111 next, the
// mask stays 0101 and 0010 is delivered. With 0010, the mask drops to 0000, so a later 0011 is
// delivered whole.
std::uint16_t mask_held(std::uint16_t& mask, bool& reset, std::uint16_t buttons) {
  if (reset) {
    reset = false;
    mask = buttons;
  } else {
    mask &= buttons;
  }
  return static_cast<std::uint16_t>(buttons & ~mask);
}

void EmulatorSession::pause() {
  if (!runner_ || runner_->paused) return;
  runner_->paused = true;
  status = "Paused";
}

void EmulatorSession::resume() {
  if (!runner_ || !runner_->paused) return;
  runner_->paused = false;
  // Without the restart, the time spent paused would count as frames owed.
  pacer_.restart(now_());
  for (auto& port : port_masks_) port.reset = true;
  status = "Running";
}

// Changes only the buttons; the other fields of each port pass through. Every call updates the
// masks, so hand in the real held state: an empty input would count as a release and unmask the
// buttons.
std::array<libretro::core::PortInput, 4> EmulatorSession::masked_inputs(
    std::array<libretro::core::PortInput, 4> ports) {
  for (std::size_t p = 0; p < ports.size(); ++p) {
    PortMask& mask = port_masks_[p];
    ports[p].buttons = mask_held(mask.mask, mask.reset, ports[p].buttons);
  }
  return ports;
}

void EmulatorSession::set_port_inputs(const std::array<bool, 4>& connected,
                                      const std::array<libretro::core::PortInput, 4>& ports) {
  if (!runner_) return;
  for (std::size_t p = 0; p < 4; ++p) {
    runner_->input.connected[p] = connected[p];
    runner_->input.ports[p] = ports[p];
  }
}

// Leaves the connected flags as they were, so a pad at rest stays plugged in for the core.
void EmulatorSession::clear_port_inputs() {
  if (!runner_) return;
  for (auto& port : runner_->input.ports) port = libretro::core::PortInput{};
}

EmulatorSession::Advance EmulatorSession::advance_due() {
  Advance result;
  if (!runner_) return result;
  result.frames = pacer_.frames_due(now_());
  // With no frame due the autosave is not checked either.
  if (result.frames == 0) return result;
  auto advanced = runner_->advance(result.frames);
  if (!advanced) {
    pause();
    result.failure = advanced.error().text();
    notice = *result.failure;
    return result;
  }
  // Reached only after the frames succeeded, so a failed core call is not followed by an autosave.
  autosave();
  return result;
}

}  // namespace core::emulator
