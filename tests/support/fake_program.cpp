/*
 * Puts a small shell script ahead of the real programs on PATH and reads back what it was called
 * with. The script's record file is the only link between the two processes: its existence means
 * the run happened, and its lines are the arguments.
 */
#include "support/fake_program.h"

#include <cstdlib>
#include <sstream>

#include "support/program.h"

namespace test_support {

FakeProgram::FakeProgram(const std::string& name) : record_(dir_.path() / "arguments") {
  const std::filesystem::path bin = dir_.path() / "bin";
  std::filesystem::create_directories(bin);
  // Written to a side file and renamed, so a reader never sees half of it.
  write_file(bin / name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record_.string() +
                             ".part' && mv '" + record_.string() + ".part' '" + record_.string() +
                             "'\n");
  // The script needs execute permission, or the PATH search would pass over it.
  std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
  const char* old = std::getenv("PATH");
  path_.emplace("PATH", bin.string() + ":" + (old ? old : "/usr/bin:/bin"));
}

std::optional<std::vector<std::string>> FakeProgram::wait_for_arguments() const {
  if (!wait_until([&] { return std::filesystem::exists(record_); })) return std::nullopt;
  std::vector<std::string> arguments;
  std::istringstream lines(read_file(record_));
  // An argument containing a newline comes back as several entries.
  for (std::string line; std::getline(lines, line);) arguments.push_back(line);
  return arguments;
}

bool FakeProgram::ran() const { return std::filesystem::exists(record_); }

}  // namespace test_support
