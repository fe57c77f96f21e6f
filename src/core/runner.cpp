#include "core/runner.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>

#include "logging/logging.h"

namespace core::runner {

namespace {

CARTVALE_LOG_TARGET("cartvale::core::runner")

// The body of the core thread: launch, hand the result over, serve jobs until
// the job channel is closed and empty, release the machine.
void core_thread(Launcher launcher, channel::Receiver<Job> jobs,
                 channel::Sender<Boot::Result> results, std::shared_ptr<std::atomic<bool>> stop,
                 std::shared_ptr<std::atomic<bool>> ended) noexcept {
  pthread_setname_np(pthread_self(), "cartvale-core");
  try {
    LaunchOutput launched = launcher(*stop);
    launcher = Launcher();  // what is left of the request goes now
    if (!launched) {
      // Nobody listening any more: the value is dropped.
      results.send(tl::unexpected(std::move(launched.error())));
    } else {
      Machine machine = std::move(launched->first);
      if (results.send(std::move(launched->second))) {
        results.close();
        // The loop does not look at the stop flag: the jobs already sent
        // still run, and the channel closing ends it.
        while (std::optional<Job> job = jobs.recv()) {
          (*job)(machine);
        }
      }
      // A result nobody can receive leaves a machine nobody can use: it is
      // released at once, here, like one whose job channel closed.
    }
  } catch (const std::exception& e) {
    log()->error("the core thread ended by a failure: {}", e.what());
  } catch (...) {
    log()->error("the core thread ended by a failure");
  }
  // Jobs still queued are dropped here; their callers see the thread gone.
  jobs.close();
  results.close();
  ended->store(true, std::memory_order_release);
}

}  // namespace

Frame Frame::read(const libretro::core::RetroCore& core) { return read(core, {}); }

Frame Frame::read(const libretro::core::RetroCore& core, std::vector<std::uint32_t> buffer) {
  Frame frame;
  frame.width = core.width();
  frame.height = core.height();
  const float reported = core.aspect_ratio();
  const float aspect = std::isfinite(reported) && reported > 0.0f
                           ? reported
                           : static_cast<float>(std::max<std::uint32_t>(frame.width, 1)) /
                                 static_cast<float>(std::max<std::uint32_t>(frame.height, 1));
  frame.pixels = std::move(buffer);
  frame.pixels.assign(core.picture().begin(), core.picture().end());
  frame.display_width = aspect * static_cast<float>(frame.height);
  frame.display_height = static_cast<float>(frame.height);
  return frame;
}

void Worker::take(Worker& other) noexcept {
  jobs_ = std::exchange(other.jobs_, std::nullopt);
  stop_ = std::exchange(other.stop_, nullptr);
  ended_ = std::exchange(other.ended_, nullptr);
  thread_ = std::exchange(other.thread_, std::nullopt);
}

Worker& Worker::operator=(Worker&& other) noexcept {
  if (this != &other) {
    release();
    take(other);
  }
  return *this;
}

bool Worker::send(Job job) {
  if (!jobs_) return false;
  return jobs_->send(std::move(job));
}

void Worker::cancel() {
  if (stop_) {
    stop_->store(true, std::memory_order_relaxed);
    // A launch may wait on the flag itself rather than check it at a point.
    stop_->notify_all();
  }
  jobs_.reset();
}

bool Worker::finished() const {
  return !thread_ || (ended_ && ended_->load(std::memory_order_acquire));
}

void Worker::release() {
  cancel();
  if (thread_) {
    // Only a thread that is not the core thread itself can wait for it; a
    // job never owns the worker, so this holds.
    thread_->join();
    thread_.reset();
  }
}

tl::expected<Boot, io::Error> Boot::spawn_with(Launcher launcher) {
  auto [job_tx, job_rx] = channel::make<Job>();
  auto [result_tx, result_rx] = channel::make<Result>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<std::atomic<bool>>(false);

  Boot boot;
  try {
    boot.worker_.thread_.emplace(core_thread, std::move(launcher), std::move(job_rx),
                                 std::move(result_tx), stop, ended);
  } catch (const std::system_error& e) {
    return tl::unexpected(io::Error::from_error_code(e.code()));
  }
  boot.results_ = std::move(result_rx);
  boot.worker_.jobs_ = std::move(job_tx);
  boot.worker_.stop_ = std::move(stop);
  boot.worker_.ended_ = std::move(ended);
  return boot;
}

Runner::Runner(Backend backend, Started started)
    : core_version(std::move(started.core_version)),
      status(std::move(started.status)),
      notice(std::move(started.notice)),
      display_size{started.frame.display_width, started.frame.display_height},
      save_stem(std::move(started.save_stem)),
      fps(started.fps),
      paused(started.resumed),
      states_supported(started.states_supported),
      backend_(std::move(backend)) {
  frame = std::move(started.frame);
  input.connected = started.connected;
}

Runner Runner::on_thread(Worker worker, Started started) {
  return Runner(Backend(std::in_place_type<Worker>, std::move(worker)), std::move(started));
}

Runner Runner::held_inline(Machine machine, Started started) {
  return Runner(Backend(std::make_unique<Machine>(std::move(machine))), std::move(started));
}

namespace {

// What a frame advance brings back: a new picture, or the spare buffer it was
// given, unused.
struct Advanced {
  bool fresh = false;
  Frame frame;
};

}  // namespace

tl::expected<void, emulator::EmulatorError> Runner::advance(unsigned frames) {
  auto advanced = call([input = input, frames,
                        spare = std::move(spare_pixels_)](Machine& machine) mutable -> Advanced {
    libretro::core::RetroCore& core = *machine.core;
    const std::uint64_t before = core.frame_count();
    core.set_inputs(input);
    for (unsigned i = 0; i < frames; ++i) core.step();
    if (core.frame_count() == before) return Advanced{false, Frame{std::move(spare)}};
    return Advanced{true, Frame::read(core, std::move(spare))};
  });
  spare_pixels_.clear();  // moved from; a failed call took the buffer with it
  if (!advanced) return tl::unexpected(std::move(advanced.error()));
  if (!advanced->fresh) {
    spare_pixels_ = std::move(advanced->frame.pixels);
    return {};
  }
  display_size = {advanced->frame.display_width, advanced->frame.display_height};
  // A picture still waiting is dropped unshown; its buffer carries the next.
  if (frame) spare_pixels_ = std::move(frame->pixels);
  frame = std::move(advanced->frame);
  return {};
}

}  // namespace core::runner
