// The core binding against real libretro cores from Debian, running tiny ROMs
// the tests build byte by byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/fake_output.h"
#include "libretro/core.h"
#include "libretro/pixels.h"
#include "support/roms.h"
#include "support/temp_dir.h"

namespace libretro::core {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test_support::TempDir;

// Runs real emulator cores through RetroCore on tiny ROM images made in memory. A test's Fixture
// writes the ROM into its own temporary folder, opens the core by id and loads the game. Where the
// result depends on the running program, the test steps frames first and then looks at the
// picture, a saved state, save RAM or the sound buffer. The table from real_cases feeds the tests
// that repeat their checks on several cores.
const fs::path CORES = CARTVALE_TEST_CORES_DIR;

// A 32 KiB Game Boy image with MBC1, 8 KiB of RAM and a battery that enables
// the RAM and writes 0x42 to its first byte, then loops. The logo bytes are
// left zero, which gambatte accepts.
Bytes gb_sram_rom() {
  Bytes rom(32768, 0);
  // Execution starts at 0x100 and the header begins at 0x104, so there is room for four bytes
  // only. The jump target is stored low byte first: 0x50, 0x01 is $0150.
  const Bytes entry = {0x00, 0xC3, 0x50, 0x01};  // nop, jp $0150
  std::copy(entry.begin(), entry.end(), rom.begin() + 0x100);
  const char title[] = "CARTVALE";
  std::copy(title, title + 8, rom.begin() + 0x134);
  rom[0x147] = 0x03;  // MBC1 + RAM + battery
  rom[0x148] = 0x00;  // 32 KiB
  rom[0x149] = 0x02;  // 8 KiB RAM
  // The sum wraps in eight bits and covers the 25 bytes from 0x134 to 0x14C, so the header fields
  // must be set before it is taken. Zero bytes count too, since each one still takes off 1. Here
  // the title adds up to 594 and the other fields to 5; with the 25 ones that is 624, and 0 - 624
  // leaves 0x90.
  std::uint8_t check = 0;
  for (std::size_t i = 0x134; i <= 0x14C; ++i) check = check - rom[i] - 1;
  rom[0x14D] = check;
  // The RAM enable has to come first: MBC1 ignores writes to $a000 while its RAM is off.
  const Bytes code = {
      0x3E, 0x0A, 0xEA, 0x00, 0x00,  // ld a,$0a; ld ($0000),a
      0x3E, 0x42, 0xEA, 0x00, 0xA0,  // ld a,$42; ld ($a000),a
      0x18, 0xFE,                    // jr -2
  };
  std::copy(code.begin(), code.end(), rom.begin() + 0x150);
  return rom;
}

Bytes gba_rom() { return test_support::roms::game_boy_advance_loop(); }

// An 8 KiB PC Engine HuCard whose reset vector points at an endless loop.
Bytes pce_rom() {
  Bytes rom(8192, 0xEA);
  rom[0] = 0x80;  // bra -2
  rom[1] = 0xFE;
  // After reset this 8 KiB bank is seen at $e000-$ffff, so offset 0x1FFE is address $fffe and
  // offset 0 is $e000, where the loop stands. The vector is stored low byte first.
  rom[0x1FFE] = 0x00;  // reset vector: $e000
  rom[0x1FFF] = 0xE0;
  return rom;
}

struct Fixture {
  TempDir dir;

  OpenOptions options(const std::string& id) const {
    OpenOptions o;
    o.cores_dir = CORES;
    o.core_id = id;
    o.system_dir = dir / "system";
    o.save_dir = dir / "saves";
    return o;
  }

  fs::path write(const std::string& name, const Bytes& bytes) const {
    const fs::path path = dir / name;
    // The string is built from a pair of iterators, so zero bytes in the ROM do not cut it short.
    test_support::write_file(path, std::string(bytes.begin(), bytes.end()));
    return path;
  }

  static audio::engine::AudioEngine silent_audio() {
    auto host = std::make_shared<test_support::FakeHost>();
    // Without a default device nothing is played, yet samples are still buffered, which
    // AudioReachesTheEngine relies on.
    host->default_device = std::nullopt;
    return audio::engine::AudioEngine(host);
  }

  // A failure is recorded and null is returned, since a fatal googletest assertion cannot be used
  // in a function that returns a value. Callers stop the test with their own ASSERT_NE.
  std::unique_ptr<RetroCore> open(const std::string& id) const {
    auto core = RetroCore::open(options(id), silent_audio());
    EXPECT_TRUE(core.has_value()) << (core ? "" : core.error().text());
    return core ? std::move(*core) : nullptr;
  }

  std::unique_ptr<RetroCore> load(const std::string& id, const fs::path& game) const {
    auto core = open(id);
    if (!core) return nullptr;
    auto loaded = core->load_game(game);
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().text());
    return loaded ? std::move(core) : nullptr;
  }
};

struct RealCase {
  std::string core;
  std::string file;
  Bytes rom;
  std::uint8_t format;
  // A width of 0 means that neither dimension is checked.
  std::uint32_t width, height;
};

std::vector<RealCase> real_cases() {
  return {
      {"nestopia_libretro", "backdrop.nes", test_support::roms::nes_red_backdrop(),
       RETRO_PIXEL_FORMAT_XRGB8888, 256, 224},
      {"gambatte_libretro", "sram.gb", gb_sram_rom(), RETRO_PIXEL_FORMAT_RGB565, 160, 144},
      {"mgba_libretro", "loop.gba", gba_rom(), RETRO_PIXEL_FORMAT_RGB565, 240, 160},
      // Its frames may be taller than its own maximum geometry: not checked.
      {"mednafen_pce_fast_libretro", "loop.pce", pce_rom(), RETRO_PIXEL_FORMAT_RGB565, 0, 0},
  };
}

TEST(RealCores, OpenLoadAndRunSixtyFrames) {
  for (const RealCase& c : real_cases()) {
    SCOPED_TRACE(c.core);
    Fixture f;
    auto core = f.load(c.core, f.write(c.file, c.rom));
    ASSERT_NE(core, nullptr);
    EXPECT_FALSE(core->info().library_name.empty());
    EXPECT_FALSE(core->info().library_version.empty());
    EXPECT_GT(core->fps(), 50.0);
    EXPECT_GT(core->sample_rate(), 8000.0);
    for (int i = 0; i < 60; ++i) core->step();
    // frame_count counts pictures taken, not steps, so up to five of the sixty frames may bring no
    // new picture.
    EXPECT_GE(core->frame_count(), 55u);
    EXPECT_EQ(core->pixel_format(), c.format);
    if (c.width != 0) {
      EXPECT_EQ(core->width(), c.width);
      EXPECT_EQ(core->height(), c.height);
    }
    EXPECT_EQ(core->picture().size(), std::size_t{core->width()} * core->height());
  }
}

// Colour $16 is red in every NES palette; nestopia shows it as (0xD2, 0x2C,
// 0x00). Red must land in the first byte of each stored pixel.
bool is_backdrop_red(std::uint32_t pixel) {
  // Copying the pixel to bytes tests its order in memory. With red and blue swapped the first byte
  // would be 0x00 and fail the limit of 0xA0.
  std::uint8_t rgba[4];
  std::memcpy(rgba, &pixel, 4);
  return rgba[0] > 0xA0 && rgba[1] < 0x60 && rgba[2] < 0x40 && rgba[3] == 0xFF;
}

TEST(RealCores, NestopiaShowsTheBackdropColour) {
  Fixture f;
  auto core =
      f.load("nestopia_libretro", f.write("backdrop.nes", test_support::roms::nes_red_backdrop()));
  ASSERT_NE(core, nullptr);
  for (int i = 0; i < 60; ++i) core->step();
  ASSERT_EQ(core->width(), 256u);
  const std::vector<std::uint32_t>& picture = core->picture();
  // Rows follow each other without padding, so row 112, column 128 is element 28800. The width is
  // asserted first because the index uses 256 as the row length.
  const std::uint32_t centre = picture[112 * 256 + 128];
  EXPECT_TRUE(is_backdrop_red(centre)) << std::hex << centre;
  // Blank tiles everywhere: the whole picture is the backdrop.
  EXPECT_EQ(std::count(picture.begin(), picture.end(), centre),
            static_cast<std::ptrdiff_t>(picture.size()));
}

TEST(RealCores, PceFastIsGivenThePathNotTheBytes) {
  Fixture f;
  auto core = f.open("mednafen_pce_fast_libretro");
  ASSERT_NE(core, nullptr);
  EXPECT_TRUE(core->need_fullpath());
}

TEST(RealCores, StateRoundTripRestoresBehaviour) {
  for (const RealCase& c : real_cases()) {
    SCOPED_TRACE(c.core);
    Fixture f;
    auto core = f.load(c.core, f.write(c.file, c.rom));
    ASSERT_NE(core, nullptr);
    for (int i = 0; i < 10; ++i) core->step();
    auto state = core->save_state();
    ASSERT_TRUE(state.has_value()) << state.error().text();
    EXPECT_FALSE(state->empty());
    for (int i = 0; i < 5; ++i) core->step();
    // Frame 15 is kept as a copy; the restore goes back to frame 10, and five more steps reach
    // frame 15 again.
    const std::vector<std::uint32_t> after_five = core->picture();
    ASSERT_TRUE(core->load_state(*state).has_value());
    for (int i = 0; i < 5; ++i) core->step();
    // The same five frames from the same state paint the same picture.
    EXPECT_EQ(core->picture(), after_five);
  }
}

TEST(RealCores, RestoringAStateBringsBackItsSaveRam) {
  // gambatte's state holds the cartridge RAM: overwrite the byte the game
  // wrote, restore, and the game's value is back.
  Fixture f;
  auto core = f.load("gambatte_libretro", f.write("sram.gb", gb_sram_rom()));
  ASSERT_NE(core, nullptr);
  for (int i = 0; i < 10; ++i) core->step();
  auto state = core->save_state();
  ASSERT_TRUE(state.has_value()) << state.error().text();
  auto sram = core->battery_region(RETRO_MEMORY_SAVE_RAM);
  ASSERT_TRUE(sram.has_value());
  ASSERT_EQ((*sram)[0], 0x42);
  (*sram)[0] = 0x00;
  ASSERT_TRUE(core->load_state(*state).has_value());
  sram = core->battery_region(RETRO_MEMORY_SAVE_RAM);
  ASSERT_TRUE(sram.has_value());
  EXPECT_EQ((*sram)[0], 0x42);
}

TEST(RealCores, BatteryRegionSizes) {
  Fixture f;
  {
    auto core = f.load("gambatte_libretro", f.write("sram.gb", gb_sram_rom()));
    ASSERT_NE(core, nullptr);
    for (int i = 0; i < 10; ++i) core->step();
    auto sram = core->battery_region(RETRO_MEMORY_SAVE_RAM);
    ASSERT_TRUE(sram.has_value());
    EXPECT_EQ(sram->size(), 8192u);
    EXPECT_EQ((*sram)[0], 0x42);
    // Cartridge type 0x03 has no clock, so there is no clock region.
    EXPECT_EQ(core->battery_region(RETRO_MEMORY_RTC), std::nullopt);
  }
  {
    auto core = f.load("mgba_libretro", f.write("loop.gba", gba_rom()));
    ASSERT_NE(core, nullptr);
    auto sram = core->battery_region(RETRO_MEMORY_SAVE_RAM);
    ASSERT_TRUE(sram.has_value());
    EXPECT_EQ(sram->size(), 131072u);
  }
}

TEST(RealCores, OptionsTheCoreDeclares) {
  Fixture f;
  auto core = f.load("gambatte_libretro", f.write("sram.gb", gb_sram_rom()));
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->variable("gambatte_gb_colorization"), "disabled");
  EXPECT_EQ(core->variable("gambatte_gb_internal_palette"), "GBC - Blue");
}

TEST(RealCores, JunkIsRefused) {
  Fixture f;
  const Bytes junk(4096, 0x5A);
  for (const auto& [core_id, file] :
       {std::pair{"nestopia_libretro", "junk.nes"}, std::pair{"gambatte_libretro", "junk.gb"}}) {
    SCOPED_TRACE(core_id);
    // Fixture's load would record the refusal as a test failure, so opening and loading are done
    // apart here.
    auto core = f.open(core_id);
    ASSERT_NE(core, nullptr);
    auto loaded = core->load_game(f.write(file, junk));
    ASSERT_FALSE(loaded.has_value());
    EXPECT_NE(loaded.error().text().find("retro_load_game returned false"), std::string::npos);
  }
}

TEST(RealCores, OpenCloseOpenInOneProcess) {
  Fixture f;
  const fs::path game = f.write("backdrop.nes", test_support::roms::nes_red_backdrop());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // The core of the previous round was released at the end of the loop body, so rounds two and
    // three show that a used library can be opened and initialized again.
    auto core = f.load("nestopia_libretro", game);
    ASSERT_NE(core, nullptr);
    for (int i = 0; i < 30; ++i) core->step();
    EXPECT_TRUE(is_backdrop_red(core->picture()[112 * 256 + 128]));
  }
}

TEST(RealCores, AudioReachesTheEngine) {
  Fixture f;
  auto core = f.load("gambatte_libretro", f.write("sram.gb", gb_sram_rom()));
  ASSERT_NE(core, nullptr);
  core->audio().start(core->sample_rate());
  for (int i = 0; i < 3; ++i) core->step();
  const auto& samples = core->audio().shared()->samples;
  // The buffer comes with a mutex, which must be held while it is read. An even size means whole
  // left and right pairs.
  std::lock_guard lock(samples.mutex);
  EXPECT_GT(samples.value.size(), 0u);
  EXPECT_EQ(samples.value.size() % 2, 0u);
}

}  // namespace
}  // namespace libretro::core
