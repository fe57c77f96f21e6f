// A Neo Geo BIOS archive as the launch and the BIOS scan inspect it: only its
// ZIP directory is read. Beyond not crashing: a recognised archive has one of
// the two kinds and one of the four regions.

#include "rom_manager/neogeo.h"
#include "support.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path folder = fuzz::empty_folder("bios");
  const fs::path archive = folder / "neogeo.zip";
  fuzz::write(archive, fuzz::text_of(data, size));
  for (std::string_view canonical : {"neogeo.zip", "aes.zip"}) {
    auto identity = rom_manager::neogeo::inspect(archive, canonical);
    if (!identity) continue;
    FUZZ_CHECK(identity->kind == "aes" || identity->kind == "mvs");
    FUZZ_CHECK(identity->region == "us" || identity->region == "jp" || identity->region == "eu" ||
               identity->region == "as");
  }
  return 0;
}
