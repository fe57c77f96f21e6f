// ZIP unpacking with libzip: sizes from the central directory first (so the
// limits can refuse a bomb before anything is written), then every entry in
// index order through the shared writer.

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "rom_manager/archive_writer.h"
#include "rom_manager/archives.h"

namespace rom_manager::archives {

namespace {

constexpr std::string_view STAGE = "Unpacking zip";

// zip_discard frees the archive without writing anything back, unlike zip_close.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string text_or(const char* text, std::string_view fallback) {
  return text != nullptr ? std::string(text) : std::string(fallback);
}

// ZIP has no separate folder type in its names, so a trailing separator marks a folder; a
// backslash counts as one too.
bool is_directory_name(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

}  // namespace

Status extract_zip(const fs::path& archive, const fs::path& destination, Budget& budget,
                   const Progress& progress, const std::atomic<bool>& cancel) {
  auto failed = [&](std::string message) {
    return tl::unexpected(ArchiveError::extract_failed(archive, std::move(message)));
  };

  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed(io::Error::last_os_error().message);
  int code = 0;
  // On success the archive owns the descriptor and closes it.
  std::unique_ptr<zip_t, ArchiveCloser> zip(zip_fdopen(fd, ZIP_RDONLY, &code));
  if (!zip) {
    ::close(fd);
    zip_error_t error;
    // There is no archive object to ask for the text, so a temporary error object translates the
    // code. text_or copies the string before zip_error_fini releases it.
    zip_error_init_with_code(&error, code);
    std::string message = text_or(zip_error_strerror(&error), "cannot open ZIP archive");
    zip_error_fini(&error);
    return failed(std::move(message));
  }

  const zip_int64_t listed = zip_get_num_entries(zip.get(), 0);
  const std::uint64_t count = listed > 0 ? static_cast<std::uint64_t>(listed) : 0;
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // ZIP_FL_ENC_RAW returns the name bytes as stored, without conversion by libzip; the second
    // loop asks the same way, so both judge the same names. An entry that cannot be read is merely
    // left out of the total here, and the second loop fails on it.
    if (zip_stat_index(zip.get(), i, ZIP_FL_ENC_RAW, &st) != 0) continue;
    if (st.name == nullptr || is_directory_name(st.name) || !(st.valid & ZIP_STAT_SIZE)) continue;
    total = saturating_add(total, st.size);
  }
  const double slots = static_cast<double>(std::max<std::uint64_t>(count, 1));

  if (auto ok = check_stated(budget, total); !ok) return failed(ok.error());

  std::vector<char> buffer;
  EntryWriter writer;
  std::uint64_t done = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (auto ok = budget.entry(); !ok) return failed(ok.error());
    // Opened before the name is examined, so an entry that cannot be opened fails the archive even
    // if its name would be skipped. Encrypted entries fail here as well, since no password is set.
    // The handle is declared after the archive's and lives for one round, so it is closed before
    // the archive is discarded.
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(zip.get(), i, 0));
    if (!entry) return failed(text_or(zip_strerror(zip.get()), "cannot open entry"));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip.get(), i, ZIP_FL_ENC_RAW, &st) != 0 || st.name == nullptr)
      return failed(text_or(zip_strerror(zip.get()), "cannot read entry"));
    const std::string_view raw(st.name);
    auto inside = enclosed_name(raw);
    // A name that enclosed_name turns down skips this entry only; the rest of the archive is still
    // unpacked.
    if (!inside) continue;
    const std::string name = entry_display_name(inside->native(), "file");
    const fs::path out = destination / *inside;

    // Tested on the raw name, as in the first loop, so that what was left out of the total as a
    // folder is also handled as one.
    if (is_directory_name(raw)) {
      if (auto made = create_folders(out); !made) return failed(made.error().message);
      continue;
    }
    if (auto made = create_folders(out.parent_path()); !made) return failed(made.error().message);
    // With no stated size this is 0, and pump_entry then reports only by REPORT_STEP.
    const std::uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    if (auto opened = writer.open(out); !opened) return failed(opened.error().message);

    // Measures bytes when a total is known: done 300 and w 100 of 800 give 0.5. Otherwise each
    // entry is one equal slot: in the second of four entries (i = 1), with nothing stated, part is
    // 1 and the result is (1 + 1) / 4 = 0.5.
    auto fraction = [&](std::uint64_t w, std::uint64_t stated) {
      if (total > 0) return capped_fraction(static_cast<double>(done + w), total);
      const double part =
          stated > 0 ? std::min(1.0, static_cast<double>(w) / static_cast<double>(stated)) : 1.0;
      return capped_fraction(static_cast<double>(i) + part, slots);
    };
    const float start = total > 0 ? capped_fraction(static_cast<double>(done), total)
                                  : capped_fraction(static_cast<double>(i), slots);
    progress(STAGE, format_byte_detail(name, 0, size), start);
    if (cancel.load()) return failed("cancelled");

    auto read = [&](char* data, std::size_t want) -> tl::expected<std::size_t, std::string> {
      // libzip checks the CRC when the data ends, so a damaged entry can show up as a negative
      // count on the last read, after its bytes were written.
      const zip_int64_t n = zip_fread(entry.get(), data, want);
      if (n < 0) return tl::unexpected(text_or(zip_file_strerror(entry.get()), "read error"));
      return static_cast<std::size_t>(n);
    };
    auto report = [&](std::uint64_t w) {
      progress(STAGE, format_byte_detail(name, w, size), fraction(w, size));
    };
    auto pumped = pump_entry(read, writer, budget, size, report, cancel, buffer);
    if (!pumped) return failed(std::move(pumped.error()));
    if (auto closed = writer.finish(); !closed) return failed(closed.error().message);
    const std::uint64_t w = *pumped;
    // Should an entry give 12 bytes where 10 were stated, the last report reads 12 of 12 rather
    // than 12 of 10.
    const std::uint64_t shown = std::max(size, w);
    progress(STAGE, format_byte_detail(name, w, shown), fraction(w, shown));
    // The stated size is added, not w, because total was summed from stated sizes.
    done = saturating_add(done, size);
  }
  progress(STAGE, "Done", 1.0f);
  return {};
}

}  // namespace rom_manager::archives
