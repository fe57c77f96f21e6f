#pragma once

// BIOS files the user supplies: the folder they live in, which file names
// count as BIOS files, installing one under its canonical name, and whether a
// system has what it needs to start. BIOS files are known by name only; the
// Neo Geo archives are the exception (rom_manager/neogeo.h).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/error.h"
#include "rom_manager/mod.h"
#include "rom_manager/profile.h"

namespace rom_manager::bios {

namespace fs = std::filesystem;

// The BIOS folder: paths::user_resource_dir("bios"), whether or not it exists.
fs::path bios_dir();

// True for a canonical BIOS name of the table, the Neo Geo archives, names of
// the forms scph*.bin, gc-*.bin and mpr-*.bin, and ipl.bin, bios.bin and
// sega_101.bin; all compared ignoring ASCII case.
bool is_bios_filename(std::string_view name);

// Copies a BIOS file into the BIOS folder under its canonical name (or its own
// name when it has none) and returns the installed path. The Neo Geo archives
// go through neogeo::install, which never replaces a different archive.
io::Result<fs::path> install_bios(const fs::path& source);

// Adds every BIOS-named regular file of the BIOS folder to the collection's
// known BIOS paths (paths already known are skipped).
void scan_installed_into(Library& library);

// Whether the system has a BIOS file it can start with: always for systems
// that list none, and for PlayStation and `Unknown`, whose cores run without.
bool system_ready(const std::vector<fs::path>& bios_files, System system);

// The one BIOS entry that messages name for the system; none for PlayStation,
// `Unknown` and systems without a flagged entry.
std::optional<profile::BiosEntry> warning_for_system(System system);

// "Import {file} ({description}) via drag & drop or place it in {folder}/"
// when the system is not ready; none otherwise.
std::optional<std::string> missing_bios_message(const std::vector<fs::path>& bios_files,
                                                System system);

}  // namespace rom_manager::bios
