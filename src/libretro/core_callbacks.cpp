// The callbacks a core calls back into the host: environment (questions,
// announcements and the core-option store), video, input and audio. Each finds
// its record through ACTIVE_CORE and touches only that record.

#include <cctype>
#include <cstring>
#include <limits>

#include "libretro/core.h"
#include "libretro/pixels.h"
#include "logging/logging.h"
#include "text/utf8.h"

namespace libretro::core {

namespace {

CARTVALE_LOG_TARGET("cartvale::libretro::core")

const logging::Logger& hw_log() {
  // Built at the first call and kept, so the logger is looked up by name once rather than for
  // every hardware-render message.
  static const logging::Logger logger = logging::get("cartvale::libretro::hw_render");
  return logger;
}

// The range runs from 9 to 13: tab, line feed, vertical tab, form feed and carriage return. Bytes
// above 127, as in UTF-8 text, never match, whether char is signed or not, and no locale plays a
// part.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The result is a view into the caller's characters, so it lives only as long as they do. Blank
// text ends up as an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The default of a RETRO_ENVIRONMENT_SET_VARIABLES value text such as
// "Region; Auto|NTSC|PAL": the first non-blank choice after the first ';'.
std::optional<std::string_view> first_choice(std::string_view value) {
  // Without a ';' the whole text is taken as the list of choices, so "NTSC|PAL" gives "NTSC".
  if (const std::size_t semi = value.find(';'); semi != std::string_view::npos) {
    value.remove_prefix(semi + 1);
  }
  for (;;) {
    const std::size_t bar = value.find('|');
    // With no '|' left, bar is npos and substr takes the whole rest. "Region; |PAL" first yields a
    // blank piece, is cut after the bar, and then yields "PAL".
    const std::string_view piece = trim(value.substr(0, bar));
    if (!piece.empty()) return piece;
    // Tested only after the piece itself, so the last choice still counts. It also ends the loop
    // when every choice is blank.
    if (bar == std::string_view::npos) return std::nullopt;
    value.remove_prefix(bar + 1);
  }
}

}  // namespace

// The callbacks' way into a record.
struct CallbackAccess {
  // A declaration of the core never replaces a key the host or an earlier
  // declaration stored. Keys are the core's text with invalid UTF-8 replaced.
  static bool has_option(const RetroCore& core, const std::string& key) {
    return core.options_.find(key) != core.options_.end();
  }

  // Walks an array that ends at the first entry with a null key. An entry with neither a default
  // nor a non-empty value stores nothing, and get_variable then answers false for its key.
  static void declare_definitions(RetroCore& core, const retro_core_option_definition* defs) {
    for (const retro_core_option_definition* def = defs; def->key != nullptr; ++def) {
      std::string key = c_str_to_string(def->key);
      if (has_option(core, key)) continue;
      if (def->default_value != nullptr && def->default_value[0] != '\0') {
        core.insert_variable(std::move(key), c_str_to_string(def->default_value));
        continue;
      }
      // The bound matters for a values array that is completely filled and has no null entry to
      // mark its end. A null value ends the list early, while an empty string is only skipped.
      for (std::size_t i = 0; i < RETRO_NUM_CORE_OPTION_VALUES_MAX; ++i) {
        const char* value = def->values[i].value;
        if (value == nullptr) break;
        if (value[0] != '\0') {
          core.insert_variable(std::move(key), c_str_to_string(value));
          break;
        }
      }
    }
  }

  static bool get_variable(RetroCore& core, retro_variable* var) {
    if (var->key == nullptr) return false;
    // The core asks for its options every frame: look its text up without
    // building a string unless it must be repaired.
    const std::string_view raw(var->key);
    RetroCore::OptionMap::const_iterator it;
    if (text::is_valid_utf8(raw)) {
      it = core.options_.find(raw);
    } else {
      // Keys were stored with invalid UTF-8 replaced, so the core's raw bytes must get the same
      // repair or the lookup would miss an option the core itself declared.
      it = core.options_.find(text::lossy_utf8(raw));
    }
    if (it == core.options_.end()) {
      // Clears whatever pointer the core left in the struct, so a core that ignores the false
      // answer does not read an old value.
      var->value = nullptr;
      return false;
    }
    // Hands out the stored string's own buffer. Adding other options does not disturb it, because
    // unordered_map keeps its elements in place when it grows.
    var->value = it->second.c_str();
    return true;
  }

  static bool set_variables(RetroCore& core, const retro_variable* vars) {
    for (const retro_variable* var = vars; var->key != nullptr; ++var) {
      std::string key = c_str_to_string(var->key);
      if (var->value == nullptr || has_option(core, key)) continue;
      const std::string value = c_str_to_string(var->value);
      // The choice is a view into the local value text, so it is copied into its own string before
      // that text goes away.
      if (std::optional<std::string_view> choice = first_choice(value)) {
        core.insert_variable(std::move(key), std::string(*choice));
      }
    }
    return true;
  }

  // RETRO_ENVIRONMENT_SET_HW_RENDER: every accepted core renders into the
  // host's own context, whatever version it asked for.
  static bool set_hw_render(RetroCore& core, retro_hw_render_callback* request) {
    if (core.hw_render_ == nullptr) {
      hw_log()->debug("SET_HW_RENDER refused: no OpenGL context on frontend");
      return false;
    }
    if (request == nullptr) return false;
    if (!hw_render::host_gl_is_usable()) {
      hw_log()->warn("SET_HW_RENDER refused: host GL entry points incomplete");
      return false;
    }
    const int type = static_cast<int>(request->context_type);
    // Accepts the context types from 1 (OpenGL) to 4 (OpenGL ES 3). The ES type with an explicit
    // version (5) and Vulkan (6) lie above the range and are refused.
    if (type < RETRO_HW_CONTEXT_OPENGL || type > RETRO_HW_CONTEXT_OPENGLES3) {
      hw_log()->debug("SET_HW_RENDER: unsupported context type {}", type);
      return false;
    }
    if (!core.hw_render_->accept(*request)) {
      hw_log()->warn("SET_HW_RENDER refused: no framebuffer could be made for the core");
      return false;
    }
    // The core's context_reset must wait until its game is loaded; set_up_hw_render makes that
    // call.
    hw_log()->info("SET_HW_RENDER accepted (OpenGL, depth={}, stencil={}); context_reset deferred",
                   request->depth, request->stencil);
    return true;
  }

  // The return value is the host's answer: false tells the core that the command is unsupported or
  // refused. Several announcements are answered true without storing anything.
  static bool environment(RetroCore& core, unsigned cmd, void* data) {
    switch (cmd) {
      case RETRO_ENVIRONMENT_GET_CAN_DUPE:
        if (data == nullptr) return false;
        *static_cast<bool*>(data) = true;
        return true;
      case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
        if (data == nullptr) return false;
        *static_cast<const char**>(data) = core.system_dir_.c_str();
        return true;
      case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: {
        if (data == nullptr) return false;
        const int format = *static_cast<const int*>(data);
        // Checked before narrowing to eight bits, since a value such as 256 would otherwise turn
        // into 0 and pass for 0RGB1555.
        if (format < RETRO_PIXEL_FORMAT_0RGB1555 || format > RETRO_PIXEL_FORMAT_RGB565)
          return false;
        core.pixel_format_ = static_cast<std::uint8_t>(format);
        return true;
      }
      case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
        return true;
      case RETRO_ENVIRONMENT_SET_HW_RENDER:
        return set_hw_render(core, static_cast<retro_hw_render_callback*>(data));
      case RETRO_ENVIRONMENT_GET_VARIABLE:
        if (data == nullptr) return false;
        return get_variable(core, static_cast<retro_variable*>(data));
      case RETRO_ENVIRONMENT_SET_VARIABLES:
        if (data == nullptr) return false;
        return set_variables(core, static_cast<const retro_variable*>(data));
      case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
        if (data == nullptr) return false;
        *static_cast<bool*>(data) = core.variables_updated_;
        // Reading clears the flag, so one change of options is reported to the core once.
        core.variables_updated_ = false;
        return true;
      case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
        return true;
      case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
        if (data == nullptr) return false;
        static_cast<retro_log_callback*>(data)->log = cartvale_retro_log_printf;
        return true;
      case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
        if (data == nullptr) return false;
        *static_cast<const char**>(data) = core.save_dir_.c_str();
        return true;
      case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
        return true;
      case RETRO_ENVIRONMENT_SET_GEOMETRY:
        // Only the aspect ratio is taken. The picture's width and height follow the frames that
        // video accepts, not this announcement.
        if (data != nullptr) {
          core.aspect_ratio_ = static_cast<const retro_game_geometry*>(data)->aspect_ratio;
        }
        return true;
      case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
        if (data == nullptr) return false;
        *static_cast<unsigned*>(data) = 1;
        return true;
      case RETRO_ENVIRONMENT_SET_CORE_OPTIONS:
        if (data == nullptr) return false;
        declare_definitions(core, static_cast<const retro_core_option_definition*>(data));
        return true;
      case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL: {
        if (data == nullptr) return false;
        const auto* intl = static_cast<const retro_core_options_intl*>(data);
        // Only the US English list is read; a translated list in the same struct is ignored.
        if (intl->us == nullptr) return false;
        declare_definitions(core, intl->us);
        return true;
      }
      case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_DISPLAY:
        return true;
      case RETRO_ENVIRONMENT_GET_PREFERRED_HW_RENDER:
        // These are the conditions set_hw_render checks as well, so no preference is given when a
        // hardware request would be refused anyway.
        if (data == nullptr || core.hw_render_ == nullptr || !hw_render::host_gl_is_usable()) {
          return false;
        }
        *static_cast<unsigned*>(data) = RETRO_HW_CONTEXT_OPENGL_CORE;
        return true;
      case RETRO_ENVIRONMENT_SET_HW_SHARED_CONTEXT:
        log()->debug("SET_HW_SHARED_CONTEXT acknowledged");
        return true;
      default:
        log()->trace("unhandled RETRO_ENVIRONMENT cmd={}", cmd);
        return false;
    }
  }

  static void video(RetroCore& core, const void* data, unsigned width, unsigned height,
                    std::size_t pitch) {
    // Leaves the last picture and the frame count as they are. Ruling out a zero height here also
    // protects the division by height further down.
    if (width == 0 || height == 0 || core.muted_) return;
    if (data == RETRO_HW_FRAME_BUFFER_VALID && core.hw_render_accepted()) {
      if (width > MAX_FRAME_SIDE || height > MAX_FRAME_SIDE) {
        // The flag is shared with the software path below, so a core that keeps sending refused
        // frames gets one warning, not one per frame.
        if (!core.refused_frame_logged_) {
          core.refused_frame_logged_ = true;
          log()->warn("ignored a hardware frame of {}x{}", width, height);
        }
        return;
      }
      core.frame_count_ += 1;
      core.width_ = width;
      core.height_ = height;
      // The pixels come from the hardware-render state; data is only a marker here, and pitch is
      // not used.
      core.hw_render_->read_frame(width, height, core.picture_);
      return;
    }
    // A null frame repeats the previous picture. The hardware marker is never
    // an address: without an accepted hardware-render request it is a repeat
    // too.
    if (data == nullptr || data == RETRO_HW_FRAME_BUFFER_VALID) return;

    const std::size_t bpp = pixels::bytes_per_pixel(core.pixel_format_);
    if (width > MAX_FRAME_SIDE || height > MAX_FRAME_SIDE || bpp == 0 ||
        pitch > std::numeric_limits<std::size_t>::max() / height) {
      if (!core.refused_frame_logged_) {
        core.refused_frame_logged_ = true;
        log()->warn("ignored a video frame of {}x{} with pitch {}", width, height, pitch);
      }
      return;
    }

    core.frame_count_ += 1;
    core.width_ = width;
    core.height_ = height;
    // With both sides capped at 8192 this is at most 67,108,864 pixels.
    const std::size_t count = std::size_t{width} * height;
    // Resizes only when the pixel count changes: going from 320x240 to 240x320 keeps the same
    // 76,800 entries.
    if (core.picture_.size() != count) core.picture_.resize(count, pixels::BLACK);
    pixels::convert_frame(core.pixel_format_, static_cast<const std::uint8_t*>(data), width, height,
                          pitch, core.picture_.data());
  }

  static std::int16_t input_state(const RetroCore& core, unsigned port, unsigned device,
                                  unsigned index, unsigned id) {
    if (port > 3) return 0;
    const PortInput& input = core.input_.ports[port];
    switch (device) {
      case RETRO_DEVICE_JOYPAD:
        // Ids 0 to 15 are single buttons. The libretro request for all buttons at once (id 256)
        // also gets 0.
        if (id > 15) return 0;
        // With buttons at 9 (binary 1001), id 3 gives 1 and id 1 gives 0.
        return (input.buttons >> id) & 1u;
      case RETRO_DEVICE_ANALOG:
        if (index == RETRO_DEVICE_INDEX_ANALOG_LEFT) {
          if (id == RETRO_DEVICE_ID_ANALOG_X) return input.left_x;
          if (id == RETRO_DEVICE_ID_ANALOG_Y) return input.left_y;
        } else if (index == RETRO_DEVICE_INDEX_ANALOG_RIGHT) {
          if (id == RETRO_DEVICE_ID_ANALOG_X) return input.right_x;
          if (id == RETRO_DEVICE_ID_ANALOG_Y) return input.right_y;
        }
        return 0;
      default:
        return 0;
    }
  }

  static void audio(RetroCore& core, const std::int16_t* data, std::size_t frames) {
    core.audio_.push_samples(data, frames);
  }
};

// Exceptions stop here because the caller is the core's code, which may be plain C; the core sees
// a refused command instead.
extern "C" bool environment_callback(unsigned cmd, void* data) noexcept {
  RetroCore* core = ACTIVE_CORE;
  if (core == nullptr) return false;
  try {
    return CallbackAccess::environment(*core, cmd, data);
  } catch (...) {
    return false;
  }
}

extern "C" void video_refresh_callback(const void* data, unsigned width, unsigned height,
                                       std::size_t pitch) noexcept {
  RetroCore* core = ACTIVE_CORE;
  if (core == nullptr) return;
  try {
    CallbackAccess::video(*core, data, width, height, pitch);
  } catch (...) {
  }
}

// Nothing to fetch: input_state answers from the values set_inputs stored before the frame.
extern "C" void input_poll_callback() noexcept {}

extern "C" std::int16_t input_state_callback(unsigned port, unsigned device, unsigned index,
                                             unsigned id) noexcept {
  const RetroCore* core = ACTIVE_CORE;
  if (core == nullptr) return 0;
  return CallbackAccess::input_state(*core, port, device, index, id);
}

extern "C" std::size_t audio_sample_batch_callback(const std::int16_t* data,
                                                   std::size_t frames) noexcept {
  // Answers the full count even for dropped sound, so a core that resends what was not consumed
  // does not keep trying.
  if (data == nullptr || frames == 0) return frames;
  RetroCore* core = ACTIVE_CORE;
  if (core == nullptr || core->muted()) return frames;
  try {
    CallbackAccess::audio(*core, data, frames);
  } catch (...) {
  }
  // Every frame counts as consumed, kept or dropped.
  return frames;
}

// Packs the pair as one interleaved stereo frame, so single samples pass the same active-core and
// mute checks as batches.
extern "C" void audio_sample_callback(std::int16_t left, std::int16_t right) noexcept {
  const std::int16_t frame[2] = {left, right};
  audio_sample_batch_callback(frame, 1);
}

}  // namespace libretro::core
