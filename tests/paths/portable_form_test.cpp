#include "paths/portable_form.h"

#include <gtest/gtest.h>

#include "paths/paths.h"

namespace {

namespace fs = std::filesystem;

// The fast form must agree with portable_path on every shape of path.
TEST(PortableForm, AgreesWithPortablePath) {
  const std::vector<fs::path> data_dirs = {"/home/u/.local/share/cartvale",
                                           "/home/u/data/",
                                           "/",
                                           "/home//u/./data",
                                           "relative/data",
                                           ""};
  const std::vector<fs::path> paths = {
      "/home/u/.local/share/cartvale/roms/a/b.nes",
      "/home/u/.local/share/cartvale//roms/./a/b.nes",
      "/home/u/.local/share/cartvale",
      "/home/u/.local/share/cartvale/",
      "/home/u/.local/share/cartvale/roms/../../x",
      "/home/u/.local/share/cartvale-other/x.nes",
      "/home/u/.local/share/cartval",
      "/home/u/data/roms/x.nes",
      "/home/u/data",
      "/elsewhere/x.nes",
      "/",
      "relative/data/x.nes",
      "/dev/null/roms/../x.nes",
      "/home/u/data/bad\xff/x.nes",
      "/home/u/data/ok/\xc3\xa9.nes",
  };
  for (const fs::path& data : data_dirs) {
    const paths::PortableForm form(data);
    for (const fs::path& path : paths)
      EXPECT_EQ(form(path), paths::portable_path(data, path)) << data << " " << path;
  }
}

}  // namespace
