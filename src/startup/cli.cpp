/*
 * Reads the arguments from left to right into a CommandLine and stops at the first one it cannot
 * accept.
 */
#include "startup/cli.h"

#include <fmt/format.h>

namespace startup::cli {

tl::expected<CommandLine, CliError> parse(std::span<const std::string_view> args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--play") {
      line.play = true;
    } else if (arg == "--core-inventory") {
      line.report = true;
    } else if (arg == "--import") {
      // The next argument is a path whatever it looks like, dashes included.
      if (i + 1 == args.size()) return tl::unexpected(CliError{"[cli] --import requires a path"});
      // The increment consumes the path, so the loop does not read it again as a flag.
      line.imports.emplace_back(args[++i]);
    } else if (arg.starts_with('-')) {
      // A lone "-" also ends here, whereas an empty argument becomes an import.
      return tl::unexpected(CliError{fmt::format("[cli] unknown flag: {}", arg)});
    } else {
      line.imports.emplace_back(arg);
    }
  }
  return line;
}

}  // namespace startup::cli
