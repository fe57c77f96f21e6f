// The restart after an installed update, without a display.

#include "startup/restart.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/program.h"
#include "support/temp_dir.h"

namespace {

TEST(Restart, TheNewCopyGetsOurEnvironmentWithoutTheAppImagesVariables) {
  // The last list names further variables to remove, beside those the AppImage sets.
  app::RestartCommand command{"/opt/CartVale.AppImage", {}, {"CARTVALE_UPDATE_DONE"}};
  const std::vector<std::string> environment = {
      "HOME=/home/u", "APPDIR=/tmp/.mount_x",   "APPIMAGE=/opt/old.AppImage", "ARGV0=CartVale",
      "APPDIRX=kept", "CARTVALE_UPDATE_DONE=1", "PATH=/usr/bin:/bin",         "WEIRD",
  };
  // Names are compared whole, up to the equals sign: APPDIR goes but APPDIRX stays. An entry
  // without one, such as WEIRD, passes through, and the order is kept.
  EXPECT_EQ(
      startup::restart_environment(command, environment),
      (std::vector<std::string>{"HOME=/home/u", "APPDIRX=kept", "PATH=/usr/bin:/bin", "WEIRD"}));
}

TEST(Restart, TheCommandRunsDetachedWithItsArguments) {
  test_support::TempDir t;
  const auto marker = t / "ran";
  // A program of the test's own writes what it was given.
  test_support::write_file(t / "new-copy",
                           "#!/bin/sh\nprintf '%s|%s|%s' \"$1\" \"$2\" \"${APPIMAGE-unset}\" > '" +
                               marker.string() + "'\n");
  std::filesystem::permissions(t / "new-copy", std::filesystem::perms::owner_all);
  // Set in this process so that its removal can be seen: the script prints "unset" only if the
  // variable is absent, not if it is empty.
  test_support::ScopedEnv appimage("APPIMAGE", "/opt/old.AppImage");
  startup::restart({(t / "new-copy").string(), {"--play", "a b"}, {}});
  // The shell creates the marker before printf fills it, so existence alone would be too early to
  // read.
  ASSERT_TRUE(test_support::wait_until(
      [&] { return std::filesystem::exists(marker) && !test_support::read_file(marker).empty(); }));
  EXPECT_EQ(test_support::read_file(marker), "--play|a b|unset");
}

}  // namespace
