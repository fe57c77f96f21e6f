#include "rom_manager/neogeo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <system_error>

#include "atomic_file/atomic_file.h"
#include "io/file.h"
#include "io/file_status.h"
#include "rom_manager/profile.h"
#include "text/utf8.h"

namespace rom_manager::neogeo {
namespace {

struct RegionMember {
  std::string_view member;
  std::string_view region;
};

constexpr RegionMember AES_REGIONS[] = {{"neo-epo.bin", "us"}, {"neo-po.bin", "jp"}};
constexpr RegionMember MVS_REGIONS[] = {
    {"sp-u2.sp1", "us"}, {"japan-j3.bin", "jp"}, {"sp-s2.sp1", "eu"}, {"sp-45.sp1", "as"}};

// The file's bytes, at most `limit` + 1 of them: enough to tell that a file
// is larger than the limit without reading it all.
io::Result<std::string> read_at_most(const fs::path& path, std::uint64_t limit) {
  return io::read_file(path, limit + 1);
}

}  // namespace

bool bios_present(const fs::path& folder) {
  return io::regular_file_at(folder / "aes.zip") || io::regular_file_at(folder / "neogeo.zip");
}

std::optional<Identity> inspect(const fs::path& archive, std::string_view canonical_name) {
  // Only a regular file: a FIFO in the BIOS folder would block the launch.
  auto file = io::open_regular_file(archive);
  if (!file) return std::nullopt;
  struct stat st {};
  if (::fstat(file->get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) > MAX_ARCHIVE_BYTES)
    return std::nullopt;
  // Opening reads the end record and the central directory, nothing else.
  // On success the archive owns the descriptor.
  int error = 0;
  zip_t* zip = zip_fdopen(file->get(), 0, &error);
  if (zip == nullptr) return std::nullopt;
  (void)file->release();
  // Whole member names, any ASCII case; a member in a subfolder does not count.
  auto has = [zip](std::string_view member) {
    return zip_name_locate(zip, std::string(member).c_str(), ZIP_FL_NOCASE) >= 0;
  };
  std::optional<Identity> result;
  if (has("000-lo.lo")) {
    const bool mvs = canonical_name == "neogeo.zip";
    if (!mvs || (has("sfix.sfix") && has("sm1.sm1"))) {
      const std::span<const RegionMember> table = mvs ? std::span<const RegionMember>(MVS_REGIONS)
                                                      : std::span<const RegionMember>(AES_REGIONS);
      for (const RegionMember& row : table) {
        if (has(row.member)) {
          result = Identity{mvs ? "mvs" : "aes", std::string(row.region)};
          break;
        }
      }
    }
  }
  zip_discard(zip);
  return result;
}

io::Status install(const fs::path& source, const fs::path& destination,
                   std::string_view canonical_name) {
  const auto incomplete = [] {
    return io::fail(io::ErrorKind::InvalidData, "Incomplete Neo Geo BIOS archive");
  };
  if (!inspect(source, canonical_name)) return incomplete();
  auto bytes = read_at_most(source, MAX_ARCHIVE_BYTES);
  if (!bytes) return tl::unexpected(bytes.error());
  // It grew past the limit since it was inspected: no longer what was checked.
  if (bytes->size() > MAX_ARCHIVE_BYTES) return incomplete();

  struct stat st {};
  if (::lstat(destination.c_str(), &st) != 0) {
    if (errno != ENOENT) return io::fail(io::Error::last_os_error());
    return atomic_file::write(destination, *bytes);
  }
  // An installed archive is never overwritten: the same bytes are success,
  // anything else is for the user to look at.
  const auto different = [] {
    return io::fail(io::ErrorKind::AlreadyExists,
                    "A different BIOS already exists. Review it in the BIOS folder.");
  };
  if (::stat(destination.c_str(), &st) != 0) return io::fail(io::Error::last_os_error());
  if (static_cast<std::uint64_t>(st.st_size) != bytes->size()) return different();
  auto existing = read_at_most(destination, bytes->size());
  if (!existing) return tl::unexpected(existing.error());
  if (*existing != *bytes) return different();
  return {};
}

}  // namespace rom_manager::neogeo
