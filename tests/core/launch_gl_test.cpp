// The launch of a game whose core renders with OpenGL, on the thread that
// holds the user interface's context (an SDL window under Xvfb with Mesa):
// the core gets its framebuffer and context_reset before its first frame, and
// the first picture is the one it drew.

#include <SDL2/SDL.h>
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/runner.h"
#include "libretro/hw_render.h"
#include "libretro/pixels.h"
#include "support/lines.h"
#include "support/temp_dir.h"

namespace core::runner {
namespace {

namespace fs = std::filesystem;
using libretro::hw_render::GlContext;
using test_support::count_of_prefix;
using test_support::index_of_prefix;
using test_support::lines_of;
using test_support::ScopedEnv;
using test_support::TempDir;

// One hidden window with a compatibility-profile context, current on the
// test's thread for the whole process.
struct UiContext {
  // Stays null when a setup step fails. error then holds that step's message, which SetUp()
  // prints.
  std::shared_ptr<GlContext> context;
  std::string error;
};

// The lambda runs on the first call only, so the tests share one window and one context, and a
// failed setup is reported to each of them without another try. The object is never deleted, which
// keeps the context out of the destruction of statics at process exit.
UiContext& ui() {
  static UiContext* const ui = [] {
    auto* u = new UiContext();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      u->error = std::string("SDL_Init: ") + SDL_GetError();
      return u;
    }
    // SDL reads this attribute while it creates the window and the context, so it has to be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_Window* window =
        SDL_CreateWindow("cartvale launch gl test", SDL_WINDOWPOS_UNDEFINED,
                         SDL_WINDOWPOS_UNDEFINED, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window == nullptr) {
      u->error = std::string("SDL_CreateWindow: ") + SDL_GetError();
      return u;
    }
    // SDL makes the new context current on the calling thread, which the function lookup below
    // depends on. The handle is not kept because nothing here switches to another context or
    // deletes this one.
    if (SDL_GL_CreateContext(window) == nullptr) {
      u->error = std::string("SDL_GL_CreateContext: ") + SDL_GetError();
      return u;
    }
    auto context = GlContext::create([](const char* name) { return SDL_GL_GetProcAddress(name); });
    if (!context) {
      u->error = context.error();
      return u;
    }
    u->context = *context;
    std::printf("GL renderer: %s, version %s\n", u->context->renderer().c_str(),
                u->context->version().c_str());
    return u;
  }();
  return *ui;
}

constexpr std::uint32_t RED = libretro::pixels::rgba(255, 0, 0);
constexpr std::uint32_t BLUE = libretro::pixels::rgba(0, 0, 255);

class GlLaunch : public ::testing::Test {
 protected:
  GlLaunch()
      : home_("HOME", (dir_ / "home").string()),
        trace_env_("CARTVALE_TEST_CORE_TRACE", (dir_ / "trace.txt").string()),
        rdp_env_("CARTVALE_N64_RDP", std::nullopt) {
    // HOME already points into the temporary folder here, so ALSA finds this file as the user's
    // configuration and the sound of the launch is discarded.
    test_support::write_file(dir_ / "home" / ".asoundrc", "pcm.!default { type null }\n");
    // ALSA caches its parsed configuration for the process. Without this call a configuration read
    // under another HOME would stay in use.
    snd_config_update_free_global();
    fs::create_directories(dir_ / "cores");
    // The link gives the test core the file name that belongs to the core id in request().
    fs::create_symlink(CARTVALE_TEST_CORE_GL, dir_ / "cores" / "mupen64plus_next_libretro.so");
    entry_.id = "64a0b1c2";
    entry_.title = "Hardware Test (Europe)";
    entry_.path = dir_ / "roms" / entry_.id / "game.z64";
    entry_.system = rom_manager::System::Nintendo64;
    test_support::write_file(entry_.path, "GAME");
  }
  // Drops the cached null device, so that the next use of ALSA parses the configuration afresh.
  ~GlLaunch() override { snd_config_update_free_global(); }

  // A missing context fails the test here, and googletest then skips the test body. An ASSERT
  // cannot stand in the constructor, since it returns from the function it is in.
  void SetUp() override { ASSERT_NE(ui().context, nullptr) << ui().error; }

  // emplace destroys the previous override before it builds the new one, so a test may call this
  // once per case.
  void script(const std::string& text) { script_env_.emplace("CARTVALE_TEST_CORE_SCRIPT", text); }

  Launch request() const {
    Launch launch;
    launch.entry = entry_;
    launch.cores_dir = dir_ / "cores";
    launch.system_dir = dir_ / "bios";
    launch.saves_dir = dir_ / "saves";
    launch.store = save_states::SaveStateStore(dir_.path());
    launch.core = "mupen64plus_next_libretro";
    launch.connected = {true, false, false, false};
    return launch;
  }

  std::vector<std::string> trace() const { return lines_of(dir_ / "trace.txt"); }

  // Checks opposite corners of each half. For 64x48 these are (0,0) and (63,23) in red, then
  // (0,24) and (63,47) in blue. OpenGL counts rows from the bottom, so a picture passed on without
  // turning it over would have blue in its first row.
  static void expect_upright(const Frame& frame) {
    ASSERT_EQ(frame.pixels.size(), std::size_t{frame.width} * frame.height);
    auto at = [&](std::uint32_t x, std::uint32_t y) {
      return frame.pixels[std::size_t{y} * frame.width + x];
    };
    EXPECT_EQ(at(0, 0), RED);
    EXPECT_EQ(at(frame.width - 1, frame.height / 2 - 1), RED);
    EXPECT_EQ(at(0, frame.height / 2), BLUE);
    EXPECT_EQ(at(frame.width - 1, frame.height - 1), BLUE);
  }

  // Declared first because the overrides below build their values from its path. It is also
  // destroyed after them.
  TempDir dir_;
  ScopedEnv home_;
  ScopedEnv trace_env_;
  ScopedEnv rdp_env_;
  std::optional<ScopedEnv> script_env_;
  rom_manager::RomEntry entry_;
};

TEST_F(GlLaunch, CoreGetsItsContextBeforeTheFirstFrameAndShowsItsPicture) {
  struct Case {
    std::string script;
    std::size_t resets;
  };
  // A core that asks for hardware rendering again inside its context_reset
  // gets one more call, never a third.
  const Case cases[] = {{"base=64x48", 1}, {"base=64x48 rerequest", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Each case counts lines in the trace, so the lines of the case before must be gone.
    fs::remove(dir_ / "trace.txt");
    script(c.script);
    const std::atomic<bool> cancel{false};
    auto result = Launch::load(request(), ui().context, cancel);
    ASSERT_TRUE(result) << result.error().text();
    expect_upright(result->second.frame);
    EXPECT_EQ(result->second.frame.width, 64u);
    EXPECT_EQ(result->second.frame.height, 48u);

    auto lines = trace();
    EXPECT_EQ(count_of_prefix(lines, "context_reset "), c.resets);
    // An index of -1 means that no line matched. The count above has already shown that a reset is
    // there, so the left side is a real position.
    EXPECT_LT(index_of_prefix(lines, "context_reset "), index_of_prefix(lines, "run 1"));
    // The GL plugin, since the core has a context.
    EXPECT_NE(index_of_prefix(lines, "option mupen64plus-rdp-plugin=gliden64"), -1);

    {
      Runner runner = Runner::held_inline(std::move(result->first), std::move(result->second));
      // Drops the picture of the launch, so the one checked below must come from advance().
      runner.frame.reset();
      ASSERT_TRUE(runner.advance(1));
      ASSERT_TRUE(runner.frame.has_value());
      expect_upright(*runner.frame);
    }
    // Releasing the inline runner released the core on this thread.
    lines = trace();
    EXPECT_NE(index_of_prefix(lines, "context_destroy"), -1);
    // The core is closed last, so its context_destroy came while it was still initialised.
    EXPECT_EQ(lines.back(), "deinit");
  }
}

TEST_F(GlLaunch, WithoutAContextTheCoreCannotLoadItsGame) {
  const std::atomic<bool> cancel{false};
  // The null context is the one difference from a launch that works.
  auto result = Launch::load(request(), nullptr, cancel);
  ASSERT_FALSE(result);
  ASSERT_TRUE(result.error().is<emulator::EmulatorError::Core>());
  // rfind with position 0 looks at the start of the text only, so this is a test for a prefix.
  EXPECT_EQ(result.error().text().rfind("failed to load ROM `", 0), 0u) << result.error().text();
  EXPECT_NE(result.error().text().find("OpenGL"), std::string::npos) << result.error().text();
  // The core had been opened before the load failed, and the failed launch still closed it.
  EXPECT_EQ(trace().back(), "deinit");
}

}  // namespace
}  // namespace core::runner
