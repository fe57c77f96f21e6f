#pragma once

// The managed part of the data directory: which files make up one game (the
// game file and its sheets and tracks), copying them crash-safely and
// cancellably into the game's own folder roms/<id>/, the content fingerprint
// that recognises a game imported twice, and the checks that keep deleting a
// game's folders inside the data directory.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io/error.h"
#include "rom_manager/mod.h"

namespace rom_manager::storage {

namespace fs = std::filesystem;

// Called between chunks while hashing: the current file's label (its name, or
// "ROM" when it has none or it is not UTF-8), the bytes hashed of it, its size
// and the overall fraction from 0 to 1.
using Progress =
    std::function<void(const std::string& label, uint64_t hashed, uint64_t size, float fraction)>;

// Called while copying one file: the source, the bytes copied so far and the
// source's size. First with 0, then after every chunk written.
using CopyProgress = std::function<void(const fs::path& source, uint64_t copied, uint64_t size)>;

// The game file followed by its companions, without duplicates: a GDI's or
// CUE's tracks (inside the sheet's folder), an MDS's MDF images, the .cue
// beside a .bin and the .mds beside an .mdf. A missing track fails.
io::Result<std::vector<fs::path>> rom_bundle_files(const fs::path& game);

// Appends `path` unless a part-by-part equal path is in the list already.
void push_unique(std::vector<fs::path>& list, const fs::path& path);

// Copies `source` to `destination` through a temporary sibling that is flushed
// and renamed over it, so the destination is either the old file or the whole
// new one. The cancel flag is read before every 1 MiB chunk.
io::Status copy_file_into(const fs::path& source, const fs::path& destination,
                          const std::atomic<bool>& cancel, const CopyProgress& progress = {});

// Copies the game's bundle into `destination_folder`, keeping the layout
// relative to the game's folder (the game file itself last), and returns the
// copied game file's path. A failure removes the folder when this call
// created it.
io::Result<fs::path> copy_bundle(const fs::path& game, const fs::path& destination_folder,
                                 const std::atomic<bool>& cancel,
                                 const CopyProgress& progress = {});

// The path the collection should store for an imported game: the game itself
// when it already lies in a managed folder under a UTF-8 name (sheets
// excepted, whose tracks are always gathered), otherwise its copy in
// data/roms/<id>.
io::Result<fs::path> ingest_rom_cancellable(const fs::path& game, const fs::path& data_dir,
                                            std::string_view id, const std::atomic<bool>& cancel);

// True when the path lies in data/roms or data/imports (plain names only after
// that folder, so ".." cannot climb back out).
bool is_managed_path(const fs::path& data_dir, const fs::path& path);

// SHA-256 of every bundle file, then SHA-256 over the count (64-bit little
// endian) and the sorted raw digests, as 64 lowercase hexadecimal digits. It
// depends only on the files' contents, not on their names or order.
io::Result<std::string> content_fingerprint_with_progress(const fs::path& game,
                                                          const Progress& progress,
                                                          const std::atomic<bool>& cancel);
io::Result<std::string> content_fingerprint(const fs::path& game);

// Succeeds when `folder` lies under `root` through plain names each of which
// is a real directory or does not exist; a file or symbolic link on the way
// fails with "unsafe game folder". Creates nothing.
io::Status check_directory(const fs::path& root, const fs::path& folder);

// Runs before a game's folders are deleted: the id must be safe, and
// data/roms/<id>, data/states/<id>, data/saves/<id> and, for a game unpacked
// under data/imports, the game's own folder must pass `check_directory`.
io::Status check_game_folders(const fs::path& data_dir, const RomEntry& entry);

// True for a non-empty id of ASCII letters, digits, '-' and '_': the only ids
// that may become folder names.
bool is_safe_game_id(std::string_view id);

// Removes emptied folders from the path's parent upwards, stopping below
// data/roms or data/imports, at a folder with entries or at any failure.
void prune_empty_managed_ancestors(const fs::path& data_dir, const fs::path& path);

// Removes a file or a folder with everything in it without ever following a
// symbolic link: a link is removed itself, never what it points at. A path
// that does not exist is not an error. Returns the first failure after
// removing what it could.
io::Status remove_tree(const fs::path& path);

}  // namespace rom_manager::storage
