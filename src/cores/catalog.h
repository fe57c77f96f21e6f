#pragma once

// The core catalog: which libretro cores CartVale may download, from where,
// and what each file on the mirror must hash to. The document is compiled into
// the program and parsed once, on first use, into one read-only `Manifest`
// that lives for the whole process; callers may keep references into it.
//
// Also here: the offers drawn from it (which core to install for a game, or
// why none can be), the list of core libraries in the cores folder, and the
// two small services the installer and the updater share (`mirror_url`,
// `sha256_file`). Everything but `sha256_file` runs on the user-interface
// thread in practice; all of it is safe on any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "io/error.h"
#include "rom_manager/mod.h"

namespace cores::catalog {

// One system a core plays, as the catalog names it. Informational: the
// program takes a game's cores from the system table.
struct SystemEntry {
  std::string id;
  std::string name;
  std::vector<std::string> extensions;
  bool operator==(const SystemEntry&) const = default;
};

// A file on the core mirror.
struct MirrorFile {
  // Mirror-relative path with '/' separators.
  std::string file;
  std::uint64_t size = 0;
  // 64 lowercase hexadecimal digits.
  std::string sha256;
  bool operator==(const MirrorFile&) const = default;
};

// One per-target build of a core: a ZIP archive holding the library.
struct Build {
  // "linux-x86_64", "macos-aarch64" or "windows-x86_64".
  std::string target;
  std::string version;
  // Mirror-relative path of the ZIP archive.
  std::string file;
  // Bytes of the archive: the installer stops a download that passes it.
  std::uint64_t size = 0;
  std::string sha256;
  // Digest of the library inside the archive.
  std::string library_sha256;
  std::optional<MirrorFile> notes;
  bool operator==(const Build&) const = default;
};

struct CoreEntry {
  // The library's file stem, e.g. "fceumm_libretro"; the key of every lookup.
  std::string core;
  std::string name;
  std::vector<SystemEntry> systems;
  // "neo" or "sat": the system this core stands in for without a BIOS.
  std::optional<std::string> firmware_free_for;
  // "optional" or "required".
  std::optional<std::string> bios;
  std::string license;
  std::string source;
  std::string commit;
  std::string license_url;
  MirrorFile source_archive;
  std::vector<Build> builds;
  bool operator==(const CoreEntry&) const = default;
};

struct NotOffered {
  std::string core;
  std::string license;
  std::string license_url;
  std::string reason;
  bool operator==(const NotOffered&) const = default;
};

struct Manifest {
  // Layout version; read and type-checked, never compared.
  std::uint32_t schema = 0;
  std::string license_checked;
  // Base address of the core mirror.
  std::string mirror;
  std::vector<CoreEntry> cores;
  std::vector<NotOffered> not_offered;
  bool operator==(const Manifest&) const = default;
};

// The target this program was built for, compared with `Build::target`.
inline constexpr std::string_view HOST_TARGET = "linux-x86_64";
// The library extension of the host ("so").
inline constexpr std::string_view LIBRARY_EXTENSION = "so";

// Reads a catalog document: every key of a record must be present once
// (optional ones may be absent or null), types and integer ranges are checked,
// unknown keys are ignored and only whitespace may follow the object. The
// error names the fault and its line and column.
tl::expected<Manifest, std::string> parse_manifest(std::string_view document);

// The document for a catalog in the layout of the bundled file: two-space
// indentation, keys in declared order, absent optional keys left out, a final
// newline. A `comment` becomes a last top-level "_comment" member.
std::string write_manifest(const Manifest& manifest, std::string_view comment = {});

// The process-wide catalog. The first call parses the bundled document (a
// document that does not read stops the program: it guards the build); later
// calls, from any thread, return the same value at once.
const Manifest& manifest();

namespace detail {
// The bundled document's text, generated at build time.
std::string_view bundled_document();
}  // namespace detail

// The download address of a mirror-relative path: the base is
// CARTVALE_CORE_MIRROR when it is set, valid UTF-8 and not blank (used as it
// is), else the catalog's `mirror`; every trailing '/' of the base goes, then
// one '/' and the path follow. Reads the environment on every call.
std::string mirror_url(std::string_view path);

// The file's SHA-256 as 64 lowercase hexadecimal digits, read in 64 KiB
// blocks; the error of opening or reading it, unchanged.
io::Result<std::string> sha256_file(const std::filesystem::path& path);

// ---------------------------------------------------------------- offers

// The catalog core and host build to install for a game. The references point
// into the catalog and stay valid as long as it does (the process-wide one:
// for ever).
struct Offer {
  const CoreEntry& core;
  const Build& build;
  rom_manager::System system;
};

// Why no core can be offered for a game.
struct Unavailable {
  // The preferred core is in the catalog but has no build for this computer:
  // the platforms that have one ("Windows and MacOS").
  struct Platforms {
    std::string names;
    bool operator==(const Platforms&) const = default;
  };
  // The game is an arcade ZIP set, whose core the catalog does not offer.
  struct ArcadeZip {
    bool operator==(const ArcadeZip&) const = default;
  };
  struct Unsupported {
    bool operator==(const Unsupported&) const = default;
  };
  using Reason = std::variant<Platforms, ArcadeZip, Unsupported>;
  Reason reason;

  // The sentence for the user; `label` is the display label of the game's
  // system ("Unknown" for a game of no known system).
  std::string sentence(std::string_view label) const;
  bool operator==(const Unavailable&) const = default;
};

// For Neo Geo and Saturn games the firmware-free core is asked first (the
// BIOS folder is read at every call); every other game gets its preferred
// core. No offer for `Unknown`, for a core the catalog lacks, or without a
// build for this computer.
std::optional<Offer> offer(const rom_manager::RomEntry& entry);
std::optional<Offer> offer_in(const Manifest& manifest, const rom_manager::RomEntry& entry,
                              const std::filesystem::path& bios_dir);

// None exactly when `offer` gives one.
std::optional<Unavailable> unavailable(const rom_manager::RomEntry& entry);
std::optional<Unavailable> unavailable_in(const Manifest& manifest,
                                          const rom_manager::RomEntry& entry,
                                          const std::filesystem::path& bios_dir);

// ---------------------------------------------------------- installed cores

struct InstalledCore {
  // The library's file stem, e.g. "fceumm_libretro".
  std::string name;
  // False only when the file's digest is a library digest of the catalog
  // core of that name.
  bool user_supplied = true;
  bool operator==(const InstalledCore&) const = default;
};

// The core libraries of the cores folder (`paths::user_resource_dir("cores")`):
// regular files (links followed) named "<stem>.so" whose stem contains
// "libretro" and does not begin with a dot, sorted by name. Digests are
// cached by path, size and modification time for the life of the process, so
// only new or changed libraries are hashed again. Never fails: an unreadable
// folder gives an empty list.
std::vector<InstalledCore> installed_cores();
std::vector<InstalledCore> installed_cores_in(const std::filesystem::path& cores_dir,
                                              const Manifest& manifest);

}  // namespace cores::catalog
