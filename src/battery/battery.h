#pragma once

// Battery saves: a game's save RAM and real-time clock, kept in the core's
// memory regions while it runs and in two plain files between runs,
// saves/<game id>/<stem>.srm (region 0) and <stem>.rtc (region 1). The files
// hold the region's bytes exactly, without header or checksum.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "io/error.h"

namespace libretro::core {
class RetroCore;
}

namespace battery {

namespace fs = std::filesystem;

inline constexpr uint8_t SAVE_RAM = 0;
inline constexpr uint8_t RTC = 1;

// "srm" for the save RAM, "rtc" for the clock.
std::string_view extension(uint8_t memory_id);

// saves_dir / game id / stem.ext, with the stem taken from the save stem
// (a final "_libretro" dropped). Fails with "invalid game ID" before an id
// that could name another folder is joined into the path.
io::Result<fs::path> file_path(const fs::path& saves_dir, std::string_view game_id,
                               std::string_view save_stem, uint8_t memory_id);

// A battery file that exists but cannot be read: the launch fails rather
// than let the next save replace the player's data with a blank region.
struct ReadError {
  fs::path path;
  io::Error error;
  // "could not read the game's save {}: {}"
  std::string text() const;
};

// One pending write of a region to its file.
struct BatteryWrite {
  fs::path path;
  std::vector<uint8_t> bytes;
  // Move the file on disk aside ("old") before writing, because it is longer
  // than the region and writing would cut it short.
  bool set_aside = false;
  // Shared with the battery file: cleared once the move has happened or no
  // file was there, so the move is tried again only after a failure.
  std::shared_ptr<std::atomic<bool>> set_aside_pending;

  // Moves the file aside when asked, then writes the bytes atomically. A
  // failed move skips the write and is its result.
  io::Status run() const;
};

// One battery file of the running game; it lives with the core, on the
// core's thread.
class BatteryFile {
 public:
  BatteryFile(fs::path path, uint8_t memory_id, std::optional<std::vector<uint8_t>> last_written,
              bool set_aside_first);

  const fs::path& path() const { return path_; }
  uint8_t memory_id() const { return memory_id_; }
  const std::optional<std::vector<uint8_t>>& last_written() const { return last_written_; }
  bool set_aside_first() const { return set_aside_first_->load(); }

  // Reads the file into the region (as much as fits). A missing file leaves
  // the region alone; for the save RAM its current content then counts as
  // written, for the clock nothing does, so a fresh game writes its clock at
  // the first save but its save RAM only once the game changed it.
  static tl::expected<BatteryFile, ReadError> load(fs::path path, uint8_t memory_id,
                                                   std::span<uint8_t> region);

  // The write a save needs for the region's current bytes, if any: nothing
  // when the region equals the start of what was last written (an empty
  // region always does, once something was written), or when nothing was
  // ever written and the region is empty.
  std::optional<BatteryWrite> collect(std::span<const uint8_t> region);

  // After a failed save: the next collect writes every non-empty region.
  void forget_last_written() { last_written_.reset(); }

 private:
  fs::path path_;
  uint8_t memory_id_;
  std::optional<std::vector<uint8_t>> last_written_;
  std::shared_ptr<std::atomic<bool>> set_aside_first_;
};

// The launch's battery load, after the game is loaded: save RAM, then the
// clock, each read from saves_dir/<game id>/<stem>.<ext> into the core's region
// as far as it fits. Always two files, whatever was found; a file that exists
// but cannot be read fails the whole load, before anything is written.
tl::expected<std::vector<BatteryFile>, ReadError> load_all(const fs::path& saves_dir,
                                                           std::string_view game_id,
                                                           std::string_view save_stem,
                                                           libretro::core::RetroCore& core);

// A copy of a core's region (empty when the core has none), taken at once
// because the core may move it at its next call.
std::vector<uint8_t> region_copy(libretro::core::RetroCore& core, uint8_t memory_id);

}  // namespace battery
