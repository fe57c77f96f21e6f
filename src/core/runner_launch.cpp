// The launch of a game: the one place where a core is opened, given its game,
// its battery saves and its resume point, and run until it shows a picture.
//
// Every failure returns before anything of the core survives: the machine
// under construction owns the core record from the moment it exists, and the
// record's release is the shutdown order (audio stopped, game unloaded,
// retro_deinit, library closed).

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "audio/engine.h"
#include "battery/battery.h"
#include "core/emulator_error.h"
#include "core/runner.h"
#include "io/error.h"
#include "libretro/core.h"
#include "libretro/loader.h"
#include "libretro/quirks.h"
#include "logging/logging.h"
#include "rom_manager/gdi.h"
#include "rom_manager/mod.h"
#include "rom_manager/neogeo.h"
#include "rom_manager/title.h"
#include "text/utf8.h"

namespace core::runner {

namespace {

namespace fs = std::filesystem;
using emulator::EmulatorError;
using libretro::core::RetroCore;
using LoadOutput = tl::expected<std::pair<Machine, Started>, EmulatorError>;

constexpr const char* CANCELLED = "Launch cancelled";
// Frames a core may take, after the first ones, before its first picture.
constexpr unsigned PICTURE_WAIT_FRAMES = 180;

CARTVALE_LOG_TARGET("cartvale::core::runner")

tl::unexpected<EmulatorError> fail(std::string text) {
  return tl::unexpected(EmulatorError::message(std::move(text)));
}

tl::unexpected<EmulatorError> fail(libretro::core::CoreError error) {
  return tl::unexpected(EmulatorError(EmulatorError::Core{std::move(error)}));
}

// The flag is only read: the main thread raises it, and a cancel needs no
// ordering with other memory, only to become visible.
bool cancelled(const std::atomic<bool>& cancel) { return cancel.load(std::memory_order_relaxed); }

// The text after the last dot of the file name; a name that only starts with
// a dot (".gdi") has none.
bool has_gdi_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return text::eq_ignore_ascii_case(std::string_view(name).substr(dot + 1), "gdi");
}

// What the core id decides before the core is opened.
struct SaveSetup {
  // Inserted in this order before the core declares its own options.
  std::vector<std::pair<std::string, std::string>> forced_options;
  // The save folder handed to the core.
  fs::path save_dir;
  // Names the game's battery files and resume point for this core.
  std::string save_stem;
};

tl::expected<SaveSetup, EmulatorError> save_setup(const Launch& launch) {
  SaveSetup setup{{}, launch.saves_dir, launch.core};
  std::optional<std::string> sub_folder;

  const libretro::quirks::CoreQuirks& quirks = libretro::quirks::for_core(launch.core);
  for (const libretro::quirks::ForcedOption& option : quirks.forced_options)
    setup.forced_options.emplace_back(option.key, option.value);
  if (!quirks.save_sub_folder.empty()) sub_folder = std::string(quirks.save_sub_folder);
  if (quirks.neogeo_bios_kind) {
    // The core needs to be told which of the two BIOS kinds it has; without
    // the core there is nothing to tell, and the open below says so.
    if (libretro::loader::core_is_installed(launch.core, launch.cores_dir)) {
      auto identity = rom_manager::neogeo::inspect(launch.system_dir / "neogeo.zip", "neogeo.zip");
      if (!identity)
        identity = rom_manager::neogeo::inspect(launch.system_dir / "aes.zip", "aes.zip");
      if (!identity) {
        return tl::unexpected(EmulatorError(
            EmulatorError::BiosRequired{"a complete neogeo.zip or aes.zip",
                                        "Check the contents of the MVS or AES BIOS archive."}));
      }
      setup.forced_options = {{"geolith_system_type", identity->kind},
                              {"geolith_region", identity->region}};
      setup.save_stem = identity->kind == "aes" ? "geolith_aes" : "geolith_mvs";
    }
  }

  if (sub_folder) {
    // The id is joined into a path the core writes below.
    if (!rom_manager::is_valid_game_id(launch.entry.id)) return fail("Invalid game save folder.");
    setup.save_dir = launch.saves_dir / launch.entry.id / *sub_folder;
    std::error_code ec;
    fs::create_directories(setup.save_dir, ec);
    if (ec) {
      return fail(
          fmt::format("Cannot create the save folder: {}", io::Error::from_error_code(ec).text()));
    }
  }
  return setup;
}

// Opens the core and loads the game with its battery saves: a machine ready
// for its first frame. Both cancel points of this stretch come after core
// calls that can take long (opening, loading the game).
tl::expected<Machine, EmulatorError> start_machine(
    const Launch& launch, const SaveSetup& setup,
    const std::shared_ptr<libretro::hw_render::GlContext>& gl, const std::atomic<bool>& cancel) {
  // Idle until the game's timing is known.
  audio::engine::AudioEngine audio;

  libretro::core::OpenOptions options;
  options.cores_dir = launch.cores_dir;
  options.core_id = launch.core;
  options.system_dir = launch.system_dir;
  options.save_dir = setup.save_dir;
  options.forced_options = setup.forced_options;
  options.gl_context = gl;
  auto opened = RetroCore::open(options, std::move(audio));
  if (!opened) return fail(std::move(opened.error()));

  Machine machine;
  machine.core = std::move(*opened);
  RetroCore& core = *machine.core;

  if (cancelled(cancel)) return fail(CANCELLED);

  // The connected ports reach the core before the game: some cores choose
  // their multitap from them while loading.
  libretro::core::InputState input;
  input.connected = launch.connected;
  core.set_inputs(input);

  if (auto loaded = core.load_game(launch.entry.path); !loaded) {
    return fail(std::move(loaded.error()));
  }

  // Never fails the launch: without sound the game plays silent.
  core.audio().start(core.sample_rate());

  // A core that renders with OpenGL gets its framebuffer, sized for its
  // geometry, and its context_reset. Without a framebuffer it would draw into
  // the user interface's own.
  if (auto rendering = core.set_up_hw_render(); !rendering)
    return fail(std::move(rendering.error()));

  if (cancelled(cancel)) return fail(CANCELLED);

  // Into the core after the game is loaded and before its first frame. The
  // files stay in the plain saves folder even for cores that get a folder of
  // their own.
  auto batteries =
      battery::load_all(launch.saves_dir, launch.entry.id, setup.save_stem, *machine.core);
  if (!batteries) {
    return tl::unexpected(EmulatorError(EmulatorError::SaveRead{
        std::move(batteries.error().path), std::move(batteries.error().error)}));
  }
  machine.batteries = std::move(*batteries);
  return machine;
}

}  // namespace

LoadOutput Launch::load(Launch launch, std::shared_ptr<libretro::hw_render::GlContext> gl,
                        const std::atomic<bool>& cancel) {
  if (cancelled(cancel)) return fail(CANCELLED);

  if (launch.entry.system == rom_manager::System::Dreamcast &&
      has_gdi_extension(launch.entry.path)) {
    // The core reads the sheet itself; this only catches a sheet whose
    // tracks are missing before the core fails on it in its own way.
    if (auto tracks = rom_manager::gdi::tracks(launch.entry.path); !tracks) {
      return fail(
          fmt::format("Cannot open the Dreamcast disc: {}. Add the GDI and its tracks together.",
                      tracks.error().text()));
    }
  }

  auto setup = save_setup(launch);
  if (!setup) return tl::unexpected(std::move(setup.error()));

  auto started = start_machine(launch, *setup, gl, cancel);
  if (!started) return tl::unexpected(std::move(started.error()));
  Machine machine = std::move(*started);

  const std::string core_version = machine.core->info().library_version;

  bool resumed = false;
  std::optional<std::string> notice;
  if (launch.resume) {
    // Restored after the battery saves went in: the state carries the game's
    // save RAM as it was when the resume point was made.
    std::optional<std::string> reason;
    auto found = launch.store.load(launch.entry, setup->save_stem, core_version);
    if (!found) {
      reason = found.error().text();
    } else if (*found) {
      auto restored = machine.core->load_startup_state(launch.core, **found);
      if (restored) {
        resumed = true;
      } else {
        reason = restored.error().text();
      }
    }

    if (cancelled(cancel)) return fail(CANCELLED);

    if (reason) {
      // Set aside before the game's first frame, so that an unusable resume
      // point is never offered again.
      if (auto moved = launch.store.set_aside(launch.entry.id, setup->save_stem); !moved) {
        return fail(
            fmt::format("Could not preserve the previous resume point: {}", moved.error().text()));
      }
      notice = fmt::format("{} started from the beginning. Its resume point could not be used: {}.",
                           rom_manager::title::display_title(launch.entry.title), *reason);

      // A core that refused the state half way and could not be put back is
      // not the game from the beginning: start it again, without the state.
      if (machine.core->half_restored()) {
        log()->warn("{}: the refused resume point left the core half restored; starting it again",
                    launch.core);
        machine.core.reset();
        machine.batteries.clear();
        auto again = start_machine(launch, *setup, gl, cancel);
        if (!again) return tl::unexpected(std::move(again.error()));
        machine = std::move(*again);
      }
    }
  }

  // Warm-up: a resumed core gets a few frames to settle into its state; then
  // any core gets a bounded number of frames to show its first picture.
  RetroCore& core = *machine.core;
  const unsigned first_frames = resumed ? 4 : 1;
  for (unsigned i = 0; i < first_frames; ++i) {
    if (cancelled(cancel)) return fail(CANCELLED);
    core.step();
  }
  for (unsigned i = 0; i < PICTURE_WAIT_FRAMES && core.frame_count() == 0; ++i) {
    if (cancelled(cancel)) return fail(CANCELLED);
    core.step();
  }
  if (cancelled(cancel)) return fail(CANCELLED);
  if (core.frame_count() == 0) return fail("The emulator did not produce a picture.");

  const libretro::loader::CoreInfo& info = core.info();
  Started out;
  out.core_version = core_version;
  out.status = fmt::format("Running {} {} ({}) — {}{}", info.library_name, info.library_version,
                           info.path.string(), launch.entry.title, resumed ? " · resumed" : "");
  out.frame = Frame::read(core);
  out.notice = std::move(notice);
  out.save_stem = std::move(setup->save_stem);
  out.fps = core.fps();
  out.connected = launch.connected;
  out.resumed = resumed;
  out.states_supported = core.states_supported();
  return std::pair<Machine, Started>(std::move(machine), std::move(out));
}

tl::expected<Boot, io::Error> Boot::spawn(Launch launch) {
  return spawn_with(Launcher([launch = std::move(launch)](const std::atomic<bool>& stop) mutable {
    // The core thread never has the user interface's OpenGL context.
    return Launch::load(std::move(launch), nullptr, stop);
  }));
}

}  // namespace core::runner
