#pragma once

// The command line: whole-string flags only (no abbreviations, no "=value"
// forms, no grouped short options). Arguments are kept as the bytes they
// came as, so a file name that is not UTF-8 still names its file.

#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace startup::cli {

struct CommandLine {
  // In command-line order, duplicates kept.
  std::vector<std::string> imports;
  bool play = false;
  // --core-inventory: write the report and open no window.
  bool report = false;
  bool operator==(const CommandLine&) const = default;
};

// What ends the program with status 2, as the line written to standard
// error (without its line end).
struct CliError {
  std::string message;
};

// The arguments after the program's name. The whole line is read before
// either mode starts, so a later error wins over earlier flags.
tl::expected<CommandLine, CliError> parse(std::span<const std::string_view> args);

}  // namespace startup::cli
