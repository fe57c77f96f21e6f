#pragma once

// The covers of the grid's cards. For one game the cache looks, in this order,
// for a picture the user dropped into the covers folder or beside the game,
// for a picture downloaded earlier (artwork-cache/{provider}/{id}.image), and
// finally downloads one from the game's candidate addresses, one address after
// another, in the background. Decoded covers stay as textures until the game's
// cover is forgotten (`invalidate`) or the cache is dropped; while a game has
// none its card paints a plate.
//
// Where it runs: the cache, its states, counters and textures belong to the
// main thread and are touched only inside a frame. Each download runs on a
// thread of the fetcher; that thread only posts one DownloadResult to the
// shared result queue and asks for a repaint, and the next `cover_for` drains
// the queue. A result is tied to the request that still wants it by the
// generation stored in `Fetching`; anything else is dropped on arrival, so a
// late answer after `invalidate`, after downloads were switched off or after
// the cache was rebuilt changes nothing.
//
// The toolkit is reached through three small seams (the fetcher, the texture
// store and the clock) so that the logic runs without a window or a network.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "artwork/artwork.h"
#include "rom_manager/mod.h"
#include "ui/covers/decode.h"

namespace ui::framework::gl {
class GlContext;
}

namespace ui::covers {

using Clock = std::chrono::steady_clock;

// How long a game without a cover is left alone before it is looked at again.
inline constexpr std::chrono::seconds MISSING_RETRY{900};
// Download chains that may run at once; a chain keeps its slot while it moves
// from one candidate to the next.
inline constexpr std::size_t MAX_CHAINS = 4;

// A texture of the toolkit: the handle ImGui's image calls take and its size
// in pixels.
struct CoverTexture {
  void* id = nullptr;
  int width = 0;
  int height = 0;
  bool operator==(const CoverTexture&) const = default;
};

// What the cache needs of the GUI pass it is called in.
struct CoverPass {
  // The GUI's pass number: at most one cover file is read from disk per pass.
  std::uint64_t number = 0;
  // Asks for another frame; called from download threads, so it must be safe
  // on any thread.
  std::function<void()> repaint;
  // The context textures are made in (the real texture store needs it).
  std::shared_ptr<ui::framework::gl::GlContext> gl;
};

// Makes and frees the covers' textures.
class CoverTextures {
 public:
  virtual ~CoverTextures() = default;
  // A texture named `name` holding the image; none when the toolkit refuses it.
  virtual std::optional<CoverTexture> load(const CoverPass& pass, std::string_view name,
                                           const CoverImage& image) = 0;
  // Frees a texture that `load` made.
  virtual void release(const CoverTexture& texture) = 0;
};

// Fetches one address. `fetch` returns at once and calls `done` exactly once,
// on any thread, with the body of a 2xx answer or with nothing.
class ArtworkFetcher {
 public:
  using Done = std::function<void(std::optional<std::vector<std::uint8_t>>)>;
  virtual ~ArtworkFetcher() = default;
  virtual void fetch(std::string url, Done done) = 0;
};

struct CoverLoaded {
  CoverTexture texture;
};
struct CoverFetching {
  std::uint64_t generation = 0;
};
struct CoverMissing {
  Clock::time_point since;
};
// One per game that has been looked at.
using CoverState = std::variant<CoverLoaded, CoverFetching, CoverMissing>;

// What a finished download posts.
struct DownloadResult {
  std::string key;  // game id
  artwork::ArtworkCandidate candidate;
  std::vector<artwork::ArtworkCandidate> remaining;
  std::optional<std::vector<std::uint8_t>> bytes;
  std::uint64_t generation = 0;
};

class CoverCache {
 public:
  // The seams.
  struct Parts {
    std::unique_ptr<ArtworkFetcher> fetcher;
    std::unique_ptr<CoverTextures> textures;
    std::function<Clock::time_point()> now;
  };

  // Creates no folder, starts no thread, opens no connection. Downloads are on
  // until the application says otherwise.
  // The real cache: covers fetched over HTTPS, textures in the GL context of
  // the passes it is drawn in, the monotonic clock.
  static CoverCache create(const std::filesystem::path& data_dir);
  static CoverCache create(const std::filesystem::path& data_dir, Parts parts);

  CoverCache(CoverCache&& other) noexcept;
  CoverCache& operator=(CoverCache&& other) noexcept;
  CoverCache(const CoverCache&) = delete;
  CoverCache& operator=(const CoverCache&) = delete;
  ~CoverCache();

  // The game's cover, or none while it is being found, fetched or missing.
  // Drains finished downloads first. The grid calls it for every visible card
  // in every frame the card is drawn.
  std::optional<CoverTexture> cover_for(const CoverPass& pass, const rom_manager::RomEntry& entry);

  // Forgets the game's cover and deletes its downloaded files (never the
  // user's own covers).
  void invalidate(std::string_view id);

  // Switching forgets every game without a loaded cover, so each is looked at
  // again at once; covers already loaded stay.
  void set_downloads_enabled(bool enabled);
  bool downloads_enabled() const { return downloads_enabled_; }

  // cache_dir/{provider}/{id}.image; none for an id that is not a plain file
  // name of letters, digits, '_' and '-' (ids come from library.json).
  static std::optional<std::filesystem::path> cache_path(const std::filesystem::path& cache_dir,
                                                         std::string_view provider,
                                                         std::string_view id);

  // Starts the download of the first of `candidates` (never empty) for the
  // chain `generation` of game `key`. Does nothing while downloads are off.
  void fetch_candidate(const CoverPass& pass, const std::string& key, std::uint64_t generation,
                       std::vector<artwork::ArtworkCandidate> candidates);

  // For the owner's diagnostics and the tests.
  const CoverState* state_of(std::string_view id) const;
  std::size_t in_flight() const { return in_flight_; }
  std::optional<std::uint64_t> last_disk_load_pass() const { return last_disk_load_pass_; }
  const std::filesystem::path& covers_dir() const { return covers_dir_; }
  const std::filesystem::path& cache_dir() const { return cache_dir_; }

 private:
  struct ResultQueue {
    std::mutex mutex;
    std::deque<DownloadResult> items;
  };

  CoverCache(const std::filesystem::path& data_dir, Parts parts);
  void drain(const CoverPass& pass);
  void take_result(const CoverPass& pass, DownloadResult result);
  std::optional<std::filesystem::path> file_on_disk(
      const rom_manager::RomEntry& entry,
      const std::vector<artwork::ArtworkCandidate>& candidates) const;
  std::optional<CoverTexture> load_texture(const CoverPass& pass, const std::string& key,
                                           const CoverImage& image);
  void set_state(const std::string& key, CoverState state);
  void start_chain(const CoverPass& pass, const std::string& key,
                   std::vector<artwork::ArtworkCandidate> candidates);
  void chain_ended();
  void release_all();

  std::shared_ptr<ResultQueue> results_;
  std::filesystem::path covers_dir_;
  std::filesystem::path cache_dir_;
  artwork::ArtworkProviders providers_;
  std::unique_ptr<ArtworkFetcher> fetcher_;
  std::unique_ptr<CoverTextures> textures_;
  std::function<Clock::time_point()> now_;
  std::map<std::string, CoverState, std::less<>> states_;
  // Games that looked on disk and found nothing usable while all chains were
  // taken, with their addresses: they wait for a slot without touching the
  // disk again in every frame.
  std::map<std::string, std::vector<artwork::ArtworkCandidate>, std::less<>> waiting_for_slot_;
  std::optional<std::uint64_t> last_disk_load_pass_;
  std::size_t in_flight_ = 0;
  std::uint64_t next_generation_ = 1;
  bool downloads_enabled_ = true;
};

}  // namespace ui::covers
