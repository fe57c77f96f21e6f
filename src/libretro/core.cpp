#include "libretro/core.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "io/error.h"
#include "io/file.h"
#include "libretro/pixels.h"
#include "libretro/quirks.h"
#include "logging/logging.h"
#include "text/utf8.h"

namespace libretro::core {

namespace fs = std::filesystem;

thread_local RetroCore* ACTIVE_CORE = nullptr;

namespace {

CARTVALE_LOG_TARGET("cartvale::libretro::core")

std::string display(const fs::path& path) { return text::lossy_utf8(path.native()); }

// The text dlerror() holds now, with the fallback for a loader that reports
// nothing.
std::string loader_text() {
  const char* text = dlerror();
  if (text == nullptr) return "dlopen failed, but system did not report the error";
  return text;
}

// The file's contents, or the system's error text.
tl::expected<std::vector<std::uint8_t>, std::string> read_whole_file(const fs::path& path) {
  auto bytes = io::read_file_bytes(path);
  if (!bytes) return tl::unexpected(std::move(bytes.error().message));
  return std::move(*bytes);
}

// A directory handed to the core: the path's own bytes, which name the folder
// even when they are not UTF-8. A path the core could not be given as a C
// string falls back to the current folder.
std::string directory_string(const fs::path& path) {
  const std::string& bytes = path.native();
  if (bytes.find('\0') != std::string::npos) return ".";
  return bytes;
}

// A call into a core that renders with OpenGL: it gets the GL state it left
// back first, and the user interface gets its defaults back afterwards.
template <typename Action>
decltype(auto) with_core_gl(RetroCore& core, Action&& action) {
  hw_render::HwRenderState* const hw = core.hw_accepted_state();
  if (hw == nullptr) return with_active(core, std::forward<Action>(action));
  hw->enter_core();
  struct Leave {
    hw_render::HwRenderState* hw;
    ~Leave() { hw->leave_core(); }
  } leave{hw};
  return with_active(core, std::forward<Action>(action));
}

template <typename Fn>
Fn symbol(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

}  // namespace

std::string CoreError::text() const {
  struct Visitor {
    std::string operator()(const NotFound& e) const {
      return fmt::format("core not found for `{}` — looked in {}", e.core_id, display(e.cores_dir));
    }
    std::string operator()(const Open& e) const {
      return fmt::format("failed to load core `{}`: {}", display(e.path), e.loader_text);
    }
    std::string operator()(const MissingSymbol& e) const {
      return fmt::format("core `{}` is missing symbol `{}`", display(e.path), e.symbol);
    }
    std::string operator()(const ApiVersion& e) const {
      return fmt::format("core `{}` returned libretro API version {}, expected {}", display(e.path),
                         e.version, e.expected);
    }
    std::string operator()(const LoadGame& e) const {
      return fmt::format("failed to load ROM `{}`: {}", display(e.path), e.reason);
    }
    std::string operator()(const StatesUnsupported&) const {
      return "core does not support save states";
    }
    std::string operator()(const SerializeFailed&) const {
      return "failed to serialize core state";
    }
    std::string operator()(const RestoreFailed&) const { return "failed to restore core state"; }
  };
  return std::visit(Visitor{}, detail_);
}

std::string c_str_to_string(const char* s) {
  if (s == nullptr) return {};
  return text::lossy_utf8(s);
}

std::pair<std::string, std::string> select_mupen_plugins(bool has_hw_context) {
  if (const char* choice = std::getenv("CARTVALE_N64_RDP");
      choice != nullptr && text::is_valid_utf8(choice)) {
    const std::string value = text::ascii_lowercase(choice);
    if (value == "soft" || value == "angrylion") return {"angrylion", "cxd4"};
    if (value == "gliden" || value == "gliden64") return {"gliden64", "hle"};
  }
  // The hardware plugin renders through the host's OpenGL context with these
  // entry points, and creates its framebuffers through the direct-state
  // functions (natively or emulated).
  if (has_hw_context) {
    bool complete = true;
    for (const char* name : {"glGenFramebuffers", "glBindFramebuffer", "glFramebufferTexture2D",
                             "glGenTextures", "glBindTexture", "glTexParameteri", "glTexSubImage2D",
                             "glGenBuffers", "glBindBuffer", "glBufferData", "glActiveTexture"}) {
      if (hw_render::load_gl_proc(name) == 0) {
        complete = false;
        break;
      }
    }
    if (complete && hw_render::dsa_shim("glCreateFramebuffers") != nullptr) {
      return {"gliden64", "hle"};
    }
  }
  return {"angrylion", "cxd4"};
}

tl::expected<std::unique_ptr<RetroCore>, CoreError> RetroCore::open(
    const OpenOptions& options, audio::engine::AudioEngine audio) {
  // Only a regular file can be a core: a folder or FIFO named like one must
  // neither hide a real candidate further down the list nor block dlopen.
  std::optional<fs::path> path = loader::installed_core_path(options.cores_dir, options.core_id);
  if (!path)
    return tl::unexpected(CoreError(CoreError::NotFound{options.core_id, options.cores_dir}));

  std::unique_ptr<RetroCore> core(new RetroCore(std::move(audio)));
  core->core_id_ = options.core_id;

  // Immediate binding: a core with an unresolved function fails here, as an
  // error the user sees, instead of killing the process in the middle of a
  // game with unsaved data.
  dlerror();
  core->handle_ = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (core->handle_ == nullptr) {
    return tl::unexpected(CoreError(CoreError::Open{*path, loader_text()}));
  }
  void* const handle = core->handle_;

  static constexpr const char* REQUIRED[] = {
      "retro_init",
      "retro_deinit",
      "retro_api_version",
      "retro_get_system_info",
      "retro_get_system_av_info",
      "retro_set_environment",
      "retro_set_video_refresh",
      "retro_set_audio_sample_batch",
      "retro_set_input_poll",
      "retro_set_input_state",
      "retro_load_game",
      "retro_unload_game",
      "retro_run",
  };
  for (const char* name : REQUIRED) {
    if (dlsym(handle, name) == nullptr) {
      return tl::unexpected(CoreError(CoreError::MissingSymbol{*path, name}));
    }
  }

  const unsigned version = symbol<retro_api_version_fn>(handle, "retro_api_version")();
  if (version != RETRO_API_VERSION) {
    return tl::unexpected(CoreError(CoreError::ApiVersion{*path, version, RETRO_API_VERSION}));
  }

  const auto get_system_info = symbol<retro_get_system_info_fn>(handle, "retro_get_system_info");
  const auto set_environment = symbol<retro_set_environment_fn>(handle, "retro_set_environment");
  const auto set_video_refresh =
      symbol<retro_set_video_refresh_fn>(handle, "retro_set_video_refresh");
  const auto set_audio_sample_batch =
      symbol<retro_set_audio_sample_batch_fn>(handle, "retro_set_audio_sample_batch");
  const auto set_input_poll = symbol<retro_set_input_poll_fn>(handle, "retro_set_input_poll");
  const auto set_input_state = symbol<retro_set_input_state_fn>(handle, "retro_set_input_state");

  Api& api = core->api_;
  dlerror();
  api.set_controller_port_device =
      symbol<retro_set_controller_port_device_fn>(handle, "retro_set_controller_port_device");
  const quirks::CoreQuirks& quirks = quirks::for_core(options.core_id);
  if (quirks.needs_port_call && api.set_controller_port_device == nullptr) {
    return tl::unexpected(CoreError(CoreError::Open{*path, loader_text()}));
  }
  api.set_audio_sample = symbol<retro_set_audio_sample_fn>(handle, "retro_set_audio_sample");

  // Allowed before retro_init.
  retro_system_info system_info{};
  get_system_info(&system_info);
  core->info_ = loader::CoreInfo{*path, c_str_to_string(system_info.library_name),
                                 c_str_to_string(system_info.library_version)};
  core->need_fullpath_ = system_info.need_fullpath;

  api.init = symbol<retro_init_fn>(handle, "retro_init");
  api.deinit = symbol<retro_deinit_fn>(handle, "retro_deinit");
  api.get_system_av_info = symbol<retro_get_system_av_info_fn>(handle, "retro_get_system_av_info");
  api.load_game = symbol<retro_load_game_fn>(handle, "retro_load_game");
  api.unload_game = symbol<retro_unload_game_fn>(handle, "retro_unload_game");
  api.run = symbol<retro_run_fn>(handle, "retro_run");
  api.serialize_size = symbol<retro_serialize_size_fn>(handle, "retro_serialize_size");
  api.serialize = symbol<retro_serialize_fn>(handle, "retro_serialize");
  api.unserialize = symbol<retro_unserialize_fn>(handle, "retro_unserialize");
  api.get_memory_data = symbol<retro_get_memory_data_fn>(handle, "retro_get_memory_data");
  api.get_memory_size = symbol<retro_get_memory_size_fn>(handle, "retro_get_memory_size");

  // A core that cannot write its folders reports that itself, later.
  std::error_code ignored;
  fs::create_directories(options.system_dir, ignored);
  fs::create_directories(options.save_dir, ignored);
  core->system_dir_ = directory_string(options.system_dir);
  core->save_dir_ = directory_string(options.save_dir);

  core->layout_ = ports::Layout::for_core(options.core_id);
  if (options.gl_context != nullptr) {
    core->hw_render_ = std::make_unique<hw_render::HwRenderState>(options.gl_context);
  }

  for (const auto& [key, value] : options.forced_options) core->insert_variable(key, value);

  if (quirks.n64_plugins) {
    auto [rdp, rsp] = select_mupen_plugins(options.gl_context != nullptr);
    core->insert_variable("mupen64plus-rdp-plugin", rdp);
    core->insert_variable("mupen64plus-rsp-plugin", rsp);
    core->variables_updated_ = true;
    log()->info("mupen64plus rdp-plugin={} rsp-plugin={}", rdp, rsp);
  }

  with_active(*core, [&] {
    set_environment(environment_callback);
    set_video_refresh(video_refresh_callback);
    set_audio_sample_batch(audio_sample_batch_callback);
    if (api.set_audio_sample != nullptr) api.set_audio_sample(audio_sample_callback);
    set_input_poll(input_poll_callback);
    set_input_state(input_state_callback);
    api.init();
    if (quirks.needs_port_call && api.set_controller_port_device != nullptr) {
      api.set_controller_port_device(0, RETRO_DEVICE_JOYPAD);
    }
  });
  // From here on a failure releases the record, and the release runs
  // retro_deinit.
  core->initialized_ = true;
  return core;
}

RetroCore::~RetroCore() {
  // No audio fill may run into a core that is going away.
  audio_.stop();
  // The core's GL objects go while it still has its library and its game.
  if (hw_render_ != nullptr) {
    if (initialized_) {
      with_active(*this, [&] { hw_render_->shutdown(); });
    } else {
      hw_render_->shutdown();
    }
  }
  if (initialized_) {
    const bool had_game = game_loaded_;
    initialized_ = false;
    game_loaded_ = false;
    with_active(*this, [&] {
      if (had_game) api_.unload_game();
      api_.deinit();
    });
  }
  hw_render_.reset();
  if (handle_ != nullptr) dlclose(handle_);
}

tl::expected<void, CoreError> RetroCore::load_game(const fs::path& path) {
  auto fail = [&](std::string reason) {
    return tl::unexpected(CoreError(CoreError::LoadGame{path, std::move(reason)}));
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail("file does not exist");

  // The core gets the path's own bytes: a lossy text form would name another
  // file when the path is not UTF-8.
  if (path.native().find('\0') != std::string::npos) {
    return fail("path contains interior NUL byte");
  }
  // Kept in the record until the game is unloaded: the core may hold on to
  // the path string and the data for as long as the game runs.
  LoadedGame& game = game_.emplace();
  game.path = path;
  game.path_string = path.native();

  retro_game_info info{};
  info.path = game.path_string.c_str();
  info.meta = nullptr;
  if (need_fullpath_) {
    info.data = nullptr;
    info.size = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  } else {
    auto contents = read_whole_file(path);
    if (!contents) {
      game_.reset();
      return fail(contents.error());
    }
    game.contents = std::move(*contents);
    info.data = game.contents.empty() ? nullptr : game.contents.data();
    info.size = game.contents.size();
  }

  const bool loaded = with_active(*this, [&] { return api_.load_game(&info); });
  if (!loaded) {
    game_.reset();
    if (hw_render_ == nullptr) {
      return fail(
          "retro_load_game returned false (no OpenGL context was available to the core; "
          "CartVale must run with its OpenGL renderer active for cores that need one)");
    }
    if (!hw_render_->requested()) {
      return fail(
          "retro_load_game returned false (core requested HW render but it was not accepted)");
    }
    return fail("retro_load_game returned false");
  }
  game_loaded_ = true;
  configure_ports(std::nullopt);

  retro_system_av_info av{};
  with_active(*this, [&] { api_.get_system_av_info(&av); });
  width_ = std::clamp<std::uint32_t>(av.geometry.base_width, 1, MAX_FRAME_SIDE);
  height_ = std::clamp<std::uint32_t>(av.geometry.base_height, 1, MAX_FRAME_SIDE);
  aspect_ratio_ = av.geometry.aspect_ratio;
  geometry_ = av.geometry;
  fps_ = av.timing.fps;
  sample_rate_ = av.timing.sample_rate;
  picture_.assign(std::size_t{width_} * height_, pixels::BLACK);
  return {};
}

void RetroCore::step() {
  if (!initialized_) return;
  with_core_gl(*this, [&] { api_.run(); });
}

tl::expected<void, std::string> RetroCore::set_up_hw_render() {
  if (!hw_render_accepted()) return {};
  retro_game_geometry geometry = geometry_;
  geometry.base_width = std::max(geometry.base_width, width_);
  geometry.base_height = std::max(geometry.base_height, height_);
  geometry.max_width = std::min(geometry.max_width, MAX_FRAME_SIDE);
  geometry.max_height = std::min(geometry.max_height, MAX_FRAME_SIDE);
  geometry.base_width = std::min(geometry.base_width, MAX_FRAME_SIDE);
  geometry.base_height = std::min(geometry.base_height, MAX_FRAME_SIDE);
  // The core talks to the host from its context_reset (it may even ask for
  // hardware rendering again), so it is active during the set-up.
  return with_active(*this, [&] { return hw_render_->set_up_for_launch(geometry); });
}

tl::expected<std::vector<std::uint8_t>, CoreError> RetroCore::save_state() {
  if (api_.serialize_size == nullptr || api_.serialize == nullptr) {
    return tl::unexpected(CoreError(CoreError::StatesUnsupported{}));
  }
  const std::size_t size = with_core_gl(*this, [&] { return api_.serialize_size(); });
  if (size == 0) return tl::unexpected(CoreError(CoreError::SerializeFailed{}));
  std::vector<std::uint8_t> bytes(size, 0);
  const bool ok = with_core_gl(*this, [&] { return api_.serialize(bytes.data(), bytes.size()); });
  if (!ok) return tl::unexpected(CoreError(CoreError::SerializeFailed{}));
  return bytes;
}

tl::expected<void, CoreError> RetroCore::load_state(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return tl::unexpected(CoreError(CoreError::RestoreFailed{}));
  if (api_.unserialize == nullptr) return tl::unexpected(CoreError(CoreError::StatesUnsupported{}));
  // A core may apply part of a state before it refuses the rest. Without the
  // state it had before, the game would run on half restored, and the next
  // save would write that mixture's save RAM over the player's battery file.
  std::optional<std::vector<std::uint8_t>> before;
  if (auto snapshot = save_state()) before = std::move(*snapshot);
  const bool ok = with_core_gl(*this, [&] { return api_.unserialize(bytes.data(), bytes.size()); });
  if (!ok) {
    const bool rolled_back = before && with_core_gl(*this, [&] {
                               return api_.unserialize(before->data(), before->size());
                             });
    half_restored_ = !rolled_back;
    if (half_restored_) log()->warn("the core refused a state and could not be put back as it was");
    return tl::unexpected(CoreError(CoreError::RestoreFailed{}));
  }
  half_restored_ = false;
  // A restored state may carry other controller settings.
  configure_ports(std::nullopt);
  return {};
}

tl::expected<void, CoreError> RetroCore::load_startup_state(std::string_view core_id,
                                                            std::span<const std::uint8_t> bytes) {
  if (quirks::for_core(core_id).muted_frame_before_state) {
    muted_ = true;
    step();
    muted_ = false;
  }
  return load_state(bytes);
}

std::optional<std::span<std::uint8_t>> RetroCore::battery_region(unsigned id) {
  if (!game_loaded_ || api_.get_memory_data == nullptr || api_.get_memory_size == nullptr) {
    return std::nullopt;
  }
  void* data = nullptr;
  std::size_t size = 0;
  with_active(*this, [&] {
    data = api_.get_memory_data(id);
    size = api_.get_memory_size(id);
  });
  if (data == nullptr || size == 0) return std::nullopt;
  return std::span<std::uint8_t>(static_cast<std::uint8_t*>(data), size);
}

void RetroCore::insert_variable(std::string key, std::string value) {
  if (value.find('\0') != std::string::npos) return;
  options_.insert_or_assign(std::move(key), std::move(value));
}

std::optional<std::string_view> RetroCore::variable(std::string_view key) const {
  const auto it = options_.find(key);
  if (it == options_.end()) return std::nullopt;
  return std::string_view(it->second);
}

}  // namespace libretro::core

extern "C" void cartvale_retro_log_printf(retro_log_level level, const char* fmt, ...) noexcept {
  if (fmt == nullptr) return;
  char letter = 'I';
  switch (level) {
    case RETRO_LOG_DEBUG:
      letter = 'D';
      break;
    case RETRO_LOG_WARN:
      letter = 'W';
      break;
    case RETRO_LOG_ERROR:
      letter = 'E';
      break;
    default:
      break;
  }
  // One lock around prefix and text keeps a line whole when other threads
  // write to standard error too.
  flockfile(stderr);
  std::fprintf(stderr, "[core:%c] ", letter);
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stderr, fmt, args);
  va_end(args);
  funlockfile(stderr);
}
