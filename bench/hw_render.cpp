// What hardware rendering costs the host per core frame, on a real OpenGL
// context (needs a display: run under xvfb-run for Mesa's llvmpipe):
//   - the state hand-over around a core call (restore, capture, reset);
//   - the read-back of a finished frame into the picture.

#include "libretro/hw_render.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using libretro::hw_render::GlContext;
using libretro::hw_render::HwRenderState;

// Both benchmarks share one OpenGL context, made current on a hidden SDL window by the first call
// of ui_context and kept until the process ends. A failed attempt is kept as null too, so it is
// not tried again and each benchmark reports itself skipped. Otherwise accepted_state puts a new
// HwRenderState on that context, with its request accepted and its framebuffer made before the
// timed loop begins, so the set-up is not counted.
std::shared_ptr<GlContext> ui_context() {
  static const std::shared_ptr<GlContext> context = []() -> std::shared_ptr<GlContext> {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return nullptr;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_Window* window =
        SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window == nullptr || SDL_GL_CreateContext(window) == nullptr) return nullptr;
    // The lookup of GL functions comes after SDL_GL_CreateContext, which leaves the new context
    // current on this thread.
    auto created = GlContext::create([](const char* name) { return SDL_GL_GetProcAddress(name); });
    if (!created) return nullptr;
    std::fprintf(stderr, "GL renderer: %s\n", (*created)->renderer().c_str());
    return *created;
  }();
  return context;
}

std::unique_ptr<HwRenderState> accepted_state(std::uint32_t width, std::uint32_t height) {
  auto state = std::make_unique<HwRenderState>(ui_context());
  retro_hw_render_callback request{};
  request.context_type = RETRO_HW_CONTEXT_OPENGL_CORE;
  request.bottom_left_origin = true;
  if (!state->accept(request) || !state->ensure_framebuffer(width, height)) return nullptr;
  // Ends on the frontend's side, so the first enter_core of the hand-over loop starts from the
  // same place as the later ones.
  state->leave_core();
  return state;
}

void BM_StateHandOver(benchmark::State& bench) {
  if (ui_context() == nullptr) return bench.SkipWithError("no OpenGL context");
  auto state = accepted_state(640, 480);
  for (auto _ : bench) {
    state->enter_core();
    state->leave_core();
  }
}
BENCHMARK(BM_StateHandOver);

void BM_FrameReadBack(benchmark::State& bench) {
  if (ui_context() == nullptr) return bench.SkipWithError("no OpenGL context");
  const auto width = static_cast<std::uint32_t>(bench.range(0));
  const auto height = static_cast<std::uint32_t>(bench.range(1));
  auto state = accepted_state(width, height);
  std::vector<std::uint32_t> picture;
  for (auto _ : bench) {
    state->read_frame(width, height, picture);
    benchmark::DoNotOptimize(picture.data());
  }
  // Four bytes a pixel: 1280 x 960 gives 4,915,200 bytes a frame. The 64-bit cast matters, as a
  // 32-bit product would wrap at the 874th frame.
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * width * height * 4);
}
BENCHMARK(BM_FrameReadBack)->Args({320, 240})->Args({640, 480})->Args({1280, 960});

}  // namespace

BENCHMARK_MAIN();
