#pragma once

// What the RAR unpacker reads from the archive's headers itself, because the
// reader library does not tell it: whether the file is one volume of a set
// (and which), where the other volumes lie, and whether a RAR 5 archive holds
// encrypted data. Internal to rom_manager::archives.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace rom_manager::archives {

namespace fs = std::filesystem;

// What the archive's main header says about volumes.
struct VolumeFlags {
  bool volume = false;
  // The archive is a later volume of a set: unpacking it alone would give
  // truncated files.
  bool later = false;
  // Volumes are named name.partN.rar rather than name.rar, name.r00, ...
  bool part_numbering = false;
};

VolumeFlags volume_flags(const fs::path& archive);

// The first volume followed by the volumes that lie beside it, in order, as
// far as they go without a gap.
std::vector<fs::path> volume_set(const fs::path& first, const VolumeFlags& flags);

// One entry as the headers list it, in the order the reader library lists
// entries (the continuation of a split entry in a later volume is not one).
struct StoredEntry {
  std::uint64_t size = 0;
  // The CRC32 of the data; none for folders, links and split entries.
  std::optional<std::uint32_t> crc;
};

struct RarHeaders {
  // A RAR 5 volume has encrypted headers or a file entry with an encryption
  // record: the reader library hands such an entry's ciphertext back as if
  // it were the data. (It reports RAR 4 encryption itself.)
  bool encrypted = false;
  std::vector<StoredEntry> entries;
};

// Reads the headers of every volume. The reader library does not check the
// CRC of a stored entry, so the unpacker checks it against these.
RarHeaders scan_rar_headers(const std::vector<fs::path>& volumes);

}  // namespace rom_manager::archives
