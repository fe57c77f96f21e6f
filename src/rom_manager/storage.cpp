#include "rom_manager/storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include "atomic_file/atomic_file.h"
#include "digest/sha256.h"
#include "io/file.h"
#include "logging/logging.h"
#include "paths/paths.h"
#include "rom_manager/detection.h"
#include "rom_manager/disc_set.h"
#include "rom_manager/gdi.h"
#include "text/utf8.h"

namespace rom_manager::storage {
namespace {

constexpr size_t COPY_CHUNK = 1024 * 1024;
constexpr size_t HASH_CHUNK = 256 * 1024;
constexpr uint64_t PROGRESS_STEP = 512 * 1024;

CARTVALE_LOG_TARGET("cartvale::rom_manager::storage")

tl::unexpected<io::Error> cancelled() { return io::fail(io::ErrorKind::Interrupted, "cancelled"); }
tl::unexpected<io::Error> unsafe_folder() {
  return io::fail(io::ErrorKind::Other, "unsafe game folder");
}

using io::Fd;
using io::fsync_retrying;
using io::read_retrying;

bool write_all(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

fs::path join_parts(const std::vector<std::string>& parts, size_t count) {
  fs::path out;
  for (size_t i = 0; i < count && i < parts.size(); ++i) out /= parts[i];
  return out;
}

// The folder a path lies in, part by part: none for a root or an empty path,
// an empty path for a bare file name.
std::optional<fs::path> parent_of(const fs::path& path) {
  auto parts = paths::components(path);
  if (parts.empty() || (parts.size() == 1 && parts[0] == "/")) return std::nullopt;
  return join_parts(parts, parts.size() - 1);
}

// The last part when it names an entry of its folder ("x/.." has none).
std::optional<std::string> file_name_of(const fs::path& path) {
  auto parts = paths::components(path);
  if (parts.empty() || !paths::is_plain_name(parts.back())) return std::nullopt;
  return parts.back();
}

// The text after the file name's last dot, lower-cased in ASCII; none when
// there is no dot, the only dot leads the name, or the text is not UTF-8.
std::optional<std::string> extension_lower(const fs::path& path) {
  auto name = file_name_of(path);
  if (!name) return std::nullopt;
  size_t dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name->substr(dot + 1);
  if (!text::is_valid_utf8(ext)) return std::nullopt;
  return text::ascii_lowercase(ext);
}

bool is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The same path with the extension replaced; the name keeps its folder.
fs::path with_replaced_extension(const fs::path& path, std::string_view extension) {
  fs::path out = path;
  out.replace_extension(extension);
  return out;
}

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Folders on the way to `folder` that do not exist yet, deepest first.
std::vector<fs::path> missing_folders(const fs::path& folder) {
  std::vector<fs::path> out;
  fs::path current = folder;
  while (!current.empty()) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) == 0 || errno != ENOENT) break;
    out.push_back(current);
    fs::path up = current.parent_path();
    if (up == current) break;
    current = up;
  }
  return out;
}

std::string progress_label(const fs::path& path) {
  auto name = file_name_of(path);
  if (!name || !text::is_valid_utf8(*name)) return "ROM";
  return *name;
}

// The fingerprint of an already computed bundle.
io::Result<std::string> fingerprint_files(const std::vector<fs::path>& files,
                                          const Progress& progress,
                                          const std::atomic<bool>& cancel) {
  std::vector<uint64_t> sizes;
  uint64_t total = 0;
  for (const auto& file : files) {
    struct stat st {};
    uint64_t size = ::stat(file.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    sizes.push_back(size);
    total = saturating_add(total, size);
  }
  auto fraction = [total](uint64_t done) -> float {
    if (total == 0) return 0.0f;
    double f = static_cast<double>(done) / static_cast<double>(total);
    return static_cast<float>(std::min(f, 1.0));
  };
  auto report = [&](const std::string& label, uint64_t hashed, uint64_t size, uint64_t done) {
    if (progress) progress(label, hashed, size, fraction(done));
  };

  std::vector<char> buffer(HASH_CHUNK);
  std::vector<digest::Sha256Digest> digests;
  uint64_t done_before = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const fs::path& file = files[i];
    const uint64_t size = sizes[i];
    auto opened = io::open_regular_file(file);
    if (!opened) return io::fail(std::move(opened.error()));
    Fd fd = std::move(*opened);
    const std::string label = progress_label(file);
    report(label, 0, size, done_before);
    if (cancel.load(std::memory_order_relaxed)) return cancelled();

    digest::Sha256 ctx;
    uint64_t hashed = 0;
    uint64_t reported = 0;
    for (;;) {
      ssize_t n = read_retrying(fd.get(), buffer.data(), buffer.size());
      if (n < 0) return io::fail(io::Error::last_os_error());
      if (n == 0) break;
      ctx.update(buffer.data(), static_cast<size_t>(n));
      hashed += static_cast<uint64_t>(n);
      if (hashed - reported >= PROGRESS_STEP) {
        report(label, hashed, size, saturating_add(done_before, hashed));
        reported = hashed;
      }
      if (cancel.load(std::memory_order_relaxed)) return cancelled();
    }
    report(label, hashed, std::max(size, hashed), saturating_add(done_before, hashed));
    digests.push_back(ctx.finish());
    done_before = saturating_add(done_before, size);
  }

  std::sort(digests.begin(), digests.end());
  digest::Sha256 ctx;
  uint64_t count = digests.size();
  unsigned char count_bytes[8];
  for (int i = 0; i < 8; ++i) count_bytes[i] = static_cast<unsigned char>(count >> (8 * i));
  ctx.update(count_bytes, sizeof count_bytes);
  for (const auto& one : digests) ctx.update(one.data(), one.size());
  return ctx.finish_hex();
}

// Removes everything inside the open folder `dir`. Entries are listed first
// and removed afterwards, so the listing never sees its own changes.
io::Status remove_contents(int dir) {
  int listing_fd = ::dup(dir);
  if (listing_fd < 0) return io::fail(io::Error::last_os_error());
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    int code = errno;
    ::close(listing_fd);
    return io::fail_errno(code);
  }
  std::vector<std::string> names;
  int list_error = 0;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      list_error = errno;
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(listing);

  io::Status first = {};
  if (list_error != 0) first = io::fail_errno(list_error);
  auto keep_first = [&first](io::Status status) {
    if (first && !status) first = std::move(status);
  };
  for (const auto& name : names) {
    if (::unlinkat(dir, name.c_str(), 0) == 0) continue;
    if (errno != EISDIR && errno != EPERM) {
      if (errno != ENOENT) keep_first(io::fail(io::Error::last_os_error()));
      continue;
    }
    // O_NOFOLLOW: a folder that was swapped for a symbolic link since the
    // listing is refused rather than entered.
    Fd child(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (child.get() < 0) {
      keep_first(io::fail(io::Error::last_os_error()));
      continue;
    }
    keep_first(remove_contents(child.get()));
    child.close();
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
      keep_first(io::fail(io::Error::last_os_error()));
  }
  return first;
}

// The collection stores a managed path as text relative to the data
// directory; a file unpacked under a name that is not UTF-8 could never be
// saved there, so such a file is copied under a UTF-8 name instead.
bool names_are_utf8_below(const fs::path& data_dir, const fs::path& path) {
  auto parts = paths::plain_parts_below(path, data_dir);
  if (!parts) return false;
  return std::all_of(parts->begin(), parts->end(),
                     [](const std::string& part) { return text::is_valid_utf8(part); });
}

// The regular files of the sheet's folder that are images of the MDS sheet,
// in listing order. Listing errors are returned.
io::Result<std::vector<fs::path>> mdf_images_of(const fs::path& sheet, const fs::path& folder) {
  std::vector<fs::path> images;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return io::fail(io::Error::from_error_code(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return io::fail(io::Error::from_error_code(ec));
    // Joined the way the caller named the folder, like the other companions.
    const fs::path entry = folder / it->path().filename();
    if (disc_set::mdf_belongs_to(sheet, entry) && is_regular(entry)) images.push_back(entry);
  }
  if (ec) return io::fail(io::Error::from_error_code(ec));
  return images;
}

}  // namespace

void push_unique(std::vector<fs::path>& list, const fs::path& path) {
  for (const auto& existing : list)
    if (paths::same_path(existing, path)) return;
  list.push_back(path);
}

io::Result<std::vector<fs::path>> rom_bundle_files(const fs::path& game) {
  std::vector<fs::path> bundle{game};
  auto parent = parent_of(game);
  if (!parent) return io::fail(io::ErrorKind::InvalidInput, "missing parent");
  auto ext = extension_lower(game);
  if (!ext) return bundle;
  // The sheet readers want a folder they can name; a bare file name lies in
  // the current one.
  const fs::path sheet = parent->empty() ? fs::path(".") / game : game;
  if (*ext == "gdi") {
    auto tracks = gdi::tracks(sheet);
    if (!tracks) return tl::unexpected(tracks.error());
    bundle.insert(bundle.end(), tracks->begin(), tracks->end());
  } else if (*ext == "cue") {
    // The tracks as the sheet names them, each checked to be a regular file
    // inside the sheet's folder (a link out of it is refused).
    auto tracks = detection::cue_track_paths(sheet);
    if (!tracks) return tl::unexpected(tracks.error());
    if (tracks->empty()) return io::fail(io::ErrorKind::Other, "no tracks listed in CUE sheet");
    for (const auto& track : *tracks) push_unique(bundle, track);
  } else if (*ext == "bin") {
    fs::path cue = with_replaced_extension(game, "cue");
    if (is_regular(cue)) push_unique(bundle, cue);
  } else if (*ext == "mds") {
    auto images = mdf_images_of(game, parent->empty() ? fs::path(".") : *parent);
    if (!images) return tl::unexpected(images.error());
    if (images->empty()) return io::fail(io::ErrorKind::Other, "missing MDF track");
    for (const auto& image : *images) push_unique(bundle, image);
  } else if (*ext == "mdf") {
    fs::path mds = with_replaced_extension(game, "mds");
    if (is_regular(mds)) push_unique(bundle, mds);
  }
  return bundle;
}

io::Status copy_file_into(const fs::path& source, const fs::path& destination,
                          const std::atomic<bool>& cancel, const CopyProgress& progress) {
  if (paths::same_path(source, destination)) return {};
  if (!file_name_of(destination)) return io::fail(io::ErrorKind::InvalidInput, "missing filename");
  const fs::path folder = destination.parent_path();
  std::vector<fs::path> created = missing_folders(folder);
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return io::fail(io::Error::from_error_code(ec));
  }

  auto opened = io::open_regular_file(source);
  if (!opened) return io::fail(std::move(opened.error()));
  Fd input = std::move(*opened);
  struct stat st {};
  uint64_t size = ::fstat(input.get(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;

  const fs::path temp = atomic_file::temp_sibling(destination);
  Fd output(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  // A failed exclusive create means the name is someone else's: leave it.
  if (output.get() < 0) return io::fail(io::Error::last_os_error());
  auto abandon = [&](io::Error error) {
    output.close();
    ::unlink(temp.c_str());
    return io::fail(std::move(error));
  };

  std::vector<char> buffer(COPY_CHUNK);
  uint64_t copied = 0;
  if (progress) progress(source, 0, size);
  for (;;) {
    if (cancel.load(std::memory_order_relaxed))
      return abandon(io::Error(io::ErrorKind::Interrupted, "cancelled"));
    ssize_t n = read_retrying(input.get(), buffer.data(), buffer.size());
    if (n < 0) return abandon(io::Error::last_os_error());
    if (n == 0) break;
    if (!write_all(output.get(), buffer.data(), static_cast<size_t>(n)))
      return abandon(io::Error::last_os_error());
    copied += static_cast<uint64_t>(n);
    if (progress) progress(source, copied, size);
  }
  if (fsync_retrying(output.get()) != 0) return abandon(io::Error::last_os_error());
  if (output.close() != 0) return abandon(io::Error::last_os_error());
  if (::rename(temp.c_str(), destination.c_str()) != 0) return abandon(io::Error::last_os_error());
  // The rename and any folder made for it only last once their folders'
  // entries are on the device; a collection saved afterwards names this copy.
  atomic_file::sync_folder(folder);
  for (const auto& made : created) atomic_file::sync_folder(made.parent_path());
  return {};
}

io::Result<fs::path> copy_bundle(const fs::path& game, const fs::path& destination_folder,
                                 const std::atomic<bool>& cancel, const CopyProgress& progress) {
  auto bundle = rom_bundle_files(game);
  if (!bundle) return tl::unexpected(bundle.error());
  auto game_folder = parent_of(game);
  if (!game_folder) return io::fail(io::ErrorKind::Other, "missing parent");
  auto game_name = file_name_of(game);
  if (!game_name) return io::fail(io::ErrorKind::Other, "missing filename");

  // Anything already at the destination's name, even a dangling symbolic
  // link, is not ours to remove when the copy fails.
  struct stat st {};
  const bool existed = ::lstat(destination_folder.c_str(), &st) == 0 || errno != ENOENT;

  auto copy_all = [&]() -> io::Status {
    for (auto it = bundle->rbegin(); it != bundle->rend(); ++it) {
      if (cancel.load(std::memory_order_relaxed)) return cancelled();
      auto relative = paths::plain_parts_below(*it, *game_folder);
      if (!relative || relative->empty()) return io::fail(io::ErrorKind::Other, "prefix not found");
      // The collection stores the copy's path as UTF-8 text, so the copy's
      // name must be UTF-8 even when the original's is not.
      fs::path target = destination_folder;
      for (const auto& part : *relative) target /= text::lossy_utf8(part);
      auto copied = copy_file_into(*it, target, cancel, progress);
      if (!copied) return copied;
    }
    return {};
  };

  auto status = copy_all();
  if (!status) {
    if (!existed) {
      auto removed = remove_tree(destination_folder);
      if (!removed)
        log()->warn("could not remove {} after a failed copy: {}", destination_folder.string(),
                    removed.error().message);
    }
    return tl::unexpected(status.error());
  }
  return destination_folder / text::lossy_utf8(*game_name);
}

io::Result<fs::path> ingest_rom_cancellable(const fs::path& game, const fs::path& data_dir,
                                            std::string_view id, const std::atomic<bool>& cancel) {
  // The id becomes a folder name that a failed copy removes again: it must not
  // reach outside data/roms.
  if (!is_safe_game_id(id)) return io::fail(io::ErrorKind::Other, "unsafe game ID");
  auto ext = extension_lower(game);
  const bool sheet = ext && (*ext == "gdi" || *ext == "mds" || *ext == "cue");
  if (!sheet && is_managed_path(data_dir, game) && names_are_utf8_below(data_dir, game))
    return game;
  return copy_bundle(game, data_dir / "roms" / std::string(id), cancel);
}

bool is_managed_path(const fs::path& data_dir, const fs::path& path) {
  return paths::plain_parts_below(path, data_dir / "roms").has_value() ||
         paths::plain_parts_below(path, data_dir / "imports").has_value();
}

io::Result<std::string> content_fingerprint_with_progress(const fs::path& game,
                                                          const Progress& progress,
                                                          const std::atomic<bool>& cancel) {
  auto bundle = rom_bundle_files(game);
  if (!bundle) return tl::unexpected(bundle.error());
  return fingerprint_files(*bundle, progress, cancel);
}

io::Result<std::string> content_fingerprint(const fs::path& game) {
  static const std::atomic<bool> never{false};
  return content_fingerprint_with_progress(game, {}, never);
}

io::Status check_directory(const fs::path& root, const fs::path& folder) {
  auto parts = paths::plain_parts_below(folder, root);
  if (!parts) return unsafe_folder();
  fs::path current = root;
  for (const auto& part : *parts) {
    current /= part;
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      // Nothing further down can exist either.
      if (errno == ENOENT) return {};
      return io::fail(io::Error::last_os_error());
    }
    if (!S_ISDIR(st.st_mode)) return unsafe_folder();
  }
  return {};
}

io::Status check_game_folders(const fs::path& data_dir, const RomEntry& entry) {
  if (!is_safe_game_id(entry.id)) return io::fail(io::ErrorKind::Other, "unsafe game ID");
  for (const char* kind : {"roms", "states", "saves"}) {
    auto status = check_directory(data_dir, data_dir / kind / entry.id);
    if (!status) return status;
  }
  // Any path that starts with data/imports is examined, so one that climbs back
  // out with ".." is refused rather than treated as lying elsewhere.
  if (paths::starts_with(entry.path, data_dir / "imports")) {
    auto folder = parent_of(entry.path);
    if (!folder) return unsafe_folder();
    return check_directory(data_dir, *folder);
  }
  return {};
}

bool is_safe_game_id(std::string_view id) { return rom_manager::is_valid_game_id(id); }

void prune_empty_managed_ancestors(const fs::path& data_dir, const fs::path& path) {
  for (const char* managed : {"roms", "imports"}) {
    const fs::path base = data_dir / managed;
    auto parts = paths::plain_parts_below(path, base);
    if (!parts) continue;
    // The path's parent is base/parts[0..n-1); base itself stays.
    for (size_t depth = parts->size(); depth-- > 1;) {
      const fs::path folder = base / join_parts(*parts, depth);
      DIR* listing = ::opendir(folder.c_str());
      if (listing == nullptr) return;
      bool empty = true;
      while (dirent* entry = ::readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
          empty = false;
          break;
        }
      }
      ::closedir(listing);
      if (!empty || ::rmdir(folder.c_str()) != 0) return;
    }
    return;
  }
}

io::Status remove_tree(const fs::path& path) {
  Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) {
    if (errno == ENOENT) return {};
    // A symbolic link (ELOOP) or anything else that is not a folder goes
    // itself; what a link points at is never touched.
    if (errno != ELOOP && errno != ENOTDIR) return io::fail(io::Error::last_os_error());
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return io::fail(io::Error::last_os_error());
    return {};
  }
  auto contents = remove_contents(dir.get());
  dir.close();
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) {
    if (!contents) return contents;
    return io::fail(io::Error::last_os_error());
  }
  return contents;
}

}  // namespace rom_manager::storage
