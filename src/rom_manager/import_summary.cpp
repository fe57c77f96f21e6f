/*
 * Builds progress reports and turns a run's counters into one line of text. The line grows in a
 * fixed order: counts, then the first error, then the notice if neither a game nor a BIOS file was
 * imported.
 */
#include "rom_manager/import_summary.h"

#include <fmt/format.h>

#include <string_view>

namespace rom_manager::import {

ImportProgress ImportProgress::create(std::string stage) {
  ImportProgress report;
  report.stage = std::move(stage);
  return report;
}

ImportProgress ImportProgress::with_detail(std::string detail) const& {
  ImportProgress report = *this;
  report.detail = std::move(detail);
  return report;
}

// Chosen for temporaries such as the result of create(), so the stage text is moved rather than
// copied.
ImportProgress ImportProgress::with_detail(std::string detail) && {
  this->detail = std::move(detail);
  return std::move(*this);
}

namespace {

void add_part(std::vector<std::string>& parts, std::size_t count, std::string_view one,
              std::string_view many) {
  // Zero counts add nothing, so the joined list has no empty places.
  if (count != 0) parts.push_back(fmt::format("{} {}", count, count == 1 ? one : many));
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

}  // namespace

std::string ImportSummary::message() const {
  if (games == 0 && bios_files == 0 && archives == 0 && duplicates == 0 && skipped == 0 &&
      restored == 0)
    return notice.value_or("No files imported");

  std::vector<std::string> parts;
  add_part(parts, games, "game", "games");
  add_part(parts, bios_files, "BIOS file", "BIOS files");
  add_part(parts, archives, "archive", "archives");
  add_part(parts, duplicates, "duplicate", "duplicates");
  // Has to be read before the restored and skipped parts are added, as these alone must not bring
  // in the word "Imported".
  const bool any_main = !parts.empty();
  if (restored != 0)
    parts.push_back(fmt::format("restored {} {}", restored, restored == 1 ? "game file" : "game files"));
  if (skipped != 0)
    parts.push_back(fmt::format("skipped {} {}", skipped, skipped == 1 ? "file" : "files"));

  std::string line;
  if (any_main) {
    line = "Imported " + joined(parts);
  } else {
    // The extra parts begin with "restored" or "skipped": ASCII, so its
    // upper-case mapping is one letter.
    line = joined(parts);
    // The early return leaves at least one nonzero counter, so the line has a first letter:
    // "skipped 2 files" becomes "Skipped 2 files".
    line[0] = static_cast<char>(line[0] - 'a' + 'A');
  }
  // Only the first error is quoted. Two games and three errors give "Imported 2 games. <first
  // error> (and 2 more)".
  if (errors.size() == 1)
    line = fmt::format("{}. {}", line, errors.front());
  else if (errors.size() > 1)
    line = fmt::format("{}. {} (and {} more)", line, errors.front(), errors.size() - 1);
  if (games == 0 && bios_files == 0 && notice) line = fmt::format("{}. {}", line, *notice);
  return line;
}

}  // namespace rom_manager::import
