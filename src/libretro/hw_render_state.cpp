// The GL state a core and the user interface's painter must not leak into
// each other, and the painter's defaults.

#include "libretro/hw_render.h"
#include "libretro/hw_render_gl.h"

namespace libretro::hw_render {

namespace {

// Errors raised by state calls are nobody's business: a core that left an
// error behind must not make the painter's next check fail, nor the reverse.
void drain_errors(const GlApi& gl) {
  // A lost context answers GL_CONTEXT_LOST forever; the bound keeps that
  // from spinning.
  for (int i = 0; i < 64 && gl.GetError() != GL_NO_ERROR; ++i) {
  }
}

// GetIntegerv writes nothing when it rejects a name, so such a query reads as 0 instead of
// garbage.
GLint integer(const GlApi& gl, GLenum name) {
  GLint value = 0;
  gl.GetIntegerv(name, &value);
  return value;
}

// Object names are unsigned but the query answers in signed integers; a negative answer becomes 0,
// the name that stands for no object.
std::uint32_t binding(const GlApi& gl, GLenum name) {
  const GLint value = integer(gl, name);
  return value < 0 ? 0 : static_cast<std::uint32_t>(value);
}

// The local arrays in capture and restore pair with this table by index, so a capability added,
// removed or moved here needs the same change in both.
constexpr GLenum ENABLES[] = {GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST,
                              GL_CULL_FACE,    GL_BLEND,      GL_FRAMEBUFFER_SRGB};

// Entry i is kept in pixel_store[i], written by capture and read back by restore through this same
// table. reset_gl_state_for_ui spells the names out itself, so an entry added here does not reach
// it.
constexpr GLenum PIXEL_STORE[] = {
    GL_UNPACK_ALIGNMENT,    GL_PACK_ALIGNMENT,     GL_UNPACK_ROW_LENGTH,
    GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_ROWS,
    GL_PACK_ROW_LENGTH,     GL_PACK_SKIP_PIXELS,   GL_PACK_SKIP_ROWS};

}  // namespace

// Queries answer for the context current on the calling thread. Apart from the errors it drains,
// the call leaves GL as it found it: the one thing it changes, the active texture unit, is put
// back at once.
CoreGlState CoreGlState::capture(const GlContext& context) {
  const GlApi& gl = context.api();
  drain_errors(gl);
  CoreGlState s;
  // The texture binding query answers for the active unit, so the selector is saved before unit 0
  // is chosen. The 2D binding of unit 0 is the only texture binding kept.
  s.active_texture = integer(gl, GL_ACTIVE_TEXTURE);
  gl.ActiveTexture(GL_TEXTURE0);
  s.texture_2d_unit0 = binding(gl, GL_TEXTURE_BINDING_2D);
  // No texture unit has the enum value 0, so 0 means the selector query gave no answer and there
  // is nothing to go back to.
  if (s.active_texture != 0) gl.ActiveTexture(static_cast<GLenum>(s.active_texture));
  gl.GetIntegerv(GL_VIEWPORT, s.viewport.data());
  gl.GetIntegerv(GL_SCISSOR_BOX, s.scissor_box.data());
  gl.GetFloatv(GL_COLOR_CLEAR_VALUE, s.clear_color.data());
  s.vertex_array = binding(gl, GL_VERTEX_ARRAY_BINDING);
  s.array_buffer = binding(gl, GL_ARRAY_BUFFER_BINDING);
  // This binding is read from the bound vertex array, so it belongs with the vertex_array saved
  // above.
  s.element_array_buffer = binding(gl, GL_ELEMENT_ARRAY_BUFFER_BINDING);
  s.pixel_pack_buffer = binding(gl, GL_PIXEL_PACK_BUFFER_BINDING);
  s.pixel_unpack_buffer = binding(gl, GL_PIXEL_UNPACK_BUFFER_BINDING);
  s.program = binding(gl, GL_CURRENT_PROGRAM);
  s.draw_framebuffer = binding(gl, GL_DRAW_FRAMEBUFFER_BINDING);
  s.read_framebuffer = binding(gl, GL_READ_FRAMEBUFFER_BINDING);
  s.renderbuffer = binding(gl, GL_RENDERBUFFER_BINDING);
  bool* const enables[] = {&s.scissor_test, &s.depth_test, &s.stencil_test,
                           &s.cull_face,    &s.blend,      &s.framebuffer_srgb};
  for (std::size_t i = 0; i < std::size(ENABLES); ++i) {
    *enables[i] = gl.IsEnabled(ENABLES[i]) == GL_TRUE;
  }
  // Starting from true means a query that writes nothing leaves the channels writable.
  GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  gl.GetBooleanv(GL_COLOR_WRITEMASK, mask);
  for (std::size_t i = 0; i < 4; ++i) s.color_mask[i] = mask[i] == GL_TRUE;
  GLboolean depth_mask = GL_TRUE;
  gl.GetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
  s.depth_mask = depth_mask == GL_TRUE;
  s.blend_src_rgb = integer(gl, GL_BLEND_SRC_RGB);
  s.blend_dst_rgb = integer(gl, GL_BLEND_DST_RGB);
  s.blend_src_alpha = integer(gl, GL_BLEND_SRC_ALPHA);
  s.blend_dst_alpha = integer(gl, GL_BLEND_DST_ALPHA);
  s.blend_equation_rgb = integer(gl, GL_BLEND_EQUATION_RGB);
  s.blend_equation_alpha = integer(gl, GL_BLEND_EQUATION_ALPHA);
  for (std::size_t i = 0; i < std::size(PIXEL_STORE); ++i) {
    s.pixel_store[i] = integer(gl, PIXEL_STORE[i]);
  }
  drain_errors(gl);
  return s;
}

// Puts back what capture read, and only that; state outside the struct stays as the painter left
// it. The vertex array comes first because the element array binding is stored inside it.
void CoreGlState::restore(const GlContext& context) const {
  const GlApi& gl = context.api();
  drain_errors(gl);
  gl.BindVertexArray(vertex_array);
  // The element array binding belongs to the vertex array; binding it with
  // vertex array 0 would change the painter's default object instead.
  if (vertex_array != 0) gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, element_array_buffer);
  gl.BindBuffer(GL_ARRAY_BUFFER, array_buffer);
  gl.BindBuffer(GL_PIXEL_PACK_BUFFER, pixel_pack_buffer);
  gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, pixel_unpack_buffer);
  gl.UseProgram(program);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_framebuffer);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, read_framebuffer);
  gl.BindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  // BindTexture acts on the active unit, so the saved unit has to be selected last. With unit 3
  // saved, the texture goes back to unit 0 and then unit 3 becomes active again.
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, texture_2d_unit0);
  gl.ActiveTexture(static_cast<GLenum>(active_texture));
  const bool enables[] = {scissor_test, depth_test, stencil_test,
                          cull_face,    blend,      framebuffer_srgb};
  for (std::size_t i = 0; i < std::size(ENABLES); ++i) {
    // Both directions are set, since the painter may have turned on what the core had off.
    if (enables[i]) {
      gl.Enable(ENABLES[i]);
    } else {
      gl.Disable(ENABLES[i]);
    }
  }
  gl.ColorMask(color_mask[0], color_mask[1], color_mask[2], color_mask[3]);
  gl.DepthMask(depth_mask);
  gl.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  gl.Scissor(scissor_box[0], scissor_box[1], scissor_box[2], scissor_box[3]);
  gl.ClearColor(clear_color[0], clear_color[1], clear_color[2], clear_color[3]);
  gl.BlendFuncSeparate(static_cast<GLenum>(blend_src_rgb), static_cast<GLenum>(blend_dst_rgb),
                       static_cast<GLenum>(blend_src_alpha), static_cast<GLenum>(blend_dst_alpha));
  gl.BlendEquationSeparate(static_cast<GLenum>(blend_equation_rgb),
                           static_cast<GLenum>(blend_equation_alpha));
  for (std::size_t i = 0; i < std::size(PIXEL_STORE); ++i) {
    gl.PixelStorei(PIXEL_STORE[i], pixel_store[i]);
  }
  drain_errors(gl);
}

// Overwrites without saving, so a core's state must be captured beforehand if it is to come back.
// Viewport, scissor box, clear colour and blend functions are left as they are.
void reset_gl_state_for_ui(const GlContext& context) {
  const GlApi& gl = context.api();
  drain_errors(gl);
  // This has to precede the element array unbind below, which would otherwise remove the index
  // buffer from the core's own vertex array.
  gl.BindVertexArray(0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  gl.UseProgram(0);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  // While an unpack buffer is bound, texture uploads take their pointer as an offset into that
  // buffer instead of client memory.
  gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
  // 4 is GL's initial alignment: a row of three RGB byte pixels, 9 bytes long, takes up 12.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  for (GLenum name :
       {GL_UNPACK_ROW_LENGTH, GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_ROWS,
        GL_PACK_ROW_LENGTH, GL_PACK_SKIP_PIXELS, GL_PACK_SKIP_ROWS}) {
    // A row length of 0 means rows are as long as the transferred width.
    gl.PixelStorei(name, 0);
  }
  for (GLenum name : ENABLES) gl.Disable(name);
  // Clears obey the write masks too, so a channel left masked would keep its old contents.
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.DepthMask(GL_TRUE);
  drain_errors(gl);
}

}  // namespace libretro::hw_render
