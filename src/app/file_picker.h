#pragma once

// The native file-open dialog behind Add Games: the desktop's file chooser
// portal over the session bus, or, without a portal, `zenity`. Both are asked
// for several files with one filter "ROM / BIOS" over the import extensions.
// `pick_files` blocks until the user answers, so it runs on a thread of its
// own; everything else here is pure and usable from any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Window;

namespace app::file_picker {

namespace fs = std::filesystem;

// The filter's name as the dialogs show it.
inline constexpr std::string_view FILTER_NAME = "ROM / BIOS";

// A glob that matches the extension in any ASCII case: "nes" gives
// "*.[nN][eE][sS]"; characters without case stay as they are ("7z" gives
// "*.7[zZ]"). The portal and zenity both compare globs with case.
std::string case_insensitive_glob(std::string_view extension);

// The local path a "file://" URI names, percent escapes decoded; none for any
// other scheme, a host other than "localhost", a relative path, a bad escape
// or an escaped NUL.
std::optional<fs::path> path_from_file_uri(std::string_view uri);

// The paths zenity printed, one per line; lines that name nothing existing
// are dropped.
std::vector<fs::path> paths_from_zenity_output(std::string_view output);

// zenity's argument vector for the picker: one element per option.
std::vector<std::string> zenity_arguments(const std::vector<std::string>& extensions);

// The portal's name for the window the picker belongs to ("x11:1a00003"),
// or empty where the window system has none.
std::string parent_handle(SDL_Window* window);

// Asks the portal. None when there is no session bus or no file chooser on
// it (the caller then tries zenity); an empty list when the user cancelled.
// `parent` is the parent window's handle ("x11:1a00003"), or empty.
std::optional<std::vector<fs::path>> pick_with_portal(const std::string& parent,
                                                      const std::vector<std::string>& extensions);

// Runs zenity; an empty list when it was cancelled or could not run.
std::vector<fs::path> pick_with_zenity(const std::vector<std::string>& extensions);

// The portal, else zenity: the chosen files, or an empty list.
std::vector<fs::path> pick_files(const std::string& parent,
                                 const std::vector<std::string>& extensions);

}  // namespace app::file_picker
