#pragma once

// The core inventory report of the `--core-inventory` mode: for every system
// of the system table, whether its preferred core is in the cores folder (and
// the file's SHA-256), the other core libraries there, and the core-like files
// that do not follow the host's library naming, written as Markdown to
// ".dev/reports/core-inventory.md" beside the cores folder. The mode opens no
// window, takes no lock and reads no collection.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "io/error.h"

namespace core_inventory {

// The whole command-line mode for the user's cores folder: writes the report,
// prints the evidence line and returns when every preferred core is present;
// otherwise prints the error line and ends the process with status 1.
void write_default_report();

// The commit the program runs in: the trimmed output of `git rev-parse HEAD`
// in the current folder, or "unknown" when git is missing, fails or prints
// nothing usable.
std::string head_commit();

// The mode's steps for one cores folder, printing to `out` and `err`; returns
// the process status (0 or 1) instead of ending the process. `commit` gives
// the report's commit line (git by default).
int write_report(const std::filesystem::path& cores_dir, std::ostream& out, std::ostream& err,
                 const std::function<std::string()>& commit = head_commit);

// Where the report of a cores folder goes: the folder's parent ("." when it
// has none) joined with ".dev/reports/core-inventory.md".
std::filesystem::path report_path(const std::filesystem::path& cores_dir);

// The report text, or the first error met while hashing a listed file.
// `commit` gives the commit line's value (git by default).
io::Result<std::string> render_report(const std::filesystem::path& cores_dir,
                                      const std::function<std::string()>& commit = head_commit);

// Regular files (links followed) directly in `folder` whose name contains
// "libretro" and whose extension is exactly `extension`; sorted. An unlistable
// folder gives an empty list.
std::vector<std::filesystem::path> installed_core_files(const std::filesystem::path& folder,
                                                        std::string_view extension);
// The same files whose extension is anything else, or missing.
std::vector<std::filesystem::path> unexpected_core_files(const std::filesystem::path& folder,
                                                         std::string_view extension);

io::Result<std::string> sha256(const std::filesystem::path& path);

}  // namespace core_inventory
