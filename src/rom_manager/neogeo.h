#pragma once

// The Neo Geo BIOS archives: "neogeo.zip" (MVS) and "aes.zip" (AES). Unlike
// other BIOS files they are recognised by the members they hold, and an
// installed one is never replaced by a different one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "io/error.h"
#include "rom_manager/mod.h"

namespace rom_manager::neogeo {

namespace fs = std::filesystem;

// Archives above this size are not BIOS archives; the limit also keeps the
// installer, which reads an archive whole, bounded.
inline constexpr std::uint64_t MAX_ARCHIVE_BYTES = 64ull * 1024 * 1024;

// What a recognised archive is: kind "aes" or "mvs", region "us", "jp", "eu"
// or "as".
struct Identity {
  std::string kind;
  std::string region;
  bool operator==(const Identity&) const = default;
};

// True when "aes.zip" or else "neogeo.zip" in the folder is a regular file.
bool bios_present(const fs::path& folder);

// Recognises a BIOS archive from its ZIP directory alone (member data is
// never read): it must hold 000-lo.lo, and as "neogeo.zip" also sfix.sfix and
// sm1.sm1; the first region member present in table order decides the
// region.
std::optional<Identity> inspect(const fs::path& archive, std::string_view canonical_name);

// Installs a recognised archive at `destination`. An identical file already
// there is success without writing; a different one is refused.
io::Status install(const fs::path& source, const fs::path& destination,
                   std::string_view canonical_name);

}  // namespace rom_manager::neogeo
