#pragma once

// settings.json: the few choices of the user that outlive a run. The file is
// read once at start-up; every later change reads it afresh, sets its own
// keys and writes the whole file, so a writer never undoes another writer's
// key with a stale copy. Main thread only: the collection lock keeps a second
// copy of the program away from the file.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "io/error.h"
#include "rom_manager/mod.h"

namespace settings {

inline constexpr float DEFAULT_COLLECTION_ZOOM = 0.67f;
inline constexpr float MIN_COLLECTION_ZOOM = 0.5f;
inline constexpr float MAX_COLLECTION_ZOOM = 1.35f;

// A settings file is a few hundred bytes; anything far larger is not ours and
// is refused before it is read into memory.
inline constexpr std::uint64_t MAX_SETTINGS_FILE_BYTES = 1u << 20;

// The in-memory form; the members are in the order of the file's keys.
struct AppSettings {
  // Imports, launches, update checks and cover downloads wait for it.
  bool legal_acknowledged = false;
  // Cover art may be downloaded (only once the legal notice is accepted).
  bool cover_art_opt_in = false;
  bool automatic_updates = false;
  // Card size factor of the grid, kept within the limits above.
  float collection_zoom = DEFAULT_COLLECTION_ZOOM;
  bool favorites_only = false;
  std::optional<rom_manager::System> system_filter;
  // "Not Now" was answered to the desktop-menu prompt.
  bool menu_entry_declined = false;

  bool operator==(const AppSettings&) const = default;
};

// The zoom kept within its limits; a value that is not a number (only a bug
// can make one) becomes the default rather than reaching the file.
float clamp_zoom(float zoom);

// The file's exact bytes: one key per line, two-space indent, `system_filter`
// left out when none, the zoom clamped as the shortest float that reads back
// the same, no line end after the closing brace.
std::string to_text(const AppSettings& settings);

// Plain functions on a path; nothing is cached between calls.
struct SettingsStore {
  // A missing file gives the defaults. Any other read failure is that error;
  // contents that are not a settings object (a repeated key, a wrong type,
  // text after the object) are InvalidData naming the line and column.
  static io::Result<AppSettings> load(const std::filesystem::path& path);
  // Writes `to_text` crash-safely; the old file stays on failure.
  static io::Status save(const std::filesystem::path& path, const AppSettings& settings);
  // The one way a setting changes: loads the file afresh (a load error writes
  // nothing and is returned), lets `set` change its own keys, saves, and
  // returns what was saved so the caller can update its copies.
  static io::Result<AppSettings> change(const std::filesystem::path& path,
                                        const std::function<void(AppSettings&)>& set);
};

}  // namespace settings
