// The file picker's pieces: its globs, the portal's URIs, and zenity as a
// real program on PATH (a fake that records its arguments and answers).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <signal.h>

#include "app/file_picker.h"
#include "process/spawn.h"
#include "support/program.h"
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
  // The scheme may be in either case, and the host must be empty or localhost. "%20" becomes a
  // space, while "%00" is refused because a path ends at a zero byte. "%2." and "%zz" are refused
  // for lacking two hex digits, and "file:relative.nes" for having no absolute path.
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
  // Each argument is recorded with a zero byte after it. One of the real arguments holds a line
  // break, so splitting the record by lines would cut it in two.
  test_support::write_file(bin / "zenity",
                           "#!/bin/sh\n"
                           "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                               args.string() + "'\n"
                               "printf '%s' '" +
                               answer + "'\nexit " + std::to_string(status) + "\n");
  ::chmod((bin / "zenity").c_str(), 0755);
}

// A part is kept when its zero byte arrives, so "a\0b\0" gives two parts, and an empty argument is
// kept as an empty string.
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
  // Three paths come back, one per line, and the middle one does not exist.
  fake_zenity(dir.path(), args,
              (dir / "game.gb").string() + "\n" + (dir / "missing.nes").string() + "\n" +
                  (dir / "my game.zip").string() + "\n",
              0);
  // The fake's folder comes first, so it is found before any zenity installed on the machine.
  const test_support::ScopedEnv path("PATH", dir.path().string() + ":/usr/bin:/bin");
  // Without a bus address or a runtime folder there is no session bus to find, which rules out the
  // portal and leaves zenity.
  const test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  const test_support::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);

  const std::vector<fs::path> picked = pick_files("x11:1c00007", {"gb", "zip"});
  EXPECT_EQ(picked, (std::vector<fs::path>{dir / "game.gb", dir / "my game.zip"}))
      << "the missing path is dropped";
  const std::vector<std::string> argv = split_nul(test_support::read_file(args));
  // The whole list is compared, so an extra argument fails too. The window handle given to
  // pick_files() does not appear among them, and the space in the filter does not split it.
  const std::vector<std::string> expected = {"--file-selection", "--multiple", "--no-markup",
                                             "--separator=\n",
                                             "--file-filter=ROM / BIOS | *.[gG][bB] *.[zZ][iI][pP]"};
  EXPECT_EQ(argv, expected);
}

TEST(FilePicker, ZenityCancelledOrMissingGivesNothing) {
  test_support::TempDir dir;
  test_support::write_file(dir / "game.gb", "GB");
  // Prints a real file but exits with 1, so the test shows that the exit status decides and not
  // the output.
  fake_zenity(dir.path(), dir / "args", (dir / "game.gb").string(), 1);
  const test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  const test_support::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  {
    const test_support::ScopedEnv path("PATH", dir.path().string() + ":/usr/bin:/bin");
    EXPECT_TRUE(pick_files("", {"gb"}).empty());
  }
  {
    // Points PATH at a folder that does not exist, so no zenity can be started at all.
    const test_support::ScopedEnv path("PATH", (dir / "nowhere").string());
    EXPECT_TRUE(pick_files("", {"gb"}).empty());
  }
}

// A private session bus of the test's own with the fake portal on it; both
// are ended by pid when the test is done.
class PrivateBus {
 public:
  // address_ is declared before env_, which is built from it. With --fork the daemon goes to the
  // background and its pid comes back on standard output; without one, daemon_ stays -1 and up()
  // is false.
  explicit PrivateBus(const fs::path& dir)
      : address_("unix:path=" + (dir / "bus").string()), env_("DBUS_SESSION_BUS_ADDRESS", address_) {
    auto started = process::run_capturing(
        {"dbus-daemon", "--session", "--fork", "--print-pid=1", "--address=" + address_});
    if (started && !started->output.empty()) daemon_ = std::stoi(started->output);
  }
  // The portal goes first because it is a client of the daemon. The environment is restored after
  // both, when the members are destroyed.
  ~PrivateBus() {
    if (portal_ > 0) ::kill(portal_, SIGTERM);
    if (daemon_ > 0) ::kill(daemon_, SIGTERM);
  }
  bool up() const { return daemon_ > 0; }
  // Starts the fake portal answering with `answer`; true once it owns its
  // name.
  bool serve(const fs::path& record, std::vector<std::string> answer) {
    if (portal_ > 0) ::kill(portal_, SIGTERM);
    // The ready file of an earlier portal would end the wait below at once, before the new one
    // owns the name.
    fs::remove(record.string() + ".ready");
    std::vector<std::string> argv{CARTVALE_FAKE_FILE_CHOOSER, record.string()};
    argv.insert(argv.end(), answer.begin(), answer.end());
    auto pid = process::spawn_detached(argv);
    if (!pid) return false;
    portal_ = *pid;
    return test_support::wait_until([&] { return fs::exists(record.string() + ".ready"); });
  }

 private:
  std::string address_;
  test_support::ScopedEnv env_;
  int daemon_ = -1;
  int portal_ = -1;
};

TEST(FilePicker, ThePortalIsAskedForSeveralFilesAndOnlyLocalOnesAreKept) {
  test_support::TempDir dir;
  PrivateBus bus(dir.path());
  ASSERT_TRUE(bus.up());
  const fs::path record = dir / "record";
  ASSERT_TRUE(bus.serve(record, {"file://" + dir.path().string() + "/Blue%20Lagoon%20%28USA%29.gb",
                                 "http://example.invalid/other.gb"}));

  const auto picked = pick_with_portal("x11:1c00007", {"gb", "zip"});
  ASSERT_TRUE(picked) << "the portal answered";
  EXPECT_EQ(*picked, std::vector<fs::path>{dir / "Blue Lagoon (USA).gb"});
  const std::string asked = test_support::read_file(record);
  // Looks for parts of the record and not for the whole text. The token is checked by its
  // beginning only.
  for (const char* line : {"parent=x11:1c00007\n", "title=\n", "multiple=true\n",
                           "filter=ROM / BIOS\npattern=0 *.[gG][bB]\npattern=0 *.[zZ][iI][pP]\n",
                           "handle_token=cartvale"})
    EXPECT_NE(asked.find(line), std::string::npos) << line << " in\n" << asked;

  // Cancelled in the portal: an empty answer, and zenity is not asked.
  ASSERT_TRUE(bus.serve(record, {"--cancel"}));
  // Were zenity asked after all, it could not be found.
  const test_support::ScopedEnv path("PATH", (dir / "nowhere").string());
  const auto cancelled = pick_with_portal("", {"gb"});
  // A present but empty list means that the user cancelled, which differs from no answer at all.
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->empty());
}

}  // namespace
