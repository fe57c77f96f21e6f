#include "audio/engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "logging/logging.h"

namespace audio::engine {
namespace {

CARTVALE_LOG_TARGET("cartvale::audio::engine")

// Rates tried, in order, when no range holds the core's own rate.
constexpr std::array<uint32_t, 3> PREFERRED_RATES = {48000, 44100, 32000};

// The buffer is reserved up front so that the producer never reallocates while
// the fill callback waits on the lock. Absurd rates would reserve gigabytes, so
// the reservation stops at about 3.5 MHz worth of values.
constexpr std::size_t RESERVE_LIMIT = std::size_t{1} << 20;

struct Choice {
  uint32_t rate = 0;
};

std::optional<Choice> choose_rate(const std::vector<output::ConfigRange>& ranges,
                                  uint32_t core_rate) {
  for (const auto& range : ranges) {
    if (range.min_rate <= core_rate && core_rate <= range.max_rate) return Choice{core_rate};
  }
  const output::ConfigRange* best = nullptr;
  for (const auto& range : ranges) {
    if (best == nullptr || range.max_rate >= best->max_rate) best = &range;
  }
  if (best == nullptr) return std::nullopt;
  for (uint32_t rate : PREFERRED_RATES) {
    if (best->min_rate <= rate && rate <= best->max_rate) return Choice{rate};
  }
  return Choice{std::clamp(core_rate, best->min_rate, best->max_rate)};
}

}  // namespace

struct AudioEngine::StreamSlot {
  mutable std::mutex mutex;
  std::unique_ptr<output::Stream> stream;
};

uint32_t core_rate_from(double sample_rate) {
  if (std::isnan(sample_rate) || sample_rate <= 0.0) return 0;
  double rounded = std::round(sample_rate);  // halves away from zero
  if (rounded >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(rounded);
}

AudioEngine::AudioEngine() : AudioEngine(output::alsa_host()) {}

AudioEngine::AudioEngine(std::shared_ptr<output::Host> host)
    : host_(std::move(host)),
      shared_(std::make_shared<Shared>()),
      stream_(std::make_unique<StreamSlot>()) {}

AudioEngine::~AudioEngine() {
  if (stream_) {
    std::lock_guard lock(stream_->mutex);
    stream_->stream.reset();
  }
}

AudioEngine::AudioEngine(AudioEngine&&) noexcept = default;

AudioEngine& AudioEngine::operator=(AudioEngine&& other) noexcept {
  if (this != &other) {
    if (stream_) {
      std::lock_guard lock(stream_->mutex);
      stream_->stream.reset();
    }
    host_ = std::move(other.host_);
    shared_ = std::move(other.shared_);
    stream_ = std::move(other.stream_);
  }
  return *this;
}

bool AudioEngine::has_stream() const {
  if (!stream_) return false;
  std::lock_guard lock(stream_->mutex);
  return stream_->stream != nullptr;
}

void AudioEngine::stop() {
  if (!shared_) return;
  {
    // Destroying the stream joins its thread: no fill runs after this block.
    std::lock_guard lock(stream_->mutex);
    stream_->stream.reset();
  }
  {
    std::lock_guard lock(shared_->samples.mutex);
    shared_->samples.value.clear();
  }
  shared_->read_pos.store(0.0);
  shared_->core_rate.store(0);
  shared_->device_rate.store(0);
}

void AudioEngine::start(double sample_rate) {
  if (!shared_) return;
  const uint32_t rate = core_rate_from(sample_rate);
  stop();
  if (rate == 0) {
    // Without this an earlier start's cap would stay, and the producer would
    // keep buffering sound that nothing will ever play.
    shared_->max_samples.store(0);
    log()->warn("core reported zero sample rate; audio disabled");
    return;
  }
  const std::size_t cap = static_cast<std::size_t>(uint64_t{rate} * 300 / 1000);
  shared_->core_rate.store(rate);
  shared_->read_pos.store(0.0);
  // The cap goes in before the buffer is emptied, so that a batch arriving in
  // between can never leave more than the new cap behind.
  shared_->max_samples.store(cap);
  {
    std::lock_guard lock(shared_->samples.mutex);
    shared_->samples.value.clear();
    try {
      shared_->samples.value.reserve(std::min(cap, RESERVE_LIMIT));
    } catch (const std::bad_alloc&) {
      // The producer grows the buffer as needed instead.
    }
  }

  std::string first_error;
  std::unique_ptr<output::Stream> stream;
  if (auto device = host_->default_output_device()) {
    auto started = start_device(*device, shared_, rate);
    if (started) {
      stream = std::move(*started);
    } else {
      first_error = started.error();
    }
  } else {
    first_error = "no default output device";
  }

  if (!stream) {
    if (auto devices = host_->output_devices()) {
      for (auto& device : *devices) {
        auto name = device->name();
        if (!name || (*name != "pulse" && *name != "pipewire")) continue;
        auto started = start_device(*device, shared_, rate);
        if (!started) continue;
        log()->info("using {} after default audio failed: {}", *name, first_error);
        stream = std::move(*started);
        break;
      }
    }
  }

  if (!stream) {
    // core_rate and the cap stay set: the producer keeps a bounded buffer that
    // nothing drains, and the game runs without sound.
    log()->warn("audio output unavailable: {}", first_error);
    return;
  }

  log()->info("audio output {} Hz (core {} Hz)", shared_->device_rate.load(), rate);
  std::lock_guard lock(stream_->mutex);
  stream_->stream.reset();
  stream_->stream = std::move(stream);
}

std::size_t AudioEngine::push_samples(const int16_t* data, std::size_t frames) noexcept {
  if (data == nullptr || frames == 0 || !shared_) return frames;
  const std::size_t count = frames > std::numeric_limits<std::size_t>::max() / 2
                                ? std::numeric_limits<std::size_t>::max()
                                : frames * 2;
  std::lock_guard lock(shared_->samples.mutex);
  const std::size_t cap = shared_->max_samples.load();
  if (cap == 0) return frames;
  auto& samples = shared_->samples.value;
  try {
    if (samples.size() + count <= cap) {
      samples.insert(samples.end(), data, data + count);
      return frames;
    }
    // Keep only whole frames: an odd cap (rate × 3 / 10 is odd at 22050 Hz)
    // would otherwise drop an odd number of values and swap left and right
    // for the rest of the game. Trimming before appending keeps the buffer
    // within its reserved size, so this never reallocates.
    const std::size_t keep = cap & ~std::size_t{1};
    if (count >= keep) {
      samples.assign(data + (count - keep), data + count);
    } else {
      samples.erase(samples.begin(),
                    samples.begin() + static_cast<std::ptrdiff_t>(samples.size() + count - keep));
      samples.insert(samples.end(), data, data + count);
    }
  } catch (const std::bad_alloc&) {
    // Only reachable with absurd core rates; the batch is dropped.
    return frames;
  }
  shared_->read_pos.store(0.0);
  return frames;
}

void AudioEngine::push_frame(int16_t left, int16_t right) noexcept {
  const int16_t frame[2] = {left, right};
  push_samples(frame, 1);
}

tl::expected<std::unique_ptr<output::Stream>, std::string> start_device(
    output::Device& device, const std::shared_ptr<Shared>& shared, uint32_t core_rate) {
  auto configs = device.supported_output_configs();
  if (!configs) return tl::unexpected(configs.error());
  std::vector<output::ConfigRange> stereo;
  for (const auto& range : *configs) {
    if (range.channels == 2 && range.format == output::SampleFormat::F32) stereo.push_back(range);
  }
  auto choice = choose_rate(stereo, core_rate);
  if (!choice) return tl::unexpected(std::string("no supported stereo f32 output config"));

  shared->device_rate.store(choice->rate);
  output::StreamConfig config{2, choice->rate};
  auto stream = device.build_output_stream(
      config, [shared](std::span<float> out) { data_callback(*shared, out); },
      [](const std::string& error) { error_callback(error); });
  if (!stream) return tl::unexpected(stream.error());
  if (auto played = (*stream)->play(); !played) return tl::unexpected(played.error());
  return std::move(*stream);
}

void data_callback(Shared& shared, std::span<float> output) noexcept {
  std::lock_guard lock(shared.samples.mutex);
  const uint32_t core_rate = shared.core_rate.load();
  const uint32_t device_rate = shared.device_rate.load();
  const double read_pos = shared.read_pos.load();
  auto& samples = shared.samples.value;
  if (core_rate == 0 || device_rate == 0 || samples.empty()) {
    std::fill(output.begin(), output.end(), 0.0f);
    return;
  }

  const double step = static_cast<double>(core_rate) / static_cast<double>(device_rate);
  double pos = read_pos;
  const std::size_t len = samples.size();
  const std::size_t frames = output.size() / 2;
  const auto convert = [](float value) {
    const auto whole = static_cast<int16_t>(std::clamp(value, -32768.0f, 32767.0f));
    return static_cast<float>(whole) / 32767.0f;
  };
  for (std::size_t k = 0; k < frames; ++k) {
    const double base = std::floor(pos);
    const std::size_t j = 2 * static_cast<std::size_t>(base);
    if (j + 2 <= len) {
      const std::size_t n = std::min(j + 2, len - 2);
      const float f = static_cast<float>(pos - base);
      const float left =
          static_cast<float>(samples[j]) * (1.0f - f) + static_cast<float>(samples[n]) * f;
      const float right =
          static_cast<float>(samples[j + 1]) * (1.0f - f) + static_cast<float>(samples[n + 1]) * f;
      output[2 * k] = convert(left);
      output[2 * k + 1] = convert(right);
    } else {
      output[2 * k] = 0.0f;
      output[2 * k + 1] = 0.0f;
    }
    pos += step;
  }
  if (output.size() % 2 != 0) output.back() = 0.0f;

  const double base = std::floor(pos);
  if (base == 0.0) {
    shared.read_pos.store(pos);
    return;
  }
  const double whole_values = 2.0 * base;
  const std::size_t drop =
      whole_values >= static_cast<double>(len) ? len : static_cast<std::size_t>(whole_values);
  samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(drop));
  shared.read_pos.store(std::max(pos - base, 0.0));
}

void error_callback(const std::string& error) noexcept {
  try {
    log()->error("audio stream error: {}", error);
  } catch (...) {
    // Logging must never take down the stream thread.
  }
}

}  // namespace audio::engine
