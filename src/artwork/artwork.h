#pragma once

// Where box art for a game may be found on the web. Both public thumbnail
// sources publish one PNG per game under the system's database name and a
// normalised game title, so most of the work is guessing that title from the
// imported one: dump flags, platform words, revision and region tags are cut
// off step by step and every intermediate form is offered, most specific
// first. Nothing here touches the disk or the network; every function is pure
// and safe on any thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rom_manager/mod.h"

namespace artwork {

// One address to try, and the provider that made it. The provider id also
// names the provider's folder in the download cache.
struct ArtworkCandidate {
  std::string url;
  std::string_view provider;  // static text

  bool operator==(const ArtworkCandidate&) const = default;
};

// One cover source. Implementations hold no state.
class ArtworkProvider {
 public:
  virtual ~ArtworkProvider() = default;
  virtual std::string_view id() const = 0;
  // The game's addresses, most specific title first; empty for a game of an
  // unknown system or with a blank title.
  virtual std::vector<ArtworkCandidate> candidates(const rom_manager::RomEntry& entry) const = 0;
};

// The public thumbnail server: https://{host}/{system}/Named_Boxarts/{title}.png
class LibretroArtworkProvider final : public ArtworkProvider {
 public:
  static constexpr std::string_view ID = "libretro";
  std::string_view id() const override { return ID; }
  std::vector<ArtworkCandidate> candidates(const rom_manager::RomEntry& entry) const override;
};

// The raw-file host of the thumbnail repositories:
// https://{host}/libretro-thumbnails/{system with '_' for ' '}/master/Named_Boxarts/{title}.png
class LibretroGithubArtworkProvider final : public ArtworkProvider {
 public:
  static constexpr std::string_view ID = "libretro-github";
  std::string_view id() const override { return ID; }
  std::vector<ArtworkCandidate> candidates(const rom_manager::RomEntry& entry) const override;
};

// An ordered list of providers.
class ArtworkProviders {
 public:
  ArtworkProviders() = default;
  // The two public sources, the thumbnail server first.
  static ArtworkProviders defaults();

  void push(std::unique_ptr<ArtworkProvider> provider);
  const std::vector<std::unique_ptr<ArtworkProvider>>& list() const { return providers_; }

  // Every provider's candidates, concatenated in provider order; duplicates
  // across providers are kept.
  std::vector<ArtworkCandidate> candidates(const rom_manager::RomEntry& entry) const;

 private:
  std::vector<std::unique_ptr<ArtworkProvider>> providers_;
};

// The host names (with an optional ":port") of the two sources; build
// settings, fixed for the life of the program.
std::string_view thumbnail_host();
std::string_view thumbnail_raw_host();

// The extension of a game's file as the covers understand it, ASCII
// lower-cased: the text after the last '.' of the last path component. None
// for a name whose only '.' leads it, for "..", and for an extension that is
// not valid UTF-8.
std::optional<std::string> cover_extension(const std::filesystem::path& path);

// The system's name in the libretro database for this game (a per-extension
// name when the system table has one); none for `Unknown`.
std::optional<std::string_view> libretro_system_name(const rom_manager::RomEntry& entry);

// The ordered, de-duplicated title guesses for a stored title.
std::vector<std::string> libretro_title_candidates(std::string_view title);

// One variant per short region tag present ("(U)" → "(USA)"), in table order.
std::vector<std::string> expand_compact_regions(std::string_view title);

// Whether a lower-case tag names a revision, pre-release or disc.
bool is_revision_or_proto_tag(std::string_view tag);

// Percent-encoding of one path segment: unreserved ASCII passes, every other
// byte becomes "%XX" with upper-case hex digits.
std::string encode_path_segment(std::string_view text);

}  // namespace artwork
