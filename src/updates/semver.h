#pragma once

// Semantic Versioning 2.0.0: parsing, the normalised text and precedence.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updates::semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Dot-separated identifiers after '-', in order; empty for a release.
  std::vector<std::string> pre_release;
  // Dot-separated identifiers after '+'; no part in precedence.
  std::vector<std::string> build;

  std::string to_string() const;
};

// The version, or none when the text is not a valid Semantic Version
// (leading zeros in a number, empty identifiers, characters outside
// [0-9A-Za-z-], numbers beyond 64 bits).
std::optional<Version> parse(std::string_view text);

// Precedence: numbers first, then a release above any pre-release of it,
// then pre-release identifiers one by one (numeric ones as numbers and below
// alphanumeric ones, which compare in ASCII order; more identifiers win a
// tie). Build metadata is ignored.
std::strong_ordering precedence(const Version& a, const Version& b);

}  // namespace updates::semver
