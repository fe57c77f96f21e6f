#pragma once

// The tally of one import.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace rom_manager::import {

struct ImportSummary {
  std::vector<std::string> errors;
  std::optional<std::string> notice;
  std::size_t games = 0;
  std::size_t bios_files = 0;
  std::size_t archives = 0;
  std::size_t duplicates = 0;
  std::size_t skipped = 0;
  std::size_t restored = 0;

  bool operator==(const ImportSummary&) const = default;
};

}  // namespace rom_manager::import
