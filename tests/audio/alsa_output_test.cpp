// The engine on the real ALSA library. HOME points at a temporary folder whose
// .asoundrc routes the devices into ALSA's file plugin over "null": the file
// receives exactly the floats the stream thread wrote, and it is not paced in
// real time, so a second of sound takes milliseconds.

#include <alsa/asoundlib.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <thread>

#include "audio/engine.h"
#include "audio/output.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using audio::engine::AudioEngine;
using test_support::LogCapture;
using test_support::ScopedEnv;
using test_support::TempDir;

namespace {

// A HOME of our own with the given .asoundrc. ALSA keeps its parsed
// configuration for the whole process, so it is dropped on the way in and out:
// the next device opened reads the configuration of the HOME then in force.
class AlsaHome {
 public:
  explicit AlsaHome(const std::string& asoundrc) : home_("HOME", tmp_.path().string()) {
    test_support::write_file(tmp_ / ".asoundrc", asoundrc);
    snd_config_update_free_global();
  }
  ~AlsaHome() { snd_config_update_free_global(); }

  fs::path operator/(const fs::path& rest) const { return tmp_ / rest; }

 private:
  TempDir tmp_;
  ScopedEnv home_;
};

std::string file_pcm(const std::string& name, const fs::path& file, bool hinted) {
  return fmt::format("pcm.!{} {{ type file; slave.pcm \"null\"; file \"{}\"; format \"raw\"{} }}\n",
                     name, file.string(),
                     hinted ? "; hint { show on; description \"test capture\" }" : "");
}

// Devices that cannot open and are not listed. They stand in for the sound
// servers a developer's machine may define system-wide, which would otherwise
// change what the fallback finds.
const std::string BROKEN_DEFAULT = "pcm.!default { type hw; card 42 }\n";
const std::string BROKEN_PIPEWIRE = "pcm.!pipewire { type hw; card 42 }\n";
const std::string BROKEN_PULSE = "pcm.!pulse { type hw; card 42 }\n";

// Left never reaches 0, right is a different curve, so a recorded frame that is
// not silence can only be ours, and a swap of the channels shows.
std::vector<int16_t> tone(std::size_t frames, double rate) {
  std::vector<int16_t> values;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    values.push_back(
        static_cast<int16_t>(std::lround(3000 + 2000 * std::sin(2 * std::numbers::pi * 1000 * t))));
    values.push_back(
        static_cast<int16_t>(std::lround(-9000 + 5000 * std::sin(2 * std::numbers::pi * 440 * t))));
  }
  return values;
}

std::vector<float> recorded(const fs::path& file) {
  const std::string bytes = test_support::read_file(file);
  std::vector<float> values(bytes.size() / sizeof(float));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
  return values;
}

// The recorded values without the silence the stream writes while it has
// nothing to play.
std::vector<float> sound_in(const std::vector<float>& values) {
  std::vector<float> sound;
  for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
    if (values[i] == 0.0f && values[i + 1] == 0.0f) continue;
    sound.push_back(values[i]);
    sound.push_back(values[i + 1]);
  }
  return sound;
}

bool wait_for(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool drained(const AudioEngine& engine) {
  std::lock_guard lock(engine.shared()->samples.mutex);
  return engine.shared()->samples.value.empty();
}

std::uintmax_t size_of(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

// Plays 100 ms of tone through the engine's open stream, as one batch that
// stays below the 150 ms cap, and returns what the device must have received:
// every value divided by 32767, since the step is 1.0.
std::vector<float> play_tone(AudioEngine& engine, double rate, const fs::path& capture) {
  const std::vector<int16_t> values = tone(static_cast<std::size_t>(rate) / 10, rate);
  EXPECT_EQ(engine.push_samples(values.data(), values.size() / 2), values.size() / 2);
  EXPECT_TRUE(wait_for([&] { return drained(engine); }));
  // The stream goes on writing silence as fast as the sink takes it; once that
  // much more has reached the file, the end of the tone has passed the
  // plugin's own buffer.
  const std::uintmax_t wanted = size_of(capture) + values.size() * sizeof(float) + (256u << 10);
  EXPECT_TRUE(wait_for([&] { return size_of(capture) >= wanted; }));
  engine.stop();
  std::vector<float> expected;
  for (int16_t v : values) expected.push_back(static_cast<float>(v) / 32767.0f);
  return expected;
}

}  // namespace

TEST(AlsaOutput, DefaultDeviceRecordsTheToneExactly) {
  TempDir scratch;
  const fs::path capture = scratch / "default.raw";
  AlsaHome home("pcm.!default { type plug; slave.pcm \"capture\" }\n" +
                file_pcm("capture", capture, false));

  // The plug device takes stereo floats at the core's own rate.
  auto host = audio::output::alsa_host();
  auto device = host->default_output_device();
  ASSERT_TRUE(device);
  auto ranges = device->supported_output_configs();
  ASSERT_TRUE(ranges) << ranges.error();
  bool stereo_f32 = false;
  for (const auto& r : *ranges) {
    stereo_f32 = stereo_f32 || (r.channels == 2 && r.format == audio::output::SampleFormat::F32 &&
                                r.min_rate <= 44100 && 44100 <= r.max_rate);
  }
  EXPECT_TRUE(stereo_f32);
  device.reset();

  AudioEngine engine;
  LogCapture log("info");
  engine.start(44100.0);
  ASSERT_TRUE(engine.has_stream());
  EXPECT_EQ(engine.shared()->device_rate.load(), 44100u);
  EXPECT_TRUE(log.contains("cartvale::audio::engine|info|audio output 44100 Hz (core 44100 Hz)"));

  const std::vector<float> expected = play_tone(engine, 44100.0, capture);
  const std::vector<float> values = recorded(capture);
  EXPECT_EQ(test_support::read_file(capture).size() % (2 * sizeof(float)), 0u);
  EXPECT_EQ(sound_in(values), expected);
  EXPECT_FALSE(log.contains("audio stream error"));
}

TEST(AlsaOutput, FallsBackToADeviceNamedPulse) {
  TempDir scratch;
  const fs::path capture = scratch / "pulse.raw";
  // A default device that cannot open, and a listed device named "pulse".
  AlsaHome home(BROKEN_DEFAULT + BROKEN_PIPEWIRE + file_pcm("pulse", capture, true));

  auto devices = audio::output::alsa_host()->output_devices();
  ASSERT_TRUE(devices) << devices.error();
  std::vector<std::string> names;
  for (const auto& d : *devices) {
    if (auto name = d->name()) names.push_back(*name);
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "pulse"), names.end());

  AudioEngine engine;
  LogCapture log("info");
  engine.start(32000.0);
  ASSERT_TRUE(engine.has_stream());
  EXPECT_EQ(engine.shared()->device_rate.load(), 32000u);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u) << fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_TRUE(
      lines[0].starts_with("cartvale::audio::engine|info|using pulse after default audio failed: "
                           "cannot open audio device default: "))
      << lines[0];
  EXPECT_EQ(lines[1], "cartvale::audio::engine|info|audio output 32000 Hz (core 32000 Hz)");

  const std::vector<float> expected = play_tone(engine, 32000.0, capture);
  EXPECT_EQ(sound_in(recorded(capture)), expected);
}

TEST(AlsaOutput, NoUsableDeviceLeavesTheGameSilentWithABoundedBuffer) {
  AlsaHome home(BROKEN_DEFAULT + BROKEN_PIPEWIRE + BROKEN_PULSE);
  AudioEngine engine;
  LogCapture log("info");
  engine.start(44100.0);
  EXPECT_FALSE(engine.has_stream());
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(
      lines[0].starts_with("cartvale::audio::engine|warning|audio output unavailable: "
                           "cannot open audio device default: "))
      << lines[0];
  const std::vector<int16_t> values = tone(4410, 44100.0);
  for (int i = 0; i < 20; ++i) engine.push_samples(values.data(), values.size() / 2);
  std::lock_guard lock(engine.shared()->samples.mutex);
  EXPECT_EQ(engine.shared()->samples.value.size(), 13230u);
}
