#include "menu_entry/menu_entry.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "app_icon/app_icon.h"
#include "atomic_file/atomic_file.h"
#include "io/file.h"
#include "io/file_status.h"
#include "paths/paths.h"
#include "text/utf8.h"

namespace menu_entry {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view NAME_LINE = "Name=CartVale Beta";
// The name line of entries written by earlier versions.
constexpr std::string_view OLD_NAME_LINE = "Name=CartVale";
constexpr std::string_view TRY_EXEC = "TryExec=";

std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

std::string_view trimmed(std::string_view line) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const auto first = line.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  const auto last = line.find_last_not_of(space);
  return line.substr(first, last - first + 1);
}

// Line feed ends a line; a carriage return before it belongs to the ending.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The desktop file as text, or none when it cannot be read or is not UTF-8.
std::optional<std::string> read_text(const fs::path& path) {
  auto bytes = io::read_file(path);
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// The reverse of the TryExec escaping: a doubled backslash is one; any other
// escape is kept as it stands.
std::string unescape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      if (value[i + 1] != '\\') out += '\\';
      out += value[++i];
    } else {
      out += value[i];
    }
  }
  return out;
}

std::string doubled(std::string_view text, char c) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    out += ch;
    if (ch == c) out += c;
  }
  return out;
}

// The path as one quoted argument of an Exec line: the argument quoting
// first, then the backslash escaping every string value gets, then the
// percent doubling that keeps a '%' from starting a field code.
std::string exec_value(std::string_view path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return doubled(doubled(quoted, '\\'), '%');
}

}  // namespace

MenuEntry MenuEntry::in(const fs::path& data_home) {
  return MenuEntry{data_home / "applications" / fmt::format("{}.desktop", APP_ID),
                   data_home / "icons/hicolor/256x256/apps" / fmt::format("{}.png", APP_ID)};
}

EntryState MenuEntry::state(const fs::path& desktop_file, const fs::path& appimage) {
  const std::optional<std::string> text = read_text(desktop_file);
  if (!text) return EntryState::Missing;
  if (!has_marker(*text)) return EntryState::Foreign;
  for (std::string_view line : lines_of(*text)) {
    // Only an unindented key counts, as desktop-entry readers see it.
    if (line.substr(0, TRY_EXEC.size()) != TRY_EXEC) continue;
    const fs::path target = unescape(line.substr(TRY_EXEC.size()));
    if (paths::same_path(target, appimage)) return EntryState::Current;
    return io::regular_file_at(target) ? EntryState::OtherCopy : EntryState::Stale;
  }
  return EntryState::Stale;
}

std::optional<fs::path> running_appimage() {
  auto image = absolute_env("APPIMAGE");
  if (!image || !io::regular_file_at(*image)) return std::nullopt;
  return image;
}

std::optional<fs::path> data_home() {
  if (auto xdg = absolute_env("XDG_DATA_HOME")) return xdg;
  if (auto home = absolute_env("HOME")) return *home / ".local/share";
  return std::nullopt;
}

io::Result<std::string> desktop_file(const fs::path& appimage) {
  const std::string& path = appimage.native();
  if (!text::is_valid_utf8(path))
    return io::fail(io::ErrorKind::InvalidInput, "the AppImage's path is not valid UTF-8");
  if (path.find_first_of("\n\r") != std::string::npos)
    return io::fail(io::ErrorKind::InvalidInput, "the AppImage's path contains a line break");
  // The format has no escape for the other control characters either, and a
  // desktop that reads one as a separator would run something else.
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f)
      return io::fail(io::ErrorKind::InvalidInput,
                      "the AppImage's path contains a control character");
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "{}\n"
      "Comment=A home for your games\n"
      "Exec={}\n"
      "TryExec={}\n"
      "Icon={}\n"
      "Terminal=false\n"
      "Categories=Game;Emulator;\n"
      "{}\n",
      NAME_LINE, exec_value(path), doubled(path, '\\'), APP_ID, MARKER);
}

bool has_marker(std::string_view text) {
  for (std::string_view line : lines_of(text))
    if (trimmed(line) == MARKER) return true;
  return false;
}

io::Status write(const MenuEntry& entry, const fs::path& appimage) {
  if (auto icon = atomic_file::write(entry.icon, app_icon::png()); !icon) return icon;
  auto text = desktop_file(appimage);
  if (!text) return io::fail(std::move(text.error()));
  return atomic_file::write(entry.desktop_file, *text);
}

io::Status remove(const MenuEntry& entry) {
  const std::optional<std::string> text = read_text(entry.desktop_file);
  // Someone else's file, or none: nothing of ours to take away.
  if (!text || !has_marker(*text)) return {};
  if (::unlink(entry.desktop_file.c_str()) != 0) return io::fail(io::Error::last_os_error());
  if (::unlink(entry.icon.c_str()) != 0 && errno != ENOENT)
    return io::fail(io::Error::last_os_error());
  return {};
}

Startup start_up(const fs::path& home, const fs::path& appimage, bool declined) {
  Startup found{MenuEntry::in(home), appimage, false, std::nullopt};
  const EntryState state = MenuEntry::state(found.entry.desktop_file, appimage);
  bool refresh = state == EntryState::Stale;
  if (!refresh) {
    // An entry an earlier version wrote differs only in its name line.
    auto text = desktop_file(appimage);
    auto existing = io::read_file(found.entry.desktop_file);
    if (text && existing) {
      const auto at = text->find(NAME_LINE);
      std::string old = *text;
      old.replace(at, NAME_LINE.size(), OLD_NAME_LINE);
      refresh = *existing == old;
    }
  }
  if (refresh) {
    if (auto written = write(found.entry, appimage); !written)
      found.refresh_failure = written.error();
  }
  const EntryState now = MenuEntry::state(found.entry.desktop_file, appimage);
  found.prompt = !declined && (now == EntryState::Missing || now == EntryState::OtherCopy);
  return found;
}

std::optional<Startup> start_up(bool declined) {
  auto appimage = running_appimage();
  if (!appimage) return std::nullopt;
  auto home = data_home();
  if (!home) return std::nullopt;
  return start_up(*home, *appimage, declined);
}

}  // namespace menu_entry
