#include "process/spawn.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace process {
namespace {

io::Result<int> start(const std::vector<std::string>& argv) {
  if (argv.empty()) return io::fail(io::ErrorKind::InvalidInput, "no program to start");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors opened without close-on-exec elsewhere must not leak into
  // the child (the data directory's lock among them).
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return io::fail_errno(rc);
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

io::Result<int> spawn_detached(const std::vector<std::string>& argv) {
  auto pid = start(argv);
  if (!pid) return pid;
  try {
    std::thread([p = *pid] { wait_for(p); }).detach();
  } catch (...) {
    // Without a waiter thread the child stays a zombie until we exit; it
    // still runs, which is what the caller asked for.
  }
  return pid;
}

io::Result<int> run_and_wait(const std::vector<std::string>& argv) {
  auto pid = start(argv);
  if (!pid) return pid;
  return wait_for(*pid);
}

}  // namespace process
