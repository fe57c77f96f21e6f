/*
 * Tests whether the first bytes of a file agree with its extension. check() takes the extension,
 * finds its rule in a constant table, reads a prefix and runs the rule's byte test; a .neo file
 * must then also pass a size check. The byte tests check the length before they read, so a short
 * file fails the test instead of being read past its end.
 */
#include "rom_manager/signature.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "rom_manager/detection.h"
#include "text/utf8.h"

namespace rom_manager::signature {

namespace {

// Has to cover the furthest byte a test reads, which is 0x14D (333) in the Game Boy header.
constexpr std::size_t PROBE_BYTES = 512;
constexpr std::uint64_t NEO_HEADER_BYTES = 4096;

bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

bool is_unif(std::span<const std::uint8_t> bytes) { return starts_with_bytes(bytes, "UNIF"); }

bool has_gba_fixed_byte(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 179 && bytes[0xB2] == 0x96;
}

bool is_neo(std::span<const std::uint8_t> bytes) {
  return starts_with_bytes(bytes, std::string_view("NEO\x01", 4));
}

// Does no bounds check: the caller must guarantee offset + 4 bytes. The bytes 00 10 00 00 give
// 0x1000. Each byte is widened before its shift, so a high top byte cannot land in the sign bit of
// an int.
std::uint32_t u32_le(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// The .neo header declares six section sizes; a container whose sections do
// not fit the file is truncated or not a container at all.
bool neo_sizes_fit(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // The last size starts at offset 24 and ends at 28.
  if (bytes.size() < 28) return false;
  // The sum is kept in 64 bits because six 32-bit sizes could wrap a 32-bit total and make a huge
  // claim look small.
  std::uint64_t total = NEO_HEADER_BYTES;
  for (std::size_t offset = 4; offset <= 24; offset += 4) total += u32_le(bytes, offset);
  if (u32_le(bytes, 4) == 0 || u32_le(bytes, 24) == 0) return false;
  if (total >= (std::uint64_t{1} << 32)) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // A longer file passes too. Sizes adding up to 1,000,000 need at least 1,004,096 bytes with the
  // header.
  return static_cast<std::uint64_t>(st.st_size) >= total;
}

struct ExtensionRule {
  std::string_view extension;
  Rule rule;
};

// An extension without a row, such as "sfc", is not tested at all, and check() raises no objection
// to it.
constexpr std::array<ExtensionRule, 13> RULES = {{
    {"nes", {is_ines, System::Nes, false}},
    {"unf", {is_unif, System::Nes, false}},
    {"unif", {is_unif, System::Nes, false}},
    {"fds", {is_fds, System::Nes, false}},
    {"gb", {has_game_boy_header_checksum, System::GameBoy, false}},
    {"gbc", {has_game_boy_header_checksum, System::GameBoy, false}},
    {"gba", {has_gba_fixed_byte, System::GameBoyAdvance, false}},
    {"md", {has_sega_header, System::MegaDrive, false}},
    {"gen", {has_sega_header, System::MegaDrive, false}},
    {"z64", {is_n64, System::Nintendo64, false}},
    {"n64", {is_n64, System::Nintendo64, false}},
    {"v64", {is_n64, System::Nintendo64, false}},
    {"neo", {is_neo, System::NeoGeo, true}},
}};

}  // namespace

std::string NotAGame::text() const { return fmt::format("not a {} game file", system); }

std::optional<Rule> rule(std::string_view extension) {
  for (const ExtensionRule& entry : RULES) {
    if (text::eq_ignore_ascii_case(entry.extension, extension)) return entry.rule;
  }
  return std::nullopt;
}

bool is_ines(std::span<const std::uint8_t> bytes) {
  return starts_with_bytes(bytes, std::string_view("NES\x1A", 4));
}

bool is_fds(std::span<const std::uint8_t> bytes) {
  return starts_with_bytes(bytes, std::string_view("FDS\x1A", 4)) ||
         starts_with_bytes(bytes, "\x01*NINTENDO-HVC*");
}

// Each order is accepted under each of the three N64 extensions, so a misnamed dump still passes.
bool is_n64(std::span<const std::uint8_t> bytes) {
  return starts_with_bytes(bytes, "\x80\x37\x12\x40") ||
         starts_with_bytes(bytes, "\x37\x80\x40\x12") ||
         starts_with_bytes(bytes, "\x40\x12\x37\x80");
}

bool has_sega_header(std::span<const std::uint8_t> bytes) {
  // The last comparison starts at 0x10C and reads 4 bytes, ending at 272.
  if (bytes.size() < 272) return false;
  for (std::size_t offset = 0x100; offset <= 0x10C; ++offset) {
    if (std::memcmp(bytes.data() + offset, "SEGA", 4) == 0) return true;
  }
  return false;
}

bool has_game_boy_header_checksum(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 334) return false;
  std::uint8_t checksum = 0;
  for (std::size_t offset = 0x134; offset <= 0x14C; ++offset) {
    // The cast keeps the sum modulo 256. For 25 zero bytes it ends at 256 - 25 = 231 (0xE7), so a
    // zero-filled file does not pass.
    checksum = static_cast<std::uint8_t>(checksum - bytes[offset] - 1);
  }
  return bytes[0x14D] == checksum;
}

// nullopt means "no objection", not proof of a game: it also covers files with no extension or no
// rule.
std::optional<NotAGame> check(const fs::path& path) {
  const std::optional<std::string> extension = detection::extension_lower(path);
  if (!extension) return std::nullopt;
  const std::optional<Rule> found = rule(*extension);
  if (!found) return std::nullopt;

  // Unreadable files pass: loading or copying them reports the real problem.
  auto bytes = detection::read_prefix(path, 0, PROBE_BYTES);
  if (!bytes) return std::nullopt;
  if (!found->test(*bytes)) return NotAGame{found->system};
  if (found->neo_size_rule && !neo_sizes_fit(path, *bytes)) return NotAGame{found->system};
  return std::nullopt;
}

}  // namespace rom_manager::signature
