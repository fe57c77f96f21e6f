/*
 * Declares the binary contract between the host and a core loaded with dlopen. RetroCore::open()
 * resolves the exported functions through the _fn types, checks the API version, installs the host
 * callbacks and only then calls retro_init. Afterwards the core calls back through those pointers,
 * above all the environment callback, whose command number decides what its untyped data pointer
 * refers to. The structures are shared memory between separately compiled programs, so field
 * order, types and constant values must not change.
 */
#pragma once

// The libretro C interface (API version 1) as this program speaks it to the
// cores it loads: the entry points a core exports, the callbacks the host hands
// in, and the constants and structures that cross the boundary. Everything here
// is plain C layout; the static_asserts pin the x86-64 sizes and offsets that
// compiled cores expect, so a wrong field order fails the build rather than a
// game.

#include <cstddef>
#include <cstdint>

extern "C" {

// RetroCore::open() compares this with what retro_api_version returns and rejects the core on any
// difference.
#define RETRO_API_VERSION 1u

// Environment commands (the exact numbers; flag bits are not masked off).
#define RETRO_ENVIRONMENT_EXPERIMENTAL 0x10000u
#define RETRO_ENVIRONMENT_PRIVATE 0x20000u

// The command fixes the type behind the callback's void* data: GET_VARIABLE passes a
// retro_variable, for instance, and SET_PIXEL_FORMAT a retro_pixel_format. A wrong number here
// would make the host read or write the wrong structure.
#define RETRO_ENVIRONMENT_SET_ROTATION 1u
#define RETRO_ENVIRONMENT_GET_OVERSCAN 2u
#define RETRO_ENVIRONMENT_GET_CAN_DUPE 3u
#define RETRO_ENVIRONMENT_SET_MESSAGE 6u
#define RETRO_ENVIRONMENT_SHUTDOWN 7u
#define RETRO_ENVIRONMENT_SET_PERFORMANCE_LEVEL 8u
#define RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY 9u
#define RETRO_ENVIRONMENT_SET_PIXEL_FORMAT 10u
#define RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS 11u
#define RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK 12u
#define RETRO_ENVIRONMENT_SET_DISK_CONTROL_INTERFACE 13u
#define RETRO_ENVIRONMENT_SET_HW_RENDER 14u
#define RETRO_ENVIRONMENT_GET_VARIABLE 15u
#define RETRO_ENVIRONMENT_SET_VARIABLES 16u
#define RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE 17u
#define RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME 18u
#define RETRO_ENVIRONMENT_GET_LIBRETRO_PATH 19u
#define RETRO_ENVIRONMENT_GET_LOG_INTERFACE 27u
#define RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY 31u
#define RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO 32u
#define RETRO_ENVIRONMENT_SET_CONTROLLER_INFO 35u
#define RETRO_ENVIRONMENT_SET_GEOMETRY 37u
#define RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION 52u
#define RETRO_ENVIRONMENT_SET_CORE_OPTIONS 53u
#define RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL 54u
#define RETRO_ENVIRONMENT_SET_CORE_OPTIONS_DISPLAY 55u
#define RETRO_ENVIRONMENT_GET_PREFERRED_HW_RENDER 56u
// The experimental flag is part of the number to compare: 44 is 0x2C, and with 0x10000 it becomes
// 0x1002C.
#define RETRO_ENVIRONMENT_SET_HW_SHARED_CONTEXT (44u | RETRO_ENVIRONMENT_EXPERIMENTAL)

// Pixel formats of software frames.
enum retro_pixel_format : int {
  // This is libretro's default, in force until a core sets another format.
  RETRO_PIXEL_FORMAT_0RGB1555 = 0,
  RETRO_PIXEL_FORMAT_XRGB8888 = 1,
  RETRO_PIXEL_FORMAT_RGB565 = 2,
  RETRO_PIXEL_FORMAT_UNKNOWN = 0x7fffffff,
};

// Input devices. A subclass keeps the base device in its low byte.
#define RETRO_DEVICE_TYPE_SHIFT 8u
#define RETRO_DEVICE_MASK ((1u << RETRO_DEVICE_TYPE_SHIFT) - 1u)
// Adding 1 to id keeps subclass 0 distinct from its base device: for the joypad, ((0 + 1) << 8) |
// 1 is 257, and 257 & RETRO_DEVICE_MASK gives back 1.
#define RETRO_DEVICE_SUBCLASS(base, id) ((((id) + 1u) << RETRO_DEVICE_TYPE_SHIFT) | (base))

#define RETRO_DEVICE_NONE 0u
#define RETRO_DEVICE_JOYPAD 1u
#define RETRO_DEVICE_MOUSE 2u
#define RETRO_DEVICE_KEYBOARD 3u
#define RETRO_DEVICE_LIGHTGUN 4u
#define RETRO_DEVICE_ANALOG 5u
#define RETRO_DEVICE_POINTER 6u

// Button names follow the Super Nintendo layout, where B is the lower button and A the right one.
#define RETRO_DEVICE_ID_JOYPAD_B 0u
#define RETRO_DEVICE_ID_JOYPAD_Y 1u
#define RETRO_DEVICE_ID_JOYPAD_SELECT 2u
#define RETRO_DEVICE_ID_JOYPAD_START 3u
#define RETRO_DEVICE_ID_JOYPAD_UP 4u
#define RETRO_DEVICE_ID_JOYPAD_DOWN 5u
#define RETRO_DEVICE_ID_JOYPAD_LEFT 6u
#define RETRO_DEVICE_ID_JOYPAD_RIGHT 7u
#define RETRO_DEVICE_ID_JOYPAD_A 8u
#define RETRO_DEVICE_ID_JOYPAD_X 9u
#define RETRO_DEVICE_ID_JOYPAD_L 10u
#define RETRO_DEVICE_ID_JOYPAD_R 11u
#define RETRO_DEVICE_ID_JOYPAD_L2 12u
#define RETRO_DEVICE_ID_JOYPAD_R2 13u
#define RETRO_DEVICE_ID_JOYPAD_L3 14u
#define RETRO_DEVICE_ID_JOYPAD_R3 15u
// Asks for all buttons in one call instead of a single one: bit n of the answer stands for id n,
// so ids 0 to 15 just fill the 16-bit return value.
#define RETRO_DEVICE_ID_JOYPAD_MASK 256u

#define RETRO_DEVICE_INDEX_ANALOG_LEFT 0u
#define RETRO_DEVICE_INDEX_ANALOG_RIGHT 1u
#define RETRO_DEVICE_ID_ANALOG_X 0u
#define RETRO_DEVICE_ID_ANALOG_Y 1u

// Memory regions of retro_get_memory_data / retro_get_memory_size.
#define RETRO_MEMORY_SAVE_RAM 0u
#define RETRO_MEMORY_RTC 1u
#define RETRO_MEMORY_SYSTEM_RAM 2u
#define RETRO_MEMORY_VIDEO_RAM 3u

// The data pointer of a video frame that the core rendered into the host's
// framebuffer: a marker, never an address to read.
#define RETRO_HW_FRAME_BUFFER_VALID (reinterpret_cast<const void*>(~static_cast<std::uintptr_t>(0)))

// The value is part of the layout, since it sizes the array inside retro_core_option_definition;
// changing it would move default_value and the start of the next definition.
#define RETRO_NUM_CORE_OPTION_VALUES_MAX 128

// The fixed int type sets the size to 4 bytes and lets the enum hold an int value from a core that
// none of the names covers.
enum retro_log_level : int {
  RETRO_LOG_DEBUG = 0,
  RETRO_LOG_INFO = 1,
  RETRO_LOG_WARN = 2,
  RETRO_LOG_ERROR = 3,
  RETRO_LOG_DUMMY = 0x7fffffff,
};

enum retro_hw_context_type : int {
  RETRO_HW_CONTEXT_NONE = 0,
  RETRO_HW_CONTEXT_OPENGL = 1,
  RETRO_HW_CONTEXT_OPENGLES2 = 2,
  RETRO_HW_CONTEXT_OPENGL_CORE = 3,
  RETRO_HW_CONTEXT_OPENGLES3 = 4,
  RETRO_HW_CONTEXT_OPENGLES_VERSION = 5,
  RETRO_HW_CONTEXT_VULKAN = 6,
  RETRO_HW_CONTEXT_DUMMY = 0x7fffffff,
};

// Filled by the core, which keeps ownership of the strings; RetroCore::open() copies the name and
// version it needs.
struct retro_system_info {
  const char* library_name;
  const char* library_version;
  const char* valid_extensions;
  // When true, the core opens the game from its path, and load_game() passes null data instead of
  // reading the file into memory.
  bool need_fullpath;
  bool block_extract;
};

struct retro_game_geometry {
  unsigned base_width;
  unsigned base_height;
  // The maximum bounds the frame sizes the core may switch to while running, whereas the base size
  // is the usual picture.
  unsigned max_width;
  unsigned max_height;
  float aspect_ratio;
};

struct retro_system_timing {
  double fps;
  double sample_rate;
};

struct retro_system_av_info {
  retro_game_geometry geometry;
  retro_system_timing timing;
};

// The core may hold on to path and data while the game runs, so load_game() keeps both in its
// LoadedGame record, not just for the call.
struct retro_game_info {
  const char* path;
  const void* data;
  std::size_t size;
  const char* meta;
};

// For GET_VARIABLE the core sets key and the host fills in value; for SET_VARIABLES the core
// passes an array that ends at a null key.
struct retro_variable {
  const char* key;
  const char* value;
};

struct retro_core_option_value {
  const char* value;
  const char* label;
};

struct retro_core_option_definition {
  const char* key;
  const char* desc;
  const char* info;
  // The list ends at an entry with a null value, so the used part is usually shorter than the
  // array.
  retro_core_option_value values[RETRO_NUM_CORE_OPTION_VALUES_MAX];
  const char* default_value;
};

struct retro_core_options_intl {
  retro_core_option_definition* us;
  // May be null when the core has no translation; us holds the English definitions.
  retro_core_option_definition* local;
};

typedef void (*retro_log_printf_t)(retro_log_level level, const char* fmt, ...);

struct retro_log_callback {
  retro_log_printf_t log;
};

typedef void (*retro_hw_context_reset_t)(void);
typedef std::uintptr_t (*retro_hw_get_current_framebuffer_t)(void);
typedef void (*retro_proc_address_t)(void);
typedef retro_proc_address_t (*retro_hw_get_proc_address_t)(const char* sym);

// Filled from both sides during SET_HW_RENDER: the core states the context it wants and its reset
// and destroy functions, and the host supplies get_current_framebuffer and get_proc_address.
struct retro_hw_render_callback {
  retro_hw_context_type context_type;
  retro_hw_context_reset_t context_reset;
  retro_hw_get_current_framebuffer_t get_current_framebuffer;
  retro_hw_get_proc_address_t get_proc_address;
  bool depth;
  bool stencil;
  // True when the core draws with OpenGL's origin at the bottom left, which decides whether the
  // picture needs flipping for display.
  bool bottom_left_origin;
  unsigned version_major;
  unsigned version_minor;
  bool cache_context;
  retro_hw_context_reset_t context_destroy;
  bool debug_context;
};

// Callbacks the host hands to the core.
typedef bool (*retro_environment_t)(unsigned cmd, void* data);
// pitch is the distance between rows in bytes, not pixels, and may exceed the visible width. Null
// data means the previous frame is to be shown again.
typedef void (*retro_video_refresh_t)(const void* data, unsigned width, unsigned height,
                                      std::size_t pitch);
typedef void (*retro_audio_sample_t)(std::int16_t left, std::int16_t right);
// A frame is one left and one right sample, so data holds 2 * frames values; the result is the
// number of frames taken.
typedef std::size_t (*retro_audio_sample_batch_t)(const std::int16_t* data, std::size_t frames);
typedef void (*retro_input_poll_t)(void);
typedef std::int16_t (*retro_input_state_t)(unsigned port, unsigned device, unsigned index,
                                            unsigned id);

// Entry points the core exports, as function-pointer types for dlsym.
typedef void (*retro_init_fn)(void);
typedef void (*retro_deinit_fn)(void);
typedef unsigned (*retro_api_version_fn)(void);
typedef void (*retro_get_system_info_fn)(retro_system_info* info);
typedef void (*retro_get_system_av_info_fn)(retro_system_av_info* info);
typedef void (*retro_set_environment_fn)(retro_environment_t);
typedef void (*retro_set_video_refresh_fn)(retro_video_refresh_t);
// RetroCore::open() treats this entry point as optional, unlike the batch version.
typedef void (*retro_set_audio_sample_fn)(retro_audio_sample_t);
typedef void (*retro_set_audio_sample_batch_fn)(retro_audio_sample_batch_t);
typedef void (*retro_set_input_poll_fn)(retro_input_poll_t);
typedef void (*retro_set_input_state_fn)(retro_input_state_t);
typedef void (*retro_set_controller_port_device_fn)(unsigned port, unsigned device);
typedef bool (*retro_load_game_fn)(const retro_game_info* game);
typedef void (*retro_unload_game_fn)(void);
typedef void (*retro_run_fn)(void);
// The state functions and the memory functions may be absent from a core; save_state(),
// load_state() and battery_region() check for null before use.
typedef std::size_t (*retro_serialize_size_fn)(void);
typedef bool (*retro_serialize_fn)(void* data, std::size_t size);
typedef bool (*retro_unserialize_fn)(const void* data, std::size_t size);
// The pointer leads into the core's own memory, so a write through it changes the running game.
typedef void* (*retro_get_memory_data_fn)(unsigned id);
typedef std::size_t (*retro_get_memory_size_fn)(unsigned id);

}  // extern "C"

static_assert(sizeof(void*) == 8, "the libretro layouts below are those of a 64-bit target");
static_assert(sizeof(bool) == 1 && sizeof(unsigned) == 4 && sizeof(float) == 4);
static_assert(sizeof(retro_pixel_format) == 4 && sizeof(retro_log_level) == 4 &&
              sizeof(retro_hw_context_type) == 4);

static_assert(sizeof(retro_system_info) == 32);
static_assert(offsetof(retro_system_info, library_version) == 8);
static_assert(offsetof(retro_system_info, valid_extensions) == 16);
static_assert(offsetof(retro_system_info, need_fullpath) == 24);
// Three 8-byte pointers end at 24, the two bools take 24 and 25, and padding to 8-byte alignment
// brings the size to 32.
static_assert(offsetof(retro_system_info, block_extract) == 25);

static_assert(sizeof(retro_game_geometry) == 20);
static_assert(offsetof(retro_game_geometry, max_height) == 12);
static_assert(offsetof(retro_game_geometry, aspect_ratio) == 16);
static_assert(sizeof(retro_system_timing) == 16);
static_assert(sizeof(retro_system_av_info) == 40);
// The geometry ends at 20, but the doubles in timing need 8-byte alignment, so 4 bytes of padding
// put it at 24 and the total at 40.
static_assert(offsetof(retro_system_av_info, timing) == 24);

static_assert(sizeof(retro_game_info) == 32);
static_assert(offsetof(retro_game_info, data) == 8);
static_assert(offsetof(retro_game_info, size) == 16);
static_assert(offsetof(retro_game_info, meta) == 24);

static_assert(sizeof(retro_variable) == 16 && offsetof(retro_variable, value) == 8);
static_assert(sizeof(retro_core_option_value) == 16);
static_assert(offsetof(retro_core_option_definition, values) == 24);
// Three pointers take 24 bytes and 128 pairs of 16 bytes take 2048, so default_value lies at 2072
// and the whole definition takes 2080.
static_assert(offsetof(retro_core_option_definition, default_value) == 24 + 128 * 16);
static_assert(sizeof(retro_core_option_definition) == 24 + 128 * 16 + 8);
static_assert(sizeof(retro_core_options_intl) == 16 &&
              offsetof(retro_core_options_intl, local) == 8);
static_assert(sizeof(retro_log_callback) == 8);

static_assert(offsetof(retro_hw_render_callback, context_reset) == 8);
static_assert(offsetof(retro_hw_render_callback, get_current_framebuffer) == 16);
static_assert(offsetof(retro_hw_render_callback, get_proc_address) == 24);
static_assert(offsetof(retro_hw_render_callback, depth) == 32);
static_assert(offsetof(retro_hw_render_callback, stencil) == 33);
static_assert(offsetof(retro_hw_render_callback, bottom_left_origin) == 34);
// The three bools occupy 32 to 34; one byte of padding aligns the 4-byte version number at 36.
static_assert(offsetof(retro_hw_render_callback, version_major) == 36);
static_assert(offsetof(retro_hw_render_callback, version_minor) == 40);
static_assert(offsetof(retro_hw_render_callback, cache_context) == 44);
static_assert(offsetof(retro_hw_render_callback, context_destroy) == 48);
static_assert(offsetof(retro_hw_render_callback, debug_context) == 56);
// debug_context ends at 57, and tail padding rounds the size up to 64.
static_assert(sizeof(retro_hw_render_callback) == 64);

static_assert(RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 0) == 257u);
static_assert(RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 1) == 513u);
static_assert(RETRO_ENVIRONMENT_SET_HW_SHARED_CONTEXT == 0x1002Cu);
