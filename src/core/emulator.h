#pragma once

// The UI thread's owner of the running game, and what a save of it writes.
//
// A save job holds the game's changed battery files and, when asked, its
// resume point. It is collected on the core's thread and owns copies of
// everything it needs, so it can be written on any thread while the core goes
// on. The session holds the runner of the game, the gamepads and control
// maps, the pacing and input-mask state the game window reads, the status line
// and notice, and the one background save that may be running.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tl/expected.hpp>
#include <vector>

#include "battery/battery.h"
#include "core/emulator_error.h"
#include "core/frame_pacer.h"
#include "core/runner.h"
#include "input/gamepad.h"
#include "input/mapping.h"
#include "rom_manager/mod.h"
#include "rom_manager/profile.h"
#include "save_states/save_states.h"

namespace libretro::core {
class RetroCore;
}
namespace libretro::hw_render {
class GlContext;
}

namespace core::emulator {

// The resume point to write.
struct StateWrite {
  rom_manager::RomEntry entry;
  save_states::SaveStateStore store;
  std::string save_stem;
  std::string core_version;
  std::vector<uint8_t> bytes;
};

// A resume point that a save was asked to renew but could not (the core
// failed to serialize, or the file could not be written). Left in place it
// would be restored at the next launch with save RAM older than the battery
// files written now, and the save after that would write the older save RAM
// over them; so the job moves it aside as "old".
struct StaleResume {
  save_states::SaveStateStore store;
  std::string game_id;
  std::string save_stem;
};

struct SaveJob {
  std::vector<battery::BatteryWrite> battery_writes;  // save RAM first, then the clock
  std::optional<StateWrite> state;
  // Set when the job was asked for the resume point and the core could not
  // produce it.
  std::optional<StaleResume> stale_resume;
  // The game's display title, for the failure text.
  std::string title;

  // Attempts every write even after one failed; the first failure (battery
  // files first, then the resume point) is "Could not save {}: {}". A resume
  // point that is not renewed is set aside; failing to do so is a failure.
  tl::expected<void, std::string> run() const;
};

// Collects a save of the running game on the core's own thread: a write for
// every battery region that changed since it was last written (the files
// remember what they handed out, so the job is built before it is written),
// and with `with_resume_point` the core's state. A core that cannot serialize
// leaves the job without a state write, with the old resume point marked to be
// set aside instead. The job owns copies of everything and no part of the core.
SaveJob build_save_job(libretro::core::RetroCore& core, std::span<battery::BatteryFile> batteries,
                       const rom_manager::RomEntry& entry, const save_states::SaveStateStore& store,
                       std::string_view save_stem, bool with_resume_point);

// What a save comes to: nothing, or the failure text shown to the user.
using SaveResult = tl::expected<void, std::string>;

// The failure of a save that ended by an exception instead of a result.
inline constexpr std::string_view SAVE_ENDED_BY_FAILURE = "Could not save the game";

// A save running on a thread of its own. The thread is joined by `join` or,
// at the latest, when the handle goes away, so a save in flight is never cut
// off and a joinable thread is never destroyed.
class BackgroundSave {
 public:
  using Work = std::function<SaveResult()>;
  // Starts a thread running `body`; throws std::system_error when it cannot.
  using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

  // Runs `work` on a new unnamed thread. When no thread can be started the
  // work runs here, at once, and the handle is finished on return: the save
  // is not dropped for want of a thread.
  static BackgroundSave start(Work work, const ThreadStarter& start_thread = {});

  BackgroundSave(BackgroundSave&&) noexcept = default;
  BackgroundSave& operator=(BackgroundSave&& other) noexcept;
  BackgroundSave(const BackgroundSave&) = delete;
  BackgroundSave& operator=(const BackgroundSave&) = delete;
  ~BackgroundSave();

  // True once the work has ended: joining will not block.
  bool finished() const;
  // The work ran on the caller's thread because no thread could be started.
  bool ran_on_caller() const { return ran_on_caller_; }
  // Waits for the work and returns its result; an exception inside it gives
  // SAVE_ENDED_BY_FAILURE.
  SaveResult join();

 private:
  struct Shared {
    std::atomic<bool> done{false};
    std::optional<SaveResult> result;
  };

  BackgroundSave() = default;

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  bool ran_on_caller_ = false;
};

// True when the game has a resume point for this save stem on disk: its
// .resume file, or both files of the older .state and .meta.json pair.
bool resume_point_exists(const save_states::SaveStateStore& store, std::string_view game_id,
                         std::string_view save_stem);

// The release-first state of one port: buttons held at a reset reach the core
// only after they were released (the game window keeps it).
struct PortMask {
  uint16_t mask = 0;
  bool reset = false;
};

// Release-first masking of one port. At a reset the held buttons become the
// mask; afterwards a button leaves the mask once it is released. The buttons
// delivered are those held and not masked, so a button held across a resume
// reaches the core only after it was released and pressed again.
std::uint16_t mask_held(std::uint16_t& mask, bool& reset, std::uint16_t buttons);

// A texture of the game window. The window owns what it points to; the
// session only keeps it and drops it when the game stops, which frees it.
class FrameTexture {
 public:
  virtual ~FrameTexture() = default;
};

// The folders a launch is built from.
struct SessionFolders {
  std::filesystem::path cores;   // the cores folder of the user's resources
  std::filesystem::path system;  // the BIOS folder
  std::filesystem::path saves;   // the data directory's "saves" folder
};

// How long a game runs between two background saves.
inline constexpr std::chrono::seconds AUTOSAVE_PERIOD{30};

class EmulatorSession {
 public:
  using Clock = std::chrono::steady_clock;
  using Instant = Clock::time_point;
  // The monotonic clock the session reads; tests hand in their own.
  using Now = std::function<Instant()>;

  // The session of the application: the gamepads its owner started, the
  // control maps of the data directory loaded, its resume-point store and the
  // cores, BIOS and saves folders, and the GUI's OpenGL context when it has
  // one.
  static EmulatorSession create(input::gamepad::GamepadManager gamepads,
                                const std::filesystem::path& data_dir,
                                std::shared_ptr<libretro::hw_render::GlContext> gl_context);

  // A session from its parts: no game, status "Ready", pacing for 60 frames
  // per second, both instants at the clock's now.
  EmulatorSession(input::gamepad::GamepadManager gamepads, input::mapping::InputMapStore maps,
                  save_states::SaveStateStore store, SessionFolders folders,
                  std::shared_ptr<libretro::hw_render::GlContext> gl_context, Now now = {});

  EmulatorSession(EmulatorSession&&) noexcept = default;
  EmulatorSession& operator=(EmulatorSession&&) noexcept = default;

  // The BIOS requirement of a launch: PlayStation needs none; a Neo Geo
  // ".neo" file (any case) needs one of the BIOS archives; every other system
  // that lists BIOS files needs one it can start with.
  static tl::expected<void, EmulatorError> validate(
      const rom_manager::RomEntry& entry, const rom_manager::profile::SystemProfile& profile,
      const std::vector<std::filesystem::path>& bios_files,
      const std::filesystem::path& system_dir);

  // Installs a started game: its status and notice, pacing for its frame
  // rate with one frame owed, release-first ports, the control maps of its
  // system, the game and its runner (any previous runner is dropped first),
  // and the autosave timer started.
  void attach(const rom_manager::RomEntry& entry, runner::Runner runner);

  // A save of the running game, built on the core's own thread; none without
  // a game. A core thread that has gone gives "The emulator worker stopped
  // unexpectedly.".
  tl::expected<std::optional<SaveJob>, EmulatorError> collect_save(bool with_resume_point);

  // The background save, called by the game window after each tick whose
  // core frames ran: once the autosave period has passed and no save is
  // still running, the finished one is collected and a new one started.
  void autosave();
  // Waits for the background save, if any, and notes its result.
  void finish_autosave();
  // After a failed save: logged, every battery file made to be written again
  // in full at the next save, and the text becomes the notice.
  void note_save_result(const SaveResult& result);

  // A save on the UI thread, after any background save has ended. A failure
  // pauses a running game ("Paused"), is noted, and is SaveFailed.
  tl::expected<void, EmulatorError> save_now(bool with_resume_point);

  // Drops the runner (joining a core thread), the frame texture and the game;
  // status "Stopped"; the GUI's GL state put back. Notice and control maps
  // stay.
  void stop_without_save();

  // True when a game runs on a core with save states and its resume point
  // exists on disk.
  bool has_resume_point() const;

  // The pause menu's resume-point actions; each returns the message the menu
  // shows, whether it succeeded or not.
  std::string save_resume_point();
  std::string load_resume_point();

  // The game window's run state. Pausing stops the core's frames ("Paused");
  // resuming restarts the pacing from now with nothing owed and masks the
  // buttons still held ("Running"). Both do nothing without a runner or when
  // the game is already in that state.
  void pause();
  void resume();
  // The ports' input with release-first masking applied: what the core is
  // to receive this tick.
  std::array<libretro::core::PortInput, 4> masked_inputs(
      std::array<libretro::core::PortInput, 4> ports);
  // What the core reads as its input: which pads are connected and each
  // port's state; clearing leaves every port at rest. Without a runner
  // nothing happens.
  void set_port_inputs(const std::array<bool, 4>& connected,
                       const std::array<libretro::core::PortInput, 4>& ports);
  void clear_port_inputs();
  // What advancing the frames due at now did.
  struct Advance {
    unsigned frames = 0;
    // The core call failed: the game is paused and the text is the notice.
    std::optional<std::string> failure;
  };
  // Runs the core frames the pacing owes at now, then the background save.
  Advance advance_due();

  // Pacing, read-only: the window changes it through the calls above.
  Instant last_tick() const { return pacer_.last_tick(); }
  std::chrono::nanoseconds accumulator() const { return pacer_.accumulator(); }
  std::chrono::nanoseconds frame_duration() const { return pacer_.frame_duration(); }
  const std::array<PortMask, 4>& port_masks() const { return port_masks_; }

  // Polls the gamepads and returns the joypad bits of all four ports under
  // the built-in map, whatever the player mapped.
  uint16_t poll_gamepad_state();

  // The notice, taken out (the application shows it once).
  std::optional<std::string> take_notice();

  Instant now() const { return now_(); }
  // How background saves get their thread; tests hold one back or refuse it.
  void set_save_thread_starter(BackgroundSave::ThreadStarter starter) {
    save_thread_starter_ = std::move(starter);
  }

  const std::optional<rom_manager::RomEntry>& entry() const { return entry_; }
  runner::Runner* runner() { return runner_ ? &*runner_ : nullptr; }
  const runner::Runner* runner() const { return runner_ ? &*runner_ : nullptr; }
  bool background_save_running() const { return background_.has_value(); }

  const save_states::SaveStateStore& store() const { return store_; }
  const SessionFolders& folders() const { return folders_; }
  input::mapping::InputMapStore& control_maps() { return control_maps_; }
  const std::shared_ptr<libretro::hw_render::GlContext>& gl_context() const { return gl_; }
  Instant autosave_timer() const { return autosave_timer_; }

  // Driven by the application and the game window.
  input::gamepad::GamepadManager gamepads;
  // A core thread still launching; set and cleared by the launch flow.
  std::optional<runner::Boot> boot;
  std::unique_ptr<FrameTexture> frame_texture;
  std::string status = "Ready";
  std::optional<std::string> notice;
  // The maps the ports play with; the control mapper saves its edits here.
  std::array<input::mapping::SystemInputMap, 4> port_maps{};

 private:
  Now now_;
  frame_pacer::Pacer pacer_;
  std::array<PortMask, 4> port_masks_{};
  std::optional<rom_manager::RomEntry> entry_;
  std::optional<runner::Runner> runner_;
  save_states::SaveStateStore store_;
  input::mapping::InputMapStore control_maps_;
  SessionFolders folders_;
  Instant autosave_timer_;
  // Declared after the runner: it goes first, waiting for a save in flight.
  std::optional<BackgroundSave> background_;
  BackgroundSave::ThreadStarter save_thread_starter_;
  std::shared_ptr<libretro::hw_render::GlContext> gl_;
};

}  // namespace core::emulator
