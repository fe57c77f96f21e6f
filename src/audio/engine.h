#pragma once

// The sound output of one loaded core. The core's thread appends interleaved
// 16-bit stereo frames at the core's rate (`AudioEngine::push_samples`); the
// output stream's thread resamples them linearly to the device's rate and
// converts them to 32-bit floats (`data_callback`). A full buffer drops its
// oldest frames, an empty one plays silence, and nothing here ever fails a
// launch: every problem is logged (target "cartvale::audio::engine") and
// leaves the game silent.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "audio/output.h"

namespace audio::engine {

// A value behind a mutex of its own.
template <typename T>
struct Guarded {
  mutable std::mutex mutex;
  T value{};

  T load() const {
    std::lock_guard lock(mutex);
    return value;
  }
  void store(T v) {
    std::lock_guard lock(mutex);
    value = std::move(v);
  }
};

// The state shared by the engine, the producer and the stream's fill callback.
// Lock order: `samples` is the outer lock; the other four are leaf locks, each
// taken alone or while `samples` is held, never two of them together.
struct Shared {
  // Interleaved stereo values (left, right, ...) at the core's rate, oldest
  // first. Always a whole number of frames.
  Guarded<std::vector<int16_t>> samples;
  // Cap on the number of values in `samples` (values, not frames): 150 ms at
  // the core's rate, 0 while no audio is wanted.
  Guarded<std::size_t> max_samples;
  // Resampler position in frames from the first frame of `samples`; only its
  // fractional part survives between fills.
  Guarded<double> read_pos;
  // Rate the core produces, in Hz; 0 means no audio.
  Guarded<uint32_t> core_rate;
  // Rate of the open stream, in Hz; 0 means no stream.
  Guarded<uint32_t> device_rate;
};

class AudioEngine {
 public:
  // An idle engine that plays through ALSA once started.
  AudioEngine();
  // An idle engine on another output backend (tests use a fake one).
  explicit AudioEngine(std::shared_ptr<output::Host> host);
  static AudioEngine create() { return AudioEngine(); }

  // Stops the stream (joining its thread).
  ~AudioEngine();
  AudioEngine(AudioEngine&&) noexcept;
  AudioEngine& operator=(AudioEngine&&) noexcept;
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // Starts playing at the core's reported `sample_rate` (from its audio and
  // video timing), replacing an earlier start. Never fails: a rate that rounds
  // to 0 (also negative and NaN) leaves the engine idle and dropping every
  // batch; when no device opens, the game plays silent with a bounded buffer.
  void start(double sample_rate);

  // Ends the stream and clears the shared state. After it returns no fill
  // runs. The cap is kept, so later batches still fill a bounded buffer.
  void stop();

  // The producer: appends `frames` interleaved stereo frames (2 × `frames`
  // values at `data`) and returns `frames`; every frame counts as consumed,
  // including dropped ones. A null `data` or a cap of 0 keeps nothing. Past the
  // cap only the newest whole frames are kept. Called on the core's thread
  // from the libretro audio callbacks; never blocks for long, never throws.
  std::size_t push_samples(const int16_t* data, std::size_t frames) noexcept;
  // The single-frame form, for the libretro single-sample callback.
  void push_frame(int16_t left, int16_t right) noexcept;

  const std::shared_ptr<Shared>& shared() const { return shared_; }
  // Whether an output stream is open (for diagnostics and tests).
  bool has_stream() const;

 private:
  struct StreamSlot;

  std::shared_ptr<output::Host> host_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<StreamSlot> stream_;
};

// The core's reported rate as the engine uses it: rounded to the nearest
// integer, halves away from zero, saturated to 32 bits; negative and NaN give
// 0. 32040.5 gives 32041.
uint32_t core_rate_from(double sample_rate);

// Opens one output device for `core_rate`: picks the stereo f32 configuration
// and rate, records `device_rate` in `shared`, builds the stream with the fill
// callback (holding a reference to `shared`) and plays it.
tl::expected<std::unique_ptr<output::Stream>, std::string> start_device(
    output::Device& device, const std::shared_ptr<Shared>& shared, uint32_t core_rate);

// The fill callback: writes `output` (interleaved left and right floats) from
// `shared.samples`, resampled from the core's to the device's rate.
void data_callback(Shared& shared, std::span<float> output) noexcept;

// The error callback of the stream: logs the error and does nothing else.
void error_callback(const std::string& error) noexcept;

}  // namespace audio::engine
