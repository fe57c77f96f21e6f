/*
 * Starts child programs through posix_spawnp and reaps them. The public functions go through
 * `start`, which sets up the child's descriptors and environment; they differ in who waits, either
 * a detached thread or the caller. `run_capturing` also drains the child's output through a pipe
 * before it waits.
 */
#include "process/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "io/file.h"

extern char** environ;

namespace process {
namespace {

struct Options {
  // The child's environment; the parent's when absent.
  const std::vector<std::string>* environment = nullptr;
  // A descriptor that becomes the child's standard output.
  int output = -1;
  bool null_input = false;
};

// The pointers borrow from `items`, which must stay alive and unchanged until the spawn call
// returns. The closing null marks the end of the array.
std::vector<char*> c_strings(const std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (const auto& item : items) out.push_back(const_cast<char*>(item.c_str()));
  out.push_back(nullptr);
  return out;
}

io::Result<int> start(const std::vector<std::string>& argv, const Options& options = {}) {
  if (argv.empty()) return io::fail(io::ErrorKind::InvalidInput, "no program to start");
  std::vector<char*> args = c_strings(argv);
  std::vector<char*> env;
  if (options.environment != nullptr) env = c_strings(*options.environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.null_input) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Actions run in the order they are added, so the copy onto descriptor 1 must precede the close
  // below, which would otherwise close the pipe end first.
  if (options.output >= 0) posix_spawn_file_actions_adddup2(&actions, options.output, 1);
  // Descriptors opened without close-on-exec elsewhere must not leak into
  // the child (the data directory's lock among them).
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(),
                        options.environment != nullptr ? env.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself instead of setting errno.
  if (rc != 0) return io::fail_errno(rc);
  return pid;
}

// A signal can interrupt waitpid, so it is retried. The status is raw: on Linux, exit code 1
// arrives as 256.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

io::Result<int> detach(io::Result<int> pid) {
  if (!pid) return pid;
  try {
    std::thread([p = *pid] { wait_for(p); }).detach();
  } catch (...) {
    // Without a waiter thread the child stays a zombie until we exit; it
    // still runs, which is what the caller asked for.
  }
  return pid;
}

}  // namespace

io::Result<int> spawn_detached(const std::vector<std::string>& argv) { return detach(start(argv)); }

io::Result<int> spawn_detached(const std::vector<std::string>& argv,
                               const std::vector<std::string>& environment) {
  Options options;
  options.environment = &environment;
  return detach(start(argv, options));
}

io::Result<int> run_and_wait(const std::vector<std::string>& argv) {
  auto pid = start(argv);
  if (!pid) return pid;
  return wait_for(*pid);
}

io::Result<Captured> run_capturing(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return io::fail(io::Error::last_os_error());
  io::Fd read_end(fds[0]);
  io::Fd write_end(fds[1]);
  Options options;
  options.output = write_end.get();
  options.null_input = true;
  auto pid = start(argv, options);
  // The parent's copy must be closed before reading, or the pipe would never report its end.
  write_end.close();
  if (!pid) return tl::unexpected(pid.error());
  Captured out;
  char buffer[4096];
  // Reading comes before waiting, because a child that fills the pipe blocks until someone reads
  // and would never exit. A read error ends the loop like the end of output does.
  for (;;) {
    ssize_t n = io::read_retrying(read_end.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    out.output.append(buffer, static_cast<std::size_t>(n));
  }
  out.status = wait_for(*pid);
  return out;
}

}  // namespace process
