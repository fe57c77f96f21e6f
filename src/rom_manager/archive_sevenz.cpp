// 7z unpacking with libarchive: one pass over the headers for the stated
// total (listing does not decompress), then one unpacking pass in archive
// order through the shared writer.

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

#include "rom_manager/archive_reader.h"
#include "rom_manager/archive_writer.h"
#include "rom_manager/archives.h"

namespace rom_manager::archives {

namespace {

constexpr std::string_view STAGE = "Unpacking 7z";

// The listing pass uses up its reader, so each pass calls this for a new one. On failure the error
// text is copied into the result before the handle frees the reader that holds it.
tl::expected<ReaderHandle, std::string> open_sevenz(const fs::path& archive) {
  ReaderHandle reader(archive_read_new());
  if (!reader) return tl::unexpected(std::string("out of memory"));
  archive_read_support_format_7zip(reader.get());
  if (archive_read_open_filename(reader.get(), archive.c_str(), CHUNK_SIZE) != ARCHIVE_OK)
    return tl::unexpected(reader_error(reader.get()));
  return reader;
}

}  // namespace

Status extract_sevenz(const fs::path& archive, const fs::path& destination, Budget& budget,
                      const Progress& progress, const std::atomic<bool>& cancel) {
  auto failed = [&](std::string message) {
    return tl::unexpected(ArchiveError::extract_failed(archive, std::move(message)));
  };
  // Held until the function returns, because entry_name below converts names under the locale of
  // this thread.
  Utf8NamesOnThisThread utf8_names;

  std::uint64_t total = 0;
  {
    auto listing = open_sevenz(archive);
    if (!listing) return failed(std::move(listing.error()));
    for (;;) {
      archive_entry* entry = nullptr;
      const int rc = archive_read_next_header(listing->get(), &entry);
      if (rc == ARCHIVE_EOF) break;
      // Result codes fall as severity rises: a plain warning equals ARCHIVE_WARN and still
      // delivers a usable entry, so only lower codes stop the pass.
      if (rc < ARCHIVE_WARN) return failed(reader_error(listing->get()));
      if (archive_entry_filetype(entry) != AE_IFDIR)
        total = saturating_add(total, entry_stated_size(entry));
    }
  }
  if (auto ok = check_stated(budget, total); !ok) return failed(ok.error());

  auto reader = open_sevenz(archive);
  if (!reader) return failed(std::move(reader.error()));
  std::vector<char> buffer;
  EntryWriter writer;
  std::uint64_t seen = 0;
  std::uint64_t done = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(reader->get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return failed(reader_error(reader->get()));
    // Counted before the name is looked at, so skipped entries and folders use up the budget as
    // well.
    if (auto ok = budget.entry(); !ok) return failed(ok.error());

    const auto raw = entry_name(entry);
    // An entry without a usable name is passed over and does not fail the archive; the next header
    // call moves past its data.
    if (!raw || !is_plain_relative_name(*raw)) continue;
    const fs::path out = destination / *raw;
    const std::string name = entry_display_name(*raw, *raw);

    if (archive_entry_filetype(entry) == AE_IFDIR) {
      std::error_code ec;
      if (!fs::exists(fs::symlink_status(out, ec)))
        if (auto made = create_folders(out); !made) return failed(made.error().message);
      continue;
    }
    if (auto made = create_folders(out.parent_path()); !made) return failed(made.error().message);
    const std::uint64_t size = entry_stated_size(entry);
    // A file with no stated size counts as 1, so the denominator of the fraction still grows from
    // file to file when the headers give no sizes.
    seen = saturating_add(seen, std::max<std::uint64_t>(size, 1));
    if (auto opened = writer.open(out); !opened) return failed(opened.error().message);

    // Takes the largest known figure so that the fraction stays within 1. With total 100 and done
    // 90, an entry stated as 10 that gave 30 bytes ends with span(30) = max(100, 100, 120, 1) =
    // 120.
    auto span = [&](std::uint64_t stated) {
      return static_cast<double>(std::max({total, seen, saturating_add(done, stated),
                                           std::uint64_t{1}}));
    };
    progress(STAGE, format_byte_detail(name, 0, size),
             capped_fraction(static_cast<double>(done), span(size)));
    // This leaves as an ordinary extraction failure; `attempt` reads the same flag afterwards and
    // turns it into a cancelled error.
    if (cancel.load()) return failed("cancelled");

    // A symbolic link is unpacked as a regular file that holds its target text, since no link is
    // created here.
    EntryBytes bytes(reader->get(), entry);
    auto report = [&](std::uint64_t w) {
      progress(STAGE, format_byte_detail(name, w, size),
               capped_fraction(static_cast<double>(saturating_add(done, w)), span(size)));
    };
    auto pumped = pump_entry(bytes, writer, budget, size, report, cancel, buffer);
    if (!pumped) return failed(std::move(pumped.error()));
    if (auto closed = writer.finish(); !closed) return failed(closed.error().message);
    const std::uint64_t w = *pumped;
    const std::uint64_t shown = std::max(w, size);
    progress(STAGE, format_byte_detail(name, w, shown),
             capped_fraction(static_cast<double>(saturating_add(done, w)), span(shown)));
    // Advances by the stated size, not by the bytes written, to stay in step with total, which is
    // a sum of stated sizes.
    done = saturating_add(done, size);
  }
  progress(STAGE, "Done", 1.0f);
  return {};
}

}  // namespace rom_manager::archives
