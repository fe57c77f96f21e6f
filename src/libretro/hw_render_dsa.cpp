// OpenGL 4.5 direct-state-access functions (and a few related ones) emulated
// with classic bind-edit-restore calls, for drivers that lack them. Every
// emulation leaves the core's bindings as it found them, looks up the classic
// functions it needs at each call (these are rare set-up calls) and does
// nothing when one of them is missing.

#include <algorithm>
#include <atomic>
#include <string_view>

#include "libretro/hw_render.h"
#include "libretro/hw_render_gl.h"

namespace libretro::hw_render {

namespace {

// Shared by every emulation in the process; null, the starting value, sends lookups to
// `load_gl_proc`. Atomic because it may be replaced while another thread looks a function up.
// Relaxed order is enough, as the pointer itself is the only thing passed between them.
std::atomic<detail::ProcResolver> emulation_resolver{nullptr};

// Nothing is cached here, so a resolver installed later takes effect at the next lookup. The
// result may be null and callers must test it. The cast is unchecked: `Fn` has to be the exact
// signature of the function called `name`.
template <typename Fn>
Fn gl(const char* name) {
  const detail::ProcResolver resolver = emulation_resolver.load(std::memory_order_relaxed);
  return reinterpret_cast<Fn>(resolver != nullptr ? resolver(name) : load_gl_proc(name));
}

// Only for queries that yield a single value, since the driver writes through a pointer to one
// integer.
GLint saved_integer(GLenum name) {
  const auto get = gl<PFNGLGETINTEGERVPROC>("glGetIntegerv");
  if (get == nullptr) return 0;
  // glGetIntegerv leaves its output alone when it rejects the name, so the zero set here is what
  // the caller then sees.
  GLint value = 0;
  get(name, &value);
  return value;
}

// Object names are unsigned while the query is signed; a negative answer such as -1 becomes 0
// instead of a huge name. Binding 0 means "no object", so restoring a 0 unbinds the target.
GLuint saved_binding(GLenum name) {
  const GLint value = saved_integer(name);
  return value < 0 ? 0 : static_cast<GLuint>(value);
}

// Binds `buffer` to GL_ARRAY_BUFFER for the lifetime of the scope.
class ArrayBufferScope {
 public:
  // `saved_` is filled in the initialiser list, before the body binds; querying after the bind
  // would save `buffer` itself. `bind` must not be null, as neither the constructor nor the
  // destructor tests it.
  ArrayBufferScope(PFNGLBINDBUFFERPROC bind, GLuint buffer)
      : bind_(bind), saved_(saved_binding(GL_ARRAY_BUFFER_BINDING)) {
    bind_(GL_ARRAY_BUFFER, buffer);
  }
  // Runs after a `return` expression has been evaluated, so functions that return the result of a
  // GL call still make that call with the buffer bound.
  ~ArrayBufferScope() { bind_(GL_ARRAY_BUFFER, saved_); }

 private:
  PFNGLBINDBUFFERPROC bind_;
  GLuint saved_;
};

// Binds `texture` to a target for the lifetime of the scope.
class TextureScope {
 public:
  // `binding_name` must be the query that belongs to `target`, such as GL_TEXTURE_BINDING_2D for
  // GL_TEXTURE_2D, or a texture of another kind would be put back. Texture bindings belong to the
  // active texture unit, so that unit must not change while the scope lives.
  TextureScope(PFNGLBINDTEXTUREPROC bind, GLenum target, GLenum binding_name, GLuint texture)
      : bind_(bind), target_(target), saved_(saved_binding(binding_name)) {
    bind_(target_, texture);
  }
  ~TextureScope() { bind_(target_, saved_); }

 private:
  PFNGLBINDTEXTUREPROC bind_;
  GLenum target_;
  GLuint saved_;
};

// Binds `framebuffer` to GL_FRAMEBUFFER and puts the draw and read bindings
// back afterwards.
class FramebufferScope {
 public:
  // Binding GL_FRAMEBUFFER replaces the draw and the read binding at once, which is why both are
  // read first.
  FramebufferScope(PFNGLBINDFRAMEBUFFERPROC bind, GLuint framebuffer)
      : bind_(bind),
        draw_(saved_binding(GL_DRAW_FRAMEBUFFER_BINDING)),
        read_(saved_binding(GL_READ_FRAMEBUFFER_BINDING)) {
    bind_(GL_FRAMEBUFFER, framebuffer);
  }
  ~FramebufferScope() {
    // Restored one by one because they can differ: with draw 5 and read 3 saved, a single bind to
    // GL_FRAMEBUFFER would leave both at the same name.
    bind_(GL_DRAW_FRAMEBUFFER, draw_);
    bind_(GL_READ_FRAMEBUFFER, read_);
  }

 private:
  PFNGLBINDFRAMEBUFFERPROC bind_;
  GLuint draw_;
  GLuint read_;
};

// Common body of the four parameter setters. `Fn` is the type of the classic function and `Value`
// its last argument, a number or a pointer that is handed on unread. Both lookups come before the
// scope, so a missing function leaves the binding untouched.
template <typename Value, typename Fn>
void texture_parameter(const char* classic, GLuint texture, GLenum pname, Value value) noexcept {
  const auto bind = gl<PFNGLBINDTEXTUREPROC>("glBindTexture");
  const auto set = gl<Fn>(classic);
  if (bind == nullptr || set == nullptr) return;
  TextureScope scope(bind, GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, texture);
  set(GL_TEXTURE_2D, pname, value);
}

extern "C" {

// Both functions are required before any name is generated, so the core never receives names that
// could not be turned into objects.
void create_buffers(GLsizei n, GLuint* names) noexcept {
  const auto gen = gl<PFNGLGENBUFFERSPROC>("glGenBuffers");
  const auto bind = gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
  if (gen == nullptr || bind == nullptr) return;
  // Called before `n` is checked, so that the driver records its usual error for a negative count;
  // the check below only protects the loop.
  gen(n, names);
  if (names == nullptr || n < 1) return;
  // A generated name becomes an object only once it is bound; the direct
  // functions expect objects.
  const GLuint saved = saved_binding(GL_ARRAY_BUFFER_BINDING);
  for (GLsizei i = 0; i < n; ++i) bind(GL_ARRAY_BUFFER, names[i]);
  bind(GL_ARRAY_BUFFER, saved);
}

// Unlike the other create functions, this one can still generate names when it cannot bind them,
// because the binding step depends on the target.
void create_textures(GLenum target, GLsizei n, GLuint* names) noexcept {
  const auto gen = gl<PFNGLGENTEXTURESPROC>("glGenTextures");
  if (gen == nullptr) return;
  gen(n, names);
  if (names == nullptr || n < 1) return;
  // Zero marks a target whose current binding cannot be queried here. Its names are generated but
  // not bound, since the core's binding could not be put back afterwards.
  GLenum binding_name = 0;
  if (target == GL_TEXTURE_2D) binding_name = GL_TEXTURE_BINDING_2D;
  if (target == GL_TEXTURE_2D_MULTISAMPLE) binding_name = GL_TEXTURE_BINDING_2D_MULTISAMPLE;
  const auto bind = gl<PFNGLBINDTEXTUREPROC>("glBindTexture");
  if (binding_name == 0 || bind == nullptr) return;
  const GLuint saved = saved_binding(binding_name);
  for (GLsizei i = 0; i < n; ++i) bind(target, names[i]);
  bind(target, saved);
}

void create_texture(GLsizei n, GLuint* names) noexcept { create_textures(GL_TEXTURE_2D, n, names); }

void create_framebuffers(GLsizei n, GLuint* names) noexcept {
  const auto gen = gl<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
  const auto bind = gl<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
  if (gen == nullptr || bind == nullptr) return;
  gen(n, names);
  if (names == nullptr || n < 1) return;
  // The scope is opened with 0 just to save both bindings; the loop then rebinds freely and the
  // destructor restores them.
  FramebufferScope scope(bind, 0);
  for (GLsizei i = 0; i < n; ++i) bind(GL_FRAMEBUFFER, names[i]);
}

void create_renderbuffers(GLsizei n, GLuint* names) noexcept {
  const auto gen = gl<PFNGLGENRENDERBUFFERSPROC>("glGenRenderbuffers");
  const auto bind = gl<PFNGLBINDRENDERBUFFERPROC>("glBindRenderbuffer");
  if (gen == nullptr || bind == nullptr) return;
  gen(n, names);
  if (names == nullptr || n < 1) return;
  // Renderbuffers have one binding point, so a single saved name is enough, unlike framebuffers.
  const GLuint saved = saved_binding(GL_RENDERBUFFER_BINDING);
  for (GLsizei i = 0; i < n; ++i) bind(GL_RENDERBUFFER, names[i]);
  bind(GL_RENDERBUFFER, saved);
}

void create_vertex_arrays(GLsizei n, GLuint* names) noexcept {
  const auto gen = gl<PFNGLGENVERTEXARRAYSPROC>("glGenVertexArrays");
  const auto bind = gl<PFNGLBINDVERTEXARRAYPROC>("glBindVertexArray");
  if (gen == nullptr || bind == nullptr) return;
  gen(n, names);
  if (names == nullptr || n < 1) return;
  // A vertex array carries the attribute set-up and the element buffer binding, so leaving a new
  // one bound would swap all of that under the core's next draw.
  const GLuint saved = saved_binding(GL_VERTEX_ARRAY_BINDING);
  for (GLsizei i = 0; i < n; ++i) bind(names[i]);
  bind(saved);
}

// GL_ARRAY_BUFFER serves as the work target for the buffer emulations because its binding is not
// part of the vertex array. Going through GL_ELEMENT_ARRAY_BUFFER would alter the vertex array
// that is bound. Null `data` reserves `size` bytes without filling them.
void named_buffer_data(GLuint buffer, GLsizeiptr size, const void* data, GLenum usage) noexcept {
  const auto bind = gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
  const auto buffer_data = gl<PFNGLBUFFERDATAPROC>("glBufferData");
  if (bind == nullptr || buffer_data == nullptr) return;
  ArrayBufferScope scope(bind, buffer);
  buffer_data(GL_ARRAY_BUFFER, size, data, usage);
}

// Backed by glBufferData, which has no counterpart for the storage flags, so they are dropped.
// GL_STATIC_DRAW is only a performance hint and does not limit how the buffer may be used.
void named_buffer_storage(GLuint buffer, GLsizeiptr size, const void* data,
                          GLbitfield /*flags*/) noexcept {
  const auto bind = gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
  if (bind == nullptr) return;
  ArrayBufferScope scope(bind, buffer);
  if (const auto buffer_data = gl<PFNGLBUFFERDATAPROC>("glBufferData")) {
    buffer_data(GL_ARRAY_BUFFER, size, data, GL_STATIC_DRAW);
  }
}

// Works on whatever the core itself has bound to `target`, so there is nothing to save or restore.
void buffer_storage(GLenum target, GLsizeiptr size, const void* data,
                    GLbitfield /*flags*/) noexcept {
  if (const auto buffer_data = gl<PFNGLBUFFERDATAPROC>("glBufferData")) {
    buffer_data(target, size, data, GL_STATIC_DRAW);
  }
}

// Writes into storage that must already exist; a range beyond its end is left for the driver to
// reject.
void named_buffer_sub_data(GLuint buffer, GLintptr offset, GLsizeiptr size,
                           const void* data) noexcept {
  const auto bind = gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
  const auto sub_data = gl<PFNGLBUFFERSUBDATAPROC>("glBufferSubData");
  if (bind == nullptr || sub_data == nullptr) return;
  ArrayBufferScope scope(bind, buffer);
  sub_data(GL_ARRAY_BUFFER, offset, size, data);
}

// The mapping belongs to the buffer, not to the binding, so the returned address stays valid after
// the scope has rebound the core's buffer. Null reports a missing function as well as a failed
// mapping.
void* map_named_buffer(GLuint buffer, GLenum access) noexcept {
  const auto bind = gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
  const auto map = gl<PFNGLMAPBUFFERPROC>("glMapBuffer");
  if (bind == nullptr || map == nullptr) return nullptr;
  ArrayBufferScope scope(bind, buffer);
  return map(GL_ARRAY_BUFFER, access);
}

void* map_named_buffer_range(GLuint buffer, GLintptr offset, GLsizeiptr length,
                             GLbitfield access) noexcept {
  const auto bind = gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
  if (bind == nullptr) return nullptr;
  if (const auto map_range = gl<PFNGLMAPBUFFERRANGEPROC>("glMapBufferRange")) {
    ArrayBufferScope scope(bind, buffer);
    return map_range(GL_ARRAY_BUFFER, offset, length, access);
  }
  // Without ranges the whole buffer is mapped and the caller gets the address
  // of its range inside it.
  const auto map = gl<PFNGLMAPBUFFERPROC>("glMapBuffer");
  if (map == nullptr) return nullptr;
  // glMapBuffer takes one enum where the range call takes bits: read and write together give
  // GL_READ_WRITE, write alone GL_WRITE_ONLY, and everything else stays GL_READ_ONLY. Other bits
  // in `access` have no effect on this path.
  GLenum whole = GL_READ_ONLY;
  if ((access & GL_MAP_READ_BIT) != 0 && (access & GL_MAP_WRITE_BIT) != 0) {
    whole = GL_READ_WRITE;
  } else if ((access & GL_MAP_WRITE_BIT) != 0) {
    whole = GL_WRITE_ONLY;
  }
  ArrayBufferScope scope(bind, buffer);
  void* const base = map(GL_ARRAY_BUFFER, whole);
  // Tested before the offset is added: a failed mapping with offset 256 would otherwise come back
  // as address 256 and pass the caller's null check.
  if (base == nullptr) return nullptr;
  // The cast makes the offset count bytes, as `void*` has no arithmetic in standard C++.
  return static_cast<char*>(base) + offset;
}

// GL_FALSE is also what the driver returns when the buffer's contents were lost while mapped, so a
// caller that checks the result treats a missing function as a failure too.
GLboolean unmap_named_buffer(GLuint buffer) noexcept {
  const auto bind = gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
  const auto unmap = gl<PFNGLUNMAPBUFFERPROC>("glUnmapBuffer");
  if (bind == nullptr || unmap == nullptr) return GL_FALSE;
  ArrayBufferScope scope(bind, buffer);
  return unmap(GL_ARRAY_BUFFER);
}

// The new texture binding is the purpose of the call and stays in place; only the active unit is
// put back. The texture is bound as GL_TEXTURE_2D.
void bind_texture_unit(GLuint unit, GLuint texture) noexcept {
  const auto active = gl<PFNGLACTIVETEXTUREPROC>("glActiveTexture");
  const auto bind = gl<PFNGLBINDTEXTUREPROC>("glBindTexture");
  if (active == nullptr || bind == nullptr) return;
  const GLint saved = saved_integer(GL_ACTIVE_TEXTURE);
  // Units are consecutive enum values, so unit 3 is selected as GL_TEXTURE0 + 3.
  active(GL_TEXTURE0 + unit);
  bind(GL_TEXTURE_2D, texture);
  // The query yields an enum value such as GL_TEXTURE0, not a unit number, so 0 can only mean that
  // it gave no answer; passing that on would be an invalid enum.
  if (saved > 0) active(static_cast<GLenum>(saved));
}

void texture_parameter_i(GLuint texture, GLenum pname, GLint value) noexcept {
  texture_parameter<GLint, PFNGLTEXPARAMETERIPROC>("glTexParameteri", texture, pname, value);
}
void texture_parameter_f(GLuint texture, GLenum pname, GLfloat value) noexcept {
  texture_parameter<GLfloat, PFNGLTEXPARAMETERFPROC>("glTexParameterf", texture, pname, value);
}
void texture_parameter_iv(GLuint texture, GLenum pname, const GLint* value) noexcept {
  texture_parameter<const GLint*, PFNGLTEXPARAMETERIVPROC>("glTexParameteriv", texture, pname,
                                                           value);
}
void texture_parameter_fv(GLuint texture, GLenum pname, const GLfloat* value) noexcept {
  texture_parameter<const GLfloat*, PFNGLTEXPARAMETERFVPROC>("glTexParameterfv", texture, pname,
                                                             value);
}

void texture_storage_2d(GLuint texture, GLsizei levels, GLenum internal_format, GLsizei width,
                        GLsizei height) noexcept {
  const auto bind = gl<PFNGLBINDTEXTUREPROC>("glBindTexture");
  if (bind == nullptr) return;
  TextureScope scope(bind, GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, texture);
  // Preferred because it allocates all levels in one call; the loop below is used only when the
  // driver lacks it.
  if (const auto storage = gl<PFNGLTEXSTORAGE2DPROC>("glTexStorage2D")) {
    storage(GL_TEXTURE_2D, levels, internal_format, width, height);
    return;
  }
  const auto image = gl<PFNGLTEXIMAGE2DPROC>("glTexImage2D");
  if (image == nullptr) return;
  // Sizes and level count are raised to at least 1, so a zero or negative request still defines
  // one level of at least 1x1.
  GLsizei w = std::max<GLsizei>(width, 1);
  GLsizei h = std::max<GLsizei>(height, 1);
  const GLsizei count = std::max<GLsizei>(levels, 1);
  for (GLsizei level = 0; level < count; ++level) {
    // Null pixels allocate the level without uploading anything.
    image(GL_TEXTURE_2D, level, static_cast<GLint>(internal_format), w, h, 0, GL_RGBA,
          GL_UNSIGNED_BYTE, nullptr);
    // Each side halves, rounding down, and stops at 1, as mipmap sizes do. For 256x64 with 9
    // levels, level 6 is 4x1, level 7 is 2x1 and level 8 is 1x1.
    w = std::max<GLsizei>(w / 2, 1);
    h = std::max<GLsizei>(h / 2, 1);
  }
}

// Multisample textures have a binding point of their own, hence the separate target and query.
// There is no second way to allocate here: without glTexStorage2DMultisample the texture stays
// without storage.
void texture_storage_2d_multisample(GLuint texture, GLsizei samples, GLenum internal_format,
                                    GLsizei width, GLsizei height,
                                    GLboolean fixed_locations) noexcept {
  const auto bind = gl<PFNGLBINDTEXTUREPROC>("glBindTexture");
  const auto storage = gl<PFNGLTEXSTORAGE2DMULTISAMPLEPROC>("glTexStorage2DMultisample");
  if (bind == nullptr || storage == nullptr) return;
  TextureScope scope(bind, GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BINDING_2D_MULTISAMPLE, texture);
  storage(GL_TEXTURE_2D_MULTISAMPLE, samples, internal_format, width, height, fixed_locations);
}

void texture_sub_image_2d(GLuint texture, GLint level, GLint x, GLint y, GLsizei width,
                          GLsizei height, GLenum format, GLenum type, const void* pixels) noexcept {
  const auto bind = gl<PFNGLBINDTEXTUREPROC>("glBindTexture");
  const auto sub_image = gl<PFNGLTEXSUBIMAGE2DPROC>("glTexSubImage2D");
  if (bind == nullptr || sub_image == nullptr) return;
  TextureScope scope(bind, GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, texture);
  sub_image(GL_TEXTURE_2D, level, x, y, width, height, format, type, pixels);
}

// Attaching through GL_FRAMEBUFFER acts on the draw binding, which the scope has just pointed at
// `framebuffer`. Texture 0 detaches whatever is at the attachment point.
void named_framebuffer_texture(GLuint framebuffer, GLenum attachment, GLuint texture,
                               GLint level) noexcept {
  const auto bind = gl<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
  const auto attach = gl<PFNGLFRAMEBUFFERTEXTURE2DPROC>("glFramebufferTexture2D");
  if (bind == nullptr || attach == nullptr) return;
  FramebufferScope scope(bind, framebuffer);
  attach(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texture, level);
}

void named_framebuffer_texture_layer(GLuint framebuffer, GLenum attachment, GLuint texture,
                                     GLint level, GLint /*layer*/) noexcept {
  named_framebuffer_texture(framebuffer, attachment, texture, level);
}

// Hints and barriers: skipping them costs at most some speed on drivers that
// have no such notion.
void ignore() noexcept {}

}  // extern "C"

// `name` only views its text, so it must refer to storage that outlives the table, as the string
// literals below do.
struct Emulation {
  std::string_view name;
  retro_proc_address_t function;
};

// Erases the signature so that functions of different types fit in one table; a caller has to cast
// the pointer back to the type that belongs to the GL name.
template <typename Fn>
retro_proc_address_t as_proc(Fn function) {
  return reinterpret_cast<retro_proc_address_t>(function);
}

// An emulation can be found only through a row here. Several names may share a function: the
// singular create names lead to the same code as the plural ones, so they too take a count and an
// array.
const Emulation EMULATIONS[] = {
    {"glCreateBuffer", as_proc(create_buffers)},
    {"glCreateBuffers", as_proc(create_buffers)},
    {"glCreateTexture", as_proc(create_texture)},
    {"glCreateTextures", as_proc(create_textures)},
    {"glCreateFramebuffer", as_proc(create_framebuffers)},
    {"glCreateFramebuffers", as_proc(create_framebuffers)},
    {"glCreateRenderbuffer", as_proc(create_renderbuffers)},
    {"glCreateRenderbuffers", as_proc(create_renderbuffers)},
    {"glCreateVertexArray", as_proc(create_vertex_arrays)},
    {"glCreateVertexArrays", as_proc(create_vertex_arrays)},
    {"glNamedBufferData", as_proc(named_buffer_data)},
    {"glNamedBufferStorage", as_proc(named_buffer_storage)},
    {"glBufferStorage", as_proc(buffer_storage)},
    {"glNamedBufferSubData", as_proc(named_buffer_sub_data)},
    {"glMapNamedBuffer", as_proc(map_named_buffer)},
    {"glMapNamedBufferRange", as_proc(map_named_buffer_range)},
    {"glUnmapNamedBuffer", as_proc(unmap_named_buffer)},
    {"glBindTextureUnit", as_proc(bind_texture_unit)},
    {"glTextureParameteri", as_proc(texture_parameter_i)},
    {"glTextureParameterf", as_proc(texture_parameter_f)},
    {"glTextureParameteriv", as_proc(texture_parameter_iv)},
    {"glTextureParameterfv", as_proc(texture_parameter_fv)},
    {"glTextureStorage2D", as_proc(texture_storage_2d)},
    {"glTextureStorage2DMultisample", as_proc(texture_storage_2d_multisample)},
    {"glTextureSubImage2D", as_proc(texture_sub_image_2d)},
    {"glNamedFramebufferTexture", as_proc(named_framebuffer_texture)},
    {"glNamedFramebufferTextureLayer", as_proc(named_framebuffer_texture_layer)},
    {"glInvalidateTexImage", as_proc(ignore)},
    {"glInvalidateTexSubImage", as_proc(ignore)},
    {"glInvalidateBufferData", as_proc(ignore)},
    {"glInvalidateBufferSubData", as_proc(ignore)},
    {"glInvalidateFramebuffer", as_proc(ignore)},
    {"glInvalidateSubFramebuffer", as_proc(ignore)},
    {"glMemoryBarrier", as_proc(ignore)},
    {"glMemoryBarrierByRegion", as_proc(ignore)},
    {"glTextureBarrier", as_proc(ignore)},
};

}  // namespace

namespace detail {

// Applies to the whole process from the next lookup on; passing null goes back to `load_gl_proc`.
void set_emulation_resolver(ProcResolver resolver) {
  emulation_resolver.store(resolver, std::memory_order_relaxed);
}

}  // namespace detail

// Matches the full name, case included, and returns null for names without an emulation. It does
// not ask whether the driver has the function itself, nor whether the classic functions behind the
// emulation exist; the latter is tested when the emulation is called.
retro_proc_address_t dsa_shim(std::string_view name) {
  for (const Emulation& emulation : EMULATIONS) {
    if (emulation.name == name) return emulation.function;
  }
  return nullptr;
}

}  // namespace libretro::hw_render
