// GL entry points for cores: the GL library opened at run time, and the
// wrappers that keep a core from enabling attribute arrays that have no
// pointer yet (some drivers read through such an array and crash).

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <string>

#include "libretro/hw_render.h"
#include "libretro/hw_render_gl.h"
#include "logging/logging.h"

namespace libretro::hw_render {

thread_local AttribArrays ATTRIB_ARRAYS;

namespace {

CARTVALE_LOG_TARGET("cartvale::libretro::hw_render")

// Opened once per process and never closed: the driver's entry points handed
// out stay valid for as long as the program runs.
void* gl_lib() {
  static void* const GL_LIB = [] {
    void* handle = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) handle = dlopen("libGL.so", RTLD_NOW | RTLD_LOCAL);
    // Neither error is of use to anyone: a missing library means "no entry
    // points", which every caller handles.
    dlerror();
    return handle;
  }();
  return GL_LIB;
}

// The values some GLX implementations hand back for names they do not know.
bool is_placeholder(std::uintptr_t address) {
  return address <= 3 || address == ~static_cast<std::uintptr_t>(0);
}

}  // namespace

namespace detail {

std::uintptr_t load_gl_proc_in(void* library, std::string_view name) {
  if (library == nullptr || name.empty()) return 0;
  if (name.find('\0') != std::string_view::npos) return 0;
  std::string symbol;
  symbol.reserve(name.size() + 1);
  symbol.append(name);
  if (void* address = dlsym(library, symbol.c_str())) {
    return reinterpret_cast<std::uintptr_t>(address);
  }
  const std::string underscored = "_" + symbol;
  if (void* address = dlsym(library, underscored.c_str())) {
    return reinterpret_cast<std::uintptr_t>(address);
  }
  using CurrentContextFn = void* (*)();
  const auto current_context =
      reinterpret_cast<CurrentContextFn>(dlsym(library, "glXGetCurrentContext"));
  if (current_context == nullptr || current_context() == nullptr) return 0;
  using GetProcAddressFn = void (*(*)(const unsigned char*))();
  const auto get_proc_address =
      reinterpret_cast<GetProcAddressFn>(dlsym(library, "glXGetProcAddressARB"));
  if (get_proc_address == nullptr) return 0;
  // GLX answers every name with a dispatch stub, even names that are no GL
  // function at all; only names of the GL namespace are worth asking for.
  if (name.substr(0, 2) != "gl") return 0;
  const auto address = reinterpret_cast<std::uintptr_t>(
      get_proc_address(reinterpret_cast<const unsigned char*>(symbol.c_str())));
  return is_placeholder(address) ? 0 : address;
}

}  // namespace detail

std::uintptr_t load_gl_proc(std::string_view name) {
  return detail::load_gl_proc_in(gl_lib(), name);
}

namespace {

template <typename Fn>
Fn cached(const char* name) {
  return reinterpret_cast<Fn>(load_gl_proc(name));
}

PFNGLENABLEVERTEXATTRIBARRAYPROC real_enable() {
  static const auto fn = cached<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray");
  return fn;
}
PFNGLDISABLEVERTEXATTRIBARRAYPROC real_disable() {
  static const auto fn = cached<PFNGLDISABLEVERTEXATTRIBARRAYPROC>("glDisableVertexAttribArray");
  return fn;
}
PFNGLVERTEXATTRIBPOINTERPROC real_pointer() {
  static const auto fn = cached<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer");
  return fn;
}
PFNGLVERTEXATTRIBIPOINTERPROC real_ipointer() {
  static const auto fn = cached<PFNGLVERTEXATTRIBIPOINTERPROC>("glVertexAttribIPointer");
  return fn;
}
PFNGLDELETEVERTEXARRAYSPROC real_delete_vertex_arrays() {
  static const auto fn = cached<PFNGLDELETEVERTEXARRAYSPROC>("glDeleteVertexArrays");
  return fn;
}
PFNGLGETINTEGERVPROC real_get_integerv() {
  static const auto fn = cached<PFNGLGETINTEGERVPROC>("glGetIntegerv");
  return fn;
}

std::uint32_t current_vertex_array() {
  const auto get = real_get_integerv();
  if (get == nullptr) return 0;
  GLint value = 0;
  get(GL_VERTEX_ARRAY_BINDING, &value);
  return value < 0 ? 0 : static_cast<std::uint32_t>(value);
}

std::uint64_t key_of(std::uint32_t vertex_array, GLuint index) {
  return (std::uint64_t{vertex_array} << 32) | index;
}

}  // namespace

static_assert(std::is_same_v<GLuint, unsigned int> && std::is_same_v<GLint, int> &&
              std::is_same_v<GLenum, unsigned int> && std::is_same_v<GLboolean, unsigned char> &&
              std::is_same_v<GLsizei, int>);

void attrib_pointer_was_set(unsigned int index) {
  const std::uint64_t key = key_of(current_vertex_array(), index);
  ATTRIB_ARRAYS.has_pointer.insert(key);
  if (ATTRIB_ARRAYS.enable_pending.erase(key) > 0) {
    if (const auto enable = real_enable()) enable(index);
  }
}

extern "C" void attrib_enable(unsigned int index) noexcept {
  try {
    const std::uint32_t vertex_array = current_vertex_array();
    const std::uint64_t key = key_of(vertex_array, index);
    if (ATTRIB_ARRAYS.has_pointer.count(key) > 0) {
      if (const auto enable = real_enable()) enable(index);
      return;
    }
    ATTRIB_ARRAYS.enable_pending.insert(key);
    log()->debug("holding back attribute array {} of vertex array {}: no pointer yet", index,
                 vertex_array);
  } catch (...) {
  }
}

extern "C" void attrib_disable(unsigned int index) noexcept {
  try {
    ATTRIB_ARRAYS.enable_pending.erase(key_of(current_vertex_array(), index));
  } catch (...) {
  }
  if (const auto disable = real_disable()) disable(index);
}

extern "C" void attrib_pointer(unsigned int index, int size, unsigned int type,
                               unsigned char normalized, int stride, const void* pointer) noexcept {
  const auto real = real_pointer();
  if (real == nullptr) return;
  real(index, size, type, normalized, stride, pointer);
  try {
    attrib_pointer_was_set(index);
  } catch (...) {
  }
}

extern "C" void attrib_ipointer(unsigned int index, int size, unsigned int type, int stride,
                                const void* pointer) noexcept {
  const auto real = real_ipointer();
  if (real == nullptr) return;
  real(index, size, type, stride, pointer);
  try {
    attrib_pointer_was_set(index);
  } catch (...) {
  }
}

extern "C" void attrib_delete_vertex_arrays(int n, const unsigned int* arrays) noexcept {
  if (arrays != nullptr && n > 0) {
    try {
      const std::unordered_set<std::uint32_t> doomed(arrays, arrays + n);
      auto forget = [&](auto& set) {
        for (auto it = set.begin(); it != set.end();) {
          if (doomed.count(static_cast<std::uint32_t>(*it >> 32)) > 0) {
            it = set.erase(it);
          } else {
            ++it;
          }
        }
      };
      forget(ATTRIB_ARRAYS.has_pointer);
      forget(ATTRIB_ARRAYS.enable_pending);
    } catch (...) {
    }
  }
  if (const auto real = real_delete_vertex_arrays()) real(n, arrays);
}

}  // namespace libretro::hw_render
