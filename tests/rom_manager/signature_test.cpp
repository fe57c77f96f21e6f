/*
 * Feeds small hand-built images to check() and compares the answer: std::nullopt when the file
 * passes, or a NotAGame carrying the system whose format the bytes fail to match. The helpers
 * build the images, and the two table tests write one image per row into a fresh temporary folder.
 * In the first table the file name matters as much as the bytes, since the extension selects the
 * rule. The last test covers paths that cannot be read and the wording of a finding.
 */
#include "rom_manager/signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace rom_manager::signature {
namespace {

using test_support::TempDir;
using test_support::write_file;

// A Game Boy header whose checksum byte is right, plus `checksum_error`.
std::string game_boy_image(std::size_t size, int checksum_error = 0) {
  // `size` must be at least 0x14D, because the checksum loop reads up to byte 0x14C.
  std::string bytes(size, '\0');
  const std::string title = "CARTVALE TEST";
  bytes.replace(0x134, title.size(), title);
  bytes[0x147] = 0x03;
  std::uint8_t checksum = 0;
  for (std::size_t i = 0x134; i <= 0x14C; ++i) {
    // For this title and the 0x03, the 25 bytes add up to 949, so the result is -(949 + 25) modulo
    // 256 = 0x32. A `checksum_error` of 1 stores 0x33 instead.
    checksum = static_cast<std::uint8_t>(checksum - static_cast<std::uint8_t>(bytes[i]) - 1);
  }
  if (size > 0x14D) bytes[0x14D] = static_cast<char>(checksum + checksum_error);
  return bytes;
}

// The text has to end within `size`: replace() would otherwise lengthen the string, and the
// short-file rows depend on the exact length.
std::string with_text(std::size_t size, std::size_t offset, std::string_view text) {
  std::string bytes(size, '\0');
  bytes.replace(offset, text.size(), text);
  return bytes;
}

// Lowest byte first: 1000 (0x3E8) is stored as E8 03 00 00.
void put_u32_le(std::string& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A .neo container header with six section sizes, padded to `file_size`.
std::string neo_container(std::array<std::uint32_t, 6> sizes, std::size_t file_size) {
  std::string bytes(file_size, '\0');
  bytes.replace(0, 4, std::string("NEO\x01", 4));
  // The sizes start at offsets 4, 8 and so on up to 24, so the last one ends with byte 27.
  for (std::size_t i = 0; i < sizes.size(); ++i) put_u32_le(bytes, 4 + 4 * i, sizes[i]);
  return bytes;
}

// Several rows sit right at a limit. A 334-byte Game Boy image still holds the checksum at 0x14D,
// a 333-byte one does not. "SEGA" passes at 0x10C, where it ends at 0x10F, and fails one byte
// later. A 271-byte file stops at 0x10E and is refused even with the text at 0x100.
TEST(Signature, RuleTable) {
  // One Nintendo 64 header word in three byte orders. The table stores two of them under another
  // order's extension, and they still pass.
  const std::string v64 = "\x37\x80\x40\x12" + std::string(60, '\0');
  const std::string z64 = "\x80\x37\x12\x40" + std::string(60, '\0');
  const std::string n64 = "\x40\x12\x37\x80" + std::string(60, '\0');
  const std::string ines = std::string("NES\x1A", 4) + std::string(16, '\0');
  const std::string fds_disk_side = "\x01*NINTENDO-HVC*" + std::string(100, '\0');
  std::string gba(192, '\0');
  // Offset 0xB2 is 178, so the row cut to 178 bytes loses exactly this byte.
  gba[0xB2] = static_cast<char>(0x96);
  struct Case {
    std::string file_name;
    std::string bytes;
    std::optional<System> finding;
  };
  const std::vector<Case> cases = {
      {"ok.gb", game_boy_image(0x8000), std::nullopt},
      {"ok.gbc", game_boy_image(334), std::nullopt},
      {"off_by_one.gb", game_boy_image(0x8000, 1), System::GameBoy},
      {"off_by_one.gbc", game_boy_image(0x8000, -1), System::GameBoy},
      {"short.gb", game_boy_image(0x8000).substr(0, 333), System::GameBoy},
      {"upper.GB", game_boy_image(0x8000, 1), System::GameBoy},
      {"space.gen", with_text(512, 0x101, "SEGA GENESIS"), std::nullopt},
      {"last.md", with_text(512, 0x10C, "SEGA"), std::nullopt},
      {"late.gen", with_text(512, 0x10D, "SEGA"), System::MegaDrive},
      {"short.md", with_text(271, 0x100, "SEGA"), System::MegaDrive},
      {"swapped.v64", v64, std::nullopt},
      {"big.n64", z64, std::nullopt},
      {"little.z64", n64, std::nullopt},
      {"text.z64", "hello world", System::Nintendo64},
      {"disk.fds", fds_disk_side, std::nullopt},
      {"header.fds", "FDS\x1A" + std::string(12, '\0'), std::nullopt},
      {"ten.fds", "0123456789", System::Nes},
      {"game.nes", ines, std::nullopt},
      {"GAME.NES", ines, std::nullopt},
      {"doc.nes", "%PDF-1.4", System::Nes},
      {"board.unf", "UNIF" + std::string(28, '\0'), std::nullopt},
      {"board.unif", "UNI", System::Nes},
      {"ok.gba", gba, std::nullopt},
      {"short.gba", gba.substr(0, 178), System::GameBoyAdvance},
      {"any.smc", "anything", std::nullopt},
      {"any.sfc", "", std::nullopt},
      {"any.iso", "anything", std::nullopt},
      {"no_extension", "anything", std::nullopt},
      {".nes", "not ines", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    TempDir dir;
    write_file(dir / c.file_name, c.bytes);
    const std::optional<NotAGame> finding = check(dir / c.file_name);
    if (c.finding) {
      EXPECT_EQ(finding, NotAGame{*c.finding});
    } else {
      EXPECT_EQ(finding, std::nullopt);
    }
  }
}

TEST(Signature, NeoGeoContainerSizes) {
  const std::array<std::uint32_t, 6> sizes = {1000, 200, 300, 400, 500, 600};
  // The six sizes add up to 3000 and come after a 4096-byte header, giving 7096 bytes.
  const std::size_t exact = 4096 + 3000;
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<System> finding;
  };
  // The true sum is 0x200000002. Added up in 32 bits it would wrap to 2, and the file would look
  // large enough.
  std::array<std::uint32_t, 6> huge = {0xFFFFFFFF, 0xFFFFFFFF, 1, 1, 1, 1};
  const std::vector<Case> cases = {
      {"sizes plus header equal the file", neo_container(sizes, exact), std::nullopt},
      {"file larger than declared", neo_container(sizes, exact + 10), std::nullopt},
      {"file one byte short", neo_container(sizes, exact - 1), System::NeoGeo},
      {"first size zero", neo_container({0, 200, 300, 400, 500, 600}, exact), System::NeoGeo},
      {"last size zero", neo_container({1000, 200, 300, 400, 500, 0}, exact), System::NeoGeo},
      {"sum beyond 32 bits", neo_container(huge, exact), System::NeoGeo},
      {"header cut before the sizes", neo_container(sizes, exact).substr(0, 27), System::NeoGeo},
      {"wrong magic", "NEO\x02" + neo_container(sizes, exact).substr(4), System::NeoGeo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "game.neo", c.bytes);
    const auto finding = check(dir / "game.neo");
    if (c.finding) {
      // An empty optional is unequal to any value, so a file that wrongly passes fails here as
      // well.
      EXPECT_EQ(finding, NotAGame{*c.finding});
    } else {
      EXPECT_EQ(finding, std::nullopt);
    }
  }
}

TEST(Signature, UnreadableFilesPassAndTheFindingReads) {
  TempDir dir;
  EXPECT_EQ(check(dir / "missing.nes"), std::nullopt);
  // A folder with a game extension cannot be read either.
  std::filesystem::create_directory(dir / "folder.gb");
  EXPECT_EQ(check(dir / "folder.gb"), std::nullopt);

  EXPECT_EQ(NotAGame{System::GameBoy}.text(), "not a Game Boy game file");
  // Formatting with fmt gives the same sentence as text(), with the name of the system filled in.
  EXPECT_EQ(fmt::format("{}", NotAGame{System::Unknown}), "not a Unknown game file");
}

}  // namespace
}  // namespace rom_manager::signature
