// Stopping a game puts the GUI's OpenGL state back to its defaults, on a real
// context (Mesa under Xvfb).

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include "core/emulator.h"
#include "libretro/hw_render.h"
#include "support/temp_dir.h"

using core::emulator::EmulatorSession;

namespace {

// Gives the test a current OpenGL context on a hidden 64 by 64 window, so nothing shows on the
// screen while it runs.
class GuiContext : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    window_ = SDL_CreateWindow("session", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    context_ = SDL_GL_CreateContext(window_);
    ASSERT_NE(context_, nullptr) << SDL_GetError();
    ASSERT_EQ(SDL_GL_MakeCurrent(window_, context_), 0) << SDL_GetError();
  }
  // googletest calls this even after a failed assertion in SetUp, hence the null checks. The
  // context goes before the window it was made for.
  void TearDown() override {
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
};

}  // namespace

TEST_F(GuiContext, StopWithoutSaveResetsTheGuiGlState) {
  // Looks up the context that SetUp made current, so it has to run on the same thread.
  auto gl = libretro::hw_render::GlContext::current();
  ASSERT_TRUE(gl) << gl.error();
  test_support::TempDir dir;
  EmulatorSession session(
      input::gamepad::GamepadManager(nullptr), input::mapping::InputMapStore(dir.path()),
      save_states::SaveStateStore(dir.path()), {dir / "cores", dir / "bios", dir / "saves"}, *gl);

  // What a core rendering into the GUI's context might leave behind.
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glEnable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);

  // No game was attached, so the reset cannot depend on a runner being there.
  session.stop_without_save();
  EXPECT_EQ(session.status, "Stopped");
  // Starts at -1, because a query that wrote nothing would otherwise pass as the default 0.
  GLint bound = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  GLboolean mask[4] = {};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
  // Stopping unbinds the texture, but its name still belongs to the test.
  glDeleteTextures(1, &texture);
}
