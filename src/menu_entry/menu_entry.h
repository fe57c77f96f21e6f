#pragma once

// The desktop menu entry of a program started from an AppImage: a Desktop
// Entry file and the application's icon in the user's data home, written so
// the desktop's menu can start this copy. The program recognises a file it
// wrote by its marker line and, through the file's TryExec line, which copy
// of the AppImage it starts.
//
// Everything here runs on the main thread and touches only the two files;
// the files are the only state, so every question reads them anew.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "io/error.h"

namespace menu_entry {

// The line that marks a desktop file as one this program wrote.
inline constexpr std::string_view MARKER = "X-CartVale-AppImage=true";
// The application id: the desktop file's and the icon's name.
inline constexpr std::string_view APP_ID = "cartvale";

// What the desktop file on disk is, seen from the running AppImage.
enum class EntryState : std::uint8_t {
  // Absent, unreadable, or not valid UTF-8.
  Missing = 0,
  // Ours, and its TryExec names the running AppImage.
  Current = 1,
  // Ours, for another copy that exists as a regular file.
  OtherCopy = 2,
  // Ours, without TryExec or for a copy that is gone.
  Stale = 3,
  // Readable, but written by someone else (no marker line).
  Foreign = 4,
};

// The two files of the entry.
struct MenuEntry {
  std::filesystem::path desktop_file;
  std::filesystem::path icon;

  // applications/cartvale.desktop and icons/hicolor/256x256/apps/cartvale.png
  // below the data home.
  static MenuEntry in(const std::filesystem::path& data_home);

  // Reads the desktop file; never fails.
  static EntryState state(const std::filesystem::path& desktop_file,
                          const std::filesystem::path& appimage);
};

// The running AppImage: `APPIMAGE` when it is set, not empty, absolute and
// names an existing regular file (links followed); otherwise none. An
// unreadable file counts as absent.
std::optional<std::filesystem::path> running_appimage();

// XDG_DATA_HOME when set and absolute, else HOME/.local/share when HOME is
// set and absolute, else none: a relative value would put the menu entry
// wherever the program happened to be started.
std::optional<std::filesystem::path> data_home();

// The desktop file's text for `appimage`. Fails (invalid input) for a path
// that is not UTF-8 or holds a control character, which no quoting can carry
// through a line of the file.
io::Result<std::string> desktop_file(const std::filesystem::path& appimage);

// Whether one of the text's lines, trimmed, is the marker.
bool has_marker(std::string_view text);

// Writes the icon, then the desktop file for `appimage`; the first failure.
io::Status write(const MenuEntry& entry, const std::filesystem::path& appimage);

// Deletes the desktop file and the icon when the desktop file carries the
// marker; a file without it (or one that cannot be read) is left alone and
// counts as removed, as does an icon already gone.
io::Status remove(const MenuEntry& entry);

// The entry of this run as construction finds it.
struct Startup {
  MenuEntry entry;
  std::filesystem::path appimage;
  // Whether the status shelf offers to add the entry.
  bool prompt = false;
  // Why a stale or old entry could not be rewritten.
  std::optional<io::Error> refresh_failure;
};

// Rewrites an entry of ours that is stale or carries the old name line, then
// decides the prompt: only for a missing entry or one of another copy, and
// not after the user declined.
Startup start_up(const std::filesystem::path& data_home, const std::filesystem::path& appimage,
                 bool declined);

// The same for this process: none when not run from an AppImage or without a
// data home.
std::optional<Startup> start_up(bool declined);

}  // namespace menu_entry
