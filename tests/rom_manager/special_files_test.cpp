// Game files, sheets and BIOS archives are named by the user, and any of them
// can turn out to be a FIFO or a device. Every reader refuses those before it
// reads: opened the usual way, a FIFO waits for a writer for ever (the test
// would hang), and a device such as /dev/zero never ends.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "rom_manager/detection.h"
#include "rom_manager/gdi.h"
#include "rom_manager/neogeo.h"
#include "rom_manager/signature.h"
#include "support/temp_dir.h"

namespace rom_manager {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }

template <typename T>
std::string error_of(const io::Result<T>& result) {
  return result ? "no error" : result.error().message;
}

TEST(SpecialFiles, NoReaderWaitsOnAFifoOrReadsADevice) {
  TempDir tmp;
  for (const char* name :
       {"game.bin", "game", "game.iso", "sheet.cue", "sheet.gdi", "cart.nes", "neogeo.zip"})
    make_fifo(tmp / name);
  fs::create_symlink("/dev/zero", tmp / "zero.bin");
  fs::create_directories(tmp / "disc");
  write_file(tmp / "disc/game.cue", "FILE \"track.bin\" BINARY\n  TRACK 01 MODE1/2352\n");
  make_fifo(tmp / "disc/track.bin");

  struct Case {
    const char* what;
    std::function<std::string()> read;
    std::string outcome;
  } cases[] = {
      {"a cartridge-or-disc .bin",
       [&] { return error_of(detection::detect_from_path(tmp / "game.bin")); },
       "not a regular file"},
      {"a file without extension",
       [&] { return error_of(detection::detect_from_path(tmp / "game")); }, "not a regular file"},
      {"an .iso", [&] { return error_of(detection::detect_from_path(tmp / "game.iso")); },
       "not a regular file"},
      {"a .bin linked to /dev/zero",
       [&] { return error_of(detection::detect_from_path(tmp / "zero.bin")); },
       "not a regular file"},
      {"a CUE sheet", [&] { return error_of(detection::cue_referenced_files(tmp / "sheet.cue")); },
       "not a regular file"},
      // A track that is no regular file tells nothing about the disc.
      {"a CUE track",
       [&] {
         auto system = detection::sniff_cue_system(tmp / "disc/game.cue");
         return system ? (*system ? "a system" : "nothing") : system.error().message;
       },
       "nothing"},
      {"a GDI sheet", [&] { return error_of(gdi::file_names(tmp / "sheet.gdi")); },
       "not a regular file"},
      // The signature check lets unreadable files pass: the load reports them.
      {"a signature check",
       [&] { return signature::check(tmp / "cart.nes") ? "refused" : "passed"; }, "passed"},
      {"a BIOS archive",
       [&] { return neogeo::inspect(tmp / "neogeo.zip", "neogeo.zip") ? "known" : "unknown"; },
       "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(), c.outcome) << c.what;
}

}  // namespace
}  // namespace rom_manager
