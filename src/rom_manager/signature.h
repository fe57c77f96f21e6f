#pragma once

// A cheap check that a file with a game extension really is a game of that
// system: the extension picks one rule, the rule tests at most the first 512
// bytes. Files that cannot be read are not objected to; the steps that really
// use the file report that.

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "rom_manager/mod.h"

namespace rom_manager::signature {

namespace fs = std::filesystem;

// The finding: the file is not a game of the system its extension promised.
struct NotAGame {
  System system = System::Unknown;

  // "not a {} game file" with the system's label.
  std::string text() const;

  bool operator==(const NotAGame&) const = default;
};

// A byte test over the first bytes of a file; it never looks past the span.
using ByteTest = bool (*)(std::span<const std::uint8_t> bytes);

struct Rule {
  ByteTest test = nullptr;
  // The system a failing file is reported against.
  System system = System::Unknown;
  // The .neo container's section sizes must add up to the file.
  bool neo_size_rule = false;
};

// The rule of an extension (without the dot, any ASCII case), if it has one.
std::optional<Rule> rule(std::string_view extension);

// "NES" 0x1A.
bool is_ines(std::span<const std::uint8_t> bytes);
// "FDS" 0x1A, or a bare disk side starting 01 "*NINTENDO-HVC*".
bool is_fds(std::span<const std::uint8_t> bytes);
// The N64 boot word in any of its three byte orders.
bool is_n64(std::span<const std::uint8_t> bytes);
// "SEGA" at one of 0x100..0x10C (at least 272 bytes).
bool has_sega_header(std::span<const std::uint8_t> bytes);
// Byte 0x14D matches the header checksum over 0x134..0x14C.
bool has_game_boy_header_checksum(std::span<const std::uint8_t> bytes);

// The finding for `path`, when its extension has a rule and the file fails
// it. Never an error.
std::optional<NotAGame> check(const fs::path& path);

}  // namespace rom_manager::signature

template <>
struct fmt::formatter<rom_manager::signature::NotAGame> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const rom_manager::signature::NotAGame& finding, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(finding.text(), ctx);
  }
};
