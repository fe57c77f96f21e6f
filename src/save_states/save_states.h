#pragma once

// Resume points: one serialized core state per game and core, stored so that
// it is only ever handed back to the same game file, core and core version.
//
// The file (<states>/<game id>/<stem>.resume):
//   16 bytes  "HOLLOWFEN RESUME"
//    4 bytes  n, little-endian
//    n bytes  compact JSON header (SaveStateMeta, keys in a fixed order)
//   the rest  the core's state exactly as it serialized it (at least 1 byte)
// The earlier layout kept the payload in <stem>.state and the header in
// <stem>.meta.json; it is still read and removed by the next save.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "io/error.h"

namespace rom_manager {
struct RomEntry;
}

namespace save_states {

namespace fs = std::filesystem;

inline constexpr std::string_view RESUME_MAGIC = "HOLLOWFEN RESUME";
inline constexpr int FORMAT_VERSION = 1;

// The header of a resume file, and the whole of a legacy .meta.json file.
struct SaveStateMeta {
  int format_version = FORMAT_VERSION;  // 0 to 255
  std::string rom_id;
  std::string core_name;
  std::string core_version;
  std::string rom_path;  // the game file as a portable path
  std::optional<std::string> sha256;

  bool operator==(const SaveStateMeta&) const = default;
};

// Why a stored resume point cannot be used.
class StateProblem {
 public:
  enum class Kind { Damaged, Version, WrongGame, Io };

  static StateProblem damaged() { return StateProblem(Kind::Damaged, {}, {}); }
  // `recorded` is the core version written in the file.
  static StateProblem version(std::string recorded) {
    return StateProblem(Kind::Version, std::move(recorded), {});
  }
  static StateProblem wrong_game() { return StateProblem(Kind::WrongGame, {}, {}); }
  static StateProblem io(io::Error error) { return StateProblem(Kind::Io, {}, std::move(error)); }

  Kind kind() const { return kind_; }
  const std::string& recorded_version() const { return version_; }
  const io::Error& error() const { return error_; }
  // The sentence shown to the user.
  std::string text() const;

  bool operator==(const StateProblem&) const = default;

 private:
  StateProblem(Kind kind, std::string version, io::Error error)
      : kind_(kind), version_(std::move(version)), error_(std::move(error)) {}

  Kind kind_;
  std::string version_;
  io::Error error_;
};

// The files of one game and core.
struct Slot {
  fs::path folder;
  std::string stem;
  fs::path resume;        // folder / stem.resume
  fs::path legacy_state;  // folder / stem.state
  fs::path legacy_meta;   // folder / stem.meta.json
};

// What loading found: nothing, or the payload ready for the core.
using LoadResult = tl::expected<std::optional<std::vector<uint8_t>>, StateProblem>;

class SaveStateStore {
 public:
  SaveStateStore() = default;
  explicit SaveStateStore(fs::path data_dir);

  const fs::path& data_dir() const { return data_dir_; }
  const fs::path& root() const { return root_; }

  // Fails with "invalid game ID" for an id that is not a plain folder name of
  // ASCII letters, digits, '-' and '_', and with "invalid core name" for a
  // core name that is not a plain file name.
  io::Result<Slot> slot(std::string_view game_id, std::string_view core_name) const;

  // Never deletes or moves anything: a damaged or mismatching file stays where
  // it is until the launch sets it aside.
  LoadResult load(const rom_manager::RomEntry& entry, std::string_view core_name,
                  std::string_view core_version) const;
  LoadResult load(std::string_view game_id, const fs::path& game_path, std::string_view core_name,
                  std::string_view core_version) const;

  // Writes the resume file atomically, then removes the legacy pair. Empty
  // bytes write nothing and keep what is there.
  io::Status save(const rom_manager::RomEntry& entry, std::string_view core_name,
                  std::string_view core_version, std::span<const uint8_t> bytes) const;
  io::Status save(std::string_view game_id, const fs::path& game_path, std::string_view core_name,
                  std::string_view core_version, std::span<const uint8_t> bytes) const;

  // Renames the slot's existing files (.resume, .state, .meta.json in that
  // order) to NAME.{label}-{seconds}. The first failed rename ends it; files
  // already moved stay moved.
  io::Status set_aside(std::string_view game_id, std::string_view core_name,
                       std::string_view label = "unused") const;

 private:
  fs::path data_dir_;
  fs::path root_;
};

// The file stem of a core name: without a final "_libretro".
std::string file_stem(std::string_view core_name);

// The header as compact JSON in its fixed key order; fails with "path
// contains invalid UTF-8 characters" when a text is not valid UTF-8.
io::Result<std::string> encode_meta(const SaveStateMeta& meta);
// None when the bytes are not exactly one header object: a missing required
// key, a key given twice, a value of the wrong type, or trailing text.
std::optional<SaveStateMeta> parse_meta(std::span<const uint8_t> bytes);

// The whole resume file for a header and a payload.
io::Result<std::vector<uint8_t>> encode_resume(const SaveStateMeta& meta,
                                               std::span<const uint8_t> payload);

struct ResumeFile {
  SaveStateMeta meta;
  std::span<const uint8_t> payload;  // points into the bytes given to decode_resume
};
// Checks the layout and the payload digest; every failure is Damaged. The
// header length is checked against the file before anything is copied.
tl::expected<ResumeFile, StateProblem> decode_resume(std::span<const uint8_t> bytes);

// The file's bytes, nothing when it does not exist, or the read error.
io::Result<std::optional<std::vector<uint8_t>>> read_if_exists(const fs::path& path);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string digest(std::span<const uint8_t> bytes);

}  // namespace save_states
