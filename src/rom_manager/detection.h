#pragma once

// Which system a game file belongs to, and the title it starts with. The
// extension decides for ordinary files; disc and raw formats (.bin, .cue,
// .iso) and files without a known extension are decided by a few bytes of
// content. Only bounded prefixes are read (16 B, 32 + 8 B, 272 B, 256 KiB,
// 8 MiB), so that detecting a multi-gigabyte disc image stays cheap. Reads
// files only; keeps no state.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/error.h"
#include "rom_manager/mod.h"

namespace rom_manager::detection {

namespace fs = std::filesystem;

struct Detected {
  // The file stem as text, or "Untitled" when it is not UTF-8.
  std::string title;
  System system = System::Unknown;

  bool operator==(const Detected&) const = default;
};

// The entry point: an error when a needed read failed, none when the file is
// not recognised.
io::Result<std::optional<Detected>> detect_from_path(const fs::path& path);

// The content test for files whose extension says nothing: iNES magic or a
// first byte 0x80 gives Nes, an ELF header Wii.
io::Result<std::optional<System>> detect_by_header(const fs::path& path);

// Saturn, Dreamcast or PlayStation from marker texts in the first 256 KiB of a
// raw disc image.
io::Result<std::optional<System>> sniff_raw_cd_system(const fs::path& path);

// The system of a CUE sheet's first existing track that sniffs to one. Sheet
// errors are returned, and so is InvalidData "invalid CUE track name" for an
// existing track that resolves outside the sheet's folder.
io::Result<std::optional<System>> sniff_cue_system(const fs::path& cue_path);

// The FILE names of a CUE sheet in order, duplicates kept. Fails with
// InvalidData "invalid CUE track name" for an absolute, climbing, empty or
// unclosed name, and with InvalidData "CUE sheet too large" for a sheet above
// MAX_CUE_SHEET_BYTES.
io::Result<std::vector<std::string>> cue_referenced_files(const fs::path& cue_path);
inline constexpr std::uint64_t MAX_CUE_SHEET_BYTES = 1024 * 1024;

// The track files of a CUE sheet: the sheet's folder joined with each FILE
// name, in sheet order, duplicates kept; empty for a sheet without FILE lines.
// Fails like `cue_referenced_files`; with InvalidInput "missing parent" for a
// sheet path without a folder; with NotFound "missing track {}" (the name as
// written) when a joined path is not a regular file; and with InvalidData
// "invalid CUE track name" when a track, symbolic links resolved, lies outside
// the sheet's folder. Managed copies and fingerprints take their tracks from
// here so that a link inside a game folder cannot pull in a file from
// elsewhere.
io::Result<std::vector<fs::path>> cue_track_paths(const fs::path& cue_path);

// "PSP_GAME" in the first 8 MiB.
io::Result<bool> looks_like_psp_iso(const fs::path& path);
// At least 1 MiB and a whole number of 2048- or 2352-byte sectors.
io::Result<bool> looks_like_raw_cd_image(const fs::path& path);
// The same-named .cue beside the file is a regular file.
bool has_cue_sidecar(const fs::path& path);

// A 15-byte marker at one of the first eight sector starts (2048- and
// 2352-byte sectors, at the start and 16 bytes in).
bool buffer_has_marker_at_sector_starts(std::span<const std::uint8_t> bytes,
                                        std::string_view marker);

// Shared helpers of the disc modules (detection, signature, gdi, disc_set).

// Up to `max_bytes` from `offset`; fewer when the file is shorter. Open and
// read errors are returned.
io::Result<std::vector<std::uint8_t>> read_prefix(const fs::path& path, std::uint64_t offset,
                                                  std::size_t max_bytes);

// The final component's extension (text after its last '.', that dot not
// being the first character), ASCII lower-cased; none when there is no such
// dot or the extension is not UTF-8.
std::optional<std::string> extension_lower(const fs::path& path);
// The final component without its extension as above (raw bytes).
std::string file_stem(const fs::path& path);
// The title of a game file: its stem when UTF-8, else "Untitled".
std::string title_from_path(const fs::path& path);
// The path with its extension (as above) replaced by, or extended with, `ext`.
fs::path with_extension(const fs::path& path, std::string_view ext);

// Whether `path`, symbolic links resolved, lies inside `canonical_folder`
// (itself canonical). Resolution errors are returned. Sheets use it so that a
// symbolic link inside a game folder cannot pull in a file from elsewhere.
io::Result<bool> resolves_inside(const fs::path& canonical_folder, const fs::path& path);

// Whether `path` names a regular file, symbolic links followed; any error
// while asking counts as no.
bool is_regular_file(const fs::path& path);

// An unsigned or signed 32-bit decimal number: digits only, one optional
// leading '+' (and '-' for the signed form), no overflow.
std::optional<std::uint32_t> parse_u32(std::string_view digits);
std::optional<std::int32_t> parse_i32(std::string_view digits);

// The reader's error for sheet text that is not UTF-8.
io::Error not_utf8_error();

}  // namespace rom_manager::detection
