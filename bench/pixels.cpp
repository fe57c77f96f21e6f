// The software-frame converters at the sizes cores commonly send: every core
// frame passes through one of them, shown or not.

#include "libretro/pixels.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Each benchmark names a pixel format and hands over to convert, which builds one source frame and
// one 32-bit target before the timed loop and then converts the same frame again and again. Only
// the conversion is timed, and the rate is reported in pixels.
void convert(benchmark::State& state, std::uint8_t format) {
  const std::size_t width = static_cast<std::size_t>(state.range(0));
  const std::size_t height = static_cast<std::size_t>(state.range(1));
  const std::size_t bpp = libretro::pixels::bytes_per_pixel(format);
  // Rows lie back to back, without the padding a core may leave at their ends.
  const std::size_t pitch = width * bpp;
  std::vector<std::uint8_t> src(pitch * height);
  // The cast keeps the low eight bits, so the bytes run 7, 138, 13 and repeat after 256.
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 131 + 7);
  std::vector<std::uint32_t> dst(width * height);
  for (auto _ : state) {
    libretro::pixels::convert_frame(format, src.data(), width, height, pitch, dst.data());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * width * height));
}

void BM_0rgb1555(benchmark::State& state) { convert(state, 0); }
void BM_xrgb8888(benchmark::State& state) { convert(state, 1); }
void BM_rgb565(benchmark::State& state) { convert(state, 2); }

#define SIZES ->Args({256, 240})->Args({640, 480})
BENCHMARK(BM_0rgb1555) SIZES;
BENCHMARK(BM_xrgb8888) SIZES;
BENCHMARK(BM_rgb565) SIZES;

}  // namespace

BENCHMARK_MAIN();
