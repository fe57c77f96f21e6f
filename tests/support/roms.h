#pragma once

// Tiny game images the tests and benchmarks build as bytes for the real
// cores: nothing here comes from a real game. Header-only so the benchmarks
// can use it without the test framework.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace test_support::roms {

// An iNES image (mapper 0, one 16 KiB PRG bank, one CHR bank) that loops
// forever, with NMI and IRQ returning at once.
inline std::vector<std::uint8_t> nes_loop() {
  std::vector<std::uint8_t> rom = {'N', 'E', 'S', 0x1A, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> prg(16384, 0xEA);
  prg[0] = 0x4C;  // jmp $c000
  prg[1] = 0x00;
  prg[2] = 0xC0;
  prg[3] = 0x40;  // rti, for NMI and IRQ
  for (std::size_t at : {0x3FFAu, 0x3FFEu}) {
    prg[at] = 0x03;
    prg[at + 1] = 0xC0;
  }
  prg[0x3FFC] = 0x00;
  prg[0x3FFD] = 0xC0;
  rom.insert(rom.end(), prg.begin(), prg.end());
  rom.resize(rom.size() + 8192, 0);
  return rom;
}

// An iNES image (mapper 0, 16 KiB PRG, 8 KiB blank CHR) that waits for the
// PPU, writes colour $16 (red) as the backdrop and turns the background on:
// with blank tiles the whole picture is the backdrop colour.
inline std::vector<std::uint8_t> nes_red_backdrop() {
  std::vector<std::uint8_t> rom = {'N', 'E', 'S', 0x1A, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> prg(16384, 0xEA);
  const std::vector<std::uint8_t> code = {
      0x78, 0xD8,                          // sei, cld
      0xA2, 0x40, 0x8E, 0x17, 0x40,        // ldx #$40, stx $4017
      0xA2, 0xFF, 0x9A,                    // ldx #$ff, txs
      0xA9, 0x00, 0x8D, 0x00, 0x20,        // lda #0, sta $2000
      0x8D, 0x01, 0x20,                    // sta $2001
      0x2C, 0x02, 0x20, 0x10, 0xFB,        // wait: bit $2002, bpl wait
      0x2C, 0x02, 0x20, 0x10, 0xFB,        // wait again (the PPU has warmed up)
      0xA9, 0x3F, 0x8D, 0x06, 0x20,        // lda #$3f, sta $2006
      0xA9, 0x00, 0x8D, 0x06, 0x20,        // lda #0, sta $2006
      0xA9, 0x16, 0x8D, 0x07, 0x20,        // lda #$16, sta $2007
      0xA9, 0x00, 0x8D, 0x06, 0x20,        // lda #0, sta $2006
      0x8D, 0x06, 0x20,                    // sta $2006
      0x8D, 0x05, 0x20, 0x8D, 0x05, 0x20,  // scroll 0, 0
      0xA9, 0x0A, 0x8D, 0x01, 0x20,        // lda #$0a, sta $2001
      0x4C, 0x00, 0x00,                    // loop: jmp loop (patched below)
  };
  std::copy(code.begin(), code.end(), prg.begin());
  const std::uint16_t loop = 0xC000 + static_cast<std::uint16_t>(code.size() - 3);
  prg[code.size() - 2] = loop & 0xFF;
  prg[code.size() - 1] = loop >> 8;
  prg[0x3FF0] = 0x40;  // rti, for NMI and IRQ
  auto vector = [&](std::size_t at, std::uint16_t target) {
    prg[at] = target & 0xFF;
    prg[at + 1] = target >> 8;
  };
  vector(0x3FFA, 0xFFF0);
  vector(0x3FFC, 0xC000);
  vector(0x3FFE, 0xFFF0);
  rom.insert(rom.end(), prg.begin(), prg.end());
  rom.resize(rom.size() + 8192, 0);
  return rom;
}

// The Game Boy header checksum over 0x134..0x14C, stored at 0x14D.
template <typename Buffer>
void set_game_boy_header_checksum(Buffer& rom) {
  std::uint8_t check = 0;
  for (std::size_t i = 0x134; i <= 0x14C; ++i)
    check = static_cast<std::uint8_t>(check - static_cast<std::uint8_t>(rom[i]) - 1);
  rom[0x14D] = static_cast<typename Buffer::value_type>(check);
}

// A 32 KiB Game Boy image that loops at its entry point.
inline std::vector<std::uint8_t> game_boy_loop() {
  std::vector<std::uint8_t> rom(32768, 0);
  rom[0x100] = 0x18;  // jr -2
  rom[0x101] = 0xFE;
  set_game_boy_header_checksum(rom);
  return rom;
}

// A 4 KiB Game Boy Advance image whose entry branches to an endless loop,
// with the screen left blank. The BIOS is not emulated at start, so only the
// fixed header byte and the header checksum matter.
inline std::vector<std::uint8_t> game_boy_advance_loop() {
  std::vector<std::uint8_t> rom(4096, 0);
  auto word = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) rom[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  word(0x00, 0xEA00002E);  // b 0xc0
  rom[0xB2] = 0x96;
  std::uint8_t check = 0;
  for (std::size_t i = 0xA0; i <= 0xBC; ++i) check = static_cast<std::uint8_t>(check - rom[i]);
  rom[0xBD] = static_cast<std::uint8_t>(check - 0x19);
  word(0xC0, 0xEAFFFFFE);  // b .
  return rom;
}

enum class GameBoyCart {
  // MBC1 with 8 KiB battery-backed RAM: writes 0x42 to $A000, then waits.
  SaveRam,
  // The same, then counts without end in $A001 (low) and $A002 (high), so
  // its save RAM changes in every frame and tells how far the game has run.
  Counter,
  // MBC3 with a clock and a battery, no RAM: only waits.
  Clock,
};

// A 32 KiB Game Boy cartridge with a battery. The logo bytes stay zero, which
// gambatte accepts (mGBA does not).
inline std::string game_boy_battery_cart(GameBoyCart kind) {
  std::string rom(32 * 1024, '\0');
  auto put = [&](std::size_t at, std::initializer_list<int> bytes) {
    for (int b : bytes) rom[at++] = static_cast<char>(b);
  };
  put(0x100, {0x00, 0xC3, 0x50, 0x01});  // nop; jp $0150
  put(0x134, {'C', 'A', 'R', 'T'});
  if (kind == GameBoyCart::Clock) {
    put(0x147, {0x0F, 0x00, 0x00});  // MBC3+TIMER+BATTERY, 32 KiB, no RAM
    put(0x150, {0x18, 0xFE});        // jr -2
  } else {
    put(0x147, {0x03, 0x00, 0x02});  // MBC1+RAM+BATTERY, 32 KiB, 8 KiB RAM
    put(0x150, {
                   0x3E, 0x0A,        // ld a,$0A
                   0xEA, 0x00, 0x00,  // ld ($0000),a   enable the RAM
                   0x3E, 0x42,        // ld a,$42
                   0xEA, 0x00, 0xA0,  // ld ($A000),a
               });
    if (kind == GameBoyCart::SaveRam) {
      put(0x15A, {0x18, 0xFE});  // jr -2
    } else {
      put(0x15A, {
                     0xFA, 0x01, 0xA0,  // loop: ld a,($A001)
                     0x3C,              // inc a
                     0xEA, 0x01, 0xA0,  // ld ($A001),a
                     0x20, 0xF7,        // jr nz,loop
                     0xFA, 0x02, 0xA0,  // ld a,($A002)
                     0x3C,              // inc a
                     0xEA, 0x02, 0xA0,  // ld ($A002),a
                     0x18, 0xEE,        // jr loop
                 });
    }
  }
  set_game_boy_header_checksum(rom);
  return rom;
}

}  // namespace test_support::roms
