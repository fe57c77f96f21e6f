#pragma once

// A stand-in for a desktop program (xdg-open, zenity) put first on PATH for
// the object's lifetime: it records its arguments, one per line, in a file
// the test reads once the program has run.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace test_support {

class FakeProgram {
 public:
  explicit FakeProgram(const std::string& name);
  // The arguments of the first run, once it has finished (waits up to 20 s);
  // none when it did not run.
  std::optional<std::vector<std::string>> wait_for_arguments() const;
  // Whether it ran at all (no waiting).
  bool ran() const;

 private:
  TempDir dir_;
  std::filesystem::path record_;
  std::optional<ScopedEnv> path_;
};

}  // namespace test_support
