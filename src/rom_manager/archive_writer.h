#pragma once

// What the three unpackers share: the one writer of unpacked files, the
// UTF-8 locale that entry names are converted in, and small name helpers.
// Internal to rom_manager::archives.

#include <locale.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "io/error.h"
#include "io/file.h"
#include "rom_manager/archives.h"

namespace rom_manager::archives {

namespace fs = std::filesystem;

// Entries are read and written in chunks of this size.
inline constexpr std::size_t CHUNK_SIZE = 256 * 1024;
// A progress report is due after this many bytes of one file.
inline constexpr std::uint64_t REPORT_STEP = 512 * 1024;

// Writes one unpacked file: created or truncated with mode 0666 before the
// umask, never through a symbolic link, flushed to disk before it is closed.
class EntryWriter {
 public:
  io::Status open(const fs::path& path);
  io::Status write(const void* data, std::size_t size);
  // Flushes and closes; the file is complete only when this succeeds.
  io::Status finish();

 private:
  std::optional<io::Fd> fd_;
};

// Creates the folder and its missing parents; an existing folder is fine.
io::Status create_folders(const fs::path& folder);

// Makes the calling thread convert entry names in a UTF-8 locale for its
// lifetime: in the C locale libarchive gives no name at all for non-ASCII
// entries.
class Utf8NamesOnThisThread {
 public:
  Utf8NamesOnThisThread();
  ~Utf8NamesOnThisThread();
  Utf8NamesOnThisThread(const Utf8NamesOnThisThread&) = delete;
  Utf8NamesOnThisThread& operator=(const Utf8NamesOnThisThread&) = delete;

 private:
  locale_t utf8_ = nullptr;
  locale_t previous_ = nullptr;
};

// The last part of an entry name when it is a plain UTF-8 name, else
// `fallback`.
std::string entry_display_name(std::string_view name, std::string_view fallback);

// Fraction arithmetic of the progress reports: num / den capped at 0.99.
float capped_fraction(double num, double den);

// Every byte and entry count of an unpacking saturates instead of wrapping.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The limits applied to stated sizes before anything of them is written: the
// new total and the free space it needs.
Budget::Check check_stated(Budget& budget, std::uint64_t stated);

}  // namespace rom_manager::archives

namespace rom_manager::archives {

// Copies one entry's bytes into the writer chunk by chunk. Each chunk is
// accounted (the limits act on what is really written, not on what the header
// claims), written, then `report(w)` is called after the chunk that reaches the
// stated size or every 512 KiB, and the cancel flag is read. `read` fills the
// buffer and returns the byte count (0 at the end) or the reader's error
// text. Returns the bytes written or the text that stopped it.
template <typename Read, typename Report>
tl::expected<std::uint64_t, std::string> pump_entry(Read&& read, EntryWriter& writer,
                                                    Budget& budget, std::uint64_t size,
                                                    Report&& report,
                                                    const std::atomic<bool>& cancel,
                                                    std::vector<char>& buffer) {
  buffer.resize(CHUNK_SIZE);
  std::uint64_t w = 0;
  std::uint64_t reported = 0;
  for (;;) {
    tl::expected<std::size_t, std::string> n = read(buffer.data(), buffer.size());
    if (!n) return tl::unexpected(std::move(n.error()));
    if (*n == 0) return w;
    if (auto counted = budget.account(*n); !counted) return tl::unexpected(counted.error());
    if (auto written = writer.write(buffer.data(), *n); !written)
      return tl::unexpected(written.error().message);
    w = saturating_add(w, *n);
    if ((size > 0 && w >= size) || w - reported >= REPORT_STEP) {
      report(w);
      reported = w;
    }
    if (cancel.load()) return tl::unexpected(std::string("cancelled"));
  }
}

}  // namespace rom_manager::archives
