/*
 * Resolves the OpenGL entry points of the user interface's context and lends that context to a
 * core, which draws into an offscreen framebuffer made here. A core's request goes through accept,
 * then set_up_for_launch sizes the framebuffer and runs the core's context_reset; read_frame later
 * copies finished pictures into memory. Core and painter share one context, so enter_core and
 * leave_core bracket calls into the core, swapping saved core state against the painter's
 * defaults. The callbacks handed to the core find their record through the thread-local ACTIVE_HW,
 * and shutdown undoes the arrangement in reverse.
 */
#include "libretro/hw_render.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "libretro/hw_render_gl.h"
#include "logging/logging.h"
#include "text/utf8.h"

namespace libretro::hw_render {

// The two callbacks given to the core take no user argument, so they can find their record only
// through this pointer. It is per thread, just as a GL context is current per thread.
thread_local HwRenderState* ACTIVE_HW = nullptr;

namespace {

CARTVALE_LOG_TARGET("cartvale::libretro::hw_render")

const char* GL_NAMES[] = {
#define CARTVALE_GL_NAME(type, name) "gl" #name,
    CARTVALE_HOST_GL_FUNCTIONS(CARTVALE_GL_NAME)
#undef CARTVALE_GL_NAME
};

// glGetString returns null on failure, and building a std::string from null is undefined. The
// empty string returned instead is what create takes as the sign that no context is current.
std::string text_of(const GLubyte* text) {
  return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
}

// What a core needs of the context before it may use a function natively
// rather than through the host's emulation: the GL version that made it core,
// or the extension that brings it.
struct NativeRequirement {
  std::string_view prefix;
  int major;
  int minor;
  std::string_view extension;
};

// Longest prefixes first: the first match decides.
constexpr NativeRequirement NATIVE_REQUIREMENTS[] = {
    {"glMemoryBarrierByRegion", 4, 5, "GL_ARB_ES3_1_compatibility"},
    {"glMemoryBarrier", 4, 2, "GL_ARB_shader_image_load_store"},
    {"glTextureBarrier", 4, 5, "GL_ARB_texture_barrier"},
    {"glBufferStorage", 4, 4, "GL_ARB_buffer_storage"},
    {"glInvalidate", 4, 3, "GL_ARB_invalidate_subdata"},
    {"gl", 4, 5, "GL_ARB_direct_state_access"},
};

// The host's own singular aliases of the creation functions: no driver has
// them, although GLX hands out a do-nothing stub for any name.
constexpr std::string_view ALIASES[] = {"glCreateBuffer", "glCreateTexture", "glCreateFramebuffer",
                                        "glCreateRenderbuffer", "glCreateVertexArray"};

// Whether a name the emulation offers must go to the emulation: the driver
// library resolves every name it knows whatever the context can do, so what
// decides is the context's version and extensions. Without an active record
// the emulation is the safe answer: it works on any context.
bool use_emulation(std::string_view name) {
  // The aliases are tested first because they would otherwise match the catch-all "gl" entry and
  // count as native on a 4.5 context.
  if (std::find(std::begin(ALIASES), std::end(ALIASES), name) != std::end(ALIASES)) return true;
  const HwRenderState* state = ACTIVE_HW;
  if (state == nullptr || state->context() == nullptr) return true;
  for (const NativeRequirement& requirement : NATIVE_REQUIREMENTS) {
    if (name.substr(0, requirement.prefix.size()) == requirement.prefix) {
      // For example, glInvalidateBufferData matches "glInvalidate": a 4.3 context gives false, so
      // the driver's function is used, while a 4.2 context without GL_ARB_invalidate_subdata gives
      // true. Later rows are not consulted after a match.
      return !state->context()->supports(requirement.major, requirement.minor,
                                         requirement.extension);
    }
  }
  return true;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Names cores commonly probe for and cope without: not worth a log line.
bool quietly_unresolved(std::string_view name) {
  for (std::string_view suffix : {"OES", "ARB", "EXT", "NV", "HP"}) {
    if (ends_with(name, suffix)) return true;
  }
  return name.find("Debug") != std::string_view::npos ||
         name.find("Palette") != std::string_view::npos;
}

retro_proc_address_t as_proc(std::uintptr_t address) {
  return reinterpret_cast<retro_proc_address_t>(address);
}

template <typename Fn>
retro_proc_address_t wrapper(Fn function) {
  return reinterpret_cast<retro_proc_address_t>(function);
}

}  // namespace

// ---------------------------------------------------------------------------
// GlContext

GlContext::GlContext() : api_(std::make_unique<GlApi>()) {}
GlContext::~GlContext() = default;

// Fills the function table, then reads the version, then the extensions; the order matters because
// the version decides how the extensions may be queried. An early error return drops the
// half-filled context with its last shared_ptr.
tl::expected<std::shared_ptr<GlContext>, std::string> GlContext::create(const Resolver& resolve) {
  if (!resolve) return tl::unexpected(std::string("no GL entry point resolver"));
  // The constructor is private, which std::make_shared could not reach, hence the plain new.
  std::shared_ptr<GlContext> context(new GlContext());
  GlApi& gl = *context->api_;
  void** const slots[] = {
#define CARTVALE_GL_SLOT(type, name) reinterpret_cast<void**>(&gl.name),
      CARTVALE_HOST_GL_FUNCTIONS(CARTVALE_GL_SLOT)
#undef CARTVALE_GL_SLOT
  };
  // Slots and names expand from the same macro list, so index i means the same function in both
  // arrays.
  static_assert(std::size(slots) == std::size(GL_NAMES));
  for (std::size_t i = 0; i < std::size(slots); ++i) {
    *slots[i] = resolve(GL_NAMES[i]);
    if (*slots[i] == nullptr) {
      return tl::unexpected(fmt::format("OpenGL entry point {} is missing", GL_NAMES[i]));
    }
  }
  // This entry point is resolved outside the mandatory list: a null result is no error and only
  // selects the single-string extension query below.
  gl.GetStringi = reinterpret_cast<PFNGLGETSTRINGIPROC>(resolve("glGetStringi"));

  context->version_ = text_of(gl.GetString(GL_VERSION));
  if (context->version_.empty()) {
    return tl::unexpected(std::string("no OpenGL context is current"));
  }
  context->renderer_ = text_of(gl.GetString(GL_RENDERER));
  std::string_view version = context->version_;
  // "OpenGL ES 3.2 Mesa" loses its first ten characters and is parsed as "3.2 Mesa", with es_
  // keeping the distinction that supports needs.
  if (version.substr(0, 10) == "OpenGL ES ") {
    context->es_ = true;
    version.remove_prefix(10);
  }
  // sscanf needs a terminated string, which a string_view does not promise, so the start is
  // copied. "4.6 (Core Profile)" yields 4 and 6.
  const std::string numbers(version.substr(0, 16));
  if (std::sscanf(numbers.c_str(), "%d.%d", &context->major_, &context->minor_) != 2) {
    // sscanf may have stored a major number before failing. Clearing both makes supports depend on
    // extensions alone and selects the single-string query below.
    context->major_ = 0;
    context->minor_ = 0;
  }

  // Clears errors left over from earlier calls. The bound guarantees an end even if the driver
  // reports an error on every call, as can happen when a context is lost.
  for (int i = 0; i < 64 && gl.GetError() != GL_NO_ERROR; ++i) {
  }
  GLint count = 0;
  // Core profiles reject glGetString(GL_EXTENSIONS), so from version 3 on the names are fetched
  // one by one. Older contexts give one space-separated string, where the end > start test skips
  // empty pieces between repeated spaces.
  if (gl.GetStringi != nullptr && context->major_ >= 3) {
    gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
      const std::string name = text_of(gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
      if (!name.empty()) context->extensions_.insert(name);
    }
  } else {
    const std::string all = text_of(gl.GetString(GL_EXTENSIONS));
    std::size_t start = 0;
    while (start < all.size()) {
      std::size_t end = all.find(' ', start);
      if (end == std::string::npos) end = all.size();
      if (end > start) context->extensions_.insert(all.substr(start, end - start));
      start = end + 1;
    }
  }
  // Errors raised by the queries above must not surface in a later glGetError call by the core or
  // the painter.
  for (int i = 0; i < 64 && gl.GetError() != GL_NO_ERROR; ++i) {
  }
  log()->info("OpenGL context: {} ({})", context->renderer_, context->version_);
  return context;
}

tl::expected<std::shared_ptr<GlContext>, std::string> GlContext::current() {
  return create([](const char* name) { return reinterpret_cast<void*>(load_gl_proc(name)); });
}

bool GlContext::has_extension(std::string_view name) const {
  return extensions_.count(std::string(name)) > 0;
}

// On an ES context the version numbers never count, since ES numbering is separate from desktop
// GL; only the extension can then give true. On desktop, 4.6 satisfies 4.5, whereas 3.3 does not
// satisfy 4.2 and falls through to the extension.
bool GlContext::supports(int major, int minor, std::string_view extension) const {
  if (!es_ && (major_ > major || (major_ == major && minor_ >= minor))) return true;
  return !extension.empty() && has_extension(extension);
}

// ---------------------------------------------------------------------------
// Entry points for the core

bool host_gl_is_usable() {
  // The names are only looked up, never called, so a true result says nothing about a context
  // being current; GlContext::create finds that out.
  for (const char* name :
       {"glGetError", "glGenFramebuffers", "glBindFramebuffer", "glGenTextures", "glBindTexture",
        "glTexImage2D", "glClear", "glViewport", "glGenBuffers", "glBindBuffer"}) {
    if (load_gl_proc(name) == 0) return false;
  }
  return true;
}

// Without an active record the answer is 0, which in GL names the default framebuffer.
extern "C" std::uintptr_t hw_get_current_framebuffer() noexcept {
  const HwRenderState* state = ACTIVE_HW;
  return state == nullptr ? 0 : state->framebuffer();
}

// The core calls this through a C function pointer, so no exception may leave it: anything thrown
// ends in the empty catch and the core gets null, as for an unknown name.
extern "C" retro_proc_address_t hw_get_proc_address(const char* sym) noexcept {
  if (sym == nullptr) return nullptr;
  try {
    const std::string_view name(sym);
    if (!text::is_valid_utf8(name)) return nullptr;

    const retro_proc_address_t emulation = dsa_shim(name);
    if (emulation != nullptr && use_emulation(name)) return emulation;

    // For the five attribute functions the address only proves that the driver has them; the core
    // gets the wrapper instead. They belong together, since the record of which arrays have a
    // pointer holds only if the core's calls go through all of them.
    if (const std::uintptr_t address = load_gl_proc(name)) {
      if (name == "glDeleteVertexArrays") return wrapper(attrib_delete_vertex_arrays);
      if (name == "glVertexAttribPointer") return wrapper(attrib_pointer);
      if (name == "glVertexAttribIPointer") return wrapper(attrib_ipointer);
      if (name == "glEnableVertexAttribArray") return wrapper(attrib_enable);
      if (name == "glDisableVertexAttribArray") return wrapper(attrib_disable);
      return as_proc(address);
    }
    // Reached when the context claims native support but the library did not resolve the name; the
    // emulation still serves.
    if (emulation != nullptr) return emulation;
    if (!quietly_unresolved(name)) log()->debug("get_proc_address: unresolved GL symbol {}", name);
  } catch (...) {
  }
  return nullptr;
}

// Each dimension is chosen separately: a base of 320 × 240 with a maximum of 512 × 512 gives 640 ×
// 512.
FramebufferSize launch_framebuffer_size(const retro_game_geometry& geometry) {
  return {std::max({geometry.base_width, geometry.max_width, 640u}),
          std::max({geometry.base_height, geometry.max_height, 480u})};
}

// ---------------------------------------------------------------------------
// HwRenderState

HwRenderState::HwRenderState(std::shared_ptr<GlContext> context) : context_(std::move(context)) {}

// An exception escaping a destructor would end the program, so whatever shutdown throws is dropped
// here.
HwRenderState::~HwRenderState() {
  try {
    shutdown();
  } catch (...) {
  }
}

// The depth and stencil flags must be stored before ensure_framebuffer, which picks the
// attachments by them. On failure both context functions are forgotten, so shutdown will not call
// context_destroy for a refused request. On success the reset is only marked as pending, for
// set_up_for_launch to carry out.
bool HwRenderState::accept(retro_hw_render_callback& request) {
  bottom_left_origin_ = request.bottom_left_origin;
  depth_ = request.depth;
  stencil_ = request.stencil;
  context_reset_ = request.context_reset;
  context_destroy_ = request.context_destroy;
  request.get_current_framebuffer = hw_get_current_framebuffer;
  request.get_proc_address = hw_get_proc_address;
  if (!ensure_framebuffer(640, 480)) {
    context_reset_ = nullptr;
    context_destroy_ = nullptr;
    return false;
  }
  requested_ = true;
  reset_pending_ = true;
  return true;
}

// Zero names are skipped, so this also cleans up a partly built framebuffer. Zeroing the names and
// sizes makes the next ensure_framebuffer start afresh.
void HwRenderState::delete_objects() {
  const GlApi& gl = context_->api();
  if (framebuffer_ != 0) gl.DeleteFramebuffers(1, &framebuffer_);
  if (color_texture_ != 0) gl.DeleteTextures(1, &color_texture_);
  if (depth_stencil_ != 0) gl.DeleteRenderbuffers(1, &depth_stencil_);
  framebuffer_ = 0;
  color_texture_ = 0;
  depth_stencil_ = 0;
  width_ = 0;
  height_ = 0;
}

bool HwRenderState::framebuffer_fits(std::uint32_t width, std::uint32_t height) const {
  return framebuffer_ != 0 && width <= width_ && height <= height_ &&
         (!(depth_ || stencil_) || depth_stencil_ != 0);
}

bool HwRenderState::ensure_framebuffer(std::uint32_t width, std::uint32_t height) {
  if (context_ == nullptr) return false;
  // A zero-sized attachment would make the framebuffer incomplete, so each side is at least 1.
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  if (framebuffer_fits(width, height)) return true;
  const bool wants_depth_stencil = depth_ || stencil_;
  const GlApi& gl = context_->api();
  const bool fresh = framebuffer_ == 0;
  // Each side grows on its own and never shrinks: 640 × 480 asked to hold 320 × 600 becomes 640 ×
  // 600.
  const std::uint32_t w = fresh ? width : std::max(width, width_);
  const std::uint32_t h = fresh ? height : std::max(height, height_);

  auto unable = [&](const char* what) {
    log()->warn("unable to render: the driver created no {} for the core", what);
    delete_objects();
    reset_gl_state_for_ui(*context_);
    return false;
  };
  if (fresh) {
    gl.GenTextures(1, &color_texture_);
    if (color_texture_ == 0) return unable("texture");
    gl.GenFramebuffers(1, &framebuffer_);
    if (framebuffer_ == 0) return unable("framebuffer");
  }
  // A core that asks again may want depth or stencil only now.
  if (wants_depth_stencil && depth_stencil_ == 0) {
    gl.GenRenderbuffers(1, &depth_stencil_);
    if (depth_stencil_ == 0) return unable("renderbuffer");
  }
  width_ = w;
  height_ = h;

  // Growing gives the attachments new storage under the same names, so
  // the framebuffer the core holds stays the one it renders into.
  gl.BindTexture(GL_TEXTURE_2D, color_texture_);
  // The default minifying filter expects mipmaps; with only level 0 present, the texture could not
  // be sampled without this setting.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0,
                GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_texture_, 0);
  if (depth_stencil_ != 0) {
    gl.BindRenderbuffer(GL_RENDERBUFFER, depth_stencil_);
    // Stencil alone also gets the combined depth-stencil format; depth alone gets a pure depth
    // buffer. The attachment point below must follow the same choice.
    gl.RenderbufferStorage(GL_RENDERBUFFER, stencil_ ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24,
                           static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER,
                               stencil_ ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                               GL_RENDERBUFFER, depth_stencil_);
  }
  const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    log()->warn("HW FBO incomplete: status=0x{:x}", status);
  }
  // The bindings end at 0, not at their former values, so a caller that must preserve the core's
  // state restores it afterwards, as read_frame does.
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
  return true;
}

tl::expected<void, std::string> HwRenderState::set_up_for_launch(
    const retro_game_geometry& geometry) {
  if (!requested_) return {};
  const FramebufferSize target = launch_framebuffer_size(geometry);
  // accept has already made 640 × 480, so a small game usually lands here and needs only the
  // pending reset. In the other branch the storage is new and the reset runs whether pending or
  // not.
  if (framebuffer_fits(target.width, target.height)) {
    if (reset_pending_) invoke_context_reset();
  } else {
    if (!ensure_framebuffer(target.width, target.height)) {
      return tl::unexpected(
          std::string("unable to render: the OpenGL framebuffer for the core could not be made"));
    }
    invoke_context_reset();
  }
  // A core that asked for hardware rendering again from inside its
  // context_reset gets one more; never a third.
  if (reset_pending_) invoke_context_reset();
  // A further request made inside context_reset can fail and delete the framebuffer, so its
  // existence is checked again after the resets.
  if (framebuffer_ == 0) {
    return tl::unexpected(
        std::string("unable to render: the OpenGL framebuffer for the core could not be made"));
  }
  return {};
}

void HwRenderState::invoke_context_reset() {
  // Cleared before the call, so that a new request from inside context_reset sets it again and
  // set_up_for_launch can see it.
  reset_pending_ = false;
  if (context_reset_ == nullptr) return;
  log()->debug("invoking libretro context_reset");
  saved_core_state_.reset();
  ATTRIB_ARRAYS.clear();
  {
    ActiveHwScope scope(this);
    context_reset_();
  }
  saved_core_state_ = CoreGlState::capture(*context_);
  reset_gl_state_for_ui(*context_);
}

void HwRenderState::enter_core() {
  std::optional<CoreGlState> saved = std::move(saved_core_state_);
  // Moving from an optional leaves it engaged, so it is emptied explicitly. A second enter_core
  // without a leave_core between them then finds nothing and leaves the GL state alone.
  saved_core_state_.reset();
  if (!saved) return;
  if (!hand_over_logged_ && log()->should_log(spdlog::level::debug)) {
    const CoreGlState ui = CoreGlState::capture(*context_);
    log()->debug(
        "handing the GL context back to the core: array buffer {} -> {}, vertex array {} -> {}, "
        "program {} -> {}",
        ui.array_buffer, saved->array_buffer, ui.vertex_array, saved->vertex_array, ui.program,
        saved->program);
    hand_over_logged_ = true;
  }
  saved->restore(*context_);
}

void HwRenderState::leave_core() {
  // The capture has to come first, or the painter's defaults would be saved as the core's state.
  saved_core_state_ = CoreGlState::capture(*context_);
  reset_gl_state_for_ui(*context_);
}

void HwRenderState::read_frame(std::uint32_t width, std::uint32_t height,
                               std::vector<std::uint32_t>& picture) {
  // Widening before the multiplication keeps large sizes from overflowing 32 bits.
  const std::size_t count = std::size_t{width} * height;
  if (picture.size() != count) picture.resize(count);
  const GlApi& gl = context_->api();
  const CoreGlState core_state = CoreGlState::capture(*context_);

  // What the core drew lies in the frame's rectangle at the framebuffer's
  // origin; a frame larger than the framebuffer has nothing beyond it.
  const std::uint32_t read_w = std::min(width, width_);
  const std::uint32_t read_h = std::min(height, height_);
  if (read_w < width || read_h < height) {
    std::fill(picture.begin(), picture.end(), 0u);
  }
  if (framebuffer_ != 0 && read_w > 0 && read_h > 0) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // A pack buffer the core left bound would take the pixels instead.
    gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // The row length is that of the whole frame, not of the part read. With an 800-wide frame and
    // a 640-wide framebuffer, each row starts 800 pixels after the last and its final 160 pixels
    // keep the fill.
    gl.PixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(width));
    gl.PixelStorei(GL_PACK_SKIP_PIXELS, 0);
    gl.PixelStorei(GL_PACK_SKIP_ROWS, 0);
    gl.ReadPixels(0, 0, static_cast<GLsizei>(read_w), static_cast<GLsizei>(read_h), GL_RGBA,
                  GL_UNSIGNED_BYTE, picture.data());
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  // Rows arrive bottom first when the core's origin is at the bottom left.
  if (bottom_left_origin_) {
    for (std::uint32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
      // With four rows, 0 swaps with 3 and 1 with 2; with an odd count the middle row stays in
      // place.
      std::swap_ranges(picture.begin() + std::ptrdiff_t{top} * width,
                       picture.begin() + std::ptrdiff_t{top + 1} * width,
                       picture.begin() + std::ptrdiff_t{bottom} * width);
    }
  }
  // Alpha is the top byte of a pixel: the bytes are red, green, blue, alpha.
  for (std::uint32_t& pixel : picture) pixel |= 0xFF000000u;

  core_state.restore(*context_);

  // Later frames of this size fit; the name stays, so the core is not
  // disturbed.
  if (width > width_ || height > height_) {
    // Growth comes after the read because it replaces the storage holding the picture. It also
    // unbinds what it touched, hence the second restore.
    ensure_framebuffer(width, height);
    core_state.restore(*context_);
  }
}

void HwRenderState::shutdown() {
  if (context_ == nullptr) return;
  // The pointer is cleared before the call, so context_destroy runs at most once per accepted
  // request. The core gets its own state back first and can reach its record through ACTIVE_HW
  // while it frees its objects.
  if (const retro_hw_context_reset_t destroy = std::exchange(context_destroy_, nullptr)) {
    enter_core();
    ActiveHwScope scope(this);
    destroy();
  }
  saved_core_state_.reset();
  ATTRIB_ARRAYS.clear();
  delete_objects();
  requested_ = false;
  reset_pending_ = false;
  context_reset_ = nullptr;
  reset_gl_state_for_ui(*context_);
}

}  // namespace libretro::hw_render
