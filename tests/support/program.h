#pragma once

// Runs a program the way a user's shell would, for end-to-end tests: an
// argument vector, the test's environment with changes, standard output and
// standard error kept in files, and a bounded wait for the end.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// Variables to set (a value) or remove (nullopt) in the child.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

class Program {
 public:
  // Starts `argv` (argv[0] a path or a name looked up on PATH).
  Program(std::vector<std::string> argv, const EnvChanges& env = {});
  ~Program();  // kills a child that is still running
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // The exit status, or none when it did not end within `limit` (or was
  // ended by a signal: then -signal).
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(20));
  void signal(int sig) const;

  std::string out() const;
  std::string err() const;

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Runs a program to its end: {status, stdout, stderr}.
struct Finished {
  std::optional<int> status;
  std::string out, err;
};
Finished run_program(std::vector<std::string> argv, const EnvChanges& env = {});

// Polls `ready` every 20 ms until it holds or `limit` passes (three times
// `limit` in the sanitized builds, whose programs run that much slower).
bool wait_until(const std::function<bool()>& ready,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace test_support
