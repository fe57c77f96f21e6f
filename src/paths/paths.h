#pragma once

// Where the data directory and the resource folders (cores, BIOS) are, and how
// a path is stored in JSON so that the collection survives a move of the data
// directory. Nothing here reports an error: failed queries take fixed branches.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace paths {

namespace fs = std::filesystem;

// The file that marks a development checkout, at the checkout's root.
inline constexpr std::string_view BUILD_MANIFEST = "cartvale-checkout.toml";

fs::path data_dir();
// The user's home folder: HOME, else the password database.
std::optional<fs::path> home_dir();
// XDG_DATA_HOME when it is absolute, else ~/.local/share; the default data
// directory is "cartvale" inside it.
std::optional<fs::path> user_data_home();
fs::path user_resource_dir(std::string_view kind);
std::optional<fs::path> checkout_dir(const fs::path& start, const fs::path& kind);
std::optional<fs::path> development_cwd();
bool has_files(const fs::path& folder);
void reveal_in_file_manager(const fs::path& path);
std::string portable_path(const fs::path& data_dir, const fs::path& path);
fs::path resolve_portable_path(const fs::path& data_dir, std::string_view stored);
void hint_checkout_resources();

// Part-by-part path helpers used wherever two paths are compared. Repeated and
// trailing separators are ignored and interior "." parts dropped; ".." is kept
// as a part of its own.
std::vector<std::string> components(const fs::path& path);
// True when `prefix`'s parts lead `path`'s parts.
bool starts_with(const fs::path& path, const fs::path& prefix);
bool same_path(const fs::path& a, const fs::path& b);
// A part that names an entry of its folder: not empty, ".", ".." or a root.
bool is_plain_name(std::string_view part);
// The parts of `path` after `prefix`, when `prefix` leads it and every one of
// them is a plain name; none otherwise. This is the "lies inside" test that
// cannot be fooled by "..".
std::optional<std::vector<std::string>> plain_parts_below(const fs::path& path,
                                                          const fs::path& prefix);

// The path of the running executable, when it can be read.
std::optional<fs::path> current_exe();

}  // namespace paths
