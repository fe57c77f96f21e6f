#pragma once

// What the RAR unpacker reads from the archive's headers itself, because the
// reader library does not tell it: whether the file is one volume of a set
// (and which), where the other volumes lie, and whether a RAR 5 archive holds
// encrypted data. Internal to rom_manager::archives.

#include <filesystem>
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

// True when a RAR 5 volume has encrypted headers or a file entry with an
// encryption record. The reader library hands such an entry's ciphertext
// back as if it were the data. False for RAR 4 (the library reports those).
bool rar5_has_encryption(const fs::path& volume);

}  // namespace rom_manager::archives
