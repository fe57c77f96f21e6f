#pragma once

// The libarchive side shared by the 7z and RAR unpackers. Internal to
// rom_manager::archives.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

struct archive;
struct archive_entry;

namespace rom_manager::archives {

struct ReaderFree {
  void operator()(archive* reader) const;
};
using ReaderHandle = std::unique_ptr<archive, ReaderFree>;

// The reader's error text; libarchive may have none.
std::string reader_error(archive* reader);

// The entry's name as UTF-8, or none when the library could not give one.
std::optional<std::string> entry_name(archive_entry* entry);
// The size the header states; 0 when it states none.
std::uint64_t entry_stated_size(archive_entry* entry);
// The target text of a symbolic-link entry, else none.
std::optional<std::string> entry_link_text(archive_entry* entry);

// The bytes of the current entry, as `pump_entry` reads them: a link's target
// text, else the decompressed data.
class EntryBytes {
 public:
  EntryBytes(archive* reader, archive_entry* entry);
  tl::expected<std::size_t, std::string> operator()(char* data, std::size_t want);

 private:
  archive* reader_;
  std::optional<std::string> link_;
  std::size_t link_at_ = 0;
};

}  // namespace rom_manager::archives
