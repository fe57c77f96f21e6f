/*
 * Locates the data and resource folders, and turns paths into text that still resolves once the
 * data directory has moved. Lookups try environment variables first, then a development checkout
 * (for resources), then folders under the user's home. `portable_path` and `resolve_portable_path`
 * are a pair: one writes a path relative to the data directory, the other appends such text to the
 * directory it is given, and both rely on `unresolved_form` for texts with dot parts. Paths are
 * compared by the parts `components` finds in their text, so symbolic links are not followed
 * there.
 */
#include "paths/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "logging/logging.h"
#include "process/spawn.h"
#include "text/utf8.h"

namespace paths {
namespace {

// A variable that is set but empty counts as unset, so `CARTVALE_DATA_DIR=` falls through to the
// next choice instead of giving an empty path.
std::optional<std::string> env_nonempty(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// An existence query whose failure counts as "exists".
bool exists_or_unknown(const fs::path& p) {
  std::error_code ec;
  bool found = fs::exists(p, ec);
  return found || ec;
}

bool is_dir_followed(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool is_file_followed(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool holds_manifest(const fs::path& folder) { return is_file_followed(folder / BUILD_MANIFEST); }

// Splits at '/' (and optionally backslash) into non-empty segments.
std::vector<std::string_view> split_segments(std::string_view text, bool backslash_too) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // The index runs one past the last character so that the end closes the final segment. "a//b"
  // gives "a" at i = 1, nothing at i = 2, where start is also 2, and "b" at i = 4.
  for (size_t i = 0; i <= text.size(); ++i) {
    bool sep = i == text.size() || text[i] == '/' || (backslash_too && text[i] == '\\');
    if (sep) {
      if (i > start) out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

bool is_dot_segment(std::string_view s) { return s == "." || s == ".."; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool has_drive_prefix(std::string_view stored) {
  return stored.size() >= 3 && is_ascii_letter(stored[0]) && stored[1] == ':' &&
         (stored[2] == '\\' || stored[2] == '/');
}

bool is_relative_text(std::string_view stored) {
  return stored.empty() || (stored[0] != '/' && stored[0] != '\\' && !has_drive_prefix(stored));
}

// Nothing can exist below a device file: every lookup through it fails with
// "not a directory", whatever the current folder is.
constexpr std::string_view UNRESOLVED_ROOT = "/dev/null/";

// A stored path with a "." or ".." part is never resolved: appended to the
// data directory it could climb out of it, and left as it is a relative
// text would be looked up in whatever the current folder is. It is placed
// below `UNRESOLVED_ROOT` instead, so that it counts as missing, and
// `portable_path` writes the original text back. Only an absolute POSIX
// path outside the data directory stays as it is: the same file from
// anywhere, and not the data directory's.
std::optional<fs::path> unresolved_form(const fs::path& data_dir, std::string_view stored) {
  // Relative text is split at '/' only, because a backslash is an ordinary character in a POSIX
  // name: "a\..\b" is one segment without a dot part, while "C:\a\..\b" has four segments, one of
  // them "..".
  const bool relative = is_relative_text(stored);
  bool dotted = false;
  for (auto s : split_segments(stored, !relative)) dotted = dotted || is_dot_segment(s);
  if (!dotted) return std::nullopt;
  // A dotted text is not empty, so stored[0] exists. With "/data" as the data directory,
  // "/data/../x" becomes "/dev/null//data/../x", while "/etc/../x" gives none.
  if (stored[0] == '/' && !starts_with(fs::path(std::string(stored)), data_dir))
    return std::nullopt;
  return fs::path(std::string(UNRESOLVED_ROOT) + std::string(stored));
}

}  // namespace

std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> out;
  const std::string& text = path.native();
  if (!text.empty() && text.front() == '/') out.emplace_back("/");
  for (std::string_view segment : split_segments(text, false)) {
    if (segment == ".") continue;
    out.emplace_back(segment);
  }
  // A path that is only "." names the current folder.
  if (out.empty() && !text.empty()) out.emplace_back(".");
  return out;
}

// Comparing whole parts keeps "/data2" from counting as below "/data", as a plain text prefix
// would. An empty prefix has no parts and leads every path.
bool starts_with(const fs::path& path, const fs::path& prefix) {
  auto parts = components(path);
  auto lead = components(prefix);
  if (lead.size() > parts.size()) return false;
  for (size_t i = 0; i < lead.size(); ++i)
    if (parts[i] != lead[i]) return false;
  return true;
}

bool same_path(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

bool is_plain_name(std::string_view part) {
  return !part.empty() && part != "." && part != ".." && part.find('/') == std::string_view::npos;
}

std::optional<std::vector<std::string>> plain_parts_below(const fs::path& path,
                                                          const fs::path& prefix) {
  auto parts = components(path);
  auto lead = components(prefix);
  if (lead.size() > parts.size()) return std::nullopt;
  for (size_t i = 0; i < lead.size(); ++i)
    if (parts[i] != lead[i]) return std::nullopt;
  // Empty when both paths have the same parts, so a caller that needs an entry below `prefix` must
  // test for that, as `portable_path` does.
  std::vector<std::string> rest(parts.begin() + static_cast<long>(lead.size()), parts.end());
  for (const auto& part : rest)
    if (!is_plain_name(part)) return std::nullopt;
  return rest;
}

std::optional<fs::path> current_exe() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe;
}

std::optional<fs::path> home_dir() {
  if (auto home = env_nonempty("HOME")) return fs::path(*home);
  // sysconf gives -1 when there is no fixed limit, hence the fallback size. `entry` points into
  // `buffer`, so pw_dir must be copied into a path before the buffer goes away. A user without an
  // entry gives return value 0 with `result` null.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_dir && *result->pw_dir)
    return fs::path(result->pw_dir);
  return std::nullopt;
}

std::optional<fs::path> user_data_home() {
  if (auto xdg = env_nonempty("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute())
    return fs::path(*xdg);
  if (auto home = home_dir()) return *home / ".local" / "share";
  return std::nullopt;
}

fs::path data_dir() {
  if (auto dir = env_nonempty("CARTVALE_DATA_DIR")) return fs::path(*dir);
  if (auto dir = env_nonempty("HOLLOWFEN_DATA_DIR")) return fs::path(*dir);

  const std::optional<fs::path> data_home = user_data_home();
  if (!data_home) return fs::path(".dev");

  fs::path current = *data_home / "cartvale";
  fs::path legacy = *data_home / "hollowfen";
  // A failed query counts as existing, so `current` is passed over only when it is known to be
  // absent; a lookup error does not switch to the other folder's data.
  if (exists_or_unknown(current)) return current;
  if (exists_or_unknown(legacy)) return legacy;
  return current;
}

// A manifest without a `kind` folder beside it does not end the climb; both must be in the same
// folder.
std::optional<fs::path> checkout_dir(const fs::path& start, const fs::path& kind) {
  fs::path folder = start;
  while (true) {
    if (holds_manifest(folder) && is_dir_followed(folder / kind)) return folder / kind;
    // Parents come from the text, not the file system; the root is its own
    // parent, which ends the walk.
    if (!folder.has_parent_path()) break;
    fs::path parent = folder.parent_path();
    if (parent == folder) break;
    folder = parent;
  }
  return std::nullopt;
}

// Returns the current folder, not the checkout, when a folder above the executable holds the
// manifest. The current folder may lie elsewhere, so `user_resource_dir` still has to search
// upward from it.
std::optional<fs::path> development_cwd() {
  auto exe = current_exe();
  if (!exe) return std::nullopt;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  bool cwd_known = !ec;
  fs::path folder = exe->parent_path();
  while (!folder.empty()) {
    if (holds_manifest(folder)) {
      if (!cwd_known) return std::nullopt;
      return cwd;
    }
    fs::path parent = folder.parent_path();
    if (parent == folder) break;
    folder = parent;
  }
  return std::nullopt;
}

fs::path user_resource_dir(std::string_view kind) {
  // HOLLOWFEN_ROOT is read only when CARTVALE_ROOT is unset or empty. The root is tested per kind,
  // so "cores" may come from it while "bios" comes from the data directory.
  std::optional<std::string> root = env_nonempty("CARTVALE_ROOT");
  if (!root) root = env_nonempty("HOLLOWFEN_ROOT");
  if (root && is_dir_followed(fs::path(*root) / kind)) return fs::path(*root) / kind;
  if (auto cwd = development_cwd()) {
    if (auto found = checkout_dir(*cwd, kind)) return *found;
  }
  return data_dir() / kind;
}

bool has_files(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    std::string name = text::lossy_utf8(it->path().filename().native());
    if (name.empty() || name.front() != '.') return true;
  }
  return false;
}

// Covers an executable inside a checkout that is started from outside it: no checkout is found
// above the current folder, so the data directory is read although the checkout has the files. It
// only logs; nothing is copied.
void hint_checkout_resources() {
  static auto log = logging::get("cartvale::paths");
  auto exe = current_exe();
  for (const char* kind : {"cores", "bios"}) {
    fs::path resource = user_resource_dir(kind);
    if (has_files(resource)) continue;
    if (!exe || !exe->has_parent_path()) continue;
    auto checkout = checkout_dir(exe->parent_path(), kind);
    if (!checkout || same_path(*checkout, resource) || !has_files(*checkout)) continue;
    log->info(
        "{} has files but CartVale now reads {} from {}; copy them there, run from the checkout, "
        "or set CARTVALE_ROOT",
        text::lossy_utf8(checkout->native()), kind, text::lossy_utf8(resource.native()));
  }
}

void reveal_in_file_manager(const fs::path& path) {
  std::string last = path.filename().native();
  // The search starts at 1, so ".config" has no extension but "game.zip" has one. A missing path
  // with an extension is not created, which would turn a file's name into a folder.
  bool has_extension = is_plain_name(last) && last.find('.', 1) != std::string::npos;
  std::error_code ec;
  if (!has_extension) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) fs::create_directories(path, ec);
  }
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  (void)process::spawn_detached({"xdg-open", absolute.native()});
}

std::string portable_path(const fs::path& data_dir, const fs::path& path) {
  const std::string& text = path.native();
  if (text.starts_with(UNRESOLVED_ROOT)) {
    std::string_view original = std::string_view(text).substr(UNRESOLVED_ROOT.size());
    // Only what `resolve_portable_path` made of a stored text goes back to it.
    auto again = text::is_valid_utf8(original) ? unresolved_form(data_dir, original) : std::nullopt;
    // Rebuilding the form shows whether the path came from a stored text: "/dev/null/../x" goes
    // back to "../x", but "/dev/null/x" has no dot part and is treated as an ordinary path.
    if (again && again->native() == text) return std::string(original);
  }
  auto rest = plain_parts_below(path, data_dir);
  if (rest && !rest->empty()) {
    std::string joined;
    bool utf8 = true;
    for (const auto& part : *rest) {
      utf8 = utf8 && text::is_valid_utf8(part);
      if (!joined.empty()) joined.push_back('/');
      joined += part;
    }
    if (utf8) return joined;
  }
  return path.native();
}

fs::path resolve_portable_path(const fs::path& data_dir, std::string_view stored) {
  if (!text::is_valid_utf8(stored)) return fs::path(std::string(stored));

  // Must come before the relative branch, which would append "../x" to the data directory and so
  // climb out of it.
  if (auto unresolved = unresolved_form(data_dir, stored)) return *unresolved;

  if (is_relative_text(stored)) {
    fs::path out = data_dir;
    for (auto s : split_segments(stored, false)) out /= fs::path(std::string(s));
    return out;
  }

  auto segments = split_segments(stored, true);
  for (auto s : segments)
    if (is_dot_segment(s)) return fs::path(std::string(stored));

  if (stored[0] == '/' && starts_with(fs::path(std::string(stored)), data_dir))
    return fs::path(std::string(stored));

  // Handles paths stored under a different data directory. With "/new" as the current one,
  // "C:\old\roms\a.nes" splits into "C:", "old", "roms" and "a.nes", and "/new/roms/a.nes" is
  // returned if it exists. With several known folder names, the leftmost whose candidate exists
  // wins.
  for (size_t i = 0; i < segments.size(); ++i) {
    if (segments[i] != "imports" && segments[i] != "roms" && segments[i] != "bios") continue;
    fs::path candidate = data_dir;
    for (size_t j = i; j < segments.size(); ++j) candidate /= fs::path(std::string(segments[j]));
    struct stat st{};
    if (::stat(candidate.c_str(), &st) == 0) return candidate;
  }
  return fs::path(std::string(stored));
}

}  // namespace paths
