// Which catalog core to install for a game, and why none can be offered.

#include <fmt/format.h>

#include "cores/catalog.h"
#include "libretro/loader.h"
#include "rom_manager/bios.h"

namespace cores::catalog {

namespace {

using rom_manager::System;

// The result points into `manifest` and is valid only as long as that is. The id must match
// exactly, and the first of several equal ids wins.
const CoreEntry* find_core(const Manifest& manifest, std::string_view id) {
  for (const CoreEntry& core : manifest.cores)
    if (core.core == id) return &core;
  return nullptr;
}

const Build* host_build(const CoreEntry& core) {
  for (const Build& build : core.builds)
    if (build.target == HOST_TARGET) return &build;
  return nullptr;
}

// "linux-x86_64" is shown as "Linux"; unknown words stay as they are.
std::string platform_name(std::string_view target) {
  // Without a dash `find` gives `npos`, and `substr` then keeps the whole target.
  std::string_view word = target.substr(0, target.find('-'));
  if (word == "windows") return "Windows";
  if (word == "macos") return "MacOS";
  if (word == "linux") return "Linux";
  return std::string(word);
}

}  // namespace

// Picks a core id for the game, then needs both a catalog entry and a build for this platform; if
// either is absent there is no offer. For the two systems singled out below, the files in
// `bios_dir` can take part in the choice.
std::optional<Offer> offer_in(const Manifest& manifest, const rom_manager::RomEntry& entry,
                              const std::filesystem::path& bios_dir) {
  if (entry.system == System::Unknown) return std::nullopt;
  std::string_view wanted = entry.preferred_core();
  if (entry.system == System::NeoGeo || entry.system == System::SegaSaturn) {
    // Once a firmware-free core is chosen there is no falling back to the
    // BIOS-needing one: without the BIOS it could not start the game.
    if (auto hle = libretro::loader::hle_candidate(entry, bios_dir)) wanted = *hle;
  }
  const CoreEntry* core = find_core(manifest, wanted);
  if (core == nullptr) return std::nullopt;
  const Build* build = host_build(*core);
  if (build == nullptr) return std::nullopt;
  return Offer{*core, *build, entry.system};
}

// `unavailable` passes the same manifest and BIOS folder, so the two answers fit together.
std::optional<Offer> offer(const rom_manager::RomEntry& entry) {
  return offer_in(manifest(), entry, rom_manager::bios::bios_dir());
}

std::optional<Unavailable> unavailable_in(const Manifest& manifest,
                                          const rom_manager::RomEntry& entry,
                                          const std::filesystem::path& bios_dir) {
  // Asking `offer_in` first ties the two functions together: a reason is given just when there is
  // no offer.
  if (offer_in(manifest, entry, bios_dir)) return std::nullopt;
  // This is the preferred core, which can differ from the firmware-free one that `offer_in` looked
  // up.
  const std::string_view wanted = entry.preferred_core();
  const CoreEntry* core = find_core(manifest, wanted);
  if (core == nullptr) {
    // Reached only when the catalog has no entry under this id; with an entry, the platform checks
    // below would decide instead.
    if (wanted == "fbneo_libretro") return Unavailable{Unavailable::ArcadeZip{}};
    return Unavailable{Unavailable::Unsupported{}};
  }
  // The preferred core does run here, so the offer failed for another reason: the system is
  // unknown, or the firmware-free core chosen instead has no entry or no build for this platform.
  // Listing platforms would then mislead.
  if (host_build(*core) != nullptr) return Unavailable{Unavailable::Unsupported{}};
  std::string names;
  for (const Build& build : core->builds) {
    // Builds for "linux-x86_64" and "macos-aarch64" give "Linux and MacOS", in catalog order.
    if (!names.empty()) names += " and ";
    names += platform_name(build.target);
  }
  return Unavailable{Unavailable::Platforms{std::move(names)}};
}

std::optional<Unavailable> unavailable(const rom_manager::RomEntry& entry) {
  return unavailable_in(manifest(), entry, rom_manager::bios::bios_dir());
}

std::string Unavailable::sentence(std::string_view label) const {
  if (const auto* platforms = std::get_if<Platforms>(&reason))
    return fmt::format("CartVale plays {} games only on {} for now.", label, platforms->names);
  if (std::holds_alternative<ArcadeZip>(reason))
    return "Arcade ZIP sets need your own FBNeo core. Geolith only opens .neo cartridges here.";
  // What remains after the two checks above is `Unsupported`.
  return fmt::format("CartVale does not support {} games yet.", label);
}

}  // namespace cores::catalog
