/*
 * Drives AudioEngine against a FakeHost, so device choice, buffering and playback are checked
 * without sound hardware. A typical test describes the devices, calls start, pushes interleaved
 * stereo int16 values and then pulls floats by calling data_callback itself, which fixes the order
 * of producer and consumer steps. Results are read from the engine's shared state, from the host's
 * record of built and live streams, and from captured log lines. The start has to come before the
 * push, since an engine that was never started has a cap of 0 and drops what it gets. The last
 * test puts producer and stream on separate threads.
 */
#include "audio/engine.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

#include "audio/fake_output.h"
#include "support/log_capture.h"

using audio::engine::AudioEngine;
using audio::output::ConfigRange;
using audio::output::SampleFormat;
using test_support::FakeDeviceSpec;
using test_support::FakeHost;
using test_support::LogCapture;

namespace {

constexpr const char* TARGET = "cartvale::audio::engine";

// Builds a captured line as target, level and text joined by "|". Tests compare whole lines, so
// the wording of the engine's messages is fixed by them.
std::string line(const char* level, const std::string& text) {
  return std::string(TARGET) + "|" + level + "|" + text;
}

// The default range holds the usual core rates, so a device made without ranges opens at the
// core's own rate.
FakeDeviceSpec device(std::string name,
                      std::vector<ConfigRange> ranges = {{2, SampleFormat::F32, 8000, 192000}}) {
  FakeDeviceSpec spec;
  spec.name = std::move(name);
  spec.ranges = std::move(ranges);
  return spec;
}

// Sets the error of the configuration query alone. Failures at building or playing are separate
// fields, which the fallback test sets directly.
FakeDeviceSpec failing(std::string name, std::string error) {
  FakeDeviceSpec spec;
  spec.name = std::move(name);
  spec.configs_error = std::move(error);
  return spec;
}

// Returns a copy made under the lock, because in the threaded test the stream and the producer may
// change the buffer at the same time.
std::vector<int16_t> samples_of(const AudioEngine& engine) {
  std::lock_guard lock(engine.shared()->samples.mutex);
  return engine.shared()->samples.value;
}

// Left values count up from `first`, right values are their negatives, so a
// swapped pair of channels shows at once.
std::vector<int16_t> ramp(std::size_t frames, int first = 1) {
  std::vector<int16_t> values;
  for (std::size_t i = 0; i < frames; ++i) {
    // ramp(2, 100) gives 100, -100, 101, -101. The count has to stay within int16_t; the longest
    // ramp here starts at 2000, runs for 13230 frames and ends at 15229.
    values.push_back(static_cast<int16_t>(first + static_cast<int>(i)));
    values.push_back(static_cast<int16_t>(-(first + static_cast<int>(i))));
  }
  return values;
}

// The right channel is the left one negated. The amplitude must not exceed 32767, or the cast to
// int16_t would no longer keep the value.
std::vector<int16_t> sine(std::size_t frames, double freq, double rate, double amplitude) {
  std::vector<int16_t> values;
  for (std::size_t i = 0; i < frames; ++i) {
    auto v = static_cast<int16_t>(
        std::lround(amplitude * std::sin(2 * std::numbers::pi * freq * i / rate)));
    values.push_back(v);
    values.push_back(static_cast<int16_t>(-v));
  }
  return values;
}

void push(AudioEngine& engine, const std::vector<int16_t>& values) {
  // The engine counts frames while the vector counts values, two to a frame. A failed ASSERT
  // leaves this helper but not the test that called it.
  ASSERT_EQ(engine.push_samples(values.data(), values.size() / 2), values.size() / 2);
}

std::vector<float> fill(AudioEngine& engine, std::size_t frames) {
  // 123 lies far outside the range of played values, so a slot the callback failed to write stands
  // out.
  std::vector<float> out(frames * 2, 123.0f);
  audio::engine::data_callback(*engine.shared(), out);
  return out;
}

std::shared_ptr<FakeHost> host_with(std::vector<ConfigRange> ranges) {
  auto host = std::make_shared<FakeHost>();
  host->default_device = device("default", std::move(ranges));
  return host;
}

}  // namespace

TEST(AudioEngineRate, RoundsHalvesAwayAndSaturates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Covers rounding, then the inputs that have no uint32_t value: negatives and NaN become 0, and
  // what is too large becomes 4294967295. The limits matter because converting an out-of-range
  // double to an integer is undefined in C++.
  const std::pair<double, uint32_t> cases[] = {{32040.5, 32041},
                                               {44100.0, 44100},
                                               {44100.49, 44100},
                                               {0.0, 0},
                                               {0.49, 0},
                                               {0.5, 1},
                                               {-1.0, 0},
                                               {-0.5, 0},
                                               {nan, 0},
                                               {-inf, 0},
                                               {inf, 4294967295u},
                                               {1e12, 4294967295u},
                                               {4294967294.6, 4294967295u}};
  for (auto [rate, expected] : cases)
    EXPECT_EQ(audio::engine::core_rate_from(rate), expected) << rate;
}

TEST(AudioEngineStart, CapIs150MillisecondsOfValues) {
  // The cap counts values, not frames: rate times 2 channels times 0.15 s. So 44100 gives 13230,
  // 22050 gives the odd number 6615, and 32040.5 gives 9612 after the fraction is dropped.
  const std::pair<double, std::size_t> cases[] = {
      {44100.0, 13230}, {48000.0, 14400}, {32040.5, 9612}, {22050.0, 6615}};
  for (auto [rate, cap] : cases) {
    auto host = std::make_shared<FakeHost>();
    AudioEngine engine(host);
    engine.start(rate);
    EXPECT_EQ(engine.shared()->max_samples.load(), cap) << rate;
    EXPECT_EQ(engine.shared()->core_rate.load(), audio::engine::core_rate_from(rate));
    EXPECT_TRUE(engine.has_stream());
  }
}

TEST(AudioEngineStart, ZeroNegativeOrNanRateStaysIdleAndDropsBatches) {
  for (double rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN()}) {
    auto host = std::make_shared<FakeHost>();
    AudioEngine engine(host);
    // An earlier start leaves a cap behind; the zero-rate start must clear it.
    engine.start(44100.0);
    // Created after the first start, so that start's own log line is not among the lines compared
    // below.
    LogCapture capture("info");
    engine.start(rate);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{line(
                                   "warning", "core reported zero sample rate; audio disabled")});
    EXPECT_FALSE(engine.has_stream());
    // The stream of the earlier start must be closed too, not left playing next to a disabled
    // engine.
    EXPECT_EQ(host->log->live_streams, 0);
    EXPECT_EQ(host->log->built.size(), 1u);  // only the first start opened a device
    EXPECT_EQ(engine.shared()->max_samples.load(), 0u);
    auto values = ramp(100);
    // The return value is the number of frames taken from the caller, not the number kept: 100 is
    // reported although nothing is stored.
    EXPECT_EQ(engine.push_samples(values.data(), 100), 100u);
    EXPECT_TRUE(samples_of(engine).empty());
  }
}

TEST(AudioEngineDeviceChoice, PicksRangeAndRate) {
  using R = ConfigRange;
  constexpr auto F32 = SampleFormat::F32;
  struct Case {
    const char* what;
    std::vector<R> ranges;
    double core;
    uint32_t device_rate;  // 0: no usable configuration
  };
  // Together the rows describe one order of choice. A stereo float range holding the core rate
  // gives that rate. Otherwise the range with the highest maximum is used, the later one on a tie,
  // and within it a preferred rate: 48000, 44100 or 32000. If none of these fits, the core rate is
  // clamped into the range, so 22050 against 49000 to 96000 gives 49000.
  const Case cases[] = {
      {"core rate inside the range", {{2, F32, 8000, 192000}}, 44100, 44100},
      {"fixed 48000", {{2, F32, 48000, 48000}}, 44100, 48000},
      {"highest range, clamped", {{2, F32, 8000, 16000}, {2, F32, 22050, 24000}}, 32040.5, 24000},
      {"tie on the maximum takes the later range",
       {{2, F32, 50000, 96000}, {2, F32, 49000, 96000}},
       22050,
       49000},
      {"first preferred rate inside",
       {{2, F32, 8000, 96000}, {2, F32, 8000, 192000}},
       200000,
       48000},
      {"44100 when 48000 is out", {{2, F32, 40000, 44100}}, 8000, 44100},
      {"32000 when the higher ones are out", {{2, F32, 30000, 40000}}, 22050, 32000},
      {"clamped up to the minimum", {{2, F32, 8000, 11025}}, 4000, 8000},
      {"first range holding the core rate wins",
       {{2, F32, 8000, 22050}, {2, F32, 8000, 192000}},
       11025,
       11025},
      {"only stereo f32 counts",
       {{1, F32, 8000, 192000},
        {2, SampleFormat::I16, 8000, 192000},
        {6, F32, 8000, 192000},
        {2, F32, 48000, 48000}},
       44100,
       48000},
      {"no stereo f32 range",
       {{1, F32, 8000, 192000}, {2, SampleFormat::I16, 8000, 192000}},
       44100,
       0},
      {"no range at all", {}, 44100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto host = host_with(c.ranges);
    AudioEngine engine(host);
    LogCapture capture("info");
    engine.start(c.core);
    if (c.device_rate == 0) {
      EXPECT_FALSE(engine.has_stream());
      // Unsuitable ranges are rejected before a stream is built, so the host must not have seen an
      // attempt.
      EXPECT_TRUE(host->log->built.empty());
      EXPECT_EQ(capture.lines(),
                std::vector<std::string>{line(
                    "warning", "audio output unavailable: no supported stereo f32 output config")});
      continue;
    }
    ASSERT_TRUE(engine.has_stream());
    // A single recorded configuration shows that the rate is worked out beforehand, not found by
    // trying several.
    ASSERT_EQ(host->log->configs.size(), 1u);
    EXPECT_EQ(host->log->configs[0], (audio::output::StreamConfig{2, c.device_rate}));
    EXPECT_EQ(engine.shared()->device_rate.load(), c.device_rate);
    // The log shows the rounded core rate, so the row with 32040.5 reads "audio output 24000 Hz
    // (core 32041 Hz)".
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{
                  line("info", fmt::format("audio output {} Hz (core {} Hz)", c.device_rate,
                                           audio::engine::core_rate_from(c.core)))});
  }
}

TEST(AudioEngineDeviceChoice, FallsBackToPulseOrPipewireInListOrder) {
  struct Case {
    const char* what;
    std::optional<FakeDeviceSpec> default_device;
    std::vector<FakeDeviceSpec> devices;
    bool list_fails;
    std::string used;  // empty: none
    // The message of the default device's failure. It is the one logged even when later candidates
    // fail with messages of their own.
    std::string first_error;
  };
  FakeDeviceSpec unnamed = device("x");
  unnamed.name = std::nullopt;
  // This candidate passes the configuration query and fails when the stream is built; the next one
  // fails later still, at play. The fallback has to go on after either.
  FakeDeviceSpec pulse_build_fails = device("pulse");
  pulse_build_fails.build_error = "pulse is busy";
  FakeDeviceSpec default_play_fails = device("default");
  default_play_fails.play_error = "cannot play";
  // The list order decides between the two names, not a preference for one of them. A failed
  // candidate does not rule out its name: in the row with two "pipewire" entries the first fails
  // and the second is used.
  const Case cases[] = {
      {"pipewire listed first",
       failing("default", "boom"),
       {device("null"), device("pipewire"), device("pulse")},
       false,
       "pipewire",
       "boom"},
      {"pulse listed first",
       failing("default", "boom"),
       {device("pulse"), device("pipewire")},
       false,
       "pulse",
       "boom"},
      {"no default device",
       std::nullopt,
       {device("pulse")},
       false,
       "pulse",
       "no default output device"},
      {"failing and unnamed candidates are skipped",
       default_play_fails,
       {unnamed, pulse_build_fails, failing("pipewire", "gone"), device("pipewire")},
       false,
       "pipewire",
       "cannot play"},
      {"only exact names",
       failing("default", "boom"),
       {device("pulse:1"), device("Pulse"), device("pipewire2"), device("default")},
       false,
       "",
       "boom"},
      {"every candidate fails",
       failing("default", "boom"),
       {failing("pulse", "a"), pulse_build_fails},
       false,
       "",
       "boom"},
      {"the list fails", failing("default", "boom"), {device("pulse")}, true, "", "boom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto host = std::make_shared<FakeHost>();
    host->default_device = c.default_device;
    host->devices = c.devices;
    if (c.list_fails) host->list_error = "no list";
    AudioEngine engine(host);
    LogCapture capture("info");
    engine.start(44100.0);
    if (c.used.empty()) {
      EXPECT_FALSE(engine.has_stream());
      EXPECT_EQ(host->log->live_streams, 0);
      EXPECT_EQ(capture.lines(), std::vector<std::string>{line(
                                     "warning", "audio output unavailable: " + c.first_error)});
      // Silent with a bounded buffer: the producer keeps filling up to the cap.
      EXPECT_EQ(engine.shared()->max_samples.load(), 13230u);
      continue;
    }
    EXPECT_TRUE(engine.has_stream());
    // When the default device fails at play, its stream must be released before the fallback
    // counts as the single live one.
    EXPECT_EQ(host->log->live_streams, 1);
    ASSERT_FALSE(host->log->built.empty());
    // Checks the last entry only, since failed attempts may have been recorded before it.
    EXPECT_EQ(host->log->built.back(), c.used);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  line("info", fmt::format("using {} after default audio failed: {}", c.used,
                                           c.first_error)),
                  line("info", "audio output 44100 Hz (core 44100 Hz)")}));
  }
}

TEST(AudioEngineFill, UnitStepPassesValuesThroughExactly) {
  auto host = host_with({{2, SampleFormat::F32, 8000, 192000}});
  AudioEngine engine(host);
  engine.start(44100.0);
  // Includes both ends of the int16_t range. With the core rate inside the device range the step
  // is 1.0, so no interpolation blurs the comparison.
  std::vector<int16_t> values = {-32768, 32767, 0, -1, 1, 12345, -12345, 32767};
  push(engine, values);
  auto out = fill(engine, 4);
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(out[i], static_cast<float>(values[i]) / 32767.0f) << i;
  // Both signs are divided by 32767, so the lowest input comes out slightly below -1 and is not
  // clamped.
  EXPECT_EQ(out[0], -32768.0f / 32767.0f);
  EXPECT_EQ(out[1], 1.0f);
  EXPECT_TRUE(samples_of(engine).empty());
  // The four frames are used up exactly, which empties the buffer and brings the position back to
  // 0.
  EXPECT_EQ(engine.shared()->read_pos.load(), 0.0);
}

TEST(AudioEngineFill, SineStaysWithinTheLinearInterpolationBound) {
  auto host = host_with({{2, SampleFormat::F32, 48000, 48000}});
  AudioEngine engine(host);
  engine.start(44100.0);
  const double amplitude = 30000.0, freq = 1000.0, in_rate = 44100.0;
  push(engine, sine(6000, freq, in_rate, amplitude));
  const std::size_t frames = 6000;
  auto out = fill(engine, frames);
  const double step = 44100.0 / 48000.0;
  // Linear interpolation of a sine is off by at most amplitude * (2 * pi * freq / in_rate)^2 / 8,
  // which is the first term. The 2.0 leaves room for rounding the input and truncating the result
  // to int16_t. Here that is about 76.1 + 2 steps, or 0.0024 after the division.
  const double bound =
      (amplitude * std::pow(std::numbers::pi * freq / in_rate, 2) / 2 + 2.0) / 32767.0;
  double worst = 0.0;
  for (std::size_t k = 0; k < frames; ++k) {
    const double t = k * step;
    if (t > 5998) break;  // past the input
    const double expected = amplitude * std::sin(2 * std::numbers::pi * freq * t / in_rate) / 32767;
    worst = std::max(worst, std::abs(out[2 * k] - expected));
    // The right channel is the negated sine, so its error is found by adding the expected value.
    worst = std::max(worst, std::abs(out[2 * k + 1] + expected));
  }
  EXPECT_LE(worst, bound);
  // Truncated, interpolated values cannot follow the sine exactly, so an error of zero would mean
  // the comparison measured nothing.
  EXPECT_GT(worst, 0.0);
}

TEST(AudioEngineFill, OneLargeFillEqualsManySmallFillsBitForBit) {
  // 6615 frames are 13230 values, exactly the cap at 44100 Hz, so nothing is trimmed. The 6000
  // output frames need about 5513 input frames, so neither engine runs dry.
  const auto input = sine(6615, 1000.0, 44100.0, 30000.0);
  const std::size_t frames = 6000;

  auto host_a = host_with({{2, SampleFormat::F32, 48000, 48000}});
  AudioEngine whole(host_a);
  whole.start(44100.0);
  push(whole, input);
  auto expected = fill(whole, frames);

  auto host_b = host_with({{2, SampleFormat::F32, 48000, 48000}});
  AudioEngine pieces(host_b);
  pieces.start(44100.0);
  push(pieces, input);
  std::mt19937 random(7);
  std::vector<float> got;
  while (got.size() < frames * 2) {
    // Pieces are 1 to 300 frames long, and the last one is cut to what is missing. The fixed seed
    // repeats the same split on each run.
    std::size_t n = std::min<std::size_t>(random() % 300 + 1, frames - got.size() / 2);
    auto part = fill(pieces, n);
    got.insert(got.end(), part.begin(), part.end());
  }
  ASSERT_EQ(got.size(), expected.size());
  // Comparing bytes is stricter than comparing floats, for which 0.0 and -0.0 are equal.
  EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0);
  EXPECT_EQ(samples_of(pieces), samples_of(whole));
  // The position itself may differ in its last bits (it was summed in other
  // orders); what is played must not.
  EXPECT_NEAR(pieces.shared()->read_pos.load(), whole.shared()->read_pos.load(), 1e-9);
}

TEST(AudioEngineFill, UnderrunWritesWhatIsThereThenSilenceAndKeepsTheFraction) {
  auto host = host_with({{2, SampleFormat::F32, 48000, 48000}});
  AudioEngine engine(host);
  engine.start(44100.0);
  const auto values = ramp(10, 100);
  push(engine, values);
  // Asks for more than the input holds. At a step of 0.91875, output frame 10 reads position
  // 9.1875 and still sounds; frame 11 would read 10.106, so silence starts there.
  auto out = fill(engine, 20);

  const double step = 44100.0 / 48000.0;
  double pos = 0.0;
  // The position is summed step by step, not computed as k * step, because the exact comparison
  // after the loop needs the same rounding as repeated addition.
  for (std::size_t k = 0; k < 20; ++k, pos += step) {
    const auto base = static_cast<std::size_t>(std::floor(pos));
    if (base < 10) {
      // Frame 9 is the last: it interpolates with itself.
      const std::size_t next = std::min<std::size_t>(base + 1, 9);
      const float f = static_cast<float>(pos - std::floor(pos));
      // The mix is done in float and cut to int16_t before the division. For k = 1 the fraction is
      // 0.91875, so 100 and 101 mix to about 100.92, which becomes 100.
      const float left =
          static_cast<float>(values[2 * base]) * (1 - f) + static_cast<float>(values[2 * next]) * f;
      EXPECT_EQ(out[2 * k], static_cast<float>(static_cast<int16_t>(left)) / 32767.0f) << k;
      EXPECT_LT(out[2 * k + 1], 0.0f) << k;
    } else {
      EXPECT_EQ(out[2 * k], 0.0f) << k;
      EXPECT_EQ(out[2 * k + 1], 0.0f) << k;
    }
  }
  EXPECT_TRUE(samples_of(engine).empty());
  // Twenty steps lead to about 18.375. The whole frames are dropped and about 0.375 stays, so the
  // next batch continues in phase.
  EXPECT_EQ(engine.shared()->read_pos.load(), pos - std::floor(pos));

  // A fill with nothing buffered writes silence and leaves the position alone.
  const double kept = engine.shared()->read_pos.load();
  auto silent = fill(engine, 8);
  for (float v : silent) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(engine.shared()->read_pos.load(), kept);
}

TEST(AudioEngineFill, PositionBelowOneFrameKeepsTheSamples) {
  auto host = host_with({{2, SampleFormat::F32, 48000, 48000}});
  AudioEngine engine(host);
  engine.start(24000.0);  // step 0.5
  push(engine, ramp(4));
  auto out = fill(engine, 1);
  EXPECT_EQ(out[0], 1.0f / 32767.0f);
  // The position has reached only 0.5, so no whole frame has been used and all 4 frames, 8 values,
  // stay buffered.
  EXPECT_EQ(samples_of(engine).size(), 8u);
  EXPECT_EQ(engine.shared()->read_pos.load(), 0.5);
  out = fill(engine, 1);               // halfway between frame 0 (1) and frame 1 (2)
  EXPECT_EQ(out[0], 1.0f / 32767.0f);  // 1.5 truncates to 1
  EXPECT_EQ(out[1], -1.0f / 32767.0f);
  // The second step brings the position to 1.0: one frame is dropped from the buffer and the same
  // amount is taken off the position.
  EXPECT_EQ(samples_of(engine).size(), 6u);
  EXPECT_EQ(engine.shared()->read_pos.load(), 0.0);
}

TEST(AudioEngineProducer, OverflowKeepsTheNewestWholeFrames) {
  struct Case {
    double rate;
    std::size_t kept;  // values
  };
  // 22050 Hz has an odd cap (6615): trimming to it would swap the channels.
  for (auto [rate, kept] : {Case{44100.0, 13230}, Case{22050.0, 6614}, Case{11025.0, 3306}}) {
    SCOPED_TRACE(rate);
    auto host = std::make_shared<FakeHost>();
    AudioEngine engine(host);
    engine.start(rate);
    const std::size_t cap = engine.shared()->max_samples.load();

    // Filling to just under the cap keeps everything and the position.
    const std::size_t first = cap / 2 - 10;
    auto a = ramp(first, 1);
    push(engine, a);
    // Set by hand so that the return to 0.0 after the overflow can be seen.
    engine.shared()->read_pos.store(0.5);
    EXPECT_EQ(samples_of(engine), a);
    EXPECT_EQ(engine.shared()->read_pos.load(), 0.5);

    // A batch over the cap drops the oldest frames and restarts the position.
    auto b = ramp(100, 10000);
    // At 44100 Hz this makes 13410 values, 180 too many, so the oldest 90 frames have to go.
    push(engine, b);
    std::vector<int16_t> all = a;
    all.insert(all.end(), b.begin(), b.end());
    std::vector<int16_t> newest(all.end() - static_cast<std::ptrdiff_t>(kept), all.end());
    EXPECT_EQ(samples_of(engine), newest);
    EXPECT_EQ(engine.shared()->read_pos.load(), 0.0);

    // A batch larger than the cap on its own.
    auto c = ramp(cap, 2000);
    // The batch has cap frames and therefore twice cap values, so nothing older survives and its
    // own beginning is cut as well.
    push(engine, c);
    std::vector<int16_t> tail(c.end() - static_cast<std::ptrdiff_t>(kept), c.end());
    auto now = samples_of(engine);
    EXPECT_EQ(now, tail);
    // Left values of the ramp are positive and right ones negative, so a cut in the middle of a
    // frame would show here.
    EXPECT_GT(now[0], 0);  // a left value comes first
    EXPECT_LE(now.size(), cap);
  }
}

TEST(AudioEngineProducer, BoundedWhenEveryDeviceFails) {
  auto host = std::make_shared<FakeHost>();
  host->default_device = failing("default", "boom");
  AudioEngine engine(host);
  engine.start(48000.0);
  // 1600 values a batch reach the cap of 14400 exactly after 9 pushes; the other 91 have to push
  // out old frames.
  auto batch = ramp(800);
  for (int i = 0; i < 100; ++i) {
    push(engine, batch);
    // Checked after each push, so the bound has to hold all along and not just at the end.
    ASSERT_LE(samples_of(engine).size(), 14400u);
  }
  EXPECT_EQ(samples_of(engine).size(), 14400u);
}

TEST(AudioEngineProducer, NullEmptyAndSingleFrames) {
  auto host = std::make_shared<FakeHost>();
  AudioEngine engine(host);
  // Idle: the cap is 0 and everything is dropped.
  auto values = ramp(3);
  EXPECT_EQ(engine.push_samples(values.data(), 3), 3u);
  EXPECT_TRUE(samples_of(engine).empty());

  engine.start(44100.0);
  // A null pointer is tolerated: the 5 frames are reported as taken, yet nothing is stored.
  EXPECT_EQ(engine.push_samples(nullptr, 5), 5u);
  EXPECT_EQ(engine.push_samples(values.data(), 0), 0u);
  EXPECT_TRUE(samples_of(engine).empty());
  engine.push_frame(7, -7);
  engine.push_frame(8, -8);
  EXPECT_EQ(samples_of(engine), (std::vector<int16_t>{7, -7, 8, -8}));
}

TEST(AudioEngineLifecycle, StartTwiceStopAndStreamErrors) {
  auto host = std::make_shared<FakeHost>();
  AudioEngine engine(host);
  engine.stop();  // idle: nothing changes
  EXPECT_EQ(engine.shared()->max_samples.load(), 0u);
  EXPECT_FALSE(engine.has_stream());

  engine.start(44100.0);
  push(engine, ramp(10));
  // Starting again without a stop replaces the stream instead of adding one. Samples pushed for
  // the old rate are discarded and the cap is computed anew.
  engine.start(48000.0);
  EXPECT_EQ(host->log->built.size(), 2u);
  EXPECT_EQ(host->log->live_streams, 1);
  EXPECT_TRUE(samples_of(engine).empty());
  EXPECT_EQ(engine.shared()->max_samples.load(), 14400u);

  push(engine, ramp(10));
  engine.shared()->read_pos.store(0.25);
  engine.stop();
  EXPECT_EQ(host->log->live_streams, 0);
  EXPECT_TRUE(samples_of(engine).empty());
  EXPECT_EQ(engine.shared()->read_pos.load(), 0.0);
  EXPECT_EQ(engine.shared()->core_rate.load(), 0u);
  EXPECT_EQ(engine.shared()->device_rate.load(), 0u);
  // Stop clears the rates, the position and the samples but leaves the cap, so a push after stop
  // is still stored.
  EXPECT_EQ(engine.shared()->max_samples.load(), 14400u);
  // With the rates at 0 the fill writes silence.
  push(engine, ramp(10));
  for (float v : fill(engine, 4)) EXPECT_EQ(v, 0.0f);

  LogCapture capture("info");
  // Raised after stop, so reporting a stream error must not depend on a stream still being live.
  host->log->error("device unplugged");
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{line("error", "audio stream error: device unplugged")});
}

TEST(AudioEngineLifecycle, MovedEngineKeepsItsStream) {
  auto host = std::make_shared<FakeHost>();
  AudioEngine engine(host);
  engine.start(44100.0);
  AudioEngine moved(std::move(engine));
  EXPECT_TRUE(moved.has_stream());
  EXPECT_EQ(host->log->live_streams, 1);
  // The buffer has to move along with the stream: a push through the new owner must still be
  // stored.
  moved.push_frame(1, 2);
  EXPECT_EQ(samples_of(moved).size(), 2u);
  {
    AudioEngine other(std::make_shared<FakeHost>());
    other = std::move(moved);
    EXPECT_TRUE(other.has_stream());
  }
  // The stream ended with the scope of its last owner. The two moved-from engines still exist here
  // and must not count as holding one.
  EXPECT_EQ(host->log->live_streams, 0);
}

// Producer and consumer on their own threads, with restarts in between; run it
// under the ThreadSanitizer preset to check the locking.
TEST(AudioEngineThreads, ProducerAndStreamThreadRunTogether) {
  auto host = std::make_shared<FakeHost>();
  // Makes the fake consume from a thread of its own, so the fills compete with the pushes and
  // restarts below.
  host->threaded = true;
  AudioEngine engine(host);
  engine.start(44100.0);
  auto batch = ramp(735);
  std::thread producer([&] {
    for (int i = 0; i < 2000; ++i) engine.push_samples(batch.data(), 735);
  });
  for (int i = 0; i < 20; ++i) {
    // Alternates between an odd cap (6615 at 22050 Hz) and an even one (14400 at 48000 Hz) while
    // batches keep arriving.
    engine.start(i % 2 ? 48000.0 : 22050.0);
    auto now = samples_of(engine);
    // The cap is read after the samples were copied, which is sound because restarts happen on
    // this thread alone.
    EXPECT_LE(now.size(), engine.shared()->max_samples.load());
    EXPECT_EQ(now.size() % 2, 0u);
  }
  // The producer uses engine and batch by reference, so it has to finish before either goes away.
  producer.join();
  engine.stop();
  EXPECT_EQ(host->log->live_streams, 0);
}
