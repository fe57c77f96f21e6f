#pragma once

// The host side of one libretro core: the library opened at run time, its
// entry points, the game it has loaded and everything the core's callbacks
// answer from (directories, core options, the latest picture, the input of the
// four ports, the audio engine).
//
// A record is created, called and released on one thread. Every call into the
// core's code goes through `with_active`, which installs the record in the
// thread-local ACTIVE_CORE slot so that the callbacks the core makes during
// that call find it. Callbacks on any other thread (a core's own worker
// threads, for instance) find the slot empty and answer false, zero or nothing.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "audio/engine.h"
#include "libretro/api.h"
#include "libretro/hw_render.h"
#include "libretro/loader.h"
#include "libretro/ports.h"

namespace libretro::core {

// Why a core could not be opened or a core call failed. `text()` is the
// sentence the user sees; paths appear in their lossy text form.
class CoreError {
 public:
  struct NotFound {
    std::string core_id;
    std::filesystem::path cores_dir;
  };
  struct Open {
    std::filesystem::path path;
    std::string loader_text;
  };
  struct MissingSymbol {
    std::filesystem::path path;
    std::string symbol;
  };
  struct ApiVersion {
    std::filesystem::path path;
    unsigned version = 0;
    unsigned expected = RETRO_API_VERSION;
  };
  struct LoadGame {
    std::filesystem::path path;
    std::string reason;
  };
  struct StatesUnsupported {};
  struct SerializeFailed {};
  struct RestoreFailed {};

  using Detail = std::variant<NotFound, Open, MissingSymbol, ApiVersion, LoadGame,
                              StatesUnsupported, SerializeFailed, RestoreFailed>;

  CoreError(Detail detail) : detail_(std::move(detail)) {}  // NOLINT: implicit by design

  const Detail& detail() const { return detail_; }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(detail_);
  }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&detail_);
  }

  std::string text() const;

 private:
  Detail detail_;
};

// What opening a core needs.
struct OpenOptions {
  std::filesystem::path cores_dir;
  std::string core_id;
  // Handed to the core as its system (BIOS) folder and save folder; both are
  // created when missing.
  std::filesystem::path system_dir;
  std::filesystem::path save_dir;
  // Options the launch forces, in order. They are stored before the core can
  // declare its own, so the core's defaults never replace them.
  std::vector<std::pair<std::string, std::string>> forced_options;
  // The user interface's OpenGL context, current on the thread that opens and
  // runs the core. With one the core may render with OpenGL; without one it
  // can only deliver software pictures.
  std::shared_ptr<hw_render::GlContext> gl_context;
};

// Frames larger than this on either side are refused (kept as a repeat of the
// previous picture): no real core comes near it, and it keeps every size
// computation far from overflow.
inline constexpr std::uint32_t MAX_FRAME_SIDE = 8192;

class RetroCore {
 public:
  // Opens the core library, checks its entry points and API version, hands it
  // the callbacks and runs retro_init. The record has no game yet. `audio` is
  // the engine the core's sound goes to; the launch starts it once the game's
  // timing is known. The record lives behind a pointer because the core keeps
  // pointers into it (directory and option strings) for as long as it runs.
  static tl::expected<std::unique_ptr<RetroCore>, CoreError> open(
      const OpenOptions& options, audio::engine::AudioEngine audio = audio::engine::AudioEngine());

  // The shutdown order: audio stopped, then (when initialized) the game
  // unloaded and retro_deinit, then the library closed.
  ~RetroCore();
  RetroCore(const RetroCore&) = delete;
  RetroCore& operator=(const RetroCore&) = delete;

  // Loads the game file into the core and takes the core's geometry and
  // timing. The record stays usable only on success; after a failure it is
  // released (there is no second attempt on one record).
  tl::expected<void, CoreError> load_game(const std::filesystem::path& path);

  // Runs one frame (retro_run); nothing before the core is initialized.
  void step();

  // The core's serialized state.
  tl::expected<std::vector<std::uint8_t>, CoreError> save_state();
  // Restores a serialized state. When the core refuses it, the state the core
  // had just before is put back; only a core that cannot serialize (or refuses
  // its own state) stays as the refused restore left it, and then
  // `half_restored` is true until a restore succeeds.
  tl::expected<void, CoreError> load_state(std::span<const std::uint8_t> bytes);
  bool half_restored() const { return half_restored_; }
  // `load_state` as the launch uses it: "mupen64plus_next_libretro" first runs
  // one muted frame so that it finishes its start-up before it accepts a state.
  tl::expected<void, CoreError> load_startup_state(std::string_view core_id,
                                                   std::span<const std::uint8_t> bytes);

  // A core memory region (RETRO_MEMORY_SAVE_RAM 0, RETRO_MEMORY_RTC 1) while a
  // game is loaded; none when the core has no such region. The span is valid
  // only until the next call into the core: copy from it at once.
  std::optional<std::span<std::uint8_t>> battery_region(unsigned id);

  // Stores the input for the frames that follow. When the connected flags
  // change it also switches the core's multitap options (on the layouts that
  // have them) and, once a game is loaded, sends the changed port devices.
  void set_inputs(const InputState& input);
  // Sends the port plan of the current connected flags to the core; with the
  // flags it was last configured for, only the ports 2 to 4 that changed.
  // Nothing for a core without retro_set_controller_port_device or whose
  // layout is not managed.
  void configure_ports(std::optional<std::array<bool, 4>> previous);
  // The controller layout, fixed from the core id when the core is opened.
  ports::Layout layout() const { return layout_; }

  // The host's own write into the option store: replaces any stored value. A
  // value containing a NUL byte is dropped.
  void insert_variable(std::string key, std::string value);
  // The stored value of an option.
  std::optional<std::string_view> variable(std::string_view key) const;
  // The answer of the core's next RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE.
  bool variables_updated() const { return variables_updated_; }
  void set_variables_updated(bool updated) { variables_updated_ = updated; }

  const loader::CoreInfo& info() const { return info_; }
  const std::string& core_id() const { return core_id_; }
  bool initialized() const { return initialized_; }
  bool game_loaded() const { return game_loaded_; }
  bool need_fullpath() const { return need_fullpath_; }
  // The core has retro_serialize_size, retro_serialize and retro_unserialize.
  bool states_supported() const {
    return api_.serialize_size != nullptr && api_.serialize != nullptr &&
           api_.unserialize != nullptr;
  }
  // While muted, pictures and audio from the core are ignored.
  bool muted() const { return muted_; }
  void set_muted(bool muted) { muted_ = muted; }

  // The latest picture: width × height pixels whose bytes are red, green,
  // blue, alpha, row after row.
  const std::vector<std::uint32_t>& picture() const { return picture_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  float aspect_ratio() const { return aspect_ratio_; }
  // Counts the pictures the video callback accepted.
  std::uint64_t frame_count() const { return frame_count_; }
  double fps() const { return fps_; }
  double sample_rate() const { return sample_rate_; }
  // 0 0RGB1555 (the libretro default), 1 XRGB8888, 2 RGB565.
  std::uint8_t pixel_format() const { return pixel_format_; }
  const InputState& input() const { return input_; }

  // The sound output of this core.
  audio::engine::AudioEngine& audio() { return audio_; }

  // The hardware-render state: present only when the core was opened with a
  // GL context.
  hw_render::HwRenderState* hw_render() { return hw_render_.get(); }
  const hw_render::HwRenderState* hw_render() const { return hw_render_.get(); }
  // Whether the core's request to render with OpenGL was accepted.
  bool hw_render_accepted() const { return hw_render_ != nullptr && hw_render_->requested(); }
  hw_render::HwRenderState* hw_accepted_state() {
    return hw_render_accepted() ? hw_render_.get() : nullptr;
  }
  // The launch's hardware-render set-up once the game is loaded: the
  // framebuffer sized for the core's geometry and its context_reset called.
  // Nothing to do for a software-rendered core. Fails when the core cannot be
  // given a framebuffer.
  tl::expected<void, std::string> set_up_hw_render();
  // The geometry the core reported when its game was loaded.
  const retro_game_geometry& geometry() const { return geometry_; }

  // The NUL-terminated directory strings handed to the core.
  const std::string& system_dir_string() const { return system_dir_; }
  const std::string& save_dir_string() const { return save_dir_; }

 private:
  friend struct CallbackAccess;

  explicit RetroCore(audio::engine::AudioEngine audio) : audio_(std::move(audio)) {}

  // Option values are stored with their terminating NUL (std::string keeps
  // one), so the pointer handed out by GET_VARIABLE stays valid until that
  // key's value is replaced. Lookups by the core's key text allocate nothing.
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using OptionMap = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

  struct Api {
    retro_init_fn init = nullptr;
    retro_deinit_fn deinit = nullptr;
    retro_get_system_av_info_fn get_system_av_info = nullptr;
    retro_load_game_fn load_game = nullptr;
    retro_unload_game_fn unload_game = nullptr;
    retro_run_fn run = nullptr;
    retro_serialize_size_fn serialize_size = nullptr;
    retro_serialize_fn serialize = nullptr;
    retro_unserialize_fn unserialize = nullptr;
    retro_get_memory_data_fn get_memory_data = nullptr;
    retro_get_memory_size_fn get_memory_size = nullptr;
    retro_set_controller_port_device_fn set_controller_port_device = nullptr;
    retro_set_audio_sample_fn set_audio_sample = nullptr;
  };

  struct LoadedGame {
    std::filesystem::path path;
    std::vector<std::uint8_t> contents;
    std::string path_string;
  };

  void* handle_ = nullptr;
  Api api_;
  loader::CoreInfo info_;
  std::string core_id_;
  std::string system_dir_;
  std::string save_dir_;
  OptionMap options_;
  audio::engine::AudioEngine audio_;

  std::vector<std::uint32_t> picture_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  float aspect_ratio_ = 0.0f;
  std::uint64_t frame_count_ = 0;
  double fps_ = 0.0;
  double sample_rate_ = 0.0;
  std::uint8_t pixel_format_ = RETRO_PIXEL_FORMAT_0RGB1555;
  bool refused_frame_logged_ = false;

  InputState input_;
  ports::Layout layout_ = ports::Layout::Unmanaged;
  std::optional<LoadedGame> game_;
  retro_game_geometry geometry_{};
  std::unique_ptr<hw_render::HwRenderState> hw_render_;

  bool initialized_ = false;
  bool game_loaded_ = false;
  bool need_fullpath_ = false;
  bool muted_ = false;
  bool variables_updated_ = false;
  bool half_restored_ = false;
};

// The record whose core is being called on this thread, or null. Only
// `with_active` writes it.
extern thread_local RetroCore* ACTIVE_CORE;

namespace detail {

// Installs a record as ACTIVE_CORE for one call into its core. Never nested:
// the host does not call a core from inside one of its callbacks.
class ActiveScope {
 public:
  explicit ActiveScope(RetroCore& core) : previous_(ACTIVE_CORE), hw_scope_(core.hw_render()) {
    assert(ACTIVE_CORE == nullptr && "a core call from inside a core callback");
    ACTIVE_CORE = &core;
  }
  // Puts back what was there, so that even a misplaced nested call cannot
  // leave the outer call's callbacks without their core.
  ~ActiveScope() { ACTIVE_CORE = previous_; }
  ActiveScope(const ActiveScope&) = delete;
  ActiveScope& operator=(const ActiveScope&) = delete;

 private:
  RetroCore* previous_;
  hw_render::ActiveHwScope hw_scope_;
};

}  // namespace detail

// Runs `action` with `core` installed as this thread's ACTIVE_CORE.
template <typename Action>
decltype(auto) with_active(RetroCore& core, Action&& action) {
  detail::ActiveScope scope(core);
  return std::forward<Action>(action)();
}

// The text of a NUL-terminated C string with invalid UTF-8 replaced by U+FFFD;
// empty for a null pointer.
std::string c_str_to_string(const char* s);

// The N64 plugin pair (RDP, RSP). CARTVALE_N64_RDP ("soft"/"angrylion" or
// "gliden"/"gliden64", any ASCII case) overrides the automatic choice.
std::pair<std::string, std::string> select_mupen_plugins(bool has_hw_context);

// The callbacks handed to every core. Each answers false, zero or nothing on a
// thread without an active core, and never lets an exception out.
extern "C" {
bool environment_callback(unsigned cmd, void* data) noexcept;
void video_refresh_callback(const void* data, unsigned width, unsigned height,
                            std::size_t pitch) noexcept;
void input_poll_callback() noexcept;
std::int16_t input_state_callback(unsigned port, unsigned device, unsigned index,
                                  unsigned id) noexcept;
std::size_t audio_sample_batch_callback(const std::int16_t* data, std::size_t frames) noexcept;
void audio_sample_callback(std::int16_t left, std::int16_t right) noexcept;
}

}  // namespace libretro::core

// The log function handed to cores (retro_log_printf_t): "[core:" + D, I, W or
// E + "] " + the core's formatted text, straight to standard error.
extern "C" void cartvale_retro_log_printf(retro_log_level level, const char* fmt, ...) noexcept
    __attribute__((format(printf, 2, 3)));
