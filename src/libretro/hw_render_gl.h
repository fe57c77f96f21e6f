#pragma once

// The OpenGL entry points the host itself calls on the user interface's
// context: state capture, restore and reset, the core's framebuffer and the
// read-back of hardware frames. Internal to the hardware-render module; the
// rest of the program sees only `libretro::hw_render::GlContext`.

#include <GL/glcorearb.h>

namespace libretro::hw_render {

// Every function the host needs, named without its "gl" prefix. A context
// without one of them is refused when it is handed over.
#define CARTVALE_HOST_GL_FUNCTIONS(X)                          \
  X(PFNGLGETERRORPROC, GetError)                               \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                         \
  X(PFNGLGETBOOLEANVPROC, GetBooleanv)                         \
  X(PFNGLGETFLOATVPROC, GetFloatv)                             \
  X(PFNGLGETSTRINGPROC, GetString)                             \
  X(PFNGLISENABLEDPROC, IsEnabled)                             \
  X(PFNGLENABLEPROC, Enable)                                   \
  X(PFNGLDISABLEPROC, Disable)                                 \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                 \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                           \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                           \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                 \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)               \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                     \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                         \
  X(PFNGLCOLORMASKPROC, ColorMask)                             \
  X(PFNGLDEPTHMASKPROC, DepthMask)                             \
  X(PFNGLVIEWPORTPROC, Viewport)                               \
  X(PFNGLSCISSORPROC, Scissor)                                 \
  X(PFNGLCLEARCOLORPROC, ClearColor)                           \
  X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)             \
  X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate)     \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                         \
  X(PFNGLGENTEXTURESPROC, GenTextures)                         \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                   \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                     \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                           \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                 \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)           \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)       \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)               \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)         \
  X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)         \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer) \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)   \
  X(PFNGLREADPIXELSPROC, ReadPixels)

struct GlApi {
#define CARTVALE_DECLARE_GL_FIELD(type, name) type name = nullptr;
  CARTVALE_HOST_GL_FUNCTIONS(CARTVALE_DECLARE_GL_FIELD)
#undef CARTVALE_DECLARE_GL_FIELD
  // Only OpenGL 3.0 and later have it; the extension list falls back to the
  // single string without it.
  PFNGLGETSTRINGIPROC GetStringi = nullptr;
};

}  // namespace libretro::hw_render
