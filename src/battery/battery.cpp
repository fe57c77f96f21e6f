/*
 * Restores a game's battery memories from disk into the core and turns later changes into file
 * writes. Loading keeps a copy of the core's region as a baseline; `collect` compares the region
 * with it and returns a write job with its own bytes. The job shares an atomic flag with its
 * `BatteryFile`, telling whether the existing file must be moved aside first.
 */
#include "battery/battery.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>

#include "atomic_file/atomic_file.h"
#include "libretro/core.h"
#include "logging/logging.h"
#include "paths/paths.h"
#include "rom_manager/storage.h"
#include "save_states/save_states.h"
#include "text/utf8.h"

namespace battery {

std::string_view extension(uint8_t memory_id) { return memory_id == SAVE_RAM ? "srm" : "rtc"; }

io::Result<fs::path> file_path(const fs::path& saves_dir, std::string_view game_id,
                               std::string_view save_stem, uint8_t memory_id) {
  if (!rom_manager::storage::is_safe_game_id(game_id))
    return io::fail(io::ErrorKind::InvalidInput, "invalid game ID");
  std::string name = save_states::file_stem(save_stem);
  // A NUL would end the path early in C calls such as `stat`.
  if (!paths::is_plain_name(name) || name.find('\0') != std::string::npos)
    return io::fail(io::ErrorKind::InvalidInput, "invalid core name");
  name += '.';
  name += extension(memory_id);
  return saves_dir / std::string(game_id) / name;
}

std::string ReadError::text() const {
  return fmt::format("could not read the game's save {}: {}", text::lossy_utf8(path.native()),
                     error.text());
}

// If moving the old file aside fails, this returns before writing and with the flag still set, so
// a later job tries the move again.
io::Status BatteryWrite::run() const {
  if (set_aside) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      auto moved = atomic_file::set_aside(path, "old");
      if (!moved) return io::fail(moved.error());
    }
    if (set_aside_pending) set_aside_pending->store(false);
  }
  return atomic_file::write(path, bytes);
}

BatteryFile::BatteryFile(fs::path path, uint8_t memory_id,
                         std::optional<std::vector<uint8_t>> last_written, bool set_aside_first)
    : path_(std::move(path)),
      memory_id_(memory_id),
      last_written_(std::move(last_written)),
      set_aside_first_(std::make_shared<std::atomic<bool>>(set_aside_first)) {}

tl::expected<BatteryFile, ReadError> BatteryFile::load(fs::path path, uint8_t memory_id,
                                                       std::span<uint8_t> region) {
  auto read = save_states::read_if_exists(path);
  if (!read) return tl::unexpected(ReadError{std::move(path), read.error()});
  if (!*read) {
    // With no file, save RAM takes its present contents as the baseline, so nothing is written
    // until they change. RTC gets no baseline, so its first non-empty collect gives a job.
    std::optional<std::vector<uint8_t>> written;
    if (memory_id == SAVE_RAM) written.emplace(region.begin(), region.end());
    return BatteryFile(std::move(path), memory_id, std::move(written), false);
  }

  const std::vector<uint8_t>& bytes = **read;
  // A 32768-byte file and an 8192-byte region copy 8192 bytes and mark the file to be set aside. A
  // shorter file leaves the region's tail as the core set it.
  size_t n = std::min(bytes.size(), region.size());
  std::copy_n(bytes.begin(), n, region.begin());
  bool longer = n < bytes.size();
  if (longer) {
    static auto log = logging::get("cartvale::battery");
    log->warn("{}: the core took {} of {} bytes", text::lossy_utf8(path.native()), n, bytes.size());
  }
  return BatteryFile(std::move(path), memory_id, std::vector<uint8_t>(region.begin(), region.end()),
                     longer);
}

// A region equal to the start of the baseline counts as unchanged, so one that shrinks that way or
// becomes empty does not replace a fuller save.
std::optional<BatteryWrite> BatteryFile::collect(std::span<const uint8_t> region) {
  if (!last_written_) {
    if (region.empty()) return std::nullopt;
  } else if (last_written_->size() >= region.size() &&
             std::equal(region.begin(), region.end(), last_written_->begin())) {
    return std::nullopt;
  }
  // The baseline moves on before the job has run, so an unchanged region gives no second job; a
  // caller that wants to retry a failed write must keep the job.
  last_written_.emplace(region.begin(), region.end());
  BatteryWrite write;
  write.path = path_;
  write.bytes = *last_written_;
  write.set_aside = set_aside_first_->load();
  write.set_aside_pending = set_aside_first_;
  return write;
}

tl::expected<std::vector<BatteryFile>, ReadError> load_all(const fs::path& saves_dir,
                                                           std::string_view game_id,
                                                           std::string_view save_stem,
                                                           libretro::core::RetroCore& core) {
  std::vector<BatteryFile> files;
  for (uint8_t id : {SAVE_RAM, RTC}) {
    auto path = file_path(saves_dir, game_id, save_stem, id);
    if (!path)
      return tl::unexpected(ReadError{saves_dir / std::string(game_id), std::move(path.error())});
    // Stays empty for a memory the core lacks; `collect` returns nothing for an empty region, so a
    // file on disk is left alone.
    std::span<uint8_t> region;
    if (auto found = core.battery_region(id)) region = *found;
    auto file = BatteryFile::load(std::move(*path), id, region);
    if (!file) return tl::unexpected(std::move(file.error()));
    files.push_back(std::move(*file));
  }
  return files;
}

// A missing memory and an empty one both give an empty vector.
std::vector<uint8_t> region_copy(libretro::core::RetroCore& core, uint8_t memory_id) {
  auto region = core.battery_region(memory_id);
  if (!region) return {};
  return std::vector<uint8_t>(region->begin(), region->end());
}

}  // namespace battery
