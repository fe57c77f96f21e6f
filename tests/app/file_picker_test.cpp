// The file picker's pieces: its globs, the portal's URIs, and zenity as a
// real program on PATH (a fake that records its arguments and answers).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/file_picker.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace app::file_picker;

TEST(FilePicker, GlobsMatchEitherCase) {
  EXPECT_EQ(case_insensitive_glob("nes"), "*.[nN][eE][sS]");
  EXPECT_EQ(case_insensitive_glob("7z"), "*.7[zZ]");
  EXPECT_EQ(case_insensitive_glob("32x"), "*.32[xX]");
}

TEST(FilePicker, OnlyLocalFileUrisBecomePaths) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file:///home/me/Games/Blue%20Lagoon%20%28USA%29.gb",
       "/home/me/Games/Blue Lagoon (USA).gb"},
      {"file://localhost/tmp/a.nes", "/tmp/a.nes"},
      {"FILE:///tmp/%C3%A9t%C3%A9.sfc", "/tmp/\xC3\xA9t\xC3\xA9.sfc"},
      {"file:///tmp/plain", "/tmp/plain"},
      {"http://example.invalid/game.gb", std::nullopt},
      {"file://otherhost/tmp/a.nes", std::nullopt},
      {"file:///tmp/a%00b.nes", std::nullopt},
      {"file:///tmp/a%2.nes", std::nullopt},
      {"file:///tmp/a%zz.nes", std::nullopt},
      {"file:relative.nes", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto path = path_from_file_uri(c.uri);
    if (!c.path) {
      EXPECT_FALSE(path) << c.uri;
    } else {
      ASSERT_TRUE(path) << c.uri;
      EXPECT_EQ(path->string(), *c.path) << c.uri;
    }
  }
}

// A zenity on PATH that writes each argument on a line of `args`, then
// prints `answer` and exits with `status`.
void fake_zenity(const fs::path& bin, const fs::path& args, const std::string& answer, int status) {
  test_support::write_file(bin / "zenity",
                           "#!/bin/sh\n"
                           "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                               args.string() + "'\n"
                               "printf '%s' '" +
                               answer + "'\nexit " + std::to_string(status) + "\n");
  ::chmod((bin / "zenity").c_str(), 0755);
}

std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == '\0') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  return parts;
}

TEST(FilePicker, WithoutAPortalZenityIsAskedWithOneArgumentPerOption) {
  test_support::TempDir dir;
  test_support::write_file(dir / "game.gb", "GB");
  test_support::write_file(dir / "my game.zip", "PK");
  const fs::path args = dir / "args";
  fake_zenity(dir.path(), args,
              (dir / "game.gb").string() + "\n" + (dir / "missing.nes").string() + "\n" +
                  (dir / "my game.zip").string() + "\n",
              0);
  const test_support::ScopedEnv path("PATH", dir.path().string() + ":/usr/bin:/bin");
  const test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  const test_support::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);

  const std::vector<fs::path> picked = pick_files("x11:1c00007", {"gb", "zip"});
  EXPECT_EQ(picked, (std::vector<fs::path>{dir / "game.gb", dir / "my game.zip"}))
      << "the missing path is dropped";
  const std::vector<std::string> argv = split_nul(test_support::read_file(args));
  const std::vector<std::string> expected = {"--file-selection", "--multiple", "--separator=\n",
                                             "--file-filter=ROM / BIOS | *.[gG][bB] *.[zZ][iI][pP]"};
  EXPECT_EQ(argv, expected);
}

TEST(FilePicker, ZenityCancelledOrMissingGivesNothing) {
  test_support::TempDir dir;
  test_support::write_file(dir / "game.gb", "GB");
  fake_zenity(dir.path(), dir / "args", (dir / "game.gb").string(), 1);
  const test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  const test_support::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  {
    const test_support::ScopedEnv path("PATH", dir.path().string() + ":/usr/bin:/bin");
    EXPECT_TRUE(pick_files("", {"gb"}).empty());
  }
  {
    const test_support::ScopedEnv path("PATH", (dir / "nowhere").string());
    EXPECT_TRUE(pick_files("", {"gb"}).empty());
  }
}

}  // namespace
