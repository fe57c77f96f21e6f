// RAR unpacking with libarchive (RARv3 and RAR5). Outcomes are reported with
// the texts of the RAR result codes, entry by entry: the limits act on each
// entry's stated size before it is written, and the cancel flag is read
// between entries.
//
// libarchive trusts a RAR header less than one would hope: it was seen to
// deliver more bytes than an entry states, to return a short file without
// error for a later volume opened alone, and to hand back the ciphertext of
// a stored encrypted entry. So every entry must deliver exactly its stated
// size, encrypted entries are refused before anything is written, and a later
// volume is never unpacked on its own.

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <vector>

#include "logging/logging.h"
#include "rom_manager/archive_rar_headers.h"
#include "rom_manager/archive_reader.h"
#include "rom_manager/archive_writer.h"
#include "rom_manager/archives.h"

namespace rom_manager::archives {

namespace {

constexpr std::string_view STAGE = "Unpacking rar";

const logging::Logger& logger() {
  static const logging::Logger log = logging::get("cartvale::rom_manager::archives");
  return log;
}

// Where a result code arose: its text differs between opening the archive,
// reading a header and processing an entry.
enum class Step { Open, Header, Process };

enum Code : int {
  END_ARCHIVE = 10,
  NO_MEMORY = 11,
  BAD_DATA = 12,
  BAD_ARCHIVE = 13,
  UNKNOWN_FORMAT = 14,
  EOPEN = 15,
  ECREATE = 16,
  ECLOSE = 17,
  EREAD = 18,
  EWRITE = 19,
  SMALL_BUF = 20,
  UNKNOWN = 21,
  MISSING_PASSWORD = 22,
  EREFERENCE = 23,
  BAD_PASSWORD = 24,
};

std::string code_text(int code, Step step) {
  switch (code) {
    case END_ARCHIVE:
      return "Archive end";
    case NO_MEMORY:
      return "Not enough memory";
    case BAD_DATA:
      if (step == Step::Open) return "Archive header damaged";
      if (step == Step::Header) return "File header damaged";
      return "File CRC error";
    case BAD_ARCHIVE:
      return "Not a RAR archive";
    case UNKNOWN_FORMAT:
      return step == Step::Open ? "Unknown encryption" : "Unknown archive format";
    case EOPEN:
      return step == Step::Process ? "Could not open next volume" : "Could not open archive";
    case ECREATE:
      return "Could not create file";
    case ECLOSE:
      return "Could not close file";
    case EREAD:
      return "Read error";
    case EWRITE:
      return "Write error";
    case SMALL_BUF:
      return "Archive comment was truncated to fit to buffer";
    case MISSING_PASSWORD:
      return "Password for encrypted archive not specified";
    case EREFERENCE:
      return "Cannot open file source for reference record";
    case BAD_PASSWORD:
      return "Wrong password was specified";
    default:
      return "Unknown error";
  }
}

// Which result code a libarchive message stands for. Anything not listed is
// an unknown error, logged with libarchive's own words.
int code_for_reader_text(std::string_view text, bool multi_volume) {
  auto has = [&](std::string_view needle) { return text.find(needle) != std::string_view::npos; };
  if (has("ncrypt")) return MISSING_PASSWORD;
  if (has("nsupported") || has("not supported") || has("No support")) return UNKNOWN_FORMAT;
  if (has("Truncated") || has("Premature end") || has("Mismatch of file parts"))
    return multi_volume ? EOPEN : BAD_DATA;
  if (has("CRC") || has("hecksum") || has("Bad RAR") || has("Invalid") || has("Header") ||
      has("header"))
    return BAD_DATA;
  if (has("memory")) return NO_MEMORY;
  return UNKNOWN;
}

}  // namespace

Status extract_rar(const fs::path& archive, const fs::path& destination, Budget& budget,
                   const Progress& progress, const std::atomic<bool>& cancel) {
  auto failed_text = [&](std::string message) {
    return tl::unexpected(ArchiveError::extract_failed(archive, std::move(message)));
  };
  auto failed = [&](int code, Step step) { return failed_text(code_text(code, step)); };

  if (detect_format_by_magic(archive) != ArchiveFormat::Rar) return failed(BAD_ARCHIVE, Step::Open);
  const VolumeFlags flags = volume_flags(archive);
  if (flags.later) return failed(EOPEN, Step::Open);
  const std::vector<fs::path> volumes = volume_set(archive, flags);
  const RarHeaders headers = scan_rar_headers(volumes);
  if (headers.encrypted) return failed(MISSING_PASSWORD, Step::Open);
  // Reader failures become result codes; the ones the table has no place for
  // keep libarchive's words in the log.
  auto failed_reader = [&](struct archive* reader, Step step) {
    const std::string text = reader_error(reader);
    const int code = code_for_reader_text(text, flags.volume);
    if (code == UNKNOWN) logger()->warn("could not unpack {}: {}", archive.string(), text);
    return failed(code, step);
  };

  Utf8NamesOnThisThread utf8_names;
  ReaderHandle reader(archive_read_new());
  if (!reader) return failed(NO_MEMORY, Step::Open);
  archive_read_support_format_rar(reader.get());
  archive_read_support_format_rar5(reader.get());
  std::vector<const char*> names;
  for (const fs::path& volume : volumes) names.push_back(volume.c_str());
  names.push_back(nullptr);
  if (archive_read_open_filenames(reader.get(), names.data(), CHUNK_SIZE) != ARCHIVE_OK)
    return failed_reader(reader.get(), Step::Open);
  if (cancel.load()) return tl::unexpected(ArchiveError::cancelled());

  std::vector<char> buffer(CHUNK_SIZE);
  EntryWriter writer;
  std::uint64_t n = 0;
  // Which header entry the reader's entry is; once their sizes disagree the
  // two lists are out of step and no CRC is compared any more.
  std::size_t listed = 0;
  bool in_step = true;
  bool first_header = true;
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return failed_reader(reader.get(), first_header ? Step::Open : Step::Header);
    first_header = false;
    const std::uint64_t size = entry_stated_size(entry);
    if (auto ok = budget.entry(); !ok) return failed_text(ok.error());
    std::optional<std::uint32_t> stored_crc;
    if (in_step && listed < headers.entries.size() && headers.entries[listed].size == size)
      stored_crc = headers.entries[listed].crc;
    else
      in_step = false;
    ++listed;

    const auto raw = entry_name(entry);
    if (raw && is_plain_relative_name(*raw)) {
      const fs::path out = destination / *raw;
      const std::string name = entry_display_name(*raw, "file");
      progress(STAGE, format_byte_detail(name, 0, size),
               static_cast<float>(1.0 - 1.0 / static_cast<double>(n + 2)));
      if (archive_entry_filetype(entry) == AE_IFDIR) {
        if (auto made = create_folders(out); !made) return failed_text(made.error().message);
      } else {
        if (archive_entry_is_encrypted(entry)) return failed(MISSING_PASSWORD, Step::Process);
        const auto link = entry_link_text(entry);
        const bool hard_link = archive_entry_hardlink(entry) != nullptr;
        // A link may state size 0 while it delivers its target's text.
        const std::uint64_t expected = link ? link->size() : hard_link ? 0 : size;
        if (auto ok = check_stated(budget, expected); !ok) return failed_text(ok.error());
        if (auto ok = budget.account(expected); !ok) return failed_text(ok.error());
        if (auto made = create_folders(out.parent_path()); !made)
          return failed_text(made.error().message);
        if (!writer.open(out)) return failed(ECREATE, Step::Process);
        EntryBytes bytes(reader.get(), entry);
        std::uint64_t delivered = 0;
        uLong crc = crc32(0, nullptr, 0);
        for (;;) {
          auto got = bytes(buffer.data(), buffer.size());
          if (!got) return failed_reader(reader.get(), Step::Process);
          if (*got == 0) break;
          if (*got > expected - delivered) return failed(BAD_DATA, Step::Process);
          if (!writer.write(buffer.data(), *got)) return failed(EWRITE, Step::Process);
          delivered += *got;
          crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(*got));
        }
        if (delivered != expected)
          return failed(flags.volume ? EOPEN : BAD_DATA, Step::Process);
        if (!link && stored_crc && static_cast<std::uint32_t>(crc) != *stored_crc)
          return failed(BAD_DATA, Step::Process);
        if (!writer.finish()) return failed(ECLOSE, Step::Process);
      }
      n += 1;
      progress(STAGE, format_byte_detail(name, size, size),
               static_cast<float>(1.0 - 1.0 / static_cast<double>(n + 1)));
    } else if (archive_read_data_skip(reader.get()) != ARCHIVE_OK) {
      return failed_reader(reader.get(), Step::Process);
    }
    if (cancel.load()) return tl::unexpected(ArchiveError::cancelled());
  }
  progress(STAGE, "Done", 1.0f);
  return {};
}

}  // namespace rom_manager::archives
