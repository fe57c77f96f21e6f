/*
 * Swaps the running AppImage for a staged package and can describe how to restart it.
 * replace_image finds the target through destination and passes it to replace_image_at, which
 * copies, verifies, flushes, links the old image aside and then renames. That order matters: until
 * the rename the target path still names the old image, so each earlier failure only has to remove
 * what was added beside it. A returned RestartCommand is run separately, through start.
 */
#include "updates/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cores/catalog.h"
#include "io/file.h"
#include "logging/logging.h"
#include "menu_entry/menu_entry.h"
#include "process/spawn.h"

extern char** environ;

namespace updates::install {

namespace {

namespace fs = std::filesystem;

using Swap = tl::expected<std::optional<RestartCommand>, std::string>;

// Reads the last system error, so call it before any cleanup that could replace that error.
std::string os_error() { return io::Error::last_os_error().text(); }

// Step 5: the staged file into the install copy, in 8 KiB blocks.
bool copy_into(const fs::path& source, int out) {
  io::Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return false;
  char buffer[8192];
  for (;;) {
    const ssize_t n = io::read_retrying(in.get(), buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    if (io::write_all_retrying(out, buffer, static_cast<std::size_t>(n)) != 0) return false;
  }
}

}  // namespace

// APPIMAGE and APPDIR are inherited by child processes, so their presence alone proves little.
// Comparing the resolved path under APPDIR with /proc/self/exe ties them to this process.
std::optional<fs::path> destination() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  auto image = menu_entry::running_appimage();
  if (!image) return std::nullopt;
  const char* appdir = std::getenv("APPDIR");
  if (appdir == nullptr) return std::nullopt;
  const fs::path inside = fs::canonical(fs::path(appdir) / "usr/bin/cartvale", ec);
  if (ec || inside != exe) return std::nullopt;
  struct stat st {};
  if (::lstat(image->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const std::string name = image->filename().string();
  const auto dot = name.rfind('.');
  // The comparison is case-sensitive: "CartVale.AppImage" passes, "CartVale.appimage" does not.
  if (dot == std::string::npos || name.substr(dot + 1) != "AppImage") return std::nullopt;
  return image;
}

io::Result<int> start(const RestartCommand& command) {
  std::vector<std::string> environment;
  for (char** item = environ; *item != nullptr; ++item) {
    const std::string_view entry(*item);
    // Whole names are compared, so unsetting "APPDIR" leaves "APPDIR_EXTRA" alone. An entry
    // without '=' counts as a name in full.
    const std::string_view name = entry.substr(0, entry.find('='));
    bool removed = false;
    for (const auto& unset : command.unset_env) removed = removed || name == unset;
    if (!removed) environment.emplace_back(entry);
  }
  std::vector<std::string> argv{command.program};
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  return process::spawn_detached(argv, environment);
}

Swap replace_image(const Staged& staged, bool restart) {
  auto target = destination();
  if (!target) return tl::unexpected(std::string("not an installed CartVale package"));
  return replace_image_at(*target, staged, restart);
}

Swap replace_image_at(const fs::path& target, const Staged& staged, bool restart,
                      const FileOps& ops) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) return tl::unexpected(os_error());
  if (!S_ISREG(st.st_mode)) return tl::unexpected(std::string("not a regular AppImage"));
  const fs::path folder = target.parent_path();
  if (folder.empty()) return tl::unexpected(std::string("no AppImage directory"));

  // Readable and writable only by the user until it is complete.
  std::string copy_name = (folder / ".tmpXXXXXX").string();
  // The copy is made in the target's own folder because rename cannot cross file systems.
  io::Fd copy(::mkostemp(copy_name.data(), O_CLOEXEC));
  if (!copy.valid()) return tl::unexpected(os_error());
  const fs::path copy_path = copy_name;
  auto give_up = [&copy_path](std::string why) -> Swap {
    ::unlink(copy_path.c_str());
    return tl::unexpected(std::move(why));
  };
  if (!copy_into(staged.file(), copy.get())) return give_up(os_error());
  // The copy is hashed, not the staged file, so a copying error or a change since staging is
  // caught.
  auto digest = cores::catalog::sha256_file(copy_path);
  if (!digest || *digest != staged.package.sha256) return give_up("copy failed verification");
  // The data is flushed before the rename; otherwise a crash could leave the target name on an
  // incomplete file.
  if (::fchmod(copy.get(), 0755) != 0 || io::fsync_retrying(copy.get()) != 0 || copy.close() != 0)
    return give_up(os_error());

  std::string keep_name = (folder / "CartVale-previous-XXXXXX").string();
  if (::mkdtemp(keep_name.data()) == nullptr) return give_up(os_error());
  const fs::path keep = keep_name;
  const fs::path previous = keep / "CartVale.AppImage";
  // A hard link keeps the old image reachable after the rename without ever taking away the target
  // name.
  if (ops.link(target.c_str(), previous.c_str()) != 0) {
    std::string why = os_error();
    ::rmdir(keep.c_str());
    return give_up(std::move(why));
  }
  if (ops.rename(copy_path.c_str(), target.c_str()) != 0) {
    // The text is saved before the cleanup calls can overwrite errno. The link goes first because
    // rmdir needs an empty folder.
    std::string why = os_error();
    ::unlink(previous.c_str());
    ::rmdir(keep.c_str());
    return give_up(std::move(why));
  }

  // The new image is in place: a folder flush that fails is worth a warning,
  // not a report that the install failed.
  io::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid() || io::fsync_retrying(dir.get()) != 0) {
    static auto log = logging::get("cartvale::updates");
    log->warn("could not flush {}: {}", folder.string(), os_error());
  }
  if (!restart) return std::optional<RestartCommand>();
  // These variables describe the image now running, so the new one must not inherit them.
  return std::optional<RestartCommand>(
      RestartCommand{target.string(), {}, {"APPDIR", "APPIMAGE", "ARGV0"}});
}

}  // namespace updates::install
