// Hardware rendering on a real OpenGL context (an SDL window under Xvfb with
// Mesa): the GL variant of the scripted test core drawing into the host's
// framebuffer, the state kept apart between core and user interface, the
// vertex-attribute wrappers and the direct-state-access emulation.

// Prototypes only to name the function types; every call goes through a
// pointer resolved at run time.
#define GL_GLEXT_PROTOTYPES 1

#include "libretro/hw_render_gl.h"

#include <GL/glcorearb.h>
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/fake_output.h"
#include "core/runner.h"
#include "libretro/core.h"
#include "libretro/hw_render.h"
#include "libretro/pixels.h"
#include "process/spawn.h"
#include "support/lines.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace libretro::hw_render {
namespace {

namespace fs = std::filesystem;
using core::OpenOptions;
using core::RetroCore;
using test_support::count_of_prefix;
using test_support::lines_of;
using test_support::ScopedEnv;
using test_support::TempDir;

// The user interface's side: one hidden window with a compatibility-profile
// context, current on the test's thread for the whole process.
struct UiContext {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  // Stays null when any step in ui() fails. SetUp tests exactly this field, and error then tells
  // which step it was.
  std::shared_ptr<GlContext> context;
  std::string error;
};

// The lambda runs on the first call only, and its object is never deleted, so the context outlives
// every test. A failure is kept as well: later calls return the same record with the same error
// text instead of trying SDL again.
UiContext& ui() {
  static UiContext* const ui = [] {
    auto* u = new UiContext();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      u->error = std::string("SDL_Init: ") + SDL_GetError();
      return u;
    }
    // SDL reads the context attributes when the window is created, so this has to come before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    u->window =
        SDL_CreateWindow("cartvale gl test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64,
                         64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (u->window == nullptr) {
      u->error = std::string("SDL_CreateWindow: ") + SDL_GetError();
      return u;
    }
    u->gl = SDL_GL_CreateContext(u->window);
    if (u->gl == nullptr) {
      u->error = std::string("SDL_GL_CreateContext: ") + SDL_GetError();
      return u;
    }
    // SDL_GL_CreateContext has just made the new context current, so the lookups run against it.
    // Some tests below pass create a resolver of their own that swaps single functions and leaves
    // the rest to SDL.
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

// The GL functions the tests use to look at the state, straight from SDL.
template <typename Fn>
Fn fn(const char* name) {
  // The lookup goes to SDL and not to a GlContext, so what a test observes comes from the real
  // driver even when it has built a context with replaced functions.
  return reinterpret_cast<Fn>(SDL_GL_GetProcAddress(name));
}

// The prototype is used inside decltype alone, so the type is right without linking against the
// symbol. GLF(IsBuffer), for instance, becomes fn<decltype(&glIsBuffer)>("glIsBuffer").
#define GLF(name) fn<decltype(&gl##name)>("gl" #name)

// The tests of this fixture share one GL context, so what one of them leaves bound is still there
// for the next. SetUp therefore puts the bindings and switches back to the user interface's
// defaults first; values that the reset leaves alone, such as the viewport, carry over.
class HwRenderGl : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so the bodies can use context and
    // gl without checking them.
    ASSERT_NE(ui().context, nullptr) << ui().error;
    context = ui().context;
    gl = &context->api();
    reset_gl_state_for_ui(*context);
  }

  GLint integer(GLenum name) const {
    // A GL query that fails leaves its output untouched. Starting from -1 keeps such a failure
    // from passing for binding 0. The method has room for one value, so it does not suit names
    // that return several, such as GL_VIEWPORT.
    GLint value = -1;
    gl->GetIntegerv(name, &value);
    return value;
  }

  std::shared_ptr<GlContext> context;
  // Points into the object that context holds, and is valid as long as that shared pointer keeps
  // it alive.
  const GlApi* gl = nullptr;
};

// The GL test core installed under an id, with its script and trace.
class GlCoreEnv {
 public:
  explicit GlCoreEnv(const std::string& script, const std::string& id = "cartvale_gl_libretro")
      : id_(id),
        script_env_("CARTVALE_TEST_CORE_SCRIPT", script),
        trace_env_("CARTVALE_TEST_CORE_TRACE", (dir_ / "trace.txt").string()),
        rdp_env_("CARTVALE_N64_RDP", std::nullopt) {
    fs::create_directories(dir_ / "cores");
    // The link gives the same test core any id a test asks for. Installed as
    // mupen64plus_next_libretro, it is looked up by the host under that name and gets the options
    // meant for that core.
    fs::create_symlink(CARTVALE_TEST_CORE_GL, dir_ / "cores" / (id + ".so"));
    test_support::write_file(dir_ / "game.test", "GAME");
  }

  // Reads the file anew at each call. A vector taken earlier does not show later events, so tests
  // call this again after destroying the core.
  std::vector<std::string> trace() const { return lines_of(dir_ / "trace.txt"); }
  fs::path game() const { return dir_ / "game.test"; }

  tl::expected<std::unique_ptr<RetroCore>, core::CoreError> open(
      std::shared_ptr<GlContext> context) {
    // Stops before any game is loaded. The tests of refused requests use it directly, because
    // there load_game is the step that must fail; launch() would report that failure as an error
    // of the test.
    OpenOptions o;
    o.cores_dir = dir_ / "cores";
    o.core_id = id_;
    o.system_dir = dir_ / "system";
    o.save_dir = dir_ / "saves";
    o.gl_context = std::move(context);
    auto host = std::make_shared<test_support::FakeHost>();
    host->default_device = std::nullopt;
    return RetroCore::open(o, audio::engine::AudioEngine(host));
  }

  // Opens, loads and sets the core up as the launch does.
  std::unique_ptr<RetroCore> launch(std::shared_ptr<GlContext> context) {
    auto core = open(std::move(context));
    // EXPECT is used because a gtest ASSERT returns without a value and does not compile in a
    // function with a result. A failure is recorded here, null is returned, and the caller's
    // ASSERT_NE ends the test.
    EXPECT_TRUE(core.has_value()) << (core ? "" : core.error().text());
    if (!core) return nullptr;
    auto loaded = (*core)->load_game(game());
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().text());
    if (!loaded) return nullptr;
    // Has to follow load_game, during which the core makes its request; the host accepts it there
    // but defers context_reset. This call runs the reset, so the trace shows it before the first
    // step().
    auto set_up = (*core)->set_up_hw_render();
    EXPECT_TRUE(set_up.has_value()) << (set_up ? "" : set_up.error());
    return set_up ? std::move(*core) : nullptr;
  }

 private:
  // Declared first because trace_env_ is initialised from its path, and members are initialised in
  // order of declaration. It is also destroyed last, after the members that refer to the
  // directory.
  TempDir dir_;
  std::string id_;
  ScopedEnv script_env_;
  ScopedEnv trace_env_;
  // Set to no value, since the plugin tests expect the choice to follow from the presence of a GL
  // context and not from the environment the tests were started in.
  ScopedEnv rdp_env_;
};

constexpr std::uint32_t RED = pixels::rgba(255, 0, 0);
constexpr std::uint32_t BLUE = pixels::rgba(0, 0, 255);

// Top half red, bottom half blue, sampled at the corners and along the seam.
void expect_upright(const RetroCore& core, const std::string& what) {
  const std::uint32_t w = core.width();
  const std::uint32_t h = core.height();
  // The size must be checked before at() is used, as that indexes the picture without a bounds
  // check. This ASSERT leaves only expect_upright; the calling test goes on.
  ASSERT_EQ(core.picture().size(), std::size_t{w} * h) << what;
  auto at = [&](std::uint32_t x, std::uint32_t y) {
    return core.picture()[std::size_t{y} * w + x];
  };
  // The corners show a flipped picture and the two middle samples one that is shifted by a row.
  // With 96x64, row 31 (index 31 * 96 + 48 = 3024) must still be red and row 32 (index 3120)
  // already blue.
  EXPECT_EQ(at(0, 0), RED) << what;
  EXPECT_EQ(at(w - 1, 0), RED) << what;
  EXPECT_EQ(at(w / 2, h / 2 - 1), RED) << what;
  EXPECT_EQ(at(w / 2, h / 2), BLUE) << what;
  EXPECT_EQ(at(0, h - 1), BLUE) << what;
  EXPECT_EQ(at(w - 1, h - 1), BLUE) << what;
}

TEST_F(HwRenderGl, TheCorePictureIsUprightForBothOrigins) {
  // OpenGL counts rows from the bottom, while picture() starts with the top row. A core that draws
  // with a bottom-left origin needs its rows turned over on reading and one with a top-left origin
  // does not; both must end in the same picture.
  for (const char* origin : {"origin=bottom", "origin=top"}) {
    SCOPED_TRACE(origin);
    GlCoreEnv env(std::string("base=96x64 ") + origin);
    auto core = env.launch(context);
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(core->hw_render_accepted());
    for (int i = 0; i < 3; ++i) core->step();
    EXPECT_EQ(core->frame_count(), 3u);
    EXPECT_EQ(core->width(), 96u);
    EXPECT_EQ(core->height(), 64u);
    expect_upright(*core, origin);

    const auto trace = env.trace();
    EXPECT_EQ(count_of_prefix(trace, "hw accepted"), 1u);
    EXPECT_EQ(count_of_prefix(trace, "context_reset"), 1u);
    EXPECT_EQ(count_of_prefix(trace, "proc "), 0u)
        << "every entry point the core asks for resolves";
    EXPECT_EQ(count_of_prefix(trace, "context_destroy"), 0u);
    // This resets the unique_ptr and so destroys the core; it is not a console reset.
    // context_destroy is expected at this point and not before, and env still exists so that its
    // trace can be read.
    core.reset();
    EXPECT_EQ(count_of_prefix(env.trace(), "context_destroy"), 1u);
  }
}

TEST_F(HwRenderGl, ARequestRepeatedInsideContextResetGetsExactlyOneMoreReset) {
  GlCoreEnv env("base=64x48 rerequest");
  auto core = env.launch(context);
  ASSERT_NE(core, nullptr);
  const auto trace = env.trace();
  EXPECT_EQ(count_of_prefix(trace, "rerequest ok"), 1u);
  // One reset is for the request made while loading and one for the request repeated inside that
  // reset. Both happen within launch(), before any step: a host that ignored the second would give
  // 1, and one that left it for later would still have reset_pending() set.
  EXPECT_EQ(count_of_prefix(trace, "context_reset"), 2u);
  EXPECT_FALSE(core->hw_render()->reset_pending());
  core->step();
  expect_upright(*core, "after the second reset");
}

TEST_F(HwRenderGl, TheCoreFindsItsStateAndTheUserInterfaceItsDefaults) {
  GlCoreEnv env("base=64x48");
  auto core = env.launch(context);
  ASSERT_NE(core, nullptr);
  for (int i = 0; i < 4; ++i) {
    core->step();
    // What the painter finds between core frames.
    EXPECT_EQ(gl->IsEnabled(GL_BLEND), GL_FALSE);
    EXPECT_EQ(gl->IsEnabled(GL_SCISSOR_TEST), GL_FALSE);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING), 0);
    EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), 0);
    EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 4);
    EXPECT_EQ(integer(GL_PACK_ALIGNMENT), 4);
    // The painter changes things of its own between frames.
    gl->Enable(GL_BLEND);
    // These values differ from what the core has set. If they reached its next frame it would
    // trace "run-state changed", and if step() did not reset on the way out, the blend and
    // alignment checks at the top of the loop would fail.
    gl->BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
    gl->Scissor(7, 7, 7, 7);
    gl->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  }
  const auto trace = env.trace();
  // Four frames give three comparisons: the first frame has no earlier state to find, the other
  // three do.
  EXPECT_EQ(count_of_prefix(trace, "run-state ok"), 3u);
  EXPECT_EQ(count_of_prefix(trace, "run-state changed"), 0u) << ::testing::PrintToString(trace);
  const CoreGlState& saved = *core->hw_render()->saved_core_state();
  // The saved record must hold the core's values and neither the painter's nor the defaults. The
  // scissor box is 1, 2, 3, 4 and not four sevens, and the 8 in pixel_store is neither the
  // painter's 1 nor the default 4.
  EXPECT_TRUE(saved.blend);
  EXPECT_NE(saved.program, 0u);
  EXPECT_NE(saved.vertex_array, 0u);
  EXPECT_EQ(saved.scissor_box, (std::array<std::int32_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(saved.pixel_store[0], 8);
}

TEST_F(HwRenderGl, AFrameSizeChangeKeepsThePictureAndTheFramebufferName) {
  // A small core gets a 640 × 480 framebuffer; its 320 × 240 frames are read
  // from the corner they fill.
  {
    GlCoreEnv env("base=320x240 resize=3:800x600");
    auto core = env.launch(context);
    ASSERT_NE(core, nullptr);
    HwRenderState& hw = *core->hw_render();
    EXPECT_EQ(hw.width(), 640u);
    EXPECT_EQ(hw.height(), 480u);
    // The name has to survive growing. A core may ask for it once, inside context_reset, and no
    // second reset follows a size change, so a new name would never reach it.
    const std::uint32_t name = hw.framebuffer();
    core->step();
    expect_upright(*core, "first 320x240 frame");
    core->step();
    EXPECT_EQ(hw.width(), 640u) << "never shrunk";
    // Frame 3 is larger than the framebuffer: it is read as far as it goes,
    // and the framebuffer grows under the same name for the next ones.
    core->step();
    // The core already reports the new size while the framebuffer it drew into was still 640x480.
    // The part beyond that was never drawn, so the picture is not checked until the next frame.
    EXPECT_EQ(core->width(), 800u);
    EXPECT_GE(hw.width(), 800u);
    EXPECT_GE(hw.height(), 600u);
    EXPECT_EQ(hw.framebuffer(), name);
    core->step();
    expect_upright(*core, "800x600 frame after growing");
    EXPECT_EQ(count_of_prefix(env.trace(), "context_reset"), 1u);
  }
  {
    // The opposite case. The framebuffer is already large enough, so the very first 256x224 frame
    // has to be right, with nothing of the 640x480 frame before it showing up in the picture.
    GlCoreEnv env("base=640x480 resize=2:256x224");
    auto core = env.launch(context);
    ASSERT_NE(core, nullptr);
    core->step();
    expect_upright(*core, "640x480 frame");
    core->step();
    EXPECT_EQ(core->width(), 256u);
    expect_upright(*core, "first frame after shrinking to 256x224");
  }
}

TEST_F(HwRenderGl, RefusedRequestsCarryTheirHintInTheLoadFailure) {
  {
    GlCoreEnv env("base=64x48");
    // Opening succeeds without a context; the lack of one matters only once the core asks for
    // hardware rendering, which it does while loading the game.
    auto core = env.open(nullptr);
    ASSERT_TRUE(core.has_value());
    test_support::LogCapture log;
    auto loaded = (*core)->load_game(env.game());
    ASSERT_FALSE(loaded.has_value());
    EXPECT_NE(loaded.error().text().find("no OpenGL context was available to the core"),
              std::string::npos)
        << loaded.error().text();
    EXPECT_TRUE(log.contains("SET_HW_RENDER refused: no OpenGL context on frontend"));
    EXPECT_EQ(count_of_prefix(env.trace(), "hw refused"), 1u);
  }
  {
    // Here a context is present, so the failure must carry a different hint from the one above:
    // the request itself is what the host turns down.
    GlCoreEnv env("base=64x48 context=6");
    auto core = env.open(context);
    ASSERT_TRUE(core.has_value());
    test_support::LogCapture log;
    auto loaded = (*core)->load_game(env.game());
    ASSERT_FALSE(loaded.has_value());
    EXPECT_NE(loaded.error().text().find("(core requested HW render but it was not accepted)"),
              std::string::npos)
        << loaded.error().text();
    EXPECT_TRUE(log.contains("SET_HW_RENDER: unsupported context type 6"));
  }
}

TEST_F(HwRenderGl, TheAcceptanceIsLoggedAndGivesTheHostFunctions) {
  GlCoreEnv env("base=64x48 depth stencil");
  // The capture has to start before launch(), because the acceptance is logged while the game
  // loads.
  test_support::LogCapture log;
  auto core = env.launch(context);
  ASSERT_NE(core, nullptr);
  EXPECT_TRUE(log.contains(
      "SET_HW_RENDER accepted (OpenGL, depth=true, stencil=true); context_reset deferred"));
  HwRenderState& hw = *core->hw_render();
  EXPECT_NE(hw.depth_stencil_buffer(), 0u);
  EXPECT_EQ(GLF(CheckNamedFramebufferStatus)(hw.framebuffer(), GL_FRAMEBUFFER),
            static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  // The core asked for its framebuffer from inside context_reset.
  EXPECT_EQ(count_of_prefix(env.trace(), "fbo " + std::to_string(hw.framebuffer())), 1u);
  core->step();
  expect_upright(*core, "with depth and stencil");

  // Preferred context: OpenGL core.
  unsigned preferred = 0;
  // environment_callback has no parameter for the core it serves, so the core must be made the
  // active one around the call.
  core::with_active(*core, [&] {
    EXPECT_TRUE(core::environment_callback(RETRO_ENVIRONMENT_GET_PREFERRED_HW_RENDER, &preferred));
  });
  EXPECT_EQ(preferred, static_cast<unsigned>(RETRO_HW_CONTEXT_OPENGL_CORE));
}

TEST_F(HwRenderGl, TheN64PluginChoiceFollowsTheContext) {
  {
    GlCoreEnv env("base=64x48", "mupen64plus_next_libretro");
    auto core = env.launch(context);
    ASSERT_NE(core, nullptr);
    const auto trace = env.trace();
    EXPECT_EQ(count_of_prefix(trace, "option mupen64plus-rdp-plugin=gliden64"), 1u);
    EXPECT_EQ(count_of_prefix(trace, "option mupen64plus-rsp-plugin=hle"), 1u);
  }
  {
    GlCoreEnv env("base=64x48", "mupen64plus_next_libretro");
    auto core = env.open(nullptr);
    ASSERT_TRUE(core.has_value());
    // The scripted core asks for OpenGL whichever plugin it is told to use, so this load fails.
    // The options it read before that are in the trace all the same, and those are what the test
    // is after.
    EXPECT_FALSE((*core)->load_game(env.game()).has_value());
    const auto trace = env.trace();
    EXPECT_EQ(count_of_prefix(trace, "option mupen64plus-rdp-plugin=angrylion"), 1u);
    EXPECT_EQ(count_of_prefix(trace, "option mupen64plus-rsp-plugin=cxd4"), 1u);
  }
}

TEST_F(HwRenderGl, StateCaptureRestoreAndResetRoundTrip) {
  GLuint vao = 0, buffers[3] = {}, texture = 0, framebuffer = 0, renderbuffer = 0;
  GLF(GenVertexArrays)(1, &vao);
  GLF(GenBuffers)(3, buffers);
  gl->GenTextures(1, &texture);
  gl->GenFramebuffers(1, &framebuffer);
  gl->GenRenderbuffers(1, &renderbuffer);

  // A core's state: something set for each item.
  gl->BindVertexArray(vao);
  // The element array binding belongs to the vertex array that is bound at the time. Binding vao
  // first is what makes this buffer part of it and not of the default array.
  gl->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[0]);
  gl->BindBuffer(GL_ARRAY_BUFFER, buffers[1]);
  gl->BindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[2]);
  gl->BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  gl->BindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  // The texture goes to unit 0 and the active unit then moves to 3. Capture can read the unit 0
  // binding only by switching there, so this arrangement shows whether it finds the texture and
  // returns to unit 3.
  gl->ActiveTexture(GL_TEXTURE0);
  gl->BindTexture(GL_TEXTURE_2D, texture);
  gl->ActiveTexture(GL_TEXTURE3);
  gl->Enable(GL_SCISSOR_TEST);
  gl->Enable(GL_BLEND);
  gl->Enable(GL_CULL_FACE);
  gl->ColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  gl->DepthMask(GL_FALSE);
  gl->Viewport(1, 2, 30, 40);
  gl->Scissor(5, 6, 7, 8);
  gl->ClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  gl->BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
  gl->BlendEquationSeparate(GL_FUNC_SUBTRACT, GL_MAX);
  gl->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl->PixelStorei(GL_PACK_ALIGNMENT, 8);
  gl->PixelStorei(GL_UNPACK_ROW_LENGTH, 17);
  gl->PixelStorei(GL_PACK_SKIP_ROWS, 3);

  const CoreGlState core_state = CoreGlState::capture(*context);
  EXPECT_EQ(core_state.vertex_array, vao);
  EXPECT_EQ(core_state.element_array_buffer, buffers[0]);
  EXPECT_EQ(core_state.array_buffer, buffers[1]);
  EXPECT_EQ(core_state.pixel_unpack_buffer, buffers[2]);
  EXPECT_EQ(core_state.draw_framebuffer, framebuffer);
  EXPECT_EQ(core_state.texture_2d_unit0, texture);
  EXPECT_EQ(core_state.active_texture, GL_TEXTURE3);
  EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE3) << "capture puts the active unit back";
  EXPECT_TRUE(core_state.blend);
  // Depth testing was never enabled above, so this shows that the switches are read one by one.
  EXPECT_FALSE(core_state.depth_test);
  EXPECT_EQ(core_state.color_mask, (std::array<bool, 4>{true, false, true, false}));
  EXPECT_EQ(core_state.viewport, (std::array<std::int32_t, 4>{1, 2, 30, 40}));
  EXPECT_EQ(core_state.blend_equation_alpha, GL_MAX);
  // The two alignments take the first two places in pixel_store, and the unpack row length of 17
  // set above comes third.
  EXPECT_EQ(core_state.pixel_store[2], 17);

  reset_gl_state_for_ui(*context);
  const CoreGlState ui_state = CoreGlState::capture(*context);
  EXPECT_EQ(ui_state.vertex_array, 0u);
  EXPECT_EQ(ui_state.array_buffer, 0u);
  EXPECT_EQ(ui_state.pixel_unpack_buffer, 0u);
  EXPECT_EQ(ui_state.program, 0u);
  EXPECT_EQ(ui_state.draw_framebuffer, 0u);
  EXPECT_EQ(ui_state.read_framebuffer, 0u);
  EXPECT_EQ(ui_state.renderbuffer, 0u);
  EXPECT_EQ(ui_state.texture_2d_unit0, 0u);
  EXPECT_EQ(ui_state.active_texture, GL_TEXTURE0);
  EXPECT_FALSE(ui_state.scissor_test || ui_state.blend || ui_state.cull_face ||
               ui_state.depth_test || ui_state.stencil_test || ui_state.framebuffer_srgb);
  EXPECT_EQ(ui_state.color_mask, (std::array<bool, 4>{true, true, true, true}));
  EXPECT_TRUE(ui_state.depth_mask);
  // These are OpenGL's initial values: 4 for both alignments and 0 for the row lengths and skips.
  EXPECT_EQ(ui_state.pixel_store, (std::array<std::int32_t, 9>{4, 4, 0, 0, 0, 0, 0, 0, 0}));
  // Left to the painter.
  EXPECT_EQ(ui_state.viewport, core_state.viewport);
  EXPECT_EQ(ui_state.clear_color, core_state.clear_color);
  EXPECT_EQ(ui_state.blend_src_rgb, core_state.blend_src_rgb);

  core_state.restore(*context);
  // The reset before this has put the defaults in place, so restore has to write the values back
  // for the two records to match. Comparing whole records also covers fields that have no check of
  // their own here.
  EXPECT_EQ(CoreGlState::capture(*context), core_state);

  // With vertex array 0 the element binding of the default array is left
  // alone.
  reset_gl_state_for_ui(*context);
  // In a compatibility profile vertex array 0 is a usable array with an element binding of its
  // own, which the user interface may rely on. The record names buffers[0], yet the binding must
  // stay at the 0 it has after the reset.
  CoreGlState no_vao = core_state;
  no_vao.vertex_array = 0;
  no_vao.element_array_buffer = buffers[0];
  no_vao.restore(*context);
  EXPECT_EQ(integer(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);

  reset_gl_state_for_ui(*context);
  GLF(DeleteVertexArrays)(1, &vao);
  GLF(DeleteBuffers)(3, buffers);
  gl->DeleteTextures(1, &texture);
  gl->DeleteFramebuffers(1, &framebuffer);
  gl->DeleteRenderbuffers(1, &renderbuffer);
}

TEST_F(HwRenderGl, AnAttributeArrayIsEnabledOnlyOnceItHasAPointer) {
  // The record is global and is keyed by vertex array, so entries left by an earlier test could
  // match the name generated here. It is cleared again at the end for the tests that follow.
  ATTRIB_ARRAYS.clear();
  const auto get_attrib = GLF(GetVertexAttribiv);
  auto enabled = [&](GLuint index) {
    GLint value = -1;
    get_attrib(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    return value == GL_TRUE;
  };
  GLuint vao = 0, buffer = 0;
  GLF(GenVertexArrays)(1, &vao);
  GLF(GenBuffers)(1, &buffer);
  gl->BindVertexArray(vao);
  gl->BindBuffer(GL_ARRAY_BUFFER, buffer);

  test_support::LogCapture log;
  attrib_enable(0);
  EXPECT_FALSE(enabled(0)) << "held back: no pointer yet";
  EXPECT_TRUE(log.contains("holding back attribute array 0 of vertex array " + std::to_string(vao) +
                           ": no pointer yet"));
  // With a buffer bound to GL_ARRAY_BUFFER, the null pointer means offset 0 in that buffer and
  // counts as a real pointer. This is why the buffer was bound above.
  attrib_pointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  EXPECT_TRUE(enabled(0)) << "enabled together with its pointer";
  attrib_disable(0);
  EXPECT_FALSE(enabled(0));
  // Disabling does not forget the pointer, so this enable goes straight through and is not held
  // back again.
  attrib_enable(0);
  EXPECT_TRUE(enabled(0)) << "the pointer is known now";

  // The enable is pending when the disable arrives. If it stayed pending, the pointer call after
  // it would switch the array on. The integer variant is used here, so both kinds of pointer call
  // are covered.
  attrib_enable(1);
  attrib_disable(1);
  attrib_ipointer(1, 1, GL_INT, 0, nullptr);
  EXPECT_FALSE(enabled(1)) << "a disable cancels the pending enable";

  // Deleting the vertex array forgets it; a new one under the same name
  // starts clean.
  gl->BindVertexArray(0);
  attrib_delete_vertex_arrays(1, &vao);
  EXPECT_TRUE(ATTRIB_ARRAYS.has_pointer.empty());
  EXPECT_TRUE(ATTRIB_ARRAYS.enable_pending.empty());
  GLuint reused = 0;
  // The driver may hand out the deleted name again. The pointer that attribute 0 had in the old
  // array must not count for the new one, or the enable below would not be held back.
  GLF(GenVertexArrays)(1, &reused);
  gl->BindVertexArray(reused);
  attrib_enable(0);
  EXPECT_FALSE(enabled(0));

  gl->BindVertexArray(0);
  attrib_delete_vertex_arrays(1, &reused);
  GLF(DeleteBuffers)(1, &buffer);
  ATTRIB_ARRAYS.clear();
}

// A resolver that takes some classic functions away from the emulation.
std::uintptr_t without_storage_and_ranges(std::string_view name) {
  // 0 is how a lookup reports a function as not found, so the emulation takes both as missing and
  // has to use its fallbacks, whatever the driver offers.
  if (name == "glTexStorage2D" || name == "glMapBufferRange") return 0;
  return load_gl_proc(name);
}

// The resolver is a process-wide setting. The destructor puts the default back even when a failed
// ASSERT leaves the block early. Scopes must not be nested, because the end of the inner one would
// also drop the resolver of the outer one.
struct ResolverScope {
  explicit ResolverScope(detail::ProcResolver resolver) {
    detail::set_emulation_resolver(resolver);
  }
  ~ResolverScope() { detail::set_emulation_resolver(nullptr); }
};

// Takes the emulation straight from dsa_shim, so it is the emulation that gets tested even where
// the driver has the same function natively.
template <typename Fn>
Fn shim(const char* name) {
  return reinterpret_cast<Fn>(dsa_shim(name));
}

TEST_F(HwRenderGl, TheEmulationsWorkAndLeaveTheBindingsAlone) {
  GLuint kept_buffer = 0, kept_texture = 0;
  GLF(GenBuffers)(1, &kept_buffer);
  gl->GenTextures(1, &kept_texture);
  gl->BindBuffer(GL_ARRAY_BUFFER, kept_buffer);
  gl->BindTexture(GL_TEXTURE_2D, kept_texture);

  // Buffers: created as objects, filled, mapped and unmapped by name.
  GLuint buffers[2] = {};
  shim<PFNGLCREATEBUFFERSPROC>("glCreateBuffers")(2, buffers);
  // Names from glGenBuffers become buffer objects only when first bound. Functions of the glCreate
  // family promise objects at once, and glIsBuffer tells the two apart.
  EXPECT_TRUE(GLF(IsBuffer)(buffers[0]) && GLF(IsBuffer)(buffers[1]));
  std::vector<unsigned char> zeros(256, 0);
  shim<PFNGLNAMEDBUFFERDATAPROC>("glNamedBufferData")(buffers[0], 256, zeros.data(),
                                                      GL_DYNAMIC_DRAW);
  const unsigned char four[4] = {1, 2, 3, 4};
  shim<PFNGLNAMEDBUFFERSUBDATAPROC>("glNamedBufferSubData")(buffers[0], 8, 4, four);
  {
    // Without glMapBufferRange: the whole buffer is mapped write-only and the
    // caller gets the address of its range.
    ResolverScope scope(without_storage_and_ranges);
    // Offset 64 and length 16 cover bytes 64 to 79. The fallback maps from byte 0, so it has to
    // add the offset to the address it returns; without that the 0xAB bytes would land at the
    // start of the buffer.
    void* p = shim<PFNGLMAPNAMEDBUFFERRANGEPROC>("glMapNamedBufferRange")(buffers[0], 64, 16,
                                                                          GL_MAP_WRITE_BIT);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 16);
    EXPECT_EQ(shim<PFNGLUNMAPNAMEDBUFFERPROC>("glUnmapNamedBuffer")(buffers[0]), GL_TRUE);
  }
  std::vector<unsigned char> back(256, 0);
  gl->BindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  GLF(GetBufferSubData)(GL_ARRAY_BUFFER, 0, 256, back.data());
  gl->BindBuffer(GL_ARRAY_BUFFER, kept_buffer);
  // Bytes 8 to 11 come from glNamedBufferSubData and must survive the later mapping of the whole
  // buffer. Bytes 63 and 80 lie just outside the mapped range and must still be 0.
  EXPECT_EQ(back[8], 1);
  EXPECT_EQ(back[11], 4);
  EXPECT_EQ(back[63], 0);
  EXPECT_EQ(back[64], 0xAB);
  EXPECT_EQ(back[79], 0xAB);
  EXPECT_EQ(back[80], 0);
  EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(kept_buffer));

  // Texture storage without glTexStorage2D: each level half the last.
  GLuint textures[2] = {};
  shim<PFNGLCREATETEXTURESPROC>("glCreateTextures")(GL_TEXTURE_2D, 2, textures);
  EXPECT_TRUE(GLF(IsTexture)(textures[0]));
  {
    ResolverScope scope(without_storage_and_ranges);
    // Four levels starting at 16x8 give 16x8, 8x4, 4x2 and 2x1. The fallback must define each of
    // them and stop there, so level 4 has no image and reports 0x0.
    shim<PFNGLTEXTURESTORAGE2DPROC>("glTextureStorage2D")(textures[0], 4, GL_RGBA8, 16, 8);
  }
  gl->BindTexture(GL_TEXTURE_2D, textures[0]);
  const auto level_size = [&](GLint level) {
    GLint w = 0, h = 0;
    GLF(GetTexLevelParameteriv)(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    GLF(GetTexLevelParameteriv)(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    return std::to_string(w) + "x" + std::to_string(h);
  };
  EXPECT_EQ(level_size(0), "16x8");
  EXPECT_EQ(level_size(1), "8x4");
  EXPECT_EQ(level_size(2), "4x2");
  EXPECT_EQ(level_size(3), "2x1");
  EXPECT_EQ(level_size(4), "0x0");
  gl->BindTexture(GL_TEXTURE_2D, kept_texture);

  // kept_texture is bound while the parameter of textures[0] is set. The emulation has to bind
  // textures[0] for a moment and then return to kept_texture, which the binding check below looks
  // for.
  shim<PFNGLTEXTUREPARAMETERIPROC>("glTextureParameteri")(textures[0], GL_TEXTURE_MIN_FILTER,
                                                          GL_NEAREST);
  GLint filter = 0;
  GLF(GetTextureParameteriv)(textures[0], GL_TEXTURE_MIN_FILTER, &filter);
  EXPECT_EQ(filter, GL_NEAREST);
  EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(kept_texture));

  // A framebuffer made and given its attachment by name.
  GLuint framebuffer = 0;
  // The singular name is one of the host's aliases, but it takes a count and an array just like
  // glCreateFramebuffers, hence the function type of the plural.
  shim<PFNGLCREATEFRAMEBUFFERSPROC>("glCreateFramebuffer")(1, &framebuffer);
  EXPECT_TRUE(GLF(IsFramebuffer)(framebuffer));
  shim<PFNGLNAMEDFRAMEBUFFERTEXTUREPROC>("glNamedFramebufferTexture")(
      framebuffer, GL_COLOR_ATTACHMENT0, textures[0], 0);
  EXPECT_EQ(GLF(CheckNamedFramebufferStatus)(framebuffer, GL_FRAMEBUFFER),
            static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), 0);
  EXPECT_EQ(integer(GL_READ_FRAMEBUFFER_BINDING), 0);

  // Binding to a unit changes that unit only and keeps the active one.
  gl->ActiveTexture(GL_TEXTURE1);
  shim<PFNGLBINDTEXTUREUNITPROC>("glBindTextureUnit")(2, textures[1]);
  EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
  gl->ActiveTexture(GL_TEXTURE2);
  EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(textures[1]));
  gl->BindTexture(GL_TEXTURE_2D, 0);
  gl->ActiveTexture(GL_TEXTURE0);

  // Vertex arrays and renderbuffers exist as objects at once.
  GLuint vao = 0, renderbuffer = 0;
  shim<PFNGLCREATEVERTEXARRAYSPROC>("glCreateVertexArrays")(1, &vao);
  shim<PFNGLCREATERENDERBUFFERSPROC>("glCreateRenderbuffers")(1, &renderbuffer);
  EXPECT_TRUE(GLF(IsVertexArray)(vao));
  EXPECT_TRUE(GLF(IsRenderbuffer)(renderbuffer));
  EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING), 0);
  EXPECT_EQ(integer(GL_RENDERBUFFER_BINDING), 0);

  // The table also covers functions outside direct state access, such as this one. Ordinary names
  // give null, and glCreateProgram shows that a name is matched as a whole and not by its glCreate
  // prefix.
  EXPECT_NE(dsa_shim("glMemoryBarrier"), nullptr);
  EXPECT_EQ(dsa_shim("glDrawArrays"), nullptr);
  EXPECT_EQ(dsa_shim("glCreateProgram"), nullptr);

  GLF(DeleteFramebuffers)(1, &framebuffer);
  GLF(DeleteVertexArrays)(1, &vao);
  GLF(DeleteRenderbuffers)(1, &renderbuffer);
  gl->DeleteTextures(2, textures);
  gl->DeleteTextures(1, &kept_texture);
  GLF(DeleteBuffers)(2, buffers);
  GLF(DeleteBuffers)(1, &kept_buffer);
  reset_gl_state_for_ui(*context);
}

// GL version and extension queries of a context that claims 3.3 without
// direct state access; everything else is the real driver's.
void report_old_version(GLenum name, GLint* value) {
  // With no extensions listed, the context cannot claim direct state access through the extension
  // either, which would otherwise count as much as the version does.
  if (name == GL_NUM_EXTENSIONS) {
    *value = 0;
    return;
  }
  fn<PFNGLGETINTEGERVPROC>("glGetIntegerv")(name, value);
}
const GLubyte* report_old_string(GLenum name) {
  // A GL_MAJOR_VERSION query would still get the real driver's answer, so the major version 3 that
  // the test expects has to come from this string.
  if (name == GL_VERSION) return reinterpret_cast<const GLubyte*>("3.3 (Compatibility Profile)");
  return fn<PFNGLGETSTRINGPROC>("glGetString")(name);
}

TEST_F(HwRenderGl, EntryPointsForTheCoreAreRoutedByWhatTheContextCanDo) {
  EXPECT_TRUE(host_gl_is_usable());
  EXPECT_TRUE(context->supports(4, 5, "GL_ARB_direct_state_access"));

  HwRenderState modern(context);
  // hw_get_proc_address receives nothing but a name, as the libretro interface defines it. The
  // record whose context decides the answer is therefore the active one, and the scope makes it so
  // for this one call.
  auto address_in = [](HwRenderState& state, const char* name) {
    ActiveHwScope scope(&state);
    return reinterpret_cast<std::uintptr_t>(hw_get_proc_address(name));
  };
  const auto as_int = [](retro_proc_address_t p) { return reinterpret_cast<std::uintptr_t>(p); };

  // The driver's own function where the context has it natively.
  EXPECT_EQ(address_in(modern, "glCreateFramebuffers"), load_gl_proc("glCreateFramebuffers"));
  EXPECT_EQ(address_in(modern, "glClear"), load_gl_proc("glClear"));
  // The host's aliases never exist in a driver.
  EXPECT_EQ(address_in(modern, "glCreateBuffer"), as_int(dsa_shim("glCreateBuffer")));
  // The five tracked functions go through the wrappers.
  EXPECT_EQ(address_in(modern, "glEnableVertexAttribArray"),
            reinterpret_cast<std::uintptr_t>(&attrib_enable));
  EXPECT_EQ(address_in(modern, "glDeleteVertexArrays"),
            reinterpret_cast<std::uintptr_t>(&attrib_delete_vertex_arrays));

  auto old = GlContext::create([](const char* name) -> void* {
    if (std::strcmp(name, "glGetIntegerv") == 0) return reinterpret_cast<void*>(report_old_version);
    if (std::strcmp(name, "glGetString") == 0) return reinterpret_cast<void*>(report_old_string);
    return SDL_GL_GetProcAddress(name);
  });
  ASSERT_TRUE(old.has_value()) << old.error();
  EXPECT_EQ((*old)->version_major(), 3);
  HwRenderState legacy(*old);
  // The dispatch library resolves the name, but a 3.3 driver would do
  // nothing behind it: the emulation answers.
  EXPECT_EQ(address_in(legacy, "glCreateFramebuffers"), as_int(dsa_shim("glCreateFramebuffers")));
  EXPECT_EQ(address_in(legacy, "glNamedBufferData"), as_int(dsa_shim("glNamedBufferData")));
  // Buffer storage is a later feature of its own and not part of direct state access, but a 3.3
  // context lacks it too, so it must be answered in the same way. glClear shows that ordinary
  // functions still go to the driver.
  EXPECT_EQ(address_in(legacy, "glBufferStorage"), as_int(dsa_shim("glBufferStorage")));
  EXPECT_EQ(address_in(legacy, "glClear"), load_gl_proc("glClear"));

  // Names nothing resolves: null, logged unless they are vendor probes.
  {
    test_support::LogCapture log;
    EXPECT_EQ(hw_get_proc_address(nullptr), nullptr);
    EXPECT_EQ(hw_get_proc_address("cartvaleNoSuchFunction"), nullptr);
    EXPECT_EQ(hw_get_proc_address("cartvaleNoSuchFunction"), nullptr);
    EXPECT_EQ(hw_get_proc_address("cartvaleProbeOES"), nullptr);
    EXPECT_EQ(hw_get_proc_address("cartvaleDebugProbe"), nullptr);
    EXPECT_EQ(hw_get_proc_address("cartvalePaletteProbe"), nullptr);
    EXPECT_EQ(hw_get_proc_address("\xff\xfe"), nullptr);
    const auto lines = log.lines();
    // The number of lines matters here, so they are counted. All seven lookups give null, but just
    // two of them may be logged.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                              return l.find("get_proc_address: unresolved GL symbol") !=
                                     std::string::npos;
                            }),
              2);
    EXPECT_TRUE(log.contains("unresolved GL symbol cartvaleNoSuchFunction"));
  }
  // The length is given so that the view runs past the NUL: seven letters, the NUL and the x make
  // 9. Passed on as a C string, the name would end at the NUL and glClear would be found by
  // mistake.
  EXPECT_EQ(load_gl_proc(std::string_view("glClear\0x", 9)), 0u);
  EXPECT_EQ(hw_get_current_framebuffer(), 0u) << "no record active";
}

// The real driver's functions, except that every texture generation fails.
void no_textures(GLsizei n, GLuint* names) {
  // glGenTextures returns nothing, so the names are the only sign of failure. 0 never names a
  // texture object.
  for (GLsizei i = 0; i < n; ++i) names[i] = 0;
}

TEST_F(HwRenderGl, ADriverThatCreatesNoObjectLeavesTheCoreUnableToRender) {
  auto failing = GlContext::create([](const char* name) -> void* {
    if (std::strcmp(name, "glGenTextures") == 0) return reinterpret_cast<void*>(no_textures);
    return SDL_GL_GetProcAddress(name);
  });
  ASSERT_TRUE(failing.has_value());
  HwRenderState state(*failing);
  EXPECT_FALSE(state.ensure_framebuffer(640, 480));
  EXPECT_EQ(state.framebuffer(), 0u);

  // Through a core: the request is refused and the load fails.
  GlCoreEnv env("base=64x48");
  auto core = env.open(*failing);
  ASSERT_TRUE(core.has_value());
  test_support::LogCapture log;
  auto loaded = (*core)->load_game(env.game());
  ASSERT_FALSE(loaded.has_value());
  EXPECT_TRUE(log.contains("unable to render"));
  EXPECT_EQ(count_of_prefix(env.trace(), "hw refused"), 1u);
}

// The real driver's functions, except that every framebuffer is reported
// incomplete.
GLenum always_incomplete(GLenum) { return GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT; }

TEST_F(HwRenderGl, AnIncompleteFramebufferIsLoggedAndUsedAllTheSame) {
  auto strict = GlContext::create([](const char* name) -> void* {
    if (std::strcmp(name, "glCheckFramebufferStatus") == 0) {
      return reinterpret_cast<void*>(always_incomplete);
    }
    return SDL_GL_GetProcAddress(name);
  });
  ASSERT_TRUE(strict.has_value());
  HwRenderState state(*strict);
  test_support::LogCapture log;
  // The status is only a warning to the host: ensure_framebuffer still returns true and keeps the
  // object. The number in the logged line is the value always_incomplete returns, in hexadecimal.
  EXPECT_TRUE(state.ensure_framebuffer(64, 64));
  EXPECT_NE(state.framebuffer(), 0u);
  EXPECT_TRUE(log.contains("HW FBO incomplete: status=0x8cd7"));
}

TEST_F(HwRenderGl, ShutdownDeletesTheObjectsOnce) {
  HwRenderState state(context);
  retro_hw_render_callback request{};
  request.context_type = RETRO_HW_CONTEXT_OPENGL_CORE;
  request.depth = true;
  // The record is driven directly, without a core. accept creates the objects and fills the two
  // host functions into the request, but leaves the reset pending. The request has no
  // context_reset function, so nothing here may try to run it.
  ASSERT_TRUE(state.accept(request));
  EXPECT_EQ(request.get_current_framebuffer, &hw_get_current_framebuffer);
  EXPECT_EQ(request.get_proc_address, &hw_get_proc_address);
  EXPECT_TRUE(state.requested());
  EXPECT_TRUE(state.reset_pending());
  EXPECT_EQ(state.width(), 640u);
  // The names are noted now because the record forgets them in shutdown(), and the checks after it
  // need them to ask the driver whether the objects are gone.
  const GLuint framebuffer = state.framebuffer();
  const GLuint texture = state.color_texture();
  const GLuint renderbuffer = state.depth_stencil_buffer();
  EXPECT_TRUE(GLF(IsFramebuffer)(framebuffer));
  {
    ActiveHwScope scope(&state);
    EXPECT_EQ(hw_get_current_framebuffer(), framebuffer);
  }

  state.shutdown();
  EXPECT_FALSE(GLF(IsFramebuffer)(framebuffer));
  EXPECT_FALSE(GLF(IsTexture)(texture));
  EXPECT_FALSE(GLF(IsRenderbuffer)(renderbuffer));
  EXPECT_EQ(state.framebuffer(), 0u);
  EXPECT_EQ(state.width(), 0u);
  EXPECT_FALSE(state.requested());

  // Objects made since must survive a second shutdown.
  GLuint other = 0;
  // The driver may give this texture the number that shutdown() has just freed. If the record
  // still held its old names, the second shutdown would delete an object that is not its own.
  // Binding is what turns the name into a texture for glIsTexture.
  gl->GenTextures(1, &other);
  gl->BindTexture(GL_TEXTURE_2D, other);
  state.shutdown();
  EXPECT_TRUE(GLF(IsTexture)(other));
  gl->DeleteTextures(1, &other);
}

}  // namespace
}  // namespace libretro::hw_render

namespace libretro::hw_render {
namespace {

TEST(GlProcLookup, ALeadingUnderscoreIsTriedAndNoGlxMeansNotFound) {
  void* library = dlopen(CARTVALE_GL_SYMBOLS, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  // The name is asked for without the underscore, while the library exports it with one. The
  // expected address comes from dlsym with the exact spelling.
  EXPECT_EQ(detail::load_gl_proc_in(library, "cartvaleUnderscoredProbe"),
            reinterpret_cast<std::uintptr_t>(dlsym(library, "_cartvaleUnderscoredProbe")));
  EXPECT_EQ(detail::load_gl_proc_in(library, "glCartvaleDirectProbe"),
            reinterpret_cast<std::uintptr_t>(dlsym(library, "glCartvaleDirectProbe")));
  // Neither spelling, and the library has no glXGetCurrentContext.
  EXPECT_EQ(detail::load_gl_proc_in(library, "glCartvaleAbsent"), 0u);
  // On Linux a null handle makes dlsym search the whole process, where glClear may well be found.
  // A missing library must mean not found instead.
  EXPECT_EQ(detail::load_gl_proc_in(nullptr, "glClear"), 0u);
  dlclose(library);
}

TEST_F(HwRenderGl, ARepeatedRequestForDepthKeepsTheFramebufferName) {
  HwRenderState state(context);
  retro_hw_render_callback request{};
  request.context_type = RETRO_HW_CONTEXT_OPENGL;
  ASSERT_TRUE(state.accept(request));
  const std::uint32_t name = state.framebuffer();
  // The first request asks for neither depth nor stencil, so no renderbuffer is made. The second
  // one has to add it to the existing framebuffer, whose name the core may already hold.
  EXPECT_EQ(state.depth_stencil_buffer(), 0u);
  request.depth = true;
  request.stencil = true;
  ASSERT_TRUE(state.accept(request));
  EXPECT_EQ(state.framebuffer(), name);
  EXPECT_NE(state.depth_stencil_buffer(), 0u);
  EXPECT_EQ(GLF(CheckNamedFramebufferStatus)(name, GL_FRAMEBUFFER),
            static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  // A framebuffer without a stencil attachment can be complete too, so the status above proves
  // nothing about stencil. Asking for the type of the attachment does.
  GLint stencil_type = 0;
  GLF(GetNamedFramebufferAttachmentParameteriv)
  (name, GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &stencil_type);
  EXPECT_EQ(stencil_type, GL_RENDERBUFFER);
}

// The user interface may run its context on EGL, where no GLX context is
// current: the entry points still come from the GL library. The same test
// binary runs the core again in a child whose SDL makes an EGL context.
TEST(HwRenderEgl, TheCoreRendersOnAnEglContext) {
  // The variable tells the child from the parent, and without it the child would start another
  // child. A new process is needed because ui() sets SDL up once, and other tests may already have
  // done so without EGL.
  if (std::getenv("CARTVALE_GL_TEST_EGL_CHILD") != nullptr) {
    ASSERT_NE(ui().context, nullptr) << ui().error;
    using CurrentFn = void* (*)();
    void* library = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    const auto glx_current = reinterpret_cast<CurrentFn>(dlsym(library, "glXGetCurrentContext"));
    ASSERT_NE(glx_current, nullptr);
    EXPECT_EQ(glx_current(), nullptr) << "the context is not a GLX one";
    GlCoreEnv env("base=96x64");
    auto core = env.launch(ui().context);
    ASSERT_NE(core, nullptr);
    core->step();
    core->step();
    expect_upright(*core, "on EGL");
    EXPECT_EQ(count_of_prefix(env.trace(), "proc "), 0u);
    return;
  }
  ScopedEnv egl("SDL_VIDEO_X11_FORCE_EGL", "1");
  ScopedEnv child("CARTVALE_GL_TEST_EGL_CHILD", "1");
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // The filter limits the child to this one test. Both variables are set before it is started, so
  // that it inherits them.
  auto status =
      process::run_and_wait({self, "--gtest_filter=HwRenderEgl.TheCoreRendersOnAnEglContext"});
  ASSERT_TRUE(status.has_value()) << status.error().message;
  // The exit status has a meaning only if the child ended normally and was not killed by a signal.
  // A gtest binary exits with a non-zero status when a test fails, so failures in the child show
  // up here.
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
}  // namespace libretro::hw_render

namespace libretro::hw_render {
namespace {

// A whole launch of an OpenGL system on the user interface's thread: the GL
// core installed as the N64 core renders its warm-up frames into the host's
// framebuffer, and the launch hands over an upright picture.
TEST_F(HwRenderGl, AnN64LaunchWithTheContextStartsWithAnUprightPicture) {
  TempDir dir;
  ScopedEnv home("HOME", (dir / "home").string());
  // ALSA reads this file from the home directory, so HOME is redirected first. The null device
  // takes the sound, and the launch does not depend on the sound hardware of the machine.
  test_support::write_file(dir / "home" / ".asoundrc", "pcm.!default { type null }\n");
  ScopedEnv script("CARTVALE_TEST_CORE_SCRIPT", "base=320x240");
  ScopedEnv trace_env("CARTVALE_TEST_CORE_TRACE", (dir / "trace.txt").string());
  ScopedEnv rdp("CARTVALE_N64_RDP", std::nullopt);
  fs::create_directories(dir / "cores");
  fs::create_symlink(CARTVALE_TEST_CORE_GL, dir / "cores" / "mupen64plus_next_libretro.so");

  // Builds a new request at each call, because the test launches twice and hands each request over
  // to load().
  auto request = [&] {
    ::core::runner::Launch launch;
    launch.entry.id = "6e640001";
    launch.entry.title = "Test Game (USA)";
    launch.entry.path = dir / "roms" / "6e640001" / "game.z64";
    launch.entry.system = rom_manager::System::Nintendo64;
    test_support::write_file(launch.entry.path, "GAME");
    launch.cores_dir = dir / "cores";
    launch.system_dir = dir / "bios";
    launch.saves_dir = dir / "saves";
    launch.store = save_states::SaveStateStore(dir.path());
    launch.core = "mupen64plus_next_libretro";
    launch.connected = {true, false, false, false};
    return launch;
  };

  const std::atomic<bool> cancel{false};
  {
    // The leading :: is needed: inside namespace libretro a plain core means the one that holds
    // RetroCore, not the one with the runner.
    auto started = ::core::runner::Launch::load(request(), context, cancel);
    ASSERT_TRUE(started.has_value()) << started.error().text();
    // The names refer into started, and frame below refers into facts, so they are valid only
    // within this block.
    auto& [machine, facts] = *started;
    const ::core::runner::Frame& frame = facts.frame;
    ASSERT_EQ(frame.width, 320u);
    ASSERT_EQ(frame.height, 240u);
    EXPECT_EQ(frame.pixels[0], RED);
    // The picture has 240 rows, so row 119 is the last red one and row 120 the first blue one.
    // Column 5 gives the indices 38085 and 38405.
    EXPECT_EQ(frame.pixels[std::size_t{119} * 320 + 5], RED);
    EXPECT_EQ(frame.pixels[std::size_t{120} * 320 + 5], BLUE);
    EXPECT_EQ(frame.pixels.back(), BLUE);
    EXPECT_EQ(machine.core->hw_render()->width(), 640u) << "at least 640 x 480";
    const auto trace = lines_of(dir / "trace.txt");
    EXPECT_EQ(count_of_prefix(trace, "option mupen64plus-rdp-plugin=gliden64"), 1u);
    EXPECT_EQ(count_of_prefix(trace, "context_reset"), 1u);
    // The user interface finds its defaults after the launch.
    EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
  }
  // Leaving the block has destroyed the machine and its core with it, which is what makes
  // context_destroy run. The trace must therefore be read after the closing brace.
  EXPECT_EQ(count_of_prefix(lines_of(dir / "trace.txt"), "context_destroy"), 1u);

  // Without the context the core refuses to start, and says why.
  auto refused = ::core::runner::Launch::load(request(), nullptr, cancel);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().text().find("no OpenGL context was available to the core"),
            std::string::npos)
      << refused.error().text();
}

}  // namespace
}  // namespace libretro::hw_render
