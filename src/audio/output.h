#pragma once

// The audio output layer: output devices, their supported configurations and
// output streams of 32-bit float samples. The interface is small on purpose so
// that the engine can be driven by a fake backend in tests; `alsa_host` is the
// real one.
//
// Error texts are plain lower-case sentences meant for the log.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace audio::output {

enum class SampleFormat { I8, U8, I16, U16, I32, U32, F32, F64 };

std::string_view format_name(SampleFormat format);

// One supported output configuration: a channel count and a sample format,
// with every rate from `min_rate` to `max_rate` (both inclusive).
struct ConfigRange {
  uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;
  uint32_t min_rate = 0;
  uint32_t max_rate = 0;

  bool operator==(const ConfigRange&) const = default;
};

// What a stream is built with: interleaved 32-bit floats, `channels` per
// frame, at exactly `sample_rate`. The buffer size is the backend's default.
struct StreamConfig {
  uint16_t channels = 2;
  uint32_t sample_rate = 0;

  bool operator==(const StreamConfig&) const = default;
};

// Called on the stream's own thread with the interleaved buffer to fill
// completely. It must not block for long or allocate.
using FillCallback = std::function<void(std::span<float> output)>;
// Called on the stream's own thread when the stream fails in a way it cannot
// recover from by itself (an output underrun is recovered silently).
using ErrorCallback = std::function<void(const std::string& error)>;

// A built output stream. It is silent until `play`; destroying it stops its
// thread and waits for it, so no callback runs after the destructor returns.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual tl::expected<void, std::string> play() = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  // The device's name; an error when the backend could not read it.
  virtual tl::expected<std::string, std::string> name() const = 0;
  // Every supported output configuration, in the backend's order.
  virtual tl::expected<std::vector<ConfigRange>, std::string> supported_output_configs() = 0;
  virtual tl::expected<std::unique_ptr<Stream>, std::string> build_output_stream(
      const StreamConfig& config, FillCallback fill, ErrorCallback error) = 0;
};

class Host {
 public:
  virtual ~Host() = default;
  // The default output device, or null when the backend has none.
  virtual std::unique_ptr<Device> default_output_device() = 0;
  // The output devices (input-only ones left out), in the backend's order.
  virtual tl::expected<std::vector<std::unique_ptr<Device>>, std::string> output_devices() = 0;
};

// The ALSA backend: the default device is ALSA's "default" PCM, the device
// list comes from ALSA's name hints. ALSA's own error messages go to the log
// (target "cartvale::audio::output") instead of standard error.
std::shared_ptr<Host> alsa_host();

}  // namespace audio::output
