// Game files as detection, the CUE and GDI sheet readers and the signature
// check meet them. The first input byte picks the file's name (and so the
// branch that reads it), the rest is the file; a sibling track.bin holds the
// same bytes, so that a sheet has a track to find. Beyond not crashing: every
// track name a sheet yields is a plain name, and every track path lies inside
// the sheet's folder and names a regular file.

#include "rom_manager/detection.h"

#include <array>
#include <string_view>

#include "paths/paths.h"
#include "rom_manager/gdi.h"
#include "rom_manager/signature.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 16> NAMES = {
    "game.bin", "game.cue", "game.gdi", "game.iso", "game",     "game.nes", "game.neo", "game.gba",
    "game.n64", "game.md",  "game.gb",  "game.fds", "game.unf", "game.img", "game.sms", "game.z64",
};

bool plain_inside(const fs::path& track, const fs::path& folder) {
  auto parts = paths::plain_parts_below(track, folder);
  return parts && !parts->empty();
}

bool plain_name(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  return plain_inside(fs::path("/folder") / std::string(name), "/folder");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace detection = rom_manager::detection;
  if (size == 0) return 0;
  const fs::path folder = fuzz::empty_folder("detect");
  const fs::path file = folder / std::string(NAMES[data[0] % NAMES.size()]);
  const std::string_view bytes = fuzz::text_of(data + 1, size - 1);
  fuzz::write(file, bytes);
  if (file.filename() != "game.bin") fuzz::write(folder / "track.bin", bytes);

  (void)detection::detect_from_path(file);
  (void)rom_manager::signature::check(file);

  if (file.extension() == ".cue") {
    if (auto names = detection::cue_referenced_files(file))
      for (const std::string& name : *names) FUZZ_CHECK(plain_name(name));
    if (auto tracks = detection::cue_track_paths(file)) {
      for (const fs::path& track : *tracks) {
        FUZZ_CHECK(plain_inside(track, folder));
        FUZZ_CHECK(detection::is_regular_file(track));
      }
    }
  }
  if (file.extension() == ".gdi") {
    if (auto names = rom_manager::gdi::file_names(file))
      for (const std::string& name : *names) FUZZ_CHECK(plain_name(name));
    if (auto tracks = rom_manager::gdi::tracks(file)) {
      for (const fs::path& track : *tracks) {
        FUZZ_CHECK(plain_inside(track, folder));
        FUZZ_CHECK(detection::is_regular_file(track));
      }
    }
  }
  return 0;
}
