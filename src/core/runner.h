#pragma once

// Where a loaded core runs, and how the main thread reaches it.
//
// Most games get a thread of their own, "cartvale-core", which launches the
// game and then carries out, one after the other, the jobs the main thread
// sends it. The systems whose cores render with OpenGL keep the core on the
// main thread instead, inside the user interface's context. `Runner` hides
// the difference: `call` and `advance` give the same results and errors
// either way.
//
// Only the channels and the stop flag are shared between the threads. The
// machine is touched only by the thread that owns it: the core thread, during
// the launch and inside jobs, or the main thread for an inline runner.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tl/expected.hpp>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "battery/battery.h"
#include "core/channel.h"
#include "core/emulator_error.h"
#include "io/error.h"
#include "libretro/core.h"
#include "rom_manager/mod.h"
#include "save_states/save_states.h"

namespace core::runner {

// One picture: RGBA pixels (bytes red, green, blue, alpha in memory), row by
// row from the top, and the size to show it at.
struct Frame {
  std::vector<std::uint32_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float display_width = 0.0f;   // aspect ratio × height
  float display_height = 0.0f;  // the height

  // The record's current picture. A core that reports no usable aspect ratio
  // (zero, negative, not finite) is shown with square pixels.
  static Frame read(const libretro::core::RetroCore& core);
  // The same, copied into `buffer` so that a buffer of a shown picture can
  // carry the next one without a fresh allocation.
  static Frame read(const libretro::core::RetroCore& core, std::vector<std::uint32_t> buffer);
};

// The running game, moved as one value to wherever the core runs.
struct Machine {
  // Declared first so that it is released last: the core goes through its
  // shutdown order before the battery list goes.
  std::vector<battery::BatteryFile> batteries;  // save RAM, then the clock
  std::unique_ptr<libretro::core::RetroCore> core;
};

// What a successful launch hands to the user interface. It holds no part of
// the core.
struct Started {
  std::string core_version;
  std::string status;
  Frame frame;
  std::optional<std::string> notice;
  std::string save_stem;
  double fps = 0.0;
  std::array<bool, 4> connected{};
  bool resumed = false;
  bool states_supported = false;
};

// What to start: built by the application, used once.
struct Launch {
  rom_manager::RomEntry entry;
  std::filesystem::path cores_dir;
  // The BIOS folder; also the system folder handed to the core.
  std::filesystem::path system_dir;
  std::filesystem::path saves_dir;
  // Where the game's resume point lives.
  save_states::SaveStateStore store;
  // The core id, such as "mgba_libretro".
  std::string core;
  // Which of the ports P1 to P4 have a gamepad.
  std::array<bool, 4> connected{};
  // Restore the game's resume point.
  bool resume = false;

  // The one place a game starts: opens the core, hands it the game, its
  // battery saves and (when asked) its resume point, and runs it until it has
  // shown a picture. With `gl` the core may render with OpenGL. `cancel` is
  // only read, between core calls; a raised flag ends the launch with
  // "Launch cancelled". Every failure releases the core before it returns.
  static tl::expected<std::pair<Machine, Started>, emulator::EmulatorError> load(
      Launch launch, std::shared_ptr<libretro::hw_render::GlContext> gl,
      const std::atomic<bool>& cancel);
};

// An owned, heap-held, move-only callable.
template <typename Signature>
class Task;

template <typename R, typename... Args>
class Task<R(Args...)> {
 public:
  Task() = default;
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Task>>>
  Task(F f) : impl_(std::make_unique<Impl<F>>(std::move(f))) {}  // NOLINT: implicit by design

  R operator()(Args... args) { return impl_->call(std::forward<Args>(args)...); }
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual R call(Args... args) = 0;
  };
  template <typename F>
  struct Impl final : Base {
    explicit Impl(F f) : fn(std::move(f)) {}
    R call(Args... args) override { return fn(std::forward<Args>(args)...); }
    F fn;
  };
  std::unique_ptr<Base> impl_;
};

// One action with exclusive access to the machine, run on the core thread.
using Job = Task<void(Machine&)>;

// What the core thread's launch ends in.
using LaunchOutput = tl::expected<std::pair<Machine, Started>, emulator::EmulatorError>;
// The launch a core thread runs first; it reads the stop flag as its cancel
// flag.
using Launcher = Task<LaunchOutput(const std::atomic<bool>& stop)>;

// The main thread's handle of the core thread. Releasing it (destruction)
// raises the stop flag, closes the job channel and joins the thread, which by
// then has released the machine.
class Worker {
 public:
  Worker() = default;
  Worker(Worker&& other) noexcept { take(other); }
  Worker& operator=(Worker&& other) noexcept;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() { release(); }

  // Queues a job; false when the job channel is closed or the thread no
  // longer receives (the job is dropped).
  bool send(Job job);

  // Raises the stop flag and closes the job channel without waiting; the
  // thread ends on its own at its next cancel point or after its current job.
  void cancel();

  // True once the thread body has returned: joining will not block.
  bool finished() const;

  // The stop flag; it only ever goes from false to true.
  bool stopping() const { return stop_ && stop_->load(std::memory_order_relaxed); }

  // Stop, close, join, in that order. Waits without a time limit.
  void release();

 private:
  friend class Boot;

  // Takes over `other`'s thread and channel, leaving it empty (a moved-from
  // optional would still hold a thread object that cannot be joined).
  void take(Worker& other) noexcept;

  std::optional<channel::Sender<Job>> jobs_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<std::atomic<bool>> ended_;
  std::optional<std::thread> thread_;
};

// A core thread that is still launching.
class Boot {
 public:
  using Result = tl::expected<Started, emulator::EmulatorError>;

  // Starts the core thread "cartvale-core", which runs `launcher` and then
  // serves jobs. The operating system's error when no thread could be
  // started (the launcher is dropped).
  static tl::expected<Boot, io::Error> spawn_with(Launcher launcher);
  // The core thread of a game: it launches without an OpenGL context, with
  // the stop flag as its cancel flag, sends its one result and then serves
  // jobs.
  static tl::expected<Boot, io::Error> spawn(Launch launch);

  // The launch's one result, without waiting: Empty::NotYet while it runs,
  // Empty::Closed when the thread ended without sending one.
  tl::expected<Result, channel::Empty> poll() { return results_.try_recv(); }
  // The same, waiting for it: for callers that may block (tests, the
  // benchmarks); none when the thread ended without sending one.
  std::optional<Result> wait() { return results_.recv(); }

  // Cancels the launch without waiting (see Worker::cancel).
  void cancel() { worker_.cancel(); }
  bool finished() const { return worker_.finished(); }

  Worker& worker() { return worker_; }
  // Hands the thread over, for a runner once the launch has started.
  Worker take_worker() { return std::move(worker_); }

 private:
  Boot() = default;

  // The thread is released after the result receiver has gone, so that a
  // launch finishing meanwhile finds nobody to hand its machine to and
  // releases it at once.
  Worker worker_;
  channel::Receiver<Result> results_;
};

// A started game as the main thread holds it.
class Runner {
 public:
  // The game on its core thread.
  static Runner on_thread(Worker worker, Started started);
  // The game held by the calling thread, which calls the core itself.
  static Runner held_inline(Machine machine, Started started);

  Runner(Runner&&) noexcept = default;
  Runner& operator=(Runner&&) noexcept = default;

  // Runs `action` on the machine and returns its value; blocks until it is
  // there. The core thread gone (or gone during the job) gives "The emulator
  // worker stopped unexpectedly.".
  template <typename F>
  auto call(F action) -> tl::expected<std::invoke_result_t<F&, Machine&>, emulator::EmulatorError>;

  // Runs `frames` core frames with `input` in one job. A new picture becomes
  // `frame` (one still waiting there is dropped unshown) and sets
  // `display_size`; without one both stay as they were.
  tl::expected<void, emulator::EmulatorError> advance(unsigned frames);

  // Hands back the pixel buffer of a picture that has been shown, for the
  // next advance to copy its picture into. A picture is about a quarter of a
  // megabyte: allocating one per frame on the core thread and freeing it on
  // this one makes the allocator return the memory to the system and fault it
  // in again every frame.
  void recycle(Frame shown) { spare_pixels_ = std::move(shown.pixels); }

  bool is_inline() const { return std::holds_alternative<std::unique_ptr<Machine>>(backend_); }

  std::string core_version;
  // The launch's status line and notice; the emulator session takes them over.
  std::string status;
  std::optional<std::string> notice;
  // A picture not yet shown; the game window takes it out to upload it.
  std::optional<Frame> frame;
  // Display width and height of the latest picture; stays when it is taken.
  std::array<float, 2> display_size{};
  std::string save_stem;
  double fps = 0.0;
  // The input of the next frames, written before each advance.
  libretro::core::InputState input;
  bool paused = false;
  bool states_supported = false;

 private:
  using Backend = std::variant<Worker, std::unique_ptr<Machine>>;

  Runner(Backend backend, Started started);

  template <typename R>
  using Reply = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

  Backend backend_;
  std::vector<std::uint32_t> spare_pixels_;
};

template <typename F>
auto Runner::call(F action)
    -> tl::expected<std::invoke_result_t<F&, Machine&>, emulator::EmulatorError> {
  using R = std::invoke_result_t<F&, Machine&>;
  using Error = tl::unexpected<emulator::EmulatorError>;

  if (auto* machine = std::get_if<std::unique_ptr<Machine>>(&backend_)) {
    if constexpr (std::is_void_v<R>) {
      action(**machine);
      return {};
    } else {
      return action(**machine);
    }
  }

  // One reply per call, capacity one: the core thread never waits to answer,
  // and an answer nobody waits for any more is simply dropped.
  auto [reply_tx, reply_rx] = channel::make<Reply<R>>(1);
  Job job([action = std::move(action), reply = std::move(reply_tx)](Machine& machine) mutable {
    if constexpr (std::is_void_v<R>) {
      action(machine);
      reply.send(std::monostate{});
    } else {
      reply.send(action(machine));
    }
  });
  if (!std::get<Worker>(backend_).send(std::move(job))) {
    return Error(emulator::EmulatorError::message(emulator::WORKER_STOPPED));
  }
  auto reply = reply_rx.recv();
  if (!reply) return Error(emulator::EmulatorError::message(emulator::WORKER_STOPPED));
  if constexpr (std::is_void_v<R>) {
    return {};
  } else {
    return std::move(*reply);
  }
}

}  // namespace core::runner
