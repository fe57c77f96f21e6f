#pragma once

// What the import tests share: a data directory and BIOS folder of the
// test's own, the working collection, the summary, the reports the progress
// callback received, and small disc and cartridge images that detection
// recognises.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "rom_manager/import_progress.h"
#include "rom_manager/import_summary.h"
#include "rom_manager/library.h"
#include "support/roms.h"
#include "support/temp_dir.h"

namespace import_support {

namespace fs = std::filesystem;

// `size` zero bytes with `marker` at `offset`.
inline std::string image_with(std::size_t size, std::size_t offset, std::string_view marker) {
  std::string bytes(size, '\0');
  bytes.replace(offset, marker.size(), marker);
  return bytes;
}

// A raw PlayStation track; `seed` makes its content differ from others.
inline std::string ps1_track(char seed = 'a') {
  std::string bytes = image_with(40000, 0x9340, "PLAYSTATION");
  bytes[100] = seed;
  return bytes;
}

// A raw Saturn track.
inline std::string saturn_track(char seed = 'a') {
  std::string bytes = image_with(4096, 16, "SEGA SEGASATURN");
  bytes[2000] = seed;
  return bytes;
}

// A sheet naming one binary track.
inline std::string cue_for(const std::string& track) {
  return fmt::format("FILE \"{}\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n", track);
}

// An iNES image whose content depends on `seed`.
inline std::string nes_rom(char seed = 'a') {
  const auto bytes = test_support::roms::nes_loop();
  std::string rom(bytes.begin(), bytes.end());
  rom[100] = seed;
  return rom;
}

// The summary's non-zero counts, its errors and its notice, as one line that
// reads well in a failure.
inline std::string tally(const rom_manager::import::ImportSummary& s) {
  std::vector<std::string> parts;
  const std::pair<const char*, std::size_t> counts[] = {
      {"games", s.games},           {"bios_files", s.bios_files}, {"archives", s.archives},
      {"duplicates", s.duplicates}, {"skipped", s.skipped},       {"restored", s.restored}};
  for (const auto& [name, count] : counts)
    if (count != 0) parts.push_back(fmt::format("{} {}", name, count));
  for (const std::string& error : s.errors) parts.push_back(fmt::format("error \"{}\"", error));
  if (s.notice) parts.push_back(fmt::format("notice \"{}\"", *s.notice));
  return fmt::format("{}", fmt::join(parts, ", "));
}

class ImportTest : public ::testing::Test {
 protected:
  ImportTest()
      : data_env_("CARTVALE_DATA_DIR", data().string()),
        root_env_("CARTVALE_ROOT", (tmp_ / "root").string()),
        legacy_env_("HOLLOWFEN_ROOT", std::nullopt) {
    fs::create_directories(tmp_ / "root/bios");
    fs::create_directories(data());
  }

  fs::path data() const { return tmp_ / "data"; }
  fs::path bios() const { return tmp_ / "root/bios"; }
  fs::path in(const std::string& name) const { return tmp_ / "in" / name; }

  // Writes a file below the test's input folder and returns its path.
  fs::path put(const std::string& name, const std::string& bytes) {
    test_support::write_file(in(name), bytes);
    return in(name);
  }

  rom_manager::import::ProgressFn recorder() {
    return [this](rom_manager::import::ImportProgress report) {
      reports_.push_back(std::move(report));
    };
  }

  // Files below the data directory's roms folder, relative to it.
  std::vector<std::string> managed_files() const {
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(data() / "roms", ec), end; !ec && it != end;
         it.increment(ec))
      files.push_back(fs::relative(it->path(), data() / "roms").string() +
                      (it->is_directory() ? "/" : ""));
    std::sort(files.begin(), files.end());
    return files;
  }

  const rom_manager::RomEntry* game(const std::string& title) const {
    for (const auto& entry : library_.roms)
      if (entry.title == title) return &entry;
    return nullptr;
  }

  test_support::TempDir tmp_;
  test_support::ScopedEnv data_env_;
  test_support::ScopedEnv root_env_;
  test_support::ScopedEnv legacy_env_;
  rom_manager::Library library_;
  rom_manager::import::ImportSummary summary_;
  std::vector<rom_manager::import::ImportProgress> reports_;
  std::atomic<bool> cancel_{false};
};

}  // namespace import_support
