/*
 * Plays 32-bit float audio through ALSA, behind the host, device and stream interfaces. A device
 * holds just a PCM name; the PCM is opened for the length of a capability query and again to build
 * a stream, which then owns the handle. The stream's thread alternates between asking the fill
 * callback for one period and writing that period to the device. The owner ends the thread through
 * an atomic stop flag and joins it before the handle is closed.
 */
#include "audio/output.h"

#include <alsa/asoundlib.h>
#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "logging/logging.h"

namespace audio::output {
namespace {

CARTVALE_LOG_TARGET("cartvale::audio::output")

extern "C" void cartvale_alsa_error_handler(const char* file, int line, const char* function,
                                            int err, const char* format, ...) noexcept {
  try {
    if (!log()->should_log(spdlog::level::debug)) return;
    // A message longer than 511 characters is cut and still terminated.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (err != 0) {
      log()->debug("alsa {}:{} {}: {}: {}", file ? file : "?", line, function ? function : "?",
                   text, snd_strerror(err));
    } else {
      log()->debug("alsa {}:{} {}: {}", file ? file : "?", line, function ? function : "?", text);
    }
  } catch (...) {
    // Nothing may escape into ALSA.
  }
}

// ALSA keeps one handler for the whole process, so repeated calls set it once.
void install_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&cartvale_alsa_error_handler); });
}

std::string alsa_error(std::string_view what, const std::string& device, int err) {
  return fmt::format("{} {}: {}", what, device, snd_strerror(err));
}

// ALSA's parameter blocks, freed on every path.
struct HwParams {
  // Null after construction means the allocation failed; users test it before passing it on.
  snd_pcm_hw_params_t* ptr = nullptr;
  HwParams() {
    if (snd_pcm_hw_params_malloc(&ptr) < 0) ptr = nullptr;
  }
  ~HwParams() {
    if (ptr) snd_pcm_hw_params_free(ptr);
  }
  HwParams(const HwParams&) = delete;
  HwParams& operator=(const HwParams&) = delete;
};

struct SwParams {
  snd_pcm_sw_params_t* ptr = nullptr;
  SwParams() {
    if (snd_pcm_sw_params_malloc(&ptr) < 0) ptr = nullptr;
  }
  ~SwParams() {
    if (ptr) snd_pcm_sw_params_free(ptr);
  }
  SwParams(const SwParams&) = delete;
  SwParams& operator=(const SwParams&) = delete;
};

// Closes the handle on every return path until `release` or a move hands it on; the source is then
// null and its destructor does nothing.
struct Pcm {
  snd_pcm_t* ptr = nullptr;
  Pcm() = default;
  explicit Pcm(snd_pcm_t* p) : ptr(p) {}
  ~Pcm() {
    if (ptr) snd_pcm_close(ptr);
  }
  Pcm(Pcm&& other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
  Pcm& operator=(const Pcm&) = delete;
  snd_pcm_t* release() { return std::exchange(ptr, nullptr); }
};

// The non-blocking mode stays on the returned handle, which is why the stream's writes can give
// -EAGAIN.
tl::expected<Pcm, std::string> open_playback(const std::string& name) {
  snd_pcm_t* pcm = nullptr;
  // Non-blocking, so that a device another program holds fails at once
  // instead of hanging the thread that loads the core.
  int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err < 0) return tl::unexpected(alsa_error("cannot open audio device", name, err));
  return Pcm(pcm);
}

struct FormatEntry {
  snd_pcm_format_t alsa;
  SampleFormat format;
};

constexpr FormatEntry FORMATS[] = {
    {SND_PCM_FORMAT_S8, SampleFormat::I8},        {SND_PCM_FORMAT_U8, SampleFormat::U8},
    {SND_PCM_FORMAT_S16_LE, SampleFormat::I16},   {SND_PCM_FORMAT_U16_LE, SampleFormat::U16},
    {SND_PCM_FORMAT_S32_LE, SampleFormat::I32},   {SND_PCM_FORMAT_U32_LE, SampleFormat::U32},
    {SND_PCM_FORMAT_FLOAT_LE, SampleFormat::F32}, {SND_PCM_FORMAT_FLOAT64_LE, SampleFormat::F64},
};

// Plug devices accept up to thousands of channels; listing each count would
// make thousands of ranges nobody asks for.
constexpr unsigned MAX_LISTED_CHANNELS = 32;

// Both are requests that the device may round. 25 ms in a 100 ms buffer means four periods; at
// 48000 Hz that is 1200 of 4800 frames.
constexpr unsigned PERIOD_TIME_US = 25000;
constexpr unsigned BUFFER_TIME_US = 100000;
// How long the stream thread waits for room in the device's buffer before it
// looks at its stop flag again.
constexpr int WAIT_MS = 50;

// Owns a configured PCM and the thread that feeds it. The thread captures `this`, so the object
// has to stay at one address while it runs.
class AlsaStream final : public Stream {
 public:
  AlsaStream(Pcm pcm, std::string name, unsigned channels, snd_pcm_uframes_t period,
             FillCallback fill, ErrorCallback error)
      : pcm_(pcm.release()),
        name_(std::move(name)),
        channels_(channels),
        period_(period),
        buffer_(static_cast<std::size_t>(period) * channels),
        fill_(std::move(fill)),
        error_(std::move(error)) {}

  ~AlsaStream() override {
    // The thread uses the handle until it has been joined, so dropping and closing come after.
    // `snd_pcm_drop` discards what is still queued instead of playing it out.
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
  }

  tl::expected<void, std::string> play() override {
    // A second call does nothing. The thread stays joinable after it ends on a device error too,
    // so `play` does not restart a failed stream.
    if (thread_.joinable()) return {};
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      return tl::unexpected(fmt::format("cannot start the audio thread: {}", e.what()));
    }
    return {};
  }

 private:
  // Runs on the audio thread, where an escaping exception would end the process, so a failure to
  // format or deliver the text is swallowed.
  void report(int err) {
    try {
      error_(fmt::format("audio device {}: {}", name_, snd_strerror(err)));
    } catch (...) {
    }
  }

  // Writes one period; false when the stream must end (stop requested or an
  // error the device cannot recover from).
  bool write_period() {
    const float* data = buffer_.data();
    snd_pcm_uframes_t remaining = period_;
    // The device may take part of a period. With 1200 stereo frames, a write of 500 moves `data`
    // on by 1000 floats and leaves 700 frames for the next turn.
    while (remaining > 0) {
      if (stop_.load(std::memory_order_relaxed)) return false;
      snd_pcm_sframes_t written = snd_pcm_writei(pcm_, data, remaining);
      if (written >= 0) {
        data += static_cast<std::size_t>(written) * channels_;
        remaining -= static_cast<snd_pcm_uframes_t>(written);
        continue;
      }
      int err = static_cast<int>(written);
      // The device's buffer is full. A wait that times out (0) or finds room (1) goes back to the
      // stop check; a failed wait passes its own error on to the recovery below.
      if (err == -EAGAIN) {
        err = snd_pcm_wait(pcm_, WAIT_MS);
        if (err >= 0) continue;
      }
      // Underruns (-EPIPE) and suspends (-ESTRPIPE) are recovered here.
      if (snd_pcm_recover(pcm_, err, 1) < 0) {
        // Reached when `snd_pcm_recover` cannot handle the error. After a successful recovery the
        // loop retries with the same `data`, so the unwritten rest of the period is kept.
        report(err);
        return false;
      }
    }
    return true;
  }

  void run() {
    pthread_setname_np(pthread_self(), "cartvale-audio");
    std::span<float> out(buffer_);
    while (!stop_.load(std::memory_order_relaxed)) {
      // `out` still holds the previous period, so whatever the callback leaves unwritten would be
      // heard again.
      fill_(out);
      if (!write_period()) return;
    }
  }

  snd_pcm_t* pcm_;
  std::string name_;
  unsigned channels_;
  snd_pcm_uframes_t period_;
  std::vector<float> buffer_;
  FillCallback fill_;
  ErrorCallback error_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Holds no handle, so a device can be listed without being opened. An empty optional stands for a
// hint without a name, for which every method returns an error.
class AlsaDevice final : public Device {
 public:
  explicit AlsaDevice(std::optional<std::string> name) : name_(std::move(name)) {}

  tl::expected<std::string, std::string> name() const override {
    if (!name_) return tl::unexpected(std::string("the device has no name"));
    return *name_;
  }

  tl::expected<std::vector<ConfigRange>, std::string> supported_output_configs() override {
    if (!name_) return tl::unexpected(std::string("the device has no name"));
    auto pcm = open_playback(*name_);
    if (!pcm) return tl::unexpected(pcm.error());
    HwParams hw;
    if (!hw.ptr) return tl::unexpected(std::string("out of memory"));
    int err = snd_pcm_hw_params_any(pcm->ptr, hw.ptr);
    if (err < 0) return tl::unexpected(alsa_error("cannot query audio device", *name_, err));

    unsigned min_channels = 0, max_channels = 0, min_rate = 0, max_rate = 0;
    int dir = 0;
    if ((err = snd_pcm_hw_params_get_channels_min(hw.ptr, &min_channels)) < 0 ||
        (err = snd_pcm_hw_params_get_channels_max(hw.ptr, &max_channels)) < 0 ||
        (err = snd_pcm_hw_params_get_rate_min(hw.ptr, &min_rate, &dir)) < 0 ||
        (err = snd_pcm_hw_params_get_rate_max(hw.ptr, &max_rate, &dir)) < 0) {
      return tl::unexpected(alsa_error("cannot query audio device", *name_, err));
    }
    // A device taking 1 to 10000 channels is listed from 1 to 32. One fixed at 64 keeps its 64,
    // because the cap does not go below the device's minimum.
    max_channels = std::min(max_channels, std::max(min_channels, MAX_LISTED_CHANNELS));

    std::vector<ConfigRange> ranges;
    for (unsigned channels = min_channels; channels <= max_channels; ++channels) {
      // Zero channels make no frame, and a count above 65535 would be cut by the cast to 16 bits.
      if (channels == 0 || channels > 0xffff) continue;
      for (const auto& entry : FORMATS) {
        if (snd_pcm_hw_params_test_format(pcm->ptr, hw.ptr, entry.alsa) < 0) continue;
        ranges.push_back(
            ConfigRange{static_cast<uint16_t>(channels), entry.format, min_rate, max_rate});
      }
    }
    return ranges;
  }

  tl::expected<std::unique_ptr<Stream>, std::string> build_output_stream(
      const StreamConfig& config, FillCallback fill, ErrorCallback error) override {
    if (!name_) return tl::unexpected(std::string("the device has no name"));
    const std::string& name = *name_;
    auto pcm = open_playback(name);
    if (!pcm) return tl::unexpected(pcm.error());
    HwParams hw;
    SwParams sw;
    if (!hw.ptr || !sw.ptr) return tl::unexpected(std::string("out of memory"));
    snd_pcm_t* p = pcm->ptr;

    unsigned period_time = PERIOD_TIME_US;
    unsigned buffer_time = BUFFER_TIME_US;
    int dir = 0;
    int err = 0;
    // Reads `err` by reference, so each check has to assign it before calling this.
    const auto fail = [&](std::string_view what) {
      return tl::unexpected(alsa_error(what, name, err));
    };
    // Each call narrows the configurations left by the ones before it. The fixed demands come
    // first and the two approximate times last, so the times bend to the format and rate.
    if ((err = snd_pcm_hw_params_any(p, hw.ptr)) < 0) return fail("cannot query audio device");
    if ((err = snd_pcm_hw_params_set_access(p, hw.ptr, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
      return fail("no interleaved access on audio device");
    if ((err = snd_pcm_hw_params_set_format(p, hw.ptr, SND_PCM_FORMAT_FLOAT_LE)) < 0)
      return fail("no 32-bit float samples on audio device");
    if ((err = snd_pcm_hw_params_set_channels(p, hw.ptr, config.channels)) < 0)
      return fail(fmt::format("no {} channels on audio device", config.channels));
    // The final 0 asks for exactly this rate. A nearby one would change the pitch, as the samples
    // are made for `config.sample_rate`.
    if ((err = snd_pcm_hw_params_set_rate(p, hw.ptr, config.sample_rate, 0)) < 0)
      return fail(fmt::format("no rate of {} Hz on audio device", config.sample_rate));
    if ((err = snd_pcm_hw_params_set_period_time_near(p, hw.ptr, &period_time, &dir)) < 0)
      return fail("cannot set the period of audio device");
    // `dir` is input as well as output, and the call above may have left a rounding direction in
    // it.
    dir = 0;
    if ((err = snd_pcm_hw_params_set_buffer_time_near(p, hw.ptr, &buffer_time, &dir)) < 0)
      return fail("cannot set the buffer of audio device");
    if ((err = snd_pcm_hw_params(p, hw.ptr)) < 0) return fail("cannot configure audio device");

    snd_pcm_uframes_t period = 0, buffer = 0;
    if ((err = snd_pcm_hw_params_get_period_size(hw.ptr, &period, &dir)) < 0 ||
        (err = snd_pcm_hw_params_get_buffer_size(hw.ptr, &buffer)) < 0) {
      return fail("cannot read the buffer of audio device");
    }
    // With a period of 0 `write_period` would return at once and the thread would spin without
    // waiting.
    if (period == 0) {
      err = -EINVAL;
      return fail("no period size on audio device");
    }
    // Playback begins once one full period is queued, and `snd_pcm_wait` reports room once a whole
    // period fits.
    if ((err = snd_pcm_sw_params_current(p, sw.ptr)) < 0 ||
        (err = snd_pcm_sw_params_set_start_threshold(p, sw.ptr, period)) < 0 ||
        (err = snd_pcm_sw_params_set_avail_min(p, sw.ptr, period)) < 0 ||
        (err = snd_pcm_sw_params(p, sw.ptr)) < 0) {
      return fail("cannot configure audio device");
    }
    log()->debug("{}: {} Hz, {} channels, period {} frames, buffer {} frames", name,
                 config.sample_rate, config.channels, period, buffer);
    try {
      return std::make_unique<AlsaStream>(std::move(*pcm), name, config.channels, period,
                                          std::move(fill), std::move(error));
    } catch (const std::bad_alloc&) {
      return tl::unexpected(std::string("out of memory"));
    }
  }

 private:
  std::optional<std::string> name_;
};

class AlsaHost final : public Host {
 public:
  AlsaHost() { install_error_handler(); }

  std::unique_ptr<Device> default_output_device() override {
    return std::make_unique<AlsaDevice>(std::string("default"));
  }

  tl::expected<std::vector<std::unique_ptr<Device>>, std::string> output_devices() override {
    void** hints = nullptr;
    // The list ends with a null entry and is freed as a whole below. Each string from
    // `snd_device_name_get_hint` is a separate allocation, and `free` accepts the null of an
    // absent field.
    int err = snd_device_name_hint(-1, "pcm", &hints);
    if (err < 0)
      return tl::unexpected(fmt::format("cannot list audio devices: {}", snd_strerror(err)));
    std::vector<std::unique_ptr<Device>> devices;
    for (void** hint = hints; *hint != nullptr; ++hint) {
      char* io = snd_device_name_get_hint(*hint, "IOID");
      // No IOID means the device does both directions.
      const bool input_only = io != nullptr && std::string_view(io) == "Input";
      std::free(io);
      if (input_only) continue;
      char* name = snd_device_name_get_hint(*hint, "NAME");
      std::optional<std::string> text;
      if (name != nullptr) text = std::string(name);
      std::free(name);
      devices.push_back(std::make_unique<AlsaDevice>(std::move(text)));
    }
    snd_device_name_free_hint(hints);
    return devices;
  }
};

}  // namespace

std::string_view format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return "i8";
    case SampleFormat::U8:
      return "u8";
    case SampleFormat::I16:
      return "i16";
    case SampleFormat::U16:
      return "u16";
    case SampleFormat::I32:
      return "i32";
    case SampleFormat::U32:
      return "u32";
    case SampleFormat::F32:
      return "f32";
    case SampleFormat::F64:
      return "f64";
  }
  return "?";
}

std::shared_ptr<Host> alsa_host() {
  // Created on the first call; later callers share the same host.
  static const std::shared_ptr<Host> host = std::make_shared<AlsaHost>();
  return host;
}

}  // namespace audio::output
