#pragma once

// Hardware rendering: cores that draw with OpenGL render into an offscreen
// framebuffer of the user interface's own OpenGL context, on the thread that
// owns that context. This module holds
//   - `GlContext`, the handle the user interface gives the host: the GL entry
//     points of its context, resolved while it is current;
//   - `HwRenderState`, one core's side of the arrangement: its framebuffer,
//     its context functions, its saved GL state and the flags of its request;
//   - `CoreGlState` and `reset_gl_state_for_ui`, which keep the core's GL
//     state and the painter's from leaking into each other;
//   - `load_gl_proc`, `hw_get_proc_address`, the vertex-attribute wrappers and
//     the emulation of direct-state-access functions a driver lacks.
//
// Nothing here creates a context or includes a window library: the owner of
// the context makes it current on its thread and hands it in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <unordered_set>
#include <vector>

#include "libretro/api.h"

namespace libretro::hw_render {

struct GlApi;

// The user interface's OpenGL context as the host sees it. Every GL call the
// host makes for a core goes through the entry points resolved here, on the
// thread where the context is current.
class GlContext {
 public:
  // Looks up one GL entry point of the context (SDL_GL_GetProcAddress, say);
  // null when there is none.
  using Resolver = std::function<void*(const char* name)>;

  // Resolves the host's entry points and reads the context's version and
  // extensions. The context must be current on the calling thread. Fails,
  // naming what is missing, when an entry point does not resolve or no
  // context is current.
  static tl::expected<std::shared_ptr<GlContext>, std::string> create(const Resolver& resolve);
  // `create` with the entry points found through `load_gl_proc`.
  static tl::expected<std::shared_ptr<GlContext>, std::string> current();

  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  const GlApi& api() const { return *api_; }
  // The context's GL_RENDERER and GL_VERSION texts.
  const std::string& renderer() const { return renderer_; }
  const std::string& version() const { return version_; }
  int version_major() const { return major_; }
  int version_minor() const { return minor_; }
  bool is_es() const { return es_; }
  bool has_extension(std::string_view name) const;
  // True when the context has at least OpenGL (not ES) `major`.`minor`, or
  // the extension.
  bool supports(int major, int minor, std::string_view extension) const;

 private:
  GlContext();

  std::unique_ptr<GlApi> api_;
  std::string renderer_;
  std::string version_;
  int major_ = 0;
  int minor_ = 0;
  bool es_ = false;
  std::unordered_set<std::string> extensions_;
};

// The GL state a core depends on, captured when it gives the context up and
// restored when it gets it back.
struct CoreGlState {
  std::uint32_t vertex_array = 0;
  std::uint32_t element_array_buffer = 0;
  std::uint32_t array_buffer = 0;
  std::uint32_t pixel_pack_buffer = 0;
  std::uint32_t pixel_unpack_buffer = 0;
  std::uint32_t program = 0;
  std::uint32_t draw_framebuffer = 0;
  std::uint32_t read_framebuffer = 0;
  std::uint32_t renderbuffer = 0;
  std::uint32_t texture_2d_unit0 = 0;
  std::int32_t active_texture = 0;
  bool scissor_test = false;
  bool depth_test = false;
  bool stencil_test = false;
  bool cull_face = false;
  bool blend = false;
  bool framebuffer_srgb = false;
  std::array<bool, 4> color_mask{};
  bool depth_mask = false;
  std::array<std::int32_t, 4> viewport{};
  std::array<std::int32_t, 4> scissor_box{};
  std::array<float, 4> clear_color{};
  std::int32_t blend_src_rgb = 0;
  std::int32_t blend_dst_rgb = 0;
  std::int32_t blend_src_alpha = 0;
  std::int32_t blend_dst_alpha = 0;
  std::int32_t blend_equation_rgb = 0;
  std::int32_t blend_equation_alpha = 0;
  // GL_UNPACK_ALIGNMENT, GL_PACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH,
  // GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_ROWS,
  // GL_PACK_ROW_LENGTH, GL_PACK_SKIP_PIXELS, GL_PACK_SKIP_ROWS.
  std::array<std::int32_t, 9> pixel_store{};

  static CoreGlState capture(const GlContext& context);
  void restore(const GlContext& context) const;

  bool operator==(const CoreGlState&) const = default;
};

// Puts the GL state back to what the user interface's painter expects:
// nothing bound, default pixel storage, every test and blending off, all
// writes on. Viewport, scissor box, clear colour and blend functions are left
// for the painter to set.
void reset_gl_state_for_ui(const GlContext& context);

// A GL entry point from the GL library opened at run time ("libGL.so.1", else
// "libGL.so"): by its name, by its name with a leading '_', and last through
// glXGetProcAddressARB while a GLX context is current. 0 when none finds it.
std::uintptr_t load_gl_proc(std::string_view name);

// The emulation of a direct-state-access (or related) function by classic
// bind-edit-restore calls, or null when there is none for the name.
retro_proc_address_t dsa_shim(std::string_view name);

// True when the host's GL library offers every entry point the host needs to
// render for a core.
bool host_gl_is_usable();

// The vertex-attribute tracking of the core's calls on this thread: an
// attribute array is enabled in the driver only once a pointer was set for it
// in the same vertex array.
struct AttribArrays {
  struct KeyHash {
    std::size_t operator()(std::uint64_t key) const { return std::hash<std::uint64_t>{}(key); }
  };
  // Keys are (vertex array << 32 | attribute index).
  std::unordered_set<std::uint64_t, KeyHash> has_pointer;
  std::unordered_set<std::uint64_t, KeyHash> enable_pending;

  void clear() {
    has_pointer.clear();
    enable_pending.clear();
  }
};

extern thread_local AttribArrays ATTRIB_ARRAYS;

// The wrappers handed to cores in place of the driver's functions of the same
// signatures (glEnableVertexAttribArray, glDisableVertexAttribArray,
// glVertexAttribPointer, glVertexAttribIPointer, glDeleteVertexArrays).
extern "C" {
void attrib_enable(unsigned int index) noexcept;
void attrib_disable(unsigned int index) noexcept;
void attrib_pointer(unsigned int index, int size, unsigned int type, unsigned char normalized,
                    int stride, const void* pointer) noexcept;
void attrib_ipointer(unsigned int index, int size, unsigned int type, int stride,
                     const void* pointer) noexcept;
void attrib_delete_vertex_arrays(int n, const unsigned int* arrays) noexcept;
}
// The shared step of the two pointer wrappers.
void attrib_pointer_was_set(unsigned int index);

class HwRenderState;

// The hardware-render record the core's callbacks act on, on this thread.
extern thread_local HwRenderState* ACTIVE_HW;

// Installs a record (or nothing) as ACTIVE_HW for one call and puts the
// previous value back afterwards, so nesting is safe.
class ActiveHwScope {
 public:
  explicit ActiveHwScope(HwRenderState* state) : previous_(ACTIVE_HW) { ACTIVE_HW = state; }
  ~ActiveHwScope() { ACTIVE_HW = previous_; }
  ActiveHwScope(const ActiveHwScope&) = delete;
  ActiveHwScope& operator=(const ActiveHwScope&) = delete;

 private:
  HwRenderState* previous_;
};

// Given to the core: the framebuffer of the record in ACTIVE_HW, or 0.
extern "C" std::uintptr_t hw_get_current_framebuffer() noexcept;
// Given to the core: a GL entry point, a host wrapper or emulation, or null.
extern "C" retro_proc_address_t hw_get_proc_address(const char* sym) noexcept;

// The size a core's framebuffer gets at launch: at least the core's base and
// maximum geometry and at least 640 × 480.
struct FramebufferSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
FramebufferSize launch_framebuffer_size(const retro_game_geometry& geometry);

// One core's hardware rendering. Lives in the core record when the launch gave
// a GL context; every method runs on the thread where that context is current.
class HwRenderState {
 public:
  explicit HwRenderState(std::shared_ptr<GlContext> context);
  // Runs `shutdown`, then lets go of its share of the context.
  ~HwRenderState();
  HwRenderState(const HwRenderState&) = delete;
  HwRenderState& operator=(const HwRenderState&) = delete;

  // Takes the core's accepted RETRO_ENVIRONMENT_SET_HW_RENDER request: keeps
  // its flags and context functions, fills in the host's two functions and
  // makes sure a framebuffer of at least 640 × 480 exists. The core's
  // context_reset is not called here. False when no framebuffer could be
  // made: the core cannot render and the request must be refused.
  bool accept(retro_hw_render_callback& request);

  // Makes sure the framebuffer holds at least `width` × `height` pixels. It
  // only ever grows, and keeps its name when it does: a core may hold on to
  // the name, and what it drew into the part it used must survive a frame of
  // another size. False (and no framebuffer) when the driver hands out no
  // object.
  bool ensure_framebuffer(std::uint32_t width, std::uint32_t height);

  // The launch's set-up once the game's geometry is known: the framebuffer at
  // `launch_framebuffer_size`, then the core's context_reset (once more when
  // the core asked for hardware rendering again from inside it). Needs the
  // core record active, since the core talks to the host from context_reset.
  // Fails when no framebuffer could be made.
  tl::expected<void, std::string> set_up_for_launch(const retro_game_geometry& geometry);

  // Calls the core's context_reset and saves the state it leaves.
  void invoke_context_reset();

  // Gives the core its saved GL state back before a call into it.
  void enter_core();
  // After a call into the core: saves the core's GL state and puts the
  // painter's defaults back.
  void leave_core();

  // Reads a hardware frame of `width` × `height` back into `picture` (red,
  // green, blue, alpha bytes per pixel, top row first, alpha 255). The part of
  // a frame beyond the framebuffer is black; the framebuffer then grows for
  // the next frames. The core's GL state is the same afterwards.
  void read_frame(std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t>& picture);

  // Ends the core's use of the context: its context_destroy (with its saved
  // state given back first), the framebuffer objects deleted, the painter's
  // state reset. A second call only resets the painter's state again.
  void shutdown();

  // Marks a reset pending; a repeated request while running does this.
  void mark_reset_pending() { reset_pending_ = true; }

  const std::shared_ptr<GlContext>& context() const { return context_; }
  std::uint32_t framebuffer() const { return framebuffer_; }
  std::uint32_t color_texture() const { return color_texture_; }
  std::uint32_t depth_stencil_buffer() const { return depth_stencil_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  bool bottom_left_origin() const { return bottom_left_origin_; }
  bool depth() const { return depth_; }
  bool stencil() const { return stencil_; }
  bool requested() const { return requested_; }
  bool reset_pending() const { return reset_pending_; }
  const std::optional<CoreGlState>& saved_core_state() const { return saved_core_state_; }

 private:
  void delete_objects();
  // The framebuffer exists, holds `width` × `height` and has the attachments
  // the request asks for.
  bool framebuffer_fits(std::uint32_t width, std::uint32_t height) const;

  std::shared_ptr<GlContext> context_;
  retro_hw_context_reset_t context_reset_ = nullptr;
  retro_hw_context_reset_t context_destroy_ = nullptr;
  std::uint32_t framebuffer_ = 0;
  std::uint32_t color_texture_ = 0;
  std::uint32_t depth_stencil_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::optional<CoreGlState> saved_core_state_;
  bool bottom_left_origin_ = false;
  bool depth_ = false;
  bool stencil_ = false;
  bool requested_ = false;
  bool reset_pending_ = false;
  bool hand_over_logged_ = false;
};

namespace detail {

// Where the emulations look up the classic functions they need; tests use it
// to take a function away. Null restores `load_gl_proc`.
using ProcResolver = std::uintptr_t (*)(std::string_view name);
void set_emulation_resolver(ProcResolver resolver);

// What `load_gl_proc` does, in a given library handle.
std::uintptr_t load_gl_proc_in(void* library, std::string_view name);

}  // namespace detail

}  // namespace libretro::hw_render
