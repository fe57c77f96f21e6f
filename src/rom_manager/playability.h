#pragma once

// Whether a game of the collection can start now and, if not, what is missing
// first: its file, its BIOS or its core. Asked on the main thread for every
// visible card in every frame; reads the file system, changes nothing, keeps
// no cache. It sits above the collection: it asks the core loader which cores
// are installed and the core catalog which could be installed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "rom_manager/game.h"

namespace rom_manager::import {

namespace fs = std::filesystem;

// Values below DiscsMissing + 1 can start: compare with FileMissing.
enum class Playability : std::uint8_t {
  Ready = 0,
  DiscsMissing = 1,
  FileMissing = 2,
  NeedsBios = 3,
  NeedsCore = 4,
};

// True for Ready and DiscsMissing.
bool can_start(Playability playability);

// With the cores folder, the BIOS folder and the core catalog's offers.
Playability playability(const std::vector<fs::path>& bios_files, const RomEntry& entry);

// The same over given folders and a given answer to "could a core be
// installed for this game".
using OfferTest = std::function<bool(const RomEntry&)>;
Playability playability_in(const std::vector<fs::path>& bios_files, const RomEntry& entry,
                           const fs::path& cores_dir, const fs::path& bios_dir,
                           const OfferTest& has_offer);

}  // namespace rom_manager::import
