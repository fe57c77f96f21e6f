/*
 * Explains what an import could not use. Input folders are walked again and, when nothing in them
 * is recognised, turned into records; the number of those records then helps to pick the closing
 * notice. The folder review therefore has to run first, and the notice it may set is kept by the
 * later step.
 */
#include "rom_manager/import_review.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "io/file_status.h"
#include "rom_manager/arcade_set.h"
#include "rom_manager/detection.h"
#include "rom_manager/import_paths.h"
#include "text/utf8.h"

namespace rom_manager::import {

namespace {

namespace fs = std::filesystem;

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// A detection error counts as not recognised, the same as no match.
bool recognised(const fs::path& file) {
  auto detected = detection::detect_from_path(file);
  return detected && *detected;
}

std::string folder_label(const fs::path& folder) {
  // A trailing slash leaves the file name empty, so the parent is asked: "/roms/Sonic/" and
  // "/roms/Sonic" both give "Sonic". The root has no name either way and gets the fallback label.
  const fs::path name = folder.has_filename() ? folder.filename() : folder.parent_path().filename();
  if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name.native()))
    return "Dropped folder";
  return name.native();
}

}  // namespace

bool looks_like_rsdk_port(const fs::path& path) {
  fs::path place;
  if (is_folder(path)) {
    place = path;
  } else {
    // A bare file name has no parent to look in, and a root is its own parent; both answer no.
    if (!path.has_filename() || !path.has_parent_path() || path.parent_path() == path) return false;
    place = path.parent_path();
  }
  return io::regular_file_at(place / "Data.rsdk");
}

std::optional<std::string_view> detect_import_hint(std::span<const fs::path> inputs,
                                                   std::span<const fs::path> files) {
  // The first match wins, so a port outranks a disc image. Inputs are tested even when no files
  // were collected.
  for (const fs::path& input : inputs)
    if (looks_like_rsdk_port(input)) return RSDK_HINT;
  if (files.empty()) return std::nullopt;
  for (const fs::path& file : files) {
    const std::string name = file.filename().native();
    if (text::is_valid_utf8(name) && text::eq_ignore_ascii_case(name, "Data.rsdk"))
      return RSDK_HINT;
    if (detection::extension_lower(file) == "rsdk") return RSDK_HINT;
  }
  for (const fs::path& file : files)
    if (detection::extension_lower(file) == "iso" && !recognised(file)) return DISC_IMAGE_HINT;
  return std::nullopt;
}

std::vector<UnresolvedImport> review_input_folders(std::span<const fs::path> inputs,
                                                   ImportSummary& summary) {
  std::vector<UnresolvedImport> records;
  for (const fs::path& input : inputs) {
    if (!is_folder(input)) continue;
    if (arcade_set::detect_neogeo_dir(input)) continue;
    std::vector<fs::path> walked;
    collect_files(input, 0, walked);
    std::vector<fs::path> files;
    for (fs::path& file : walked)
      if (io::regular_file_at(file) && !should_skip_import_path(file))
        files.push_back(std::move(file));
    // Counted after the metadata is dropped: two files and a .DS_Store make 2, so no record.
    if (files.size() < 3) continue;
    if (std::any_of(files.begin(), files.end(), recognised)) continue;
    if (looks_like_rsdk_port(input)) {
      // Replaces a notice set earlier in the run.
      summary.notice = std::string(RSDK_HINT);
      continue;
    }
    UnresolvedImport record;
    record.label = folder_label(input);
    // The names and the count are taken before the list is moved into the record; afterwards
    // `files` must not be relied on.
    record.display_names = arcade_set::display_file_names(files);
    record.file_count = files.size();
    record.files = std::move(files);
    records.push_back(std::move(record));
  }
  return records;
}

void choose_closing_notice(ImportSummary& summary, std::span<const fs::path> inputs,
                           std::span<const fs::path> files, std::size_t folders_recorded) {
  // Duplicates, skipped files and archives do not matter here: a run with only those still gets a
  // hint. When folders were recorded but no game was imported, the notice points to the dialog
  // instead, even if a BIOS file was installed. An existing notice is kept in both cases.
  if (summary.games == 0 && summary.bios_files == 0 && folders_recorded == 0) {
    if (!summary.notice) {
      if (auto hint = detect_import_hint(inputs, files)) summary.notice = std::string(*hint);
    }
  } else if (summary.games == 0 && folders_recorded > 0 && !summary.notice) {
    summary.notice = fmt::format("Could not auto-detect {} {} — choose a system in the dialog",
                                 folders_recorded, folders_recorded == 1 ? "folder" : "folders");
  }
}

}  // namespace rom_manager::import
