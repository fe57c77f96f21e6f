/*
 * Turns libarchive's null pointers and negative return codes into optionals, strings and expected
 * values. EntryBytes is the reading end of an unpacking pass: it is built for the entry whose
 * header was read last and called until it returns 0. Link text, when there is some, takes the
 * place of the reader's data.
 */
#include "rom_manager/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>

namespace rom_manager::archives {

void ReaderFree::operator()(archive* reader) const { archive_read_free(reader); }

std::string reader_error(archive* reader) {
  const char* text = reader != nullptr ? archive_error_string(reader) : nullptr;
  return text != nullptr && *text != '\0' ? std::string(text) : std::string("unknown error");
}

std::optional<std::string> entry_name(archive_entry* entry) {
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) return std::string(utf8);
  if (const char* raw = archive_entry_pathname(entry)) return std::string(raw);
  return std::nullopt;
}

std::uint64_t entry_stated_size(archive_entry* entry) {
  if (!archive_entry_size_is_set(entry)) return 0;
  const la_int64_t size = archive_entry_size(entry);
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

std::optional<std::string> entry_link_text(archive_entry* entry) {
  if (archive_entry_filetype(entry) != AE_IFLNK) return std::nullopt;
  if (const char* utf8 = archive_entry_symlink_utf8(entry)) return std::string(utf8);
  if (const char* raw = archive_entry_symlink(entry)) return std::string(raw);
  // An empty string rather than none keeps the entry a link, so EntryBytes yields zero bytes
  // instead of asking the reader for data.
  return std::string();
}

EntryBytes::EntryBytes(archive* reader, archive_entry* entry)
    : reader_(reader), link_(entry_link_text(entry)) {}

tl::expected<std::size_t, std::string> EntryBytes::operator()(char* data, std::size_t want) {
  if (link_) {
    // Once the text is used up the difference is 0, which is the end signal pump_entry waits for.
    const std::size_t n = std::min(want, link_->size() - link_at_);
    std::memcpy(data, link_->data() + link_at_, n);
    link_at_ += n;
    return n;
  }
  const la_ssize_t n = archive_read_data(reader_, data, want);
  if (n < 0) return tl::unexpected(reader_error(reader_));
  return static_cast<std::size_t>(n);
}

}  // namespace rom_manager::archives
