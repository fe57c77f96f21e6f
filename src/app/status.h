#pragma once

#include <cstdint>

namespace app {

// The kind of the status line; the status shelf picks its icon and colour by
// it. Info and Success expire after 8 seconds, Error stays until dismissed or
// replaced.
enum class StatusKind : std::uint8_t {
  Info = 0,
  Error = 1,
  Success = 2,
};

}  // namespace app
