/*
 * Compares the cores folder with the system table and reports the result as Markdown.
 * write_default_report runs write_report on the user's folder and turns a non-zero status into the
 * process's exit. write_report first has render_report build the whole text in memory, so a
 * library that cannot be hashed stops the run before anything is written. The text then goes to
 * disk through a temporary file and a rename. Missing cores are judged last: the report exists by
 * then, and only the status and the error line tell of them.
 */
#include "core_inventory/core_inventory.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <set>

#include "cores/catalog.h"
#include "digest/sha256.h"
#include "io/file.h"
#include "libretro/loader.h"
#include "paths/paths.h"
#include "process/spawn.h"
#include "rom_manager/profile.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace core_inventory {

namespace {

namespace fs = std::filesystem;
using cores::catalog::LIBRARY_EXTENSION;

// One row per entry of the profile table. The label and core are views of that table's text, while
// the path is owned by the row.
struct Requirement {
  std::string_view label;
  std::string_view core;
  std::optional<fs::path> found;
};

std::vector<Requirement> requirements(const fs::path& cores_dir) {
  std::vector<Requirement> rows;
  // Iterating by reference matters: the rows keep views, which must not point into a copy that
  // dies with each turn of the loop.
  for (const auto& profile : rom_manager::profile::PROFILES)
    rows.push_back(Requirement{profile.label, profile.core,
                               libretro::loader::installed_core_path(cores_dir, profile.core)});
  return rows;
}

// The extension as the report understands it: after the last dot, unless
// there is none, the dot is the name's first character, or the name is "..".
std::optional<std::string_view> extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  // The ".." test is needed on its own, because its last dot is at position 1 and passes the
  // first-character test. "x_libretro.so.bak" gives "bak", "x_libretro." gives an empty extension,
  // and ".libretro" gives none.
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  return name.substr(dot + 1);
}

// Core-like files of `folder`: regular files (links followed) whose name is
// valid text containing "libretro", kept when `keep` accepts their extension.
template <typename Keep>
std::vector<fs::path> core_like_files(const fs::path& folder, Keep keep) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be opened counts as one without cores, so on a first run the report can
  // still be made, with its required cores marked missing.
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    const std::string name = path.filename().native();
    if (!text::is_valid_utf8(name) || name.find("libretro") == std::string::npos) continue;
    std::error_code status_ec;
    // The status is that of a link's target, so a link to a library counts as a file, while a
    // dangling link or a folder with a matching name is passed over.
    if (!fs::is_regular_file(fs::status(path, status_ec))) continue;
    if (keep(extension_of(name))) out.push_back(path);
  }
  // Directory order is unspecified; sorting keeps the report's lists in the same order from one
  // run to the next.
  std::sort(out.begin(), out.end());
  return out;
}

// ".<report name>.<pid>.tmp"; "core-inventory" stands in for a name that is
// missing or not valid text.
std::string temporary_name(const fs::path& report) {
  std::string name = report.filename().native();
  if (name.empty() || !text::is_valid_utf8(name)) name = "core-inventory";
  // The process id keeps two runs at the same time from writing into one temporary file. For
  // process 4242 the default report gives ".core-inventory.md.4242.tmp".
  return fmt::format(".{}.{}.tmp", name, ::getpid());
}

// Succeeds only when the text was written in full and the close succeeded, which is what allows
// the caller to rename the file over the report.
io::Status write_whole(const fs::path& path, std::string_view text) {
  io::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return io::fail(io::Error::last_os_error());
  if (io::write_all_retrying(fd.get(), text.data(), text.size()) != 0)
    return io::fail(io::Error::last_os_error());
  // Closed by hand because some file systems report a failed write only at this point; the error
  // would otherwise be lost.
  if (fd.close() != 0) return io::fail(io::Error::last_os_error());
  return {};
}

// Writes the report through a temporary sibling and a rename. A temporary
// file whose writing failed is left where it is.
io::Status write_report_file(const fs::path& report, std::string_view text) {
  const fs::path folder = report.parent_path();
  if (folder.empty())
    return io::fail(io::ErrorKind::Other, "inventory report has no parent directory");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return io::fail(io::Error::from_error_code(ec));
  // The temporary file must be in the report's own folder: rename cannot move a file from one file
  // system to another.
  const fs::path temporary = folder / temporary_name(report);
  if (auto written = write_whole(temporary, text); !written) return written;
  // The rename replaces an earlier report in one step, so a reader finds either the old text or
  // the new one, and a failure before this line leaves the old report untouched.
  if (::rename(temporary.c_str(), report.c_str()) != 0) return io::fail(io::Error::last_os_error());
  return {};
}

}  // namespace

// Works on the path's text and does not look at the disk: "/data/cores" gives
// "/data/.dev/reports/core-inventory.md", and a bare "cores" gives
// "./.dev/reports/core-inventory.md".
fs::path report_path(const fs::path& cores_dir) {
  fs::path parent = cores_dir.parent_path();
  if (parent.empty()) parent = ".";
  return parent / ".dev" / "reports" / "core-inventory.md";
}

std::string head_commit() {
  auto run = process::run_capturing({"git", "rev-parse", "HEAD"});
  // The exit code has a meaning only for a process that ended by itself, so WIFEXITED has to be
  // tested before WEXITSTATUS.
  if (!run || !WIFEXITED(run->status) || WEXITSTATUS(run->status) != 0) return "unknown";
  if (!text::is_valid_utf8(run->output)) return "unknown";
  std::string_view commit = text::trim_whitespace(run->output);
  return commit.empty() ? "unknown" : std::string(commit);
}

// The extension is given without its dot and compared with its case: for "so", a file ending in
// ".SO" falls to unexpected_core_files. For one extension and an unchanged folder, the two
// functions put each core-like file in exactly one list.
std::vector<fs::path> installed_core_files(const fs::path& folder, std::string_view extension) {
  return core_like_files(
      folder, [&](std::optional<std::string_view> ext) { return ext && *ext == extension; });
}

std::vector<fs::path> unexpected_core_files(const fs::path& folder, std::string_view extension) {
  return core_like_files(
      folder, [&](std::optional<std::string_view> ext) { return !ext || *ext != extension; });
}

io::Result<std::string> sha256(const fs::path& path) { return digest::sha256_file(path); }

io::Result<std::string> render_report(const fs::path& cores_dir,
                                      const std::function<std::string()>& commit) {
  const std::vector<Requirement> rows = requirements(cores_dir);
  // A set, so that systems sharing a core add its path once. The lookup below compares path text
  // and not the files behind it, so both sides have to be built from the same cores_dir.
  std::set<fs::path> required;
  for (const auto& row : rows)
    if (row.found) required.insert(*row.found);
  std::vector<fs::path> extra;
  for (auto& path : installed_core_files(cores_dir, LIBRARY_EXTENSION))
    if (!required.count(path)) extra.push_back(std::move(path));
  const std::vector<fs::path> unexpected = unexpected_core_files(cores_dir, LIBRARY_EXTENSION);
  const bool passed = std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.found; });

  std::string out;
  auto line = [&out](std::string_view text) {
    out.append(text);
    out.push_back('\n');
  };
  line("# CartVale libretro core inventory");
  line("");
  line(fmt::format("- Outcome: **{}**", passed ? "passed" : "failed"));
  line(fmt::format("- Commit: {}", commit()));
  line("- Host: linux/x86_64");
  line(fmt::format("- Expected library extension: `.{}`", LIBRARY_EXTENSION));
  line(fmt::format("- Core directory: `{}`", cores_dir.string()));
  line("");
  line("## Profile-required core coverage");
  line("");
  line("| System | Required core | Status | File | SHA-256 |");
  line("| --- | --- | --- | --- | --- |");
  for (const auto& row : rows) {
    if (!row.found) {
      line(fmt::format("| {} | `{}` | **missing** | \u2014 | \u2014 |", row.label, row.core));
      continue;
    }
    auto digest = sha256(*row.found);
    // One unreadable library gives up the whole report, so a present file is never listed without
    // its hash.
    if (!digest) return tl::unexpected(digest.error());
    line(fmt::format("| {} | `{}` | present | `{}` | `{}` |", row.label, row.core,
                     row.found->string(), *digest));
  }
  line("");
  line("## Extra installed files");
  line("");
  if (extra.empty()) line("None.");
  for (const auto& path : extra) {
    auto digest = sha256(path);
    if (!digest) return tl::unexpected(digest.error());
    line(fmt::format("- `{}` \u2014 `{}`", path.string(), *digest));
  }
  line("");
  line("## Files outside this host's library convention");
  line("");
  if (unexpected.empty()) line("None.");
  // These files are listed by path alone; they are not hashed, so an unreadable one does not fail
  // the report.
  for (const auto& path : unexpected) line(fmt::format("- `{}`", path.string()));
  line("");
  line("## Interpretation");
  line("");
  line("This is a local file inventory only. SHA-256 values identify the files");
  line("observed on this host; they do not establish upstream provenance or turn");
  line("a mutable Buildbot `latest` download into a pinned release.");
  return out;
}

int write_report(const fs::path& cores_dir, std::ostream& out, std::ostream& err,
                 const std::function<std::string()>& commit) {
  // Prints the message and gives the status to return, so each failure below is a single return
  // statement. The flush gets the line out before a caller ends the process.
  auto fail = [&err](std::string_view message) {
    err << "[core-inventory] error: " << message << "\n" << std::flush;
    return 1;
  };
  auto report = render_report(cores_dir, commit);
  if (!report) return fail(report.error().text());
  const fs::path path = report_path(cores_dir);
  if (auto written = write_report_file(path, *report); !written)
    return fail(written.error().text());
  out << "[core-inventory] evidence: " << path.string() << "\n" << std::flush;

  std::vector<std::string> missing;
  // Looked up after the report is on disk, so an incomplete folder still leaves its evidence
  // behind, with "failed" as its outcome.
  for (const auto& profile : rom_manager::profile::PROFILES)
    if (!libretro::loader::installed_core_path(cores_dir, profile.core))
      missing.emplace_back(profile.core);
  if (missing.empty()) return 0;
  return fail(fmt::format("missing profile-required cores: {}; run `make bootstrap-cores`",
                          fmt::join(missing, ", ")));
}

void write_default_report() {
  const int status = write_report(paths::user_resource_dir("cores"), std::cout, std::cerr);
  // std::exit does not unwind the stack, so local objects of the callers are not destroyed. With
  // status 0 control returns to the caller.
  if (status != 0) std::exit(status);
}

}  // namespace core_inventory
