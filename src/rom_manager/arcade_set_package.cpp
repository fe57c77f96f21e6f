// Packing Neo Geo sets and their BIOS images into ZIP archives.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <system_error>

#include "atomic_file/atomic_file.h"
#include "io/file.h"
#include "rom_manager/arcade_set.h"
#include "rom_manager/bios.h"
#include "rom_manager/detection.h"
#include "rom_manager/neogeo.h"
#include "rom_manager/storage.h"
#include "text/utf8.h"

namespace rom_manager::arcade_set {
namespace {

// Copies into the library are short and their caller has no cancel of its
// own to hand on.
const std::atomic<bool> NEVER_CANCELLED{false};

// The DOS date and time every member carries: 1980-01-01 00:00:00, so an
// archive depends on its inputs' bytes alone.
constexpr zip_uint16_t FIXED_DOS_TIME = 0;
constexpr zip_uint16_t FIXED_DOS_DATE = 0x21;
// A regular file with permissions 0644, in the high half of the attributes.
constexpr zip_uint32_t REGULAR_FILE_0644 = 0100644u << 16;

struct Member {
  std::string name;
  fs::path source;
};

io::Error error_of(zip_error_t* error) {
  if (zip_error_system_type(error) == ZIP_ET_SYS)
    return io::Error::from_errno(zip_error_code_system(error));
  return io::Error(io::ErrorKind::Other, zip_error_strerror(error));
}

// One member per file, under the chip naming rule or, with `own_names`, under
// the file's own name; a name already used gets a "2_", "3_", ... prefix.
io::Result<std::vector<Member>> members_for(std::span<const fs::path> files, bool own_names) {
  std::vector<Member> members;
  std::set<std::string> used;
  for (const fs::path& file : files) {
    const fs::path name = file.filename();
    if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name.native()))
      return io::fail(io::ErrorKind::InvalidInput, "chip missing file name");
    const std::string wanted = own_names ? name.native() : member_name(name.native());
    std::string chosen = wanted;
    for (unsigned n = 2; !used.insert(chosen).second; ++n) chosen = fmt::format("{}_{}", n, wanted);
    members.push_back({std::move(chosen), file});
  }
  return members;
}

// An archive with no members is its end record alone; libzip writes no file
// at all for one.
io::Status write_empty_zip(const fs::path& path) {
  static constexpr char END_RECORD[22] = {'P', 'K', 5, 6};
  io::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) return io::fail(io::Error::last_os_error());
  if (::write(fd.get(), END_RECORD, sizeof END_RECORD) != sizeof END_RECORD)
    return io::fail(io::Error::last_os_error());
  if (fd.close() != 0) return io::fail(io::Error::last_os_error());
  return {};
}

// Writes a new archive at `path`, which must not exist: every member stored,
// unencrypted, with the fixed time and mode. Inputs are streamed from their
// files while the archive is written, never held whole in memory.
io::Status write_stored_zip(const std::vector<Member>& members, const fs::path& path) {
  if (members.empty()) return write_empty_zip(path);
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
  if (zip == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    io::Error result = error_of(&error);
    zip_error_fini(&error);
    return io::fail(std::move(result));
  }
  auto abandon = [zip] {
    io::Error result = error_of(zip_get_error(zip));
    zip_discard(zip);
    return io::fail(std::move(result));
  };
  for (const Member& member : members) {
    zip_source_t* source = zip_source_file(zip, member.source.c_str(), 0, 0);
    if (source == nullptr) return abandon();
    const zip_int64_t index = zip_file_add(zip, member.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return abandon();
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(zip, at, ZIP_CM_STORE, 0) != 0 ||
        zip_file_set_dostime(zip, at, FIXED_DOS_TIME, FIXED_DOS_DATE, 0) != 0 ||
        zip_file_set_external_attributes(zip, at, 0, ZIP_OPSYS_UNIX, REGULAR_FILE_0644) != 0)
      return abandon();
  }
  if (zip_close(zip) != 0) return abandon();
  return {};
}

io::Status flush_file(const fs::path& path) {
  io::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid() || io::fsync_retrying(fd.get()) != 0) return io::fail(io::Error::last_os_error());
  return {};
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Creates the folder with its missing ancestors; returns whether the folder
// itself was missing, so a failure can take it away again.
io::Result<bool> make_folder(const fs::path& folder) {
  std::error_code ec;
  const bool existed = fs::exists(fs::symlink_status(folder, ec));
  fs::create_directories(folder, ec);
  if (ec) return io::fail(io::Error::from_error_code(ec));
  return !existed;
}

}  // namespace

io::Status package_neogeo_game_zip(std::span<const fs::path> files, const fs::path& destination) {
  if (files.size() == 1 && detection::extension_lower(files[0]) == "zip")
    return storage::copy_file_into(files[0], destination, NEVER_CANCELLED);

  auto members = members_for(files, false);
  if (!members) return tl::unexpected(members.error());
  const fs::path folder = destination.parent_path();
  auto created = make_folder(folder);
  if (!created) return tl::unexpected(created.error());

  // A truncated archive at the final name would pass for the game's file
  // from then on; only a complete, flushed one is renamed there.
  const fs::path temp = atomic_file::temp_sibling(destination);
  io::Status written = write_stored_zip(*members, temp);
  if (written) written = flush_file(temp);
  if (written && ::rename(temp.c_str(), destination.c_str()) != 0)
    written = io::fail(io::Error::last_os_error());
  if (!written) {
    remove_quietly(temp);
    if (*created) remove_quietly(folder);  // only when it is still empty
    return written;
  }
  atomic_file::sync_folder(folder);
  return {};
}

io::Result<std::size_t> stage_neogeo_bios(std::span<const fs::path> bios_files) {
  const fs::path bios_folder = bios::bios_dir();
  const fs::path target = bios_folder / "neogeo.zip";
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) return 0;

  const auto archive = std::find_if(bios_files.begin(), bios_files.end(), [](const fs::path& p) {
    return text::eq_ignore_ascii_case(p.filename().native(), "neogeo.zip");
  });
  if (archive != bios_files.end()) {
    if (auto made = make_folder(bios_folder); !made) return tl::unexpected(made.error());
    if (auto installed = neogeo::install(*archive, target, "neogeo.zip"); !installed)
      return tl::unexpected(installed.error());
    return 1;
  }

  const fs::path staging = bios_folder / BIOS_STAGING_FOLDER;
  if (auto made = make_folder(staging); !made) return tl::unexpected(made.error());
  for (const fs::path& file : bios_files) {
    const fs::path name = file.filename();
    if (name.empty() || name == "." || name == "..")
      return io::fail(io::ErrorKind::InvalidInput, "bios missing name");
    if (auto copied = storage::copy_file_into(file, staging / name, NEVER_CANCELLED); !copied)
      return tl::unexpected(copied.error());
  }

  // Images left by earlier sets count too: together they may now be whole.
  std::vector<fs::path> staged;
  std::error_code ec;
  for (fs::directory_iterator it(staging, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code status_ec;
    if (fs::is_regular_file(it->path(), status_ec)) staged.push_back(it->path());
  }
  std::sort(staged.begin(), staged.end());
  if (!staged.empty()) {
    auto members = members_for(staged, true);
    if (!members) return tl::unexpected(members.error());
    // Packed beside the target and handed to the installer, which refuses an
    // incomplete BIOS: neogeo.zip only ever appears complete.
    const fs::path temp = atomic_file::temp_sibling(target);
    io::Status result = write_stored_zip(*members, temp);
    if (result) result = neogeo::install(temp, target, "neogeo.zip");
    remove_quietly(temp);
    if (!result) return tl::unexpected(result.error());
  }
  return bios_files.size();
}

}  // namespace rom_manager::arcade_set
