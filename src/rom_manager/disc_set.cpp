#include "rom_manager/disc_set.h"

#include <fmt/format.h>

#include <algorithm>

namespace rom_manager::disc_set {

namespace {

std::string join_numbers(const std::vector<std::uint32_t>& numbers) {
  return fmt::format("{}", fmt::join(numbers, ", "));
}

}  // namespace

void MultiDiscInfo::merge_disc(std::uint32_t disc, std::optional<std::uint32_t> disc_total) {
  if (disc != 0) {
    const auto at = std::lower_bound(present.begin(), present.end(), disc);
    if (at == present.end() || *at != disc) present.insert(at, disc);
  }
  // The total only grows: a disc naming a smaller set must not hide discs.
  if (disc_total && (!total || *total < *disc_total)) total = disc_total;
}

bool MultiDiscInfo::is_incomplete() const {
  if (!total || *total == 0) return false;
  // Counted rather than listed: a total comes from a file name and can be huge.
  const auto within = std::count_if(present.begin(), present.end(), [this](std::uint32_t disc) {
    return disc >= 1 && disc <= *total;
  });
  return static_cast<std::uint64_t>(within) < *total;
}

std::vector<std::uint32_t> MultiDiscInfo::missing_discs() const {
  std::vector<std::uint32_t> missing;
  if (!total) return missing;
  for (std::uint32_t disc = 1; disc <= *total && disc != 0; ++disc) {
    if (!std::binary_search(present.begin(), present.end(), disc)) missing.push_back(disc);
    if (disc == UINT32_MAX) break;
  }
  return missing;
}

std::string MultiDiscInfo::status_label() const {
  if (total) {
    const std::vector<std::uint32_t> missing = missing_discs();
    if (!missing.empty()) {
      return fmt::format("Discs {}/{} — missing {}", present.size(), *total, join_numbers(missing));
    }
    return fmt::format("Discs {}/{}", present.size(), *total);
  }
  if (present.size() == 1) {
    return fmt::format("Disc {} imported — drop matching discs to complete the set", present[0]);
  }
  return fmt::format("Discs {} imported", join_numbers(present));
}

}  // namespace rom_manager::disc_set
