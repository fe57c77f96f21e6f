/*
 * Checks how an installed AppImage is recognised, replaced in place and restarted, using real
 * files in temporary folders and real environment variables. The destination table varies APPIMAGE
 * and APPDIR around a mount folder whose program is a link to the running test binary. The Swap
 * fixture lays an old image beside a staging folder with a newer one, and its tests compare folder
 * entries, contents and inode numbers. Failures come from passing in link and rename functions
 * that fail on purpose. The last test launches a script and reads back the environment it
 * received.
 */
#include "updates/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "digest/sha256.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace updates;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::write_file;

TEST(InstallDestination, OnlyAnInstalledAppImageOfThisProgram) {
  test_support::TempDir dir;
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  // A mounted image whose program is this test.
  fs::create_directories(dir / "mount/usr/bin");
  // The link resolves to the running binary, while the file of the same name under "other" does
  // not, so a check by name alone would accept both.
  fs::create_symlink(exe, dir / "mount/usr/bin/cartvale");
  fs::create_directories(dir / "other/usr/bin");
  write_file(dir / "other/usr/bin/cartvale", "another program");
  write_file(dir / "CartVale.AppImage", "image");
  write_file(dir / "CartVale.appimage", "image");
  // The link leads to a good image, so only its being a link can cause the refusal.
  fs::create_symlink(dir / "CartVale.AppImage", dir / "Linked.AppImage");

  struct Case {
    const char* what;
    // nullopt means the variable is absent, which is a separate row from one that is present but
    // empty.
    std::optional<std::string> appimage;
    std::optional<std::string> appdir;
    bool installed;
  };
  const std::string image = (dir / "CartVale.AppImage").string();
  const std::string mount = (dir / "mount").string();
  // Each later row differs from the first in exactly one of the two variables.
  const Case cases[] = {
      {"installed", image, mount, true},
      {"APPDIR elsewhere", image, (dir / "other").string(), false},
      {"no APPDIR", image, std::nullopt, false},
      {"no APPIMAGE", std::nullopt, mount, false},
      {"empty APPIMAGE", "", mount, false},
      {"relative APPIMAGE", "CartVale.AppImage", mount, false},
      {"APPIMAGE through a link", (dir / "Linked.AppImage").string(), mount, false},
      {"extension in lower case", (dir / "CartVale.appimage").string(), mount, false},
      {"missing image", (dir / "Gone.AppImage").string(), mount, false},
      {"image is a folder", (dir / "mount").string(), mount, false},
  };
  for (const auto& c : cases) {
    ScopedEnv appimage("APPIMAGE", c.appimage);
    ScopedEnv appdir("APPDIR", c.appdir);
    auto found = install::destination();
    EXPECT_EQ(found.has_value(), c.installed) << c.what;
    // EXPECT_EQ does not stop the test, so the path is read only when there is one.
    if (found && c.installed) {
      EXPECT_EQ(*found, image);
    }
  }
}

// An AppImage folder with the running image and a staged newer one.
class Swap : public ::testing::Test {
 protected:
  // The initializer of staged reads tmp, which works because members are built in declaration
  // order and tmp is declared before it.
  Swap() : staged(make_package(), tmp / "staging") {
    fs::create_directories(folder);
    write_file(image, OLD);
    ::chmod(image.c_str(), 0755);
    fs::create_directories(staged.dir);
    write_file(staged.file(), NEW);
  }
  // Size and digest are computed from NEW, the same bytes the constructor writes to the staged
  // file, so the two agree until a test changes one.
  static Package make_package() {
    Package package;
    package.version = "0.1.0-beta.9";
    package.file_name = "cartvale-0.1.0-beta.9-linux-x86_64.AppImage";
    package.size = std::string(NEW).size();
    package.sha256 = digest::sha256_hex(std::string_view(NEW));
    return package;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& item : fs::directory_iterator(folder))
      out.push_back(item.path().filename().string());
    // directory_iterator gives no fixed order, and the tests compare by position.
    std::sort(out.begin(), out.end());
    return out;
  }
  // The exact name list catches leftovers beside the image, and the inode catches an image that
  // was replaced by an identical copy.
  void expect_unchanged(ino_t inode) const {
    EXPECT_EQ(names(), std::vector<std::string>{"CartVale.AppImage"});
    EXPECT_EQ(read_file(image), OLD);
    struct stat st {};
    ::stat(image.c_str(), &st);
    EXPECT_EQ(st.st_ino, inode);
  }
  ino_t inode_of(const fs::path& path) const {
    // Zeroed first, so a failing stat gives inode 0 and not a random value.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
  }

  static constexpr const char* OLD = "old image";
  static constexpr const char* NEW = "new image, a little longer";
  test_support::TempDir tmp;
  fs::path folder = tmp / "Applications";
  fs::path image = folder / "CartVale.AppImage";
  Staged staged;
};

TEST_F(Swap, ReplacesTheImageAndKeepsTheOldOneByLink) {
  // Taken before the swap, because afterwards the same path names a different file.
  const ino_t old_inode = inode_of(image);
  auto swapped = install::replace_image_at(image, staged, true);
  ASSERT_TRUE(swapped) << swapped.error();
  // One star opens the result and the other the optional command inside it.
  EXPECT_EQ(**swapped,
            (install::RestartCommand{image.string(), {}, {"APPDIR", "APPIMAGE", "ARGV0"}}));
  EXPECT_EQ(read_file(image), NEW);
  struct stat st {};
  ASSERT_EQ(::stat(image.c_str(), &st), 0);
  // The fixture runs chmod on the old image but not on the staged file, and the new image must
  // still end up executable.
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  auto entries = names();
  ASSERT_EQ(entries.size(), 2u);
  // "-" sorts before ".": the keep folder comes first.
  EXPECT_EQ(entries[1], "CartVale.AppImage");
  EXPECT_EQ(entries[0].rfind("CartVale-previous-", 0), 0u);
  // The prefix has 18 characters, which leaves six that can tell one keep folder from another.
  EXPECT_EQ(entries[0].size(), 24u);
  const fs::path previous = folder / entries[0] / "CartVale.AppImage";
  // An equal inode shows that the old file itself was kept, not a copy of it.
  EXPECT_EQ(inode_of(previous), old_inode);
  EXPECT_EQ(read_file(previous), OLD);

  // A second update leaves a second keep folder; without restart, no command.
  auto again = install::replace_image_at(image, staged, false);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(names().size(), 3u);
}

TEST_F(Swap, AFailureBeforeOrAtTheRenameLeavesTheOldImageAndNothingBesideIt) {
  const ino_t inode = inode_of(image);
  // Mimics a failing system call: errno is set and -1 returned. The inner lambda copies the error
  // number because the parameter is gone once the outer one returns.
  auto failing = [](int error) {
    return [error](const char*, const char*) {
      errno = error;
      return -1;
    };
  };
  install::FileOps no_link;
  no_link.link = failing(EXDEV);
  auto linked = install::replace_image_at(image, staged, true, no_link);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), std::strerror(EXDEV));
  expect_unchanged(inode);

  // Linking works this time, so whatever it placed beside the image must be gone again after the
  // rename fails.
  install::FileOps no_rename;
  no_rename.rename = failing(EBUSY);
  auto renamed = install::replace_image_at(image, staged, true, no_rename);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), std::strerror(EBUSY));
  expect_unchanged(inode);

  // The size still matches, so only the digest can give the mismatch away. This comes last because
  // it spoils staged for further swaps.
  staged.package.sha256 = digest::sha256_hex(std::string_view("something else"));
  EXPECT_EQ(install::replace_image_at(image, staged, true).error(), "copy failed verification");
  expect_unchanged(inode);
}

TEST_F(Swap, RefusesWhatIsNoInstalledImage) {
  EXPECT_EQ(install::replace_image_at(folder, staged, false).error(), "not a regular AppImage");
  EXPECT_FALSE(install::replace_image_at(folder / "missing.AppImage", staged, false));
  // replace_image is given no path, so APPIMAGE is cleared to keep the result independent of the
  // environment the tests run in.
  ScopedEnv appimage("APPIMAGE", std::nullopt);
  EXPECT_EQ(install::replace_image(staged, false).error(), "not an installed CartVale package");
}

TEST(RestartCommand, StartsWithoutTheImageVariables) {
  test_support::TempDir dir;
  const fs::path script = dir / "restart.sh";
  const fs::path out = dir / "env.txt";
  // The script writes to a .part file and then renames it, so the wait below cannot find a
  // half-written env.txt.
  write_file(script, "#!/bin/sh\nenv > '" + out.string() + ".part'\nmv '" + out.string() +
                         ".part' '" + out.string() + "'\n");
  ::chmod(script.c_str(), 0755);
  ScopedEnv appdir("APPDIR", "/mnt/x");
  ScopedEnv appimage("APPIMAGE", "/a/CartVale.AppImage");
  ScopedEnv argv0("ARGV0", "CartVale");
  // A control: the child must lose the three named variables and still inherit the others.
  ScopedEnv kept("CARTVALE_RESTART_TEST", "kept");
  auto started = install::start({script.string(), {}, {"APPDIR", "APPIMAGE", "ARGV0"}});
  ASSERT_TRUE(started);
  // Waits at most 500 times 10 ms, about five seconds, for the script to finish.
  for (int i = 0; i < 500 && !fs::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string env = read_file(out);
  EXPECT_NE(env.find("CARTVALE_RESTART_TEST=kept\n"), std::string::npos);
  EXPECT_EQ(env.find("APPDIR="), std::string::npos);
  EXPECT_EQ(env.find("APPIMAGE="), std::string::npos);
  EXPECT_EQ(env.find("ARGV0="), std::string::npos);
}

}  // namespace
