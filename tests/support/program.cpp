/*
 * Runs a child process with its output sent to files in a temporary directory of its own, and
 * polls for its end. The constructor builds the environment, spawns the child and records the pid.
 * wait() reaps the child and sets reaped_, after which neither signal() nor the destructor uses
 * the pid, since the system may give it to another process. run_program does the whole sequence in
 * one call, and wait_until polls a condition of the caller's.
 */
#include "support/program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace test_support {

namespace fs = std::filesystem;

Program::Program(std::vector<std::string> argv, const EnvChanges& env) {
  char pattern[] = "/tmp/cartvale-program-XXXXXX";
  // Without a directory nothing is started: pid_ stays -1, wait() gives none, and out() and err()
  // are empty.
  if (mkdtemp(pattern) == nullptr) return;
  dir_ = pattern;

  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string item(*e);
    const std::string name = item.substr(0, item.find('='));
    // A name in env drops the inherited entry whether it is to be set or removed; the next loop
    // adds back only those with a value. With A=1 inherited, {A: "2"} leaves just A=2 and {A:
    // nullopt} leaves no A.
    if (!env.contains(name)) environment.push_back(item);
  }
  for (const auto& [name, value] : env) {
    if (value) environment.push_back(name + "=" + *value);
  }
  // These pointers refer into environment and argv, so neither vector may change before the spawn
  // call returns. Both lists must end in a null pointer.
  std::vector<char*> envp, args;
  for (std::string& item : environment) envp.push_back(item.data());
  envp.push_back(nullptr);
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = (dir_ / "out").string(), err = (dir_ / "err").string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The child looks the program up on its own PATH, as a shell would.
  std::string saved_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  // posix_spawnp searches the calling process's PATH, not the one in envp, so the requested PATH
  // is put in place just for the call. The change is visible to the whole process, so no other
  // thread should use the environment meanwhile.
  if (auto it = env.find("PATH"); it != env.end() && it->second)
    setenv("PATH", it->second->c_str(), 1);
  const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  setenv("PATH", saved_path.c_str(), 1);
  posix_spawn_file_actions_destroy(&actions);
  // After a failed spawn the content of pid_ is unspecified, and the other methods take a value of
  // 0 or less to mean there is no child.
  if (rc != 0) pid_ = -1;
}

Program::~Program() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

std::optional<int> Program::wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    int status = 0;
    // WNOHANG makes this return 0 while the child runs. It comes before the deadline test, so even
    // a limit of zero looks once.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // A child ended by SIGKILL (9) gives -9, which cannot be mistaken for an exit status of 0 to
      // 255.
      if (WIFSIGNALED(status)) return -WTERMSIG(status);
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Program::signal(int sig) const {
  if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

std::string Program::out() const { return dir_.empty() ? "" : read_file(dir_ / "out"); }
std::string Program::err() const { return dir_.empty() ? "" : read_file(dir_ / "err"); }

Finished run_program(std::vector<std::string> argv, const EnvChanges& env) {
  Program program(std::move(argv), env);
  Finished f;
  // If this times out, status is none, the output written so far is still returned, and program's
  // destructor kills the child.
  f.status = program.wait();
  f.out = program.out();
  f.err = program.err();
  return f;
}

namespace {

// Sanitized builds run the program and its cores several times slower; a
// wait sized for the ordinary build would then end before a sound program
// answers. Only a failing wait takes the longer time.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int SLOW_BUILD_FACTOR = 3;
#else
constexpr int SLOW_BUILD_FACTOR = 1;
#endif

}  // namespace

bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit * SLOW_BUILD_FACTOR;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace test_support
