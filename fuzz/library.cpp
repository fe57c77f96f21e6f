// library.json as the collection loads it at start-up. Beyond not crashing: a
// file that loads is saved, and the saved file loads as the same collection.

#include "rom_manager/library.h"

#include <stdlib.h>

#include "support.h"

namespace fs = std::filesystem;

namespace {

fs::path data_dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // BIOS files come from an empty folder of our own, never the machine's.
  const fs::path root = fuzz::empty_folder("root");
  fs::create_directories(root / "bios");
  ::setenv("CARTVALE_ROOT", root.c_str(), 1);
  ::unsetenv("HOLLOWFEN_ROOT");
  data_dir = fuzz::scratch() / "data";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using rom_manager::Library;
  fuzz::empty_folder(data_dir);
  fuzz::write(data_dir / "library.json", fuzz::text_of(data, size));
  auto loaded = Library::load(data_dir);
  if (!loaded) return 0;
  // Only a path that is not UTF-8 may refuse the save.
  if (auto saved = loaded->save(data_dir); !saved) {
    FUZZ_CHECK(saved.error().message == "path contains invalid UTF-8 characters");
    return 0;
  }
  auto again = Library::load(data_dir);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *loaded);
  return 0;
}
