/*
 * A test sets the host's fields, then the host makes devices from copies of the specs, and the
 * devices make streams. They all hold the same log through a shared_ptr, so it can still be read
 * after the devices and streams are gone. Without threading the test calls the fill callback kept
 * in the log; with it, a stream calls its own in a loop once play() has succeeded.
 */
#pragma once

// A scripted audio output backend: devices with fixed names and ranges that
// can fail at each step, and streams that the test fills by hand (or, when
// threaded, from a thread of their own until destroyed).

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/output.h"

namespace test_support {

struct FakeDeviceSpec {
  // nullopt: the name cannot be read.
  std::optional<std::string> name = "default";
  std::vector<audio::output::ConfigRange> ranges = {
      {2, audio::output::SampleFormat::F32, 8000, 192000}};
  std::optional<std::string> configs_error;
  std::optional<std::string> build_error;
  std::optional<std::string> play_error;
};

// What the backend saw; shared by the host, its devices and their streams.
struct FakeOutputLog {
  // The fakes hold this for each change to the fields below, so a test that reads them while
  // another thread builds or destroys streams must take it too.
  std::mutex mutex;
  // Names of the devices whose stream was built, in order.
  std::vector<std::string> built;
  std::vector<audio::output::StreamConfig> configs;
  // Raised by the stream's constructor and lowered by its destructor: back at 0, every stream
  // built has been destroyed.
  int live_streams = 0;
  // The callbacks of the newest stream.
  audio::output::FillCallback fill;
  // The fakes only store this; a stream error happens when the test calls it.
  audio::output::ErrorCallback error;
};

class FakeStream final : public audio::output::Stream {
 public:
  FakeStream(std::shared_ptr<FakeOutputLog> log, std::optional<std::string> play_error,
             bool threaded, std::size_t period_values, audio::output::FillCallback fill)
      : log_(std::move(log)),
        play_error_(std::move(play_error)),
        threaded_(threaded),
        period_values_(period_values),
        fill_(std::move(fill)) {
    std::lock_guard lock(log_->mutex);
    ++log_->live_streams;
  }
  // The join comes first because the thread uses the members through `this`. The log is locked
  // only afterwards, so a last callback that takes the log's mutex itself can still finish.
  ~FakeStream() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(log_->mutex);
    --log_->live_streams;
  }
  tl::expected<void, std::string> play() override {
    if (play_error_) return tl::unexpected(*play_error_);
    // A second play() keeps the running thread; assigning over a joinable std::thread would
    // terminate the program.
    if (threaded_ && !thread_.joinable()) {
      thread_ = std::thread([this] {
        std::vector<float> buffer(period_values_);
        // Fills follow each other without a pause, and the buffer still holds the previous fill's
        // values when the callback gets it.
        while (!stop_) {
          fill_(buffer);
          fills_.fetch_add(1);
        }
      });
    }
    return {};
  }
  std::size_t fills() const { return fills_.load(); }

 private:
  std::shared_ptr<FakeOutputLog> log_;
  std::optional<std::string> play_error_;
  bool threaded_;
  std::size_t period_values_;
  audio::output::FillCallback fill_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> fills_{0};
  std::thread thread_;
};

class FakeDevice final : public audio::output::Device {
 public:
  FakeDevice(FakeDeviceSpec spec, std::shared_ptr<FakeOutputLog> log, bool threaded)
      : spec_(std::move(spec)), log_(std::move(log)), threaded_(threaded) {}

  tl::expected<std::string, std::string> name() const override {
    if (!spec_.name) return tl::unexpected(std::string("unreadable name"));
    return *spec_.name;
  }
  tl::expected<std::vector<audio::output::ConfigRange>, std::string> supported_output_configs()
      override {
    if (spec_.configs_error) return tl::unexpected(*spec_.configs_error);
    return spec_.ranges;
  }
  tl::expected<std::unique_ptr<audio::output::Stream>, std::string> build_output_stream(
      const audio::output::StreamConfig& config, audio::output::FillCallback fill,
      audio::output::ErrorCallback error) override {
    // Checked before the log is touched, so a failed build leaves no trace there.
    if (spec_.build_error) return tl::unexpected(*spec_.build_error);
    {
      std::lock_guard lock(log_->mutex);
      log_->built.push_back(spec_.name.value_or("?"));
      log_->configs.push_back(config);
      log_->fill = fill;
      log_->error = error;
    }
    // The play error travels with the stream: the build succeeds and is logged, and only play()
    // fails.
    return std::make_unique<FakeStream>(log_, spec_.play_error, threaded_, 512, std::move(fill));
  }

 private:
  FakeDeviceSpec spec_;
  std::shared_ptr<FakeOutputLog> log_;
  bool threaded_;
};

class FakeHost final : public audio::output::Host {
 public:
  // `default_device` nullopt: the backend has no default device.
  std::optional<FakeDeviceSpec> default_device = FakeDeviceSpec{};
  std::vector<FakeDeviceSpec> devices;
  std::optional<std::string> list_error;
  bool threaded = false;
  std::shared_ptr<FakeOutputLog> log = std::make_shared<FakeOutputLog>();

  std::unique_ptr<audio::output::Device> default_output_device() override {
    if (!default_device) return nullptr;
    return std::make_unique<FakeDevice>(*default_device, log, threaded);
  }
  tl::expected<std::vector<std::unique_ptr<audio::output::Device>>, std::string> output_devices()
      override {
    if (list_error) return tl::unexpected(*list_error);
    std::vector<std::unique_ptr<audio::output::Device>> out;
    for (const auto& spec : devices)
      out.push_back(std::make_unique<FakeDevice>(spec, log, threaded));
    return out;
  }
};

}  // namespace test_support
