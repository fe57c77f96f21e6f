/*
 * Recognises BIOS files by name, copies them into one folder and answers whether a system can
 * start with what is there. Installing stores a file under the table's spelling where there is
 * one, and the readiness check looks for that spelling first. Nothing is cached here: each
 * question goes back to the folder, the caller's list of known paths and the profile table. Names
 * that are not valid UTF-8 are left out throughout.
 */
#include "rom_manager/bios.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <atomic>
#include <system_error>

#include "io/file_status.h"
#include "paths/paths.h"
#include "rom_manager/neogeo.h"
#include "rom_manager/storage.h"
#include "text/utf8.h"

namespace rom_manager::bios {
namespace {

// The path's last part as UTF-8 text, when it names an entry of its folder.
std::optional<std::string> utf8_file_name(const fs::path& path) {
  auto parts = paths::components(path);
  if (parts.empty() || !paths::is_plain_name(parts.back()) || !text::is_valid_utf8(parts.back()))
    return std::nullopt;
  return parts.back();
}

// The names of the folder's entries; an unreadable folder or entry adds
// nothing.
std::vector<fs::path> folder_entries(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  // The error_code form of increment reports a failure instead of throwing, and it also ends the
  // iteration. Names gathered before the failure are kept.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    out.push_back(it->path());
  }
  return out;
}

// Two names for one file (a link, a hard link, another spelling of the path):
// copying one over the other would destroy it.
bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  // stat follows symbolic links, so a link and its target compare equal. A destination that does
  // not exist yet, the usual case for a first install, fails here and counts as a different file.
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

fs::path bios_dir() { return paths::user_resource_dir("bios"); }

bool is_bios_filename(std::string_view name) {
  if (profile::canonical_bios_filename(name)) return true;
  // The remaining tests run on the lower-case name, so "SCPH1001.BIN" matches by its prefix and
  // suffix.
  const std::string lower = text::ascii_lowercase(name);
  if (lower.size() < 4) return false;
  const bool bin = lower.ends_with(".bin");
  if (bin && (lower.starts_with("scph") || lower.starts_with("gc-") || lower.starts_with("mpr-")))
    return true;
  return lower == "ipl.bin" || lower == "bios.bin" || lower == "sega_101.bin";
}

io::Result<fs::path> install_bios(const fs::path& source) {
  auto name = utf8_file_name(source);
  if (!name) return io::fail(io::ErrorKind::InvalidInput, "missing filename");
  // On a case-sensitive file system the stored spelling matters, because system_ready looks up the
  // table's names in the folder exactly as written.
  const auto canonical = profile::canonical_bios_filename(*name);
  const std::string destination_name = canonical ? std::string(*canonical) : *name;
  const fs::path folder = bios_dir();
  const fs::path destination = folder / destination_name;

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return io::fail(io::Error::from_error_code(ec));

  // This branch returns before the same-file test below, so neogeo::install also receives a source
  // that is already the installed archive.
  if (text::eq_ignore_ascii_case(destination_name, "aes.zip") ||
      text::eq_ignore_ascii_case(destination_name, "neogeo.zip")) {
    auto installed = neogeo::install(source, destination, destination_name);
    if (!installed) return tl::unexpected(installed.error());
    return destination;
  }

  // Installing the file that is already installed (however it is reached)
  // must leave it alone; the copy itself goes through a temporary sibling, so
  // the old BIOS stays whole until the new one is complete.
  if (paths::same_path(source, destination) || same_file(source, destination)) return destination;
  // The copy function requires a cancel flag; this one is never set, so the install runs until it
  // succeeds or fails.
  static const std::atomic<bool> never_cancelled{false};
  auto copied = storage::copy_file_into(source, destination, never_cancelled);
  if (!copied) return tl::unexpected(copied.error());
  return destination;
}

void scan_installed_into(Library& library) {
  const fs::path folder = bios_dir();
  std::error_code ec;
  // A BIOS folder that does not exist yet is not an error: there is just nothing to add.
  if (!fs::is_directory(folder, ec)) return;
  for (const fs::path& entry : folder_entries(folder)) {
    auto name = utf8_file_name(entry);
    // The name tests come first, so the disk is asked only about entries that could count. A
    // folder named "bios.bin" is dropped by the last test.
    if (!name || !is_bios_filename(*name) || !io::regular_file_at(entry)) continue;
    library.add_bios(entry);
  }
}

// One match is enough; the system does not need every listed file. The search tries the table's
// names in the BIOS folder, then the known paths, then the name pattern.
bool system_ready(const std::vector<fs::path>& bios_files, System system) {
  if (system == System::PlayStation || system == System::Unknown) return true;
  const profile::SystemProfile* record = profile::profile(system);
  // The pattern further down is reached only for a system that lists at least one file.
  if (record == nullptr || record->bios.empty()) return true;

  const fs::path folder = bios_dir();
  for (const profile::BiosEntry& entry : record->bios) {
    if (io::regular_file_at(folder / std::string(entry.file_name))) return true;
    for (const fs::path& known : bios_files) {
      auto name = utf8_file_name(known);
      // A known path may lie outside the BIOS folder and be spelled in another case, but it counts
      // only while the file still exists.
      if (name && text::eq_ignore_ascii_case(*name, entry.file_name) && io::regular_file_at(known))
        return true;
    }
  }
  if (record->bios_pattern) {
    for (const fs::path& entry : folder_entries(folder)) {
      auto name = utf8_file_name(entry);
      if (!name) continue;
      const std::string lower = text::ascii_lowercase(*name);
      // Only the file's name was lowered, so the record's prefix and suffix must be lower case to
      // match.
      if (lower.starts_with(record->bios_pattern->prefix) &&
          lower.ends_with(record->bios_pattern->suffix))
        return true;
    }
  }
  return false;
}

std::optional<profile::BiosEntry> warning_for_system(System system) {
  if (system == System::PlayStation || system == System::Unknown) return std::nullopt;
  // The first flagged entry in table order wins, whether or not its file is present.
  for (const profile::BiosEntry& entry : profile::bios_entries(system))
    if (entry.flag) return entry;
  return std::nullopt;
}

std::optional<std::string> missing_bios_message(const std::vector<fs::path>& bios_files,
                                                System system) {
  if (system_ready(bios_files, system)) return std::nullopt;
  auto entry = warning_for_system(system);
  // A system can be not ready and still give no message, when none of its entries is flagged.
  if (!entry) return std::nullopt;
  return fmt::format("Import {} ({}) via drag & drop or place it in {}/", entry->file_name,
                     entry->description, text::lossy_utf8(bios_dir().native()));
}

}  // namespace rom_manager::bios
