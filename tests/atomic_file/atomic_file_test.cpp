/*
 * Exercises atomic_file on real temporary folders, from the naming of temporary siblings to
 * replacing a target and moving a file out of the way. After most operations the tests look at the
 * folder as well as at the content, so a stray temporary file fails them just as wrong bytes do.
 * The kill and trace tests run a separate writer program through spawn and wait_status, because
 * the first has to end a process in the middle of its work and the second has to watch its system
 * calls from outside.
 */
#include "atomic_file/atomic_file.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;

extern char** environ;

namespace {

// Gives bare names, not full paths, of files and folders alike. They are sorted because directory
// iteration has no defined order, and the callers compare the result with a fixed list.
std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// The pointer array borrows the strings of argv, which outlive the call, and must end with a null
// pointer. The PATH search lets a caller pass a plain name such as "strace". The result is -1 when
// the process could not be started.
pid_t spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

// Blocks until the child ends and also reaps it. The result is the raw status, so callers need
// WIFEXITED, WEXITSTATUS or WIFSIGNALED to read it.
int wait_status(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace

TEST(AtomicFileNames, TempSiblingShapeAndCounter) {
  fs::path a = atomic_file::temp_sibling("/d/library.json");
  fs::path b = atomic_file::temp_sibling("/d/library.json");
  // The process id is matched literally and the last number is captured as the counter.
  std::regex shape("library\\.json\\." + std::to_string(getpid()) + "-[0-9]+-([0-9]+)\\.tmp");
  std::smatch ma, mb;
  std::string na = a.filename().string(), nb = b.filename().string();
  ASSERT_TRUE(std::regex_match(na, ma, shape)) << na;
  ASSERT_TRUE(std::regex_match(nb, mb, shape)) << nb;
  // The counter has to rise by exactly one, so a name ending in -7.tmp is followed by one ending
  // in -8.tmp. That holds only while nothing else in this process asks for a name between the two
  // calls.
  EXPECT_EQ(std::stoull(mb[1]), std::stoull(ma[1]) + 1);
  EXPECT_EQ(a.parent_path(), fs::path("/d"));
  // A path that ends in "/" or ".." has no file name to extend, so "file" stands in for it; an
  // ordinary name just gets the suffix appended.
  EXPECT_EQ(atomic_file::with_suffix("/", ".x"), fs::path("/file.x"));
  EXPECT_EQ(atomic_file::with_suffix("a/..", ".x"), fs::path("a/../file.x"));
  EXPECT_EQ(atomic_file::with_suffix("plain", ".x"), fs::path("plain.x"));
}

TEST(AtomicFileWrite, CreatesFolderChainAndEmptyFile) {
  TempDir tmp;
  fs::path target = tmp / "a/b/c/file.bin";
  // None of a, b and c exists yet, and empty content must still produce a file, not be skipped as
  // nothing to do.
  ASSERT_TRUE(atomic_file::write(target, std::string_view("")));
  EXPECT_TRUE(fs::is_regular_file(target));
  EXPECT_EQ(fs::file_size(target), 0u);
  ASSERT_TRUE(atomic_file::write(target, std::string_view("new")));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(entries(target.parent_path()), std::vector<fs::path>{"file.bin"});
}

TEST(AtomicFileWrite, NoParentFolder) {
  // The parent of "" is empty while the parent of "/" is "/" itself, so a test for an empty parent
  // alone would not catch both.
  for (const char* p : {"", "/"}) {
    auto r = atomic_file::write(p, std::string_view("x"));
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().kind, io::ErrorKind::InvalidInput);
    EXPECT_EQ(r.error().message, "no parent folder");
  }
}

TEST(AtomicFileWrite, FailedRenameLeavesTargetAndNoTemp) {
  TempDir tmp;
  // A regular file cannot be renamed over a folder, so the write gets as far as its last step and
  // has a temporary file to clean up when it fails.
  fs::create_directories(tmp / "target/inside");
  test_support::write_file(tmp / "target/inside/keep", "k");
  auto r = atomic_file::write(tmp / "target", std::string_view("payload"));
  ASSERT_FALSE(r);
  // The error has to carry the system's own code, not just a message.
  EXPECT_NE(r.error().os_code, 0);
  EXPECT_TRUE(fs::is_directory(tmp / "target"));
  EXPECT_EQ(entries(tmp.path()), std::vector<fs::path>{"target"});
}

TEST(AtomicFileWrite, FailedParentCreationWritesNothing) {
  TempDir tmp;
  // A regular file stands where the parent folder would have to be, so the folder cannot be
  // created.
  test_support::write_file(tmp / "blocker", "file, not folder");
  auto r = atomic_file::write(tmp / "blocker/x.json", std::string_view("{}"));
  ASSERT_FALSE(r);
  EXPECT_EQ(read_file(tmp / "blocker"), "file, not folder");
}

TEST(AtomicFileWrite, SurvivesSigkillAtAnyMoment) {
  TempDir tmp;
  fs::path target = tmp / "state.bin";
  ASSERT_TRUE(atomic_file::write(target, std::string(100000, 'a')));
  // The fixed seed repeats the same delays on each run, although scheduling still shifts the exact
  // moment of the kill.
  std::mt19937 rng(7);
  int kills = 0;
  for (int round = 0; round < 60; ++round) {
    pid_t child = spawn({CARTVALE_ATOMIC_WRITER, target.string(), "0"});
    ASSERT_GT(child, 0);
    // Waits between 200 and 3199 microseconds, so the kills land in different phases of the
    // writer, possibly before its first write is complete.
    std::this_thread::sleep_for(std::chrono::microseconds(200 + rng() % 3000));
    kill(child, SIGKILL);
    int status = wait_status(child);
    // With "0" the writer is expected to run until it is killed; if it ends by itself, the round
    // has tested nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended on its own: " << status;
    ++kills;
    std::string content = read_file(target);
    // The two contents differ in length as well as in letter, so a truncated or mixed file equals
    // neither of them.
    bool whole_a = content == std::string(100000, 'a');
    bool whole_b = content == std::string(3000, 'b');
    ASSERT_TRUE(whole_a || whole_b) << "torn file of " << content.size() << " bytes";
  }
  // A kill between create and rename may leave one temporary file; nothing
  // else may pile up.
  size_t temps = entries(tmp.path()).size() - 1;
  // One is taken off for the target itself. With 60 kills at most 60 leftovers are accepted, one
  // per kill.
  EXPECT_LE(temps, static_cast<size_t>(kills));

  // A clean run leaves only the target.
  for (const auto& e : entries(tmp.path()))
    if (e != "state.bin") fs::remove(tmp / e);
  pid_t child = spawn({CARTVALE_ATOMIC_WRITER, target.string(), "50"});
  int status = wait_status(child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(entries(tmp.path()), std::vector<fs::path>{"state.bin"});
}

TEST(AtomicFileWrite, SystemCallSequence) {
  if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace missing";
  TempDir tmp;
  fs::path target = tmp / "seq.json";
  fs::path trace = tmp / "trace.txt";
  // The trace goes to its own file and is limited to the calls that matter here. With -f, lines
  // can begin with a process id, which is why the patterns below are searched for inside a line.
  pid_t child = spawn({"strace", "-f", "-qq", "-o", trace.string(), "-e",
                       "trace=openat,write,fsync,rename,renameat,renameat2,close",
                       CARTVALE_ATOMIC_WRITER, target.string(), "1"});
  ASSERT_GT(child, 0);
  int status = wait_status(child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string log = read_file(trace);

  // Only the calls concerning our files, in order.
  std::vector<std::string> steps;
  std::istringstream lines(log);
  std::string line;
  // Later write and fsync lines show just a descriptor number, so the numbers are picked up from
  // the open calls; -1 means not opened yet.
  int temp_fd = -1, dir_fd = -1;
  std::regex open_temp("openat\\(AT_FDCWD, \"[^\"]*seq\\.json\\.[0-9]+-[0-9]+-[0-9]+\\.tmp\", "
                       "O_WRONLY\\|O_CREAT\\|O_EXCL\\|O_CLOEXEC, 0666\\) = ([0-9]+)");
  std::regex open_dir("openat\\(AT_FDCWD, \"" + tmp.path().string() +
                      "\", O_RDONLY\\|O_CLOEXEC\\|O_DIRECTORY\\) = ([0-9]+)");
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, open_temp)) {
      temp_fd = std::stoi(m[1]);
      steps.push_back("create-exclusive");
    } else if (std::regex_search(line, m, open_dir)) {
      dir_fd = std::stoi(m[1]);
      steps.push_back("open-folder");
    } else if (temp_fd >= 0 && line.find("write(" + std::to_string(temp_fd) + ",") != std::string::npos) {
      // Content may take several write calls, so a run of them counts as one step. The list is not
      // empty here, because temp_fd is set together with the first step.
      if (steps.back() != "write") steps.push_back("write");
    } else if (line.find("fsync(" + std::to_string(temp_fd) + ")") != std::string::npos &&
               (steps.empty() || steps.back() == "write")) {
      // Accepted only straight after a write, because a closed descriptor number can be reused. If
      // file and folder both get 3, the later fsync(3) finds "open-folder" as the last step and
      // falls through to the folder branch.
      steps.push_back("fsync-file");
    } else if (dir_fd >= 0 && line.find("fsync(" + std::to_string(dir_fd) + ")") != std::string::npos) {
      steps.push_back("fsync-folder");
    } else if (line.find("rename") != std::string::npos && line.find("seq.json") != std::string::npos) {
      steps.push_back("rename");
    }
  }
  // This order is what makes the write durable: the data is flushed before the name points to it,
  // and the folder is flushed afterwards so that the rename itself lasts.
  EXPECT_EQ(steps, (std::vector<std::string>{"create-exclusive", "write", "fsync-file", "rename",
                                             "open-folder", "fsync-folder"}))
      << log;
}

TEST(AtomicFileSetAside, TwiceInOneSecond) {
  TempDir tmp;
  fs::path lib = tmp / "library.json";
  test_support::write_file(lib, "1");
  auto first = atomic_file::set_aside(lib, "damaged");
  test_support::write_file(lib, "2");
  auto second = atomic_file::set_aside(lib, "damaged");
  ASSERT_TRUE(first && second);
  std::string a = first->filename().string(), b = second->filename().string();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(a, m, std::regex("library\\.json\\.damaged-([0-9]+)")));
  std::string seconds = m[1];
  // Both calls normally fall in the same second; across a second boundary
  // the second name has no number.
  if (b != "library.json.damaged-" + seconds) {
    EXPECT_TRUE(b == "library.json.damaged-" + seconds + "-2" ||
                std::regex_match(b, std::regex("library\\.json\\.damaged-[0-9]+")))
        << b;
  }
  // If the second call had replaced the first file, both names would be equal, the block above
  // would be skipped and this read would return "2".
  EXPECT_EQ(read_file(*first), "1");
  EXPECT_EQ(read_file(*second), "2");
  EXPECT_FALSE(fs::exists(lib));
}

TEST(AtomicFileSetAside, NeverReplacesWhatIsThere) {
  TempDir tmp;
  fs::path f = tmp / "input_maps.json";
  test_support::write_file(f, "mine");
  // Occupy the first two candidates for this second and the next few: one
  // with a dangling symbolic link, which a stat-based check would miss.
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  // Covers the current second and the two after it, so the test still holds if the clock moves on
  // before set_aside runs.
  for (long s = now; s < now + 3; ++s) {
    fs::create_symlink(tmp / "nowhere", tmp / ("input_maps.json.unused-" + std::to_string(s)));
    test_support::write_file(tmp / ("input_maps.json.unused-" + std::to_string(s) + "-2"), "other");
  }
  auto moved = atomic_file::set_aside(f, "unused");
  ASSERT_TRUE(moved);
  // The plain name and the "-2" name are both taken, which leaves "-3" as the first free
  // candidate.
  EXPECT_TRUE(moved->filename().string().ends_with("-3")) << *moved;
  EXPECT_EQ(read_file(*moved), "mine");
}

TEST(AtomicFileSetAside, MissingFileIsNotFound) {
  TempDir tmp;
  auto r = atomic_file::set_aside(tmp / "nothing", "old");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, io::ErrorKind::NotFound);
}
