#pragma once

// Starting child programs (xdg-open, zenity, restarts): always an argument
// vector looked up on PATH, never a shell, with every descriptor above
// standard error closed in the child. The child is reaped by a small waiter
// thread so no zombie is left behind.

#include <string>
#include <vector>

#include "io/error.h"

namespace process {

// Starts the program without waiting for it. Returns the child's pid.
io::Result<int> spawn_detached(const std::vector<std::string>& argv);
// The same with exactly `environment` ("NAME=value" items) as the child's
// environment.
io::Result<int> spawn_detached(const std::vector<std::string>& argv,
                               const std::vector<std::string>& environment);

// Starts the program and waits for it; returns its exit status (the raw
// waitpid status).
io::Result<int> run_and_wait(const std::vector<std::string>& argv);

// What a program printed on standard output, and how it ended.
struct Captured {
  // The raw waitpid status.
  int status = 0;
  std::string output;
};

// Starts the program with standard output into a pipe and waits for it.
// Standard input reads nothing; standard error is inherited.
io::Result<Captured> run_capturing(const std::vector<std::string>& argv);

}  // namespace process
