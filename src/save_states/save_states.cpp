/*
 * Keeps one serialized core state per game and core on disk and hands it back only when the stored
 * header agrees with the game, its path, the core and the core version asked for. load, save and
 * set_aside all begin with slot, which turns the names into file paths and refuses bad ones.
 * Saving digests the bytes, encodes header and payload into one buffer, writes it atomically and
 * then drops the older pair of files. Loading decodes the resume file, or the pair when there is
 * no resume file, and passes either through check. An absent state is an empty optional, while one
 * that cannot be used is a StateProblem.
 */
#include "save_states/save_states.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <set>

#include "atomic_file/atomic_file.h"
#include "digest/sha256.h"
#include "io/file.h"
#include "paths/paths.h"
#include "rom_manager/mod.h"
#include "rom_manager/storage.h"
#include "text/json.h"
#include "text/json_writer.h"
#include "text/utf8.h"

namespace save_states {
namespace {

constexpr size_t MAGIC_SIZE = 16;
// The JSON header starts at this offset, byte 20: the magic and then the four-byte header length.
constexpr size_t PREFIX_SIZE = MAGIC_SIZE + 4;
// decode_resume tests the file size against MAGIC_SIZE and then compares RESUME_MAGIC.size()
// bytes; if the two differed, that comparison could run past the end of a short file.
static_assert(RESUME_MAGIC.size() == MAGIC_SIZE);
// Ids, a core's name and version and one path: far less than this.
constexpr uint32_t MAX_HEADER_BYTES = 1u << 20;

constexpr std::string_view INVALID_UTF8 = "path contains invalid UTF-8 characters";

// The part of a slot that the header must agree with; every check of the
// common path, in the order that decides which problem is reported.
LoadResult check(const SaveStateStore& store, const SaveStateMeta& meta,
                 std::span<const uint8_t> payload, std::string_view game_id,
                 const fs::path& game_path, std::string_view core_name,
                 std::string_view core_version) {
  // A zero-byte .state file ends here, as does a resume file that stops right after its header.
  // save never writes an empty payload, so neither can be a state it stored.
  if (meta.format_version != FORMAT_VERSION || payload.empty())
    return tl::unexpected(StateProblem::damaged());
  if (meta.rom_id != game_id) return tl::unexpected(StateProblem::wrong_game());
  if (meta.core_name != core_name) return tl::unexpected(StateProblem::wrong_game());
  // The header holds what portable_path made from the same data directory, so it is resolved again
  // before the comparison; comparing the stored text with game_path directly would mix two forms.
  fs::path recorded = paths::resolve_portable_path(store.data_dir(), meta.rom_path);
  if (!paths::same_path(recorded, game_path)) return tl::unexpected(StateProblem::wrong_game());
  // The version comes last so that a state of another game is reported as WrongGame even when its
  // version differs too. Version therefore means that all else matched.
  if (meta.core_version != core_version)
    return tl::unexpected(StateProblem::version(meta.core_version));
  // The payload is a view into the file buffer owned by load, which is gone once load returns, so
  // the result needs its own copy.
  return std::vector<uint8_t>(payload.begin(), payload.end());
}

bool metadata_readable(const fs::path& path) {
  // stat follows symbolic links, so a link whose target is gone gives false and set_aside passes
  // over it.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string StateProblem::text() const {
  switch (kind_) {
    case Kind::Damaged:
      return "the file is damaged";
    case Kind::Version:
      return fmt::format("it was made by version {} of the emulator core", version_);
    case Kind::WrongGame:
      return "it belongs to another game file";
    case Kind::Io:
      return fmt::format("the file could not be read: {}", error_.text());
  }
  // Reached only if kind_ holds none of the listed values. Leaving out a default case lets the
  // compiler warn when a Kind is added without a sentence.
  return {};
}

std::string file_stem(std::string_view core_name) {
  constexpr std::string_view suffix = "_libretro";
  // The size test must come first: for a name shorter than the suffix the subtraction would wrap
  // around and substr would throw. "abc_libretro" gives "abc", "abc" stays as it is, and the bare
  // suffix gives an empty stem.
  if (core_name.size() >= suffix.size() &&
      core_name.substr(core_name.size() - suffix.size()) == suffix)
    core_name.remove_suffix(suffix.size());
  return std::string(core_name);
}

// root_ is built from the member, not from the parameter, which has been moved from by then. This
// relies on data_dir_ being declared before root_ in the class.
SaveStateStore::SaveStateStore(fs::path data_dir)
    : data_dir_(std::move(data_dir)), root_(data_dir_ / "states") {}

io::Result<Slot> SaveStateStore::slot(std::string_view game_id, std::string_view core_name) const {
  // The id is checked before it is joined to root_, because joining an absolute path would replace
  // root_ altogether.
  if (!rom_manager::storage::is_safe_game_id(game_id))
    return io::fail(io::ErrorKind::InvalidInput, "invalid game ID");
  std::string stem = file_stem(core_name);
  // The stem becomes a file name; a core name that could name another folder
  // is refused like a bad id.
  if (!paths::is_plain_name(stem) || stem.find('\0') != std::string::npos)
    return io::fail(io::ErrorKind::InvalidInput, "invalid core name");
  Slot slot;
  slot.folder = root_ / std::string(game_id);
  slot.resume = slot.folder / (stem + ".resume");
  slot.legacy_state = slot.folder / (stem + ".state");
  slot.legacy_meta = slot.folder / (stem + ".meta.json");
  // Moved only now, since the three file names above are built from it.
  slot.stem = std::move(stem);
  return slot;
}

LoadResult SaveStateStore::load(const rom_manager::RomEntry& entry, std::string_view core_name,
                                std::string_view core_version) const {
  return load(entry.id, entry.path, core_name, core_version);
}

LoadResult SaveStateStore::load(std::string_view game_id, const fs::path& game_path,
                                std::string_view core_name, std::string_view core_version) const {
  auto found = slot(game_id, core_name);
  // A refused id or core name is reported as an Io problem, so it is not mistaken for a game
  // without a saved state.
  if (!found) return tl::unexpected(StateProblem::io(found.error()));

  auto resume = read_if_exists(found->resume);
  if (!resume) return tl::unexpected(StateProblem::io(resume.error()));
  // Once a resume file exists, its verdict is final. A damaged or mismatching one is reported, not
  // passed over in favour of an older pair that may still lie beside it.
  if (*resume) {
    auto file = decode_resume(**resume);
    if (!file) return tl::unexpected(file.error());
    // file->payload points into resume, which must stay alive until check has made its copy.
    return check(*this, file->meta, file->payload, game_id, game_path, core_name, core_version);
  }

  auto meta_bytes = read_if_exists(found->legacy_meta);
  if (!meta_bytes) return tl::unexpected(StateProblem::io(meta_bytes.error()));
  // Both files are read before either is tested for absence, so a read error on the state is
  // reported even when the header file is missing.
  auto state_bytes = read_if_exists(found->legacy_state);
  if (!state_bytes) return tl::unexpected(StateProblem::io(state_bytes.error()));
  // Half a legacy pair counts as no resume point at all.
  if (!*meta_bytes || !*state_bytes) return std::nullopt;
  // The legacy header's digest was never reliable, so it is not compared.
  auto meta = parse_meta(**meta_bytes);
  if (!meta) return tl::unexpected(StateProblem::damaged());
  return check(*this, *meta, **state_bytes, game_id, game_path, core_name, core_version);
}

io::Status SaveStateStore::save(const rom_manager::RomEntry& entry, std::string_view core_name,
                                std::string_view core_version,
                                std::span<const uint8_t> bytes) const {
  return save(entry.id, entry.path, core_name, core_version, bytes);
}

io::Status SaveStateStore::save(std::string_view game_id, const fs::path& game_path,
                                std::string_view core_name, std::string_view core_version,
                                std::span<const uint8_t> bytes) const {
  // This counts as success. Writing the empty state would replace a usable resume point with one
  // that check reports as damaged.
  if (bytes.empty()) return {};
  auto found = slot(game_id, core_name);
  if (!found) return io::fail(found.error());

  SaveStateMeta meta;
  meta.format_version = FORMAT_VERSION;
  meta.rom_id = std::string(game_id);
  meta.core_name = std::string(core_name);
  meta.core_version = std::string(core_version);
  meta.rom_path = paths::portable_path(data_dir_, game_path);
  // The digest must cover exactly the bytes passed to encode_resume below, because decode_resume
  // computes it again over everything after the header.
  meta.sha256 = digest(bytes);
  auto file = encode_resume(meta, bytes);
  if (!file) return io::fail(file.error());

  // A failed write returns before the unlinks, so the older pair remains loadable. If the program
  // stops between the write and the unlinks, load still prefers the new file.
  if (auto written = atomic_file::write(found->resume, *file); !written) return written;
  // The new file supersedes the legacy pair; a pair that is already gone is
  // what we want anyway.
  ::unlink(found->legacy_state.c_str());
  ::unlink(found->legacy_meta.c_str());
  return {};
}

io::Status SaveStateStore::set_aside(std::string_view game_id, std::string_view core_name,
                                     std::string_view label) const {
  auto found = slot(game_id, core_name);
  if (!found) return io::fail(found.error());
  // All three have to go: with only the resume file moved, the next load would fall back to a
  // complete legacy pair.
  for (const fs::path* path : {&found->resume, &found->legacy_state, &found->legacy_meta}) {
    if (!metadata_readable(*path)) continue;
    if (auto moved = atomic_file::set_aside(*path, label); !moved) return io::fail(moved.error());
  }
  return {};
}

io::Result<std::string> encode_meta(const SaveStateMeta& meta) {
  // The texts are checked before the writer starts, so a failure yields no partial header. The
  // message is the same whichever field is at fault.
  for (const std::string* value :
       {&meta.rom_id, &meta.core_name, &meta.core_version, &meta.rom_path})
    if (!text::is_valid_utf8(*value))
      return io::fail(io::ErrorKind::Other, std::string(INVALID_UTF8));
  if (meta.sha256 && !text::is_valid_utf8(*meta.sha256))
    return io::fail(io::ErrorKind::Other, std::string(INVALID_UTF8));

  text::json::LayoutWriter out(text::json::LayoutWriter::Layout::Compact);
  out.begin_object();
  out.key("format_version");
  out.number(static_cast<std::uint64_t>(meta.format_version));
  out.key("rom_id");
  out.string(meta.rom_id);
  out.key("core_name");
  out.string(meta.core_name);
  out.key("core_version");
  out.string(meta.core_version);
  out.key("rom_path");
  out.string(meta.rom_path);
  // A header without a digest leaves the key out entirely. parse_meta accepts that, but
  // decode_resume does not.
  if (meta.sha256) {
    out.key("sha256");
    out.string(*meta.sha256);
  }
  out.end_object();
  return out.take();
}

std::optional<SaveStateMeta> parse_meta(std::span<const uint8_t> bytes) {
  namespace json = text::json;
  auto header = json::parse({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  if (!header || header->type != json::Type::Object) return std::nullopt;
  // A key given twice, known or not, leaves it open which value was meant.
  std::set<std::string_view> keys;
  // The set holds views, not copies, so header must stay unchanged while it is in use. insert
  // reports false in second for a key already present.
  for (const json::Member& member : header->members)
    if (!keys.insert(member.key).second) return std::nullopt;
  auto find = [&](std::string_view key) -> const json::Value* {
    for (const json::Member& member : header->members)
      if (member.key == key) return &member.value;
    return nullptr;
  };
  // Null stands both for a missing key and for a value that is not a string; where the difference
  // matters, find is asked first.
  auto text_of = [&](std::string_view key) -> const std::string* {
    const json::Value* value = find(key);
    return value && value->type == json::Type::String ? &value->text : nullptr;
  };

  SaveStateMeta meta;
  const json::Value* version = find("format_version");
  const auto number = version ? json::as_unsigned(*version) : std::nullopt;
  // The range is checked before the narrowing cast. 256 makes the header unreadable here, while 2
  // parses and is refused later by check.
  if (!number || *number > 255) return std::nullopt;
  meta.format_version = static_cast<int>(*number);
  // Each required key with the field it fills. Keys not named in this function are ignored as long
  // as they are not repeated.
  const std::pair<std::string_view, std::string*> texts[] = {{"rom_id", &meta.rom_id},
                                                             {"core_name", &meta.core_name},
                                                             {"core_version", &meta.core_version},
                                                             {"rom_path", &meta.rom_path}};
  for (const auto& [key, target] : texts) {
    const std::string* text = text_of(key);
    if (text == nullptr) return std::nullopt;
    *target = *text;
  }
  // Optional, but a string when it is there.
  if (find("sha256")) {
    const std::string* sha256 = text_of("sha256");
    if (sha256 == nullptr) return std::nullopt;
    meta.sha256 = *sha256;
  }
  return meta;
}

io::Result<std::vector<uint8_t>> encode_resume(const SaveStateMeta& meta,
                                               std::span<const uint8_t> payload) {
  auto header = encode_meta(meta);
  if (!header) return tl::unexpected(header.error());
  // The length field has four bytes, and the cast below would silently drop the higher bits of a
  // larger size.
  if (header->size() > std::numeric_limits<uint32_t>::max())
    return io::fail(io::ErrorKind::InvalidInput, "resume point header is too long");
  auto n = static_cast<uint32_t>(header->size());

  std::vector<uint8_t> out;
  out.reserve(PREFIX_SIZE + header->size() + payload.size());
  out.insert(out.end(), RESUME_MAGIC.begin(), RESUME_MAGIC.end());
  // Writes the low byte first whatever the byte order of the machine: 300 (0x12C) becomes 2C 01 00
  // 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(n >> shift));
  out.insert(out.end(), header->begin(), header->end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

tl::expected<ResumeFile, StateProblem> decode_resume(std::span<const uint8_t> bytes) {
  auto damaged = tl::unexpected(StateProblem::damaged());
  if (bytes.size() < MAGIC_SIZE) return damaged;
  if (!std::equal(RESUME_MAGIC.begin(), RESUME_MAGIC.end(), bytes.begin())) return damaged;
  if (bytes.size() < PREFIX_SIZE) return damaged;
  uint32_t n = 0;
  // Reverses the loop in encode_resume: 2C 01 00 00 gives 0x2C + 0x100 = 300. The cast comes
  // before the shift because a byte would otherwise be promoted to a signed int, and shifting by
  // 24 could reach its sign bit.
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(bytes[MAGIC_SIZE + i]) << (8 * i);
  // The header holds a few short texts; a length beyond that is damage, and
  // the header is never parsed from megabytes of state.
  if (n > MAX_HEADER_BYTES) return damaged;
  // Written as a subtraction, which cannot wrap since the size is at least PREFIX_SIZE here. In a
  // 100-byte file, n may be at most 80.
  if (bytes.size() - PREFIX_SIZE < n) return damaged;

  auto meta = parse_meta(bytes.subspan(PREFIX_SIZE, n));
  if (!meta) return damaged;
  auto payload = bytes.subspan(PREFIX_SIZE + n);
  // Unlike in the legacy pair, the digest is mandatory here, so a resume file without one counts
  // as damaged.
  if (!meta->sha256 || *meta->sha256 != digest(payload)) return damaged;
  return ResumeFile{std::move(*meta), payload};
}

io::Result<std::optional<std::vector<uint8_t>>> read_if_exists(const fs::path& path) {
  return io::read_file_bytes_if_exists(path);
}

// Only namespaces, types and templates are looked up before "::", so the inner digest names the
// namespace and not this function.
std::string digest(std::span<const uint8_t> bytes) { return digest::sha256_hex(bytes); }

}  // namespace save_states
