#include "paths/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_dir.h"

extern char** environ;

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;

namespace {

struct DataDirEnv {
  ScopedEnv cartvale, hollowfen, xdg;
  DataDirEnv(std::optional<std::string> c, std::optional<std::string> h,
             std::optional<std::string> x)
      : cartvale("CARTVALE_DATA_DIR", c),
        hollowfen("HOLLOWFEN_DATA_DIR", h),
        xdg("XDG_DATA_HOME", x) {}
};

// Runs the test in another working folder and goes back afterwards.
class ScopedCwd {
 public:
  explicit ScopedCwd(const fs::path& folder) : old_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// How many children of this process with the given command name still exist,
// running or finished but not reaped.
int children_named(const std::string& comm) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && line.substr(open + 1, close - open - 1) == comm) ++count;
  }
  return count;
}

}  // namespace

TEST(PathsDataDir, VariablesInOrderEmptyCountsAsUnset) {
  TempDir tmp;
  {
    DataDirEnv env("", (tmp / "hf").string(), std::nullopt);
    EXPECT_EQ(paths::data_dir(), tmp / "hf");
  }
  {
    DataDirEnv env("relative/dir", (tmp / "hf").string(), std::nullopt);
    EXPECT_EQ(paths::data_dir(), fs::path("relative/dir"));
  }
}

TEST(PathsDataDir, LegacyFolderUntilCurrentExists) {
  TempDir tmp;
  DataDirEnv env(std::nullopt, std::nullopt, tmp.path().string());
  EXPECT_EQ(paths::data_dir(), tmp / "cartvale");  // neither exists
  fs::create_directories(tmp / "hollowfen");
  EXPECT_EQ(paths::data_dir(), tmp / "hollowfen");
  fs::create_directories(tmp / "cartvale");
  EXPECT_EQ(paths::data_dir(), tmp / "cartvale");
}

TEST(PathsDataDir, RelativeXdgDataHomeFallsBackToHome) {
  TempDir tmp;
  DataDirEnv env(std::nullopt, std::nullopt, "not/absolute");
  ScopedEnv home("HOME", tmp.path().string());
  EXPECT_EQ(paths::data_dir(), tmp / ".local/share/cartvale");
}

TEST(PathsDataDir, NoHomeGivesDevFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take a user without a passwd entry";
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("CARTVALE_DATA_DIR");
    unsetenv("HOLLOWFEN_DATA_DIR");
    if (setgid(424242) != 0 || setuid(424242) != 0) _exit(3);
    std::string dir = paths::data_dir().string();
    (void)!write(pipe_fds[1], dir.data(), dir.size());
    _exit(0);
  }
  close(pipe_fds[1]);
  char buffer[256] = {};
  ssize_t n = read(pipe_fds[0], buffer, sizeof buffer - 1);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), ".dev");
}

TEST(PathsResources, RootWithoutKindFallsThroughToDataDir) {
  TempDir tmp;
  fs::create_directories(tmp / "root/cores");
  ScopedEnv root("CARTVALE_ROOT", (tmp / "root").string());
  ScopedEnv data("CARTVALE_DATA_DIR", (tmp / "data").string());
  EXPECT_EQ(paths::user_resource_dir("cores"), tmp / "root/cores");
  // The test binary is built inside the checkout, so the checkout's own
  // folder comes next when it has one; otherwise the data directory.
  fs::path bios = paths::user_resource_dir("bios");
  auto checkout = paths::checkout_dir(fs::current_path(), "bios");
  EXPECT_EQ(bios, checkout ? *checkout : tmp / "data/bios");
}

TEST(PathsResources, KindMissingFromRootFallsThroughToCheckoutThenDataDir) {
  // The test binary is built inside the checkout, which makes the working
  // folder a development checkout's; a manifest above it marks the checkout.
  if (!paths::development_cwd()) GTEST_SKIP() << "test binary built outside a checkout";
  TempDir tmp;
  test_support::write_file(tmp / "checkout" / paths::BUILD_MANIFEST, "");
  fs::create_directories(tmp / "checkout/bios");
  fs::create_directories(tmp / "checkout/src/deep");
  fs::create_directories(tmp / "root/cores");
  ScopedEnv root("CARTVALE_ROOT", (tmp / "root").string());
  ScopedEnv old_root("HOLLOWFEN_ROOT", std::nullopt);
  ScopedEnv data("CARTVALE_DATA_DIR", (tmp / "data").string());
  ScopedCwd cwd(tmp / "checkout/src/deep");
  const fs::path checkout = fs::current_path().parent_path().parent_path();

  EXPECT_EQ(paths::user_resource_dir("cores"), tmp / "root/cores");
  EXPECT_EQ(paths::user_resource_dir("bios"), checkout / "bios");
  fs::remove(tmp / "checkout/bios");
  EXPECT_EQ(paths::user_resource_dir("bios"), tmp / "data/bios");
  {
    // The older variable counts only when the current one is unset or empty.
    ScopedEnv empty_root("CARTVALE_ROOT", "");
    ScopedEnv legacy_root("HOLLOWFEN_ROOT", (tmp / "root").string());
    EXPECT_EQ(paths::user_resource_dir("cores"), tmp / "root/cores");
  }
}

TEST(PathsResources, CheckoutDirWalksUpToManifestWithKind) {
  TempDir tmp;
  test_support::write_file(tmp / "outer" / paths::BUILD_MANIFEST, "");
  fs::create_directories(tmp / "outer/cores");
  test_support::write_file(tmp / "outer/inner" / paths::BUILD_MANIFEST, "");  // no cores here
  fs::create_directories(tmp / "outer/inner/deep/er");
  EXPECT_EQ(paths::checkout_dir(tmp / "outer/inner/deep/er", "cores"), tmp / "outer/cores");
  EXPECT_EQ(paths::checkout_dir(tmp / "outer/inner/deep", "bios"), std::nullopt);
  // A manifest that is a folder does not count.
  fs::create_directories(tmp / "other" / paths::BUILD_MANIFEST);
  fs::create_directories(tmp / "other/cores");
  EXPECT_EQ(paths::checkout_dir(tmp / "other", "cores"), std::nullopt);
}

TEST(PathsResources, HasFiles) {
  TempDir tmp;
  EXPECT_FALSE(paths::has_files(tmp / "missing"));
  EXPECT_FALSE(paths::has_files(tmp.path()));
  test_support::write_file(tmp / ".hidden", "x");
  EXPECT_FALSE(paths::has_files(tmp.path()));
  test_support::write_file(tmp / "core.so", "x");
  EXPECT_TRUE(paths::has_files(tmp.path()));
}

// Runs `program` in `folder` with the environment of the test and returns what
// it wrote to standard error.
std::string run_for_stderr(const fs::path& program, const fs::path& folder) {
  const fs::path err = folder / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return "spawn failed";
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "exited badly";
  return test_support::read_file(err);
}

TEST(PathsResources, HintNamesCheckoutFolderWithFilesAndLogSettingsApply) {
  // A checkout of our own holding cores, with the program inside it; the
  // resource root in force has an empty cores folder.
  TempDir tmp;
  const fs::path checkout = fs::canonical(tmp.path()) / "checkout";
  test_support::write_file(checkout / paths::BUILD_MANIFEST, "");
  test_support::write_file(checkout / "cores/x_libretro.so", "x");
  fs::create_directories(checkout / "build");
  const fs::path program = checkout / "build/startup_hint";
  fs::copy_file(CARTVALE_STARTUP_HINT, program);
  fs::permissions(program, fs::perms::owner_all);
  fs::create_directories(tmp / "root/cores");
  ScopedEnv root("CARTVALE_ROOT", (tmp / "root").string());
  ScopedEnv old_root("HOLLOWFEN_ROOT", std::nullopt);
  ScopedEnv data("CARTVALE_DATA_DIR", (tmp / "data").string());
  const std::string hint = (checkout / "cores").string() +
                           " has files but CartVale now reads cores from " +
                           (tmp / "root/cores").string() +
                           "; copy them there, run from the checkout, or set CARTVALE_ROOT";
  {
    ScopedEnv level("CARTVALE_LOG", "info");
    ScopedEnv style("CARTVALE_LOG_STYLE", "never");
    const std::string err = run_for_stderr(program, tmp.path());
    EXPECT_NE(err.find("info cartvale::paths] " + hint + "\n"), std::string::npos) << err;
    // Only cores has something to say; bios has files nowhere.
    EXPECT_EQ(err.find("reads bios"), std::string::npos) << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
  }
  {
    // Without a filter only errors are written; colour can be forced.
    ScopedEnv level("CARTVALE_LOG", std::nullopt);
    ScopedEnv style("CARTVALE_LOG_STYLE", "always");
    const std::string err = run_for_stderr(program, tmp.path());
    EXPECT_EQ(err.find(hint), std::string::npos) << err;
    EXPECT_NE(err.find("start-up finished"), std::string::npos) << err;
    EXPECT_NE(err.find("\x1b["), std::string::npos) << err;
  }
  {
    // Once the resource folder has files of its own, nothing is hinted.
    test_support::write_file(tmp / "root/cores/y_libretro.so", "y");
    ScopedEnv level("CARTVALE_LOG", "info");
    const std::string err = run_for_stderr(program, tmp.path());
    EXPECT_EQ(err.find("has files but"), std::string::npos) << err;
  }
}

TEST(PathsPortable, StoredForms) {
  fs::path data = "/home/u/.local/share/cartvale";
  EXPECT_EQ(paths::portable_path(data, data), data.string());
  EXPECT_EQ(paths::portable_path(data, data / "roms/a/b.nes"), "roms/a/b.nes");
  EXPECT_EQ(paths::portable_path(data, "/home/u/.local/share/cartvale//roms/./a/b.nes"),
            "roms/a/b.nes");
  EXPECT_EQ(paths::portable_path(data, "/elsewhere/x.nes"), "/elsewhere/x.nes");
  EXPECT_EQ(paths::portable_path(data, data / "roms/../../x"), (data / "roms/../../x").string());
  EXPECT_EQ(paths::portable_path(data, data / "roms/\xff.nes"), (data / "roms/\xff.nes").string());
  // A sibling folder whose name only starts like the data directory.
  EXPECT_EQ(paths::portable_path(data, "/home/u/.local/share/cartvale2/x"),
            "/home/u/.local/share/cartvale2/x");
}

TEST(PathsPortable, ResolveTable) {
  TempDir tmp;
  fs::path data = tmp / "data";
  test_support::write_file(data / "roms/a/b.nes", "x");
  test_support::write_file(data / "imports/p/roms/q.nes", "x");
  test_support::write_file(data / "roms/q.nes", "x");

  struct Case {
    std::string stored;
    fs::path expected;
  };
  const Case cases[] = {
      {"roms/a/b.nes", data / "roms/a/b.nes"},
      {"roms//a/", data / "roms/a"},
      {"", data},
      {"C:\\Users\\x\\roms\\a\\b.nes", data / "roms/a/b.nes"},
      {"c:/Users/x/roms/a/b.nes", data / "roms/a/b.nes"},
      {"C:\\Users\\x\\roms\\a\\missing.nes", "C:\\Users\\x\\roms\\a\\missing.nes"},
      // imports is tried before roms when both segments appear.
      {"/old/data/imports/p/roms/q.nes", data / "imports/p/roms/q.nes"},
      {"/old/data/imports/gone/roms/q.nes", data / "roms/q.nes"},
      {(data / "roms/zzz").string(), data / "roms/zzz"},
      {"/nowhere/else.nes", "/nowhere/else.nes"},
      {"\xff/roms/a/b.nes", "\xff/roms/a/b.nes"},
      // A "." or ".." part is never resolved: such a path is put where
      // nothing can exist. Only an absolute path outside the data directory,
      // the same file from any folder, stays as it is.
      {"roms/../../x", "/dev/null/roms/../../x"},
      {"roms/./a/b.nes", "/dev/null/roms/./a/b.nes"},
      {(data / "roms/../..").string(), "/dev/null/" + (data / "roms/../..").string()},
      {"/old/roms/../../../etc/passwd", "/old/roms/../../../etc/passwd"},
      {"C:\\x\\roms\\..\\..\\y", "/dev/null/C:\\x\\roms\\..\\..\\y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(paths::resolve_portable_path(data, c.stored), c.expected) << c.stored;
}

TEST(PathsPortable, DottedPathsCountAsMissingFromAnyFolder) {
  TempDir tmp;
  const fs::path data = tmp / "data";
  test_support::write_file(tmp / "outside.nes", "x");
  test_support::write_file(data / "roms/a/b.nes", "x");
  fs::create_directories(tmp / "cwd/deep");
  // Each text names an existing file when its dots are followed from the
  // data directory or from the current folder.
  const std::string stored[] = {
      "../outside.nes",
      "roms/../../outside.nes",
      "./roms/a/b.nes",
      (data / "roms/../../outside.nes").string(),
      (data / "roms/./a/b.nes").string(),
  };
  for (const fs::path& cwd : {tmp / "cwd", tmp / "cwd/deep", fs::path("/")}) {
    ScopedCwd in(cwd);
    for (const std::string& text : stored) {
      const fs::path resolved = paths::resolve_portable_path(data, text);
      std::error_code ec;
      EXPECT_FALSE(fs::exists(resolved, ec)) << text << " from " << cwd;
      // Saved again, the collection keeps the text it was given.
      EXPECT_EQ(paths::portable_path(data, resolved), text);
    }
  }
  // A path that merely looks like an unresolved one is stored as it is.
  EXPECT_EQ(paths::portable_path(data, "/dev/null/roms/a.nes"), "/dev/null/roms/a.nes");
}

TEST(PathsPortable, RoundTripAfterMove) {
  fs::path before = "/a/data";
  fs::path after = "/b/other";
  std::string stored = paths::portable_path(before, before / "roms/id/g.gb");
  EXPECT_EQ(paths::resolve_portable_path(after, stored), after / "roms/id/g.gb");
}

TEST(PathsCompare, PartByPart) {
  EXPECT_TRUE(paths::starts_with("/a/b/c", "/a/b/"));
  EXPECT_TRUE(paths::starts_with("/a//b/./c", "/a/b"));
  EXPECT_FALSE(paths::starts_with("/a/bc", "/a/b"));
  EXPECT_FALSE(paths::starts_with("a/b", "/a"));
  EXPECT_TRUE(paths::same_path("/a/b/", "/a//b"));
  EXPECT_EQ(paths::plain_parts_below("/d/imports/../../x", "/d/imports"), std::nullopt);
  EXPECT_EQ(paths::plain_parts_below("/d/imports/p/x", "/d/imports"),
            (std::vector<std::string>{"p", "x"}));
}

TEST(PathsReveal, CreatesMissingFolderAndStartsOpener) {
  TempDir tmp;
  fs::path bin = tmp / "bin";
  fs::create_directories(bin);
  fs::path record = tmp / "argv.txt";
  test_support::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                                 record.string() + ".part' && mv '" +
                                                 record.string() + ".part' '" + record.string() +
                                                 "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  ScopedEnv path("PATH", bin.string() + ":" + getenv("PATH"));

  fs::path folder = tmp / "new/folder";
  paths::reveal_in_file_manager(folder);
  EXPECT_TRUE(fs::is_directory(folder));
  for (int i = 0; i < 500 && !fs::exists(record); ++i) usleep(10000);
  EXPECT_EQ(test_support::read_file(record), folder.string() + "\n");

  // The opener is reaped: no finished child is left behind as a zombie.
  bool reaped = false;
  for (int i = 0; i < 500 && !reaped; ++i) {
    reaped = children_named("xdg-open") == 0;
    if (!reaped) usleep(10000);
  }
  EXPECT_TRUE(reaped);

  fs::path file = tmp / "missing/file.txt";
  paths::reveal_in_file_manager(file);
  EXPECT_FALSE(fs::exists(tmp / "missing"));
}
