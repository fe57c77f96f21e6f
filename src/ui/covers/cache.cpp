/*
 * Hands out cover textures to cards that ask again in each frame. `cover_for` first takes in
 * finished downloads, then answers from the game's state, a file on disk or a new download chain.
 * A chain tries one game's candidates in turn and holds one of MAX_CHAINS slots until a cover
 * loads or the candidates run out. Download callbacks touch only the shared, locked result queue;
 * states, textures and counters have no lock, so the cache's own methods must not run at the same
 * time. The cache releases a loaded texture when its state is replaced or dropped.
 */
#include "ui/covers/cache.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "atomic_file/atomic_file.h"
#include "io/file.h"
#include "io/file_status.h"
#include "logging/logging.h"
#include "text/utf8.h"
#include "ui/covers/gl_textures.h"
#include "ui/covers/http_fetcher.h"

namespace ui::covers {

CARTVALE_LOG_TARGET("cartvale::ui::covers")

namespace fs = std::filesystem;

namespace {

// The names a user cover may have in one folder, in the order they are tried.
std::vector<std::string> user_cover_names(const std::string& stem) {
  std::vector<std::string> names;
  // The extension outranks the name: for the stem "game" the order is game.png, cover.png,
  // game.jpg, cover.jpg and so on, so cover.png wins over game.jpg.
  for (const char* extension : {"png", "jpg", "jpeg"}) {
    names.push_back(fmt::format("{}.{}", stem, extension));
    names.push_back(fmt::format("cover.{}", extension));
  }
  return names;
}

std::string texture_name(std::string_view key) { return fmt::format("cover:{}", key); }

}  // namespace

CoverCache CoverCache::create(const fs::path& data_dir) {
  Parts parts;
  parts.fetcher = std::make_unique<HttpArtworkFetcher>();
  parts.textures = std::make_unique<GlCoverTextures>();
  return CoverCache(data_dir, std::move(parts));
}

CoverCache CoverCache::create(const fs::path& data_dir, Parts parts) {
  return CoverCache(data_dir, std::move(parts));
}

// Callbacks share ownership of the queue, so one that finishes after the cache is gone still has
// somewhere to write. An empty `now` falls back to the real clock.
CoverCache::CoverCache(const fs::path& data_dir, Parts parts)
    : results_(std::make_shared<ResultQueue>()),
      covers_dir_(data_dir / "covers"),
      cache_dir_(data_dir / "artwork-cache"),
      providers_(artwork::ArtworkProviders::defaults()),
      fetcher_(std::move(parts.fetcher)),
      textures_(std::move(parts.textures)),
      now_(parts.now ? std::move(parts.now) : [] { return Clock::now(); }) {}

// Running downloads survive the move, because their callbacks hold the queue and not the cache.
CoverCache::CoverCache(CoverCache&& other) noexcept
    : results_(std::move(other.results_)),
      covers_dir_(std::move(other.covers_dir_)),
      cache_dir_(std::move(other.cache_dir_)),
      providers_(std::move(other.providers_)),
      fetcher_(std::move(other.fetcher_)),
      textures_(std::move(other.textures_)),
      now_(std::move(other.now_)),
      states_(std::move(other.states_)),
      waiting_for_slot_(std::move(other.waiting_for_slot_)),
      last_disk_load_pass_(other.last_disk_load_pass_),
      in_flight_(other.in_flight_),
      next_generation_(other.next_generation_),
      downloads_enabled_(other.downloads_enabled_) {
  // A moved-from map need not be empty. Without this, both destructors could release the same
  // textures.
  other.states_.clear();
}

CoverCache& CoverCache::operator=(CoverCache&& other) noexcept {
  if (this == &other) return *this;
  // Must come before `textures_` is replaced, since the handles in the old states belong to the
  // old object. The self-assignment check above keeps this from releasing the cache's own covers.
  release_all();
  results_ = std::move(other.results_);
  covers_dir_ = std::move(other.covers_dir_);
  cache_dir_ = std::move(other.cache_dir_);
  providers_ = std::move(other.providers_);
  fetcher_ = std::move(other.fetcher_);
  textures_ = std::move(other.textures_);
  now_ = std::move(other.now_);
  states_ = std::move(other.states_);
  other.states_.clear();
  waiting_for_slot_ = std::move(other.waiting_for_slot_);
  last_disk_load_pass_ = other.last_disk_load_pass_;
  in_flight_ = other.in_flight_;
  next_generation_ = other.next_generation_;
  downloads_enabled_ = other.downloads_enabled_;
  return *this;
}

CoverCache::~CoverCache() { release_all(); }

void CoverCache::release_all() {
  for (auto& [key, state] : states_) {
    // `textures_` is null in a cache that has been moved from.
    if (const auto* loaded = std::get_if<CoverLoaded>(&state); loaded && textures_) {
      textures_->release(loaded->texture);
    }
  }
  states_.clear();
}

std::optional<fs::path> CoverCache::cache_path(const fs::path& cache_dir, std::string_view provider,
                                               std::string_view id) {
  // The id becomes a file name: anything that could climb out of the
  // provider's folder or hide as a dot file is refused.
  if (id.empty()) return std::nullopt;
  // "ab_1" passes, while "a/b" and "a.b" are refused. Without a path a downloaded cover is still
  // shown, but it is not stored.
  for (const char c : id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
    if (!plain) return std::nullopt;
  }
  return cache_dir / std::string(provider) / fmt::format("{}.image", id);
}

// Null for a game without a state. The pointer leads into `states_`, so it must not be used once
// that entry is erased.
const CoverState* CoverCache::state_of(std::string_view id) const {
  const auto found = states_.find(id);
  return found == states_.end() ? nullptr : &found->second;
}

void CoverCache::set_state(const std::string& key, CoverState state) {
  const auto found = states_.find(key);
  if (found == states_.end()) {
    states_.emplace(key, std::move(state));
    return;
  }
  // The old handle is released before it is overwritten; afterwards nothing would be left to
  // release it by.
  if (const auto* loaded = std::get_if<CoverLoaded>(&found->second); loaded && textures_) {
    textures_->release(loaded->texture);
  }
  found->second = std::move(state);
}

void CoverCache::chain_ended() {
  // The count is also reset to zero when downloads are switched, so it stops at zero here.
  if (in_flight_ > 0) --in_flight_;
}

std::optional<CoverTexture> CoverCache::load_texture(const CoverPass& pass, const std::string& key,
                                                     const CoverImage& image) {
  if (!textures_) return std::nullopt;
  return textures_->load(pass, texture_name(key), image);
}

void CoverCache::drain(const CoverPass& pass) {
  std::deque<DownloadResult> arrived;
  {
    // Only the swap happens under the lock. Decoding and file writes then hold up no callback, and
    // a fetch that finishes at once while a result is being handled can still take the lock.
    std::lock_guard lock(results_->mutex);
    arrived.swap(results_->items);
  }
  for (DownloadResult& result : arrived) take_result(pass, std::move(result));
}

void CoverCache::take_result(const CoverPass& pass, DownloadResult result) {
  // Dropping a state leaves its download running, and a later chain for the same game gets a new
  // generation, so the old answer no longer matches. It returns without ending a chain, because
  // the slot was given back when the state was dropped.
  const CoverState* state = state_of(result.key);
  const auto* fetching = state ? std::get_if<CoverFetching>(state) : nullptr;
  if (!fetching || fetching->generation != result.generation) return;  // stale

  // No bytes, bytes that do not decode and a texture that cannot be made all fall through to the
  // next candidate.
  if (result.bytes) {
    if (std::optional<CoverImage> image = decode_bytes(*result.bytes)) {
      // Only bytes that decode reach the disk, so a cached file is always a
      // picture; a failed write still shows the cover from memory.
      if (const auto path = cache_path(cache_dir_, result.candidate.provider, result.key)) {
        std::error_code error;
        fs::create_directories(path->parent_path(), error);
        // A folder that could not be created becomes the same kind of status as a failed write, so
        // one warning covers both.
        const io::Status written = error ? io::Status(io::fail(io::Error::from_error_code(error)))
                                         : atomic_file::write(*path, *result.bytes);
        if (!written) {
          log()->warn("failed to cache artwork {}: {}", path->string(), written.error().message);
        }
      }
      if (std::optional<CoverTexture> texture = load_texture(pass, result.key, *image)) {
        set_state(result.key, CoverLoaded{*texture});
        chain_ended();
        return;
      }
    }
  }
  if (!result.remaining.empty()) {
    // Still the same chain: it keeps its generation and its slot.
    fetch_candidate(pass, result.key, result.generation, std::move(result.remaining));
    return;
  }
  set_state(result.key, CoverMissing{now_()});
  chain_ended();
}

// Looks for the user's own files first, in the covers folder and then beside the game, and after
// that for stored downloads in the candidates' order.
std::optional<fs::path> CoverCache::file_on_disk(
    const rom_manager::RomEntry& entry,
    const std::vector<artwork::ArtworkCandidate>& candidates) const {
  const fs::path name = entry.path.filename();
  if (!name.empty() && name != "." && name != "..") {
    const std::string stem = entry.path.stem().string();
    // A stem that is not valid UTF-8 rules out only the user's files; stored downloads are named
    // by id and are still tried.
    if (text::is_valid_utf8(stem)) {
      std::vector<fs::path> folders{covers_dir_};
      if (entry.path.has_parent_path()) folders.push_back(entry.path.parent_path());
      const std::vector<std::string> names = user_cover_names(stem);
      for (const fs::path& folder : folders) {
        for (const std::string& file : names) {
          if (io::regular_file_at(folder / file)) return folder / file;
        }
      }
    }
  }
  for (const artwork::ArtworkCandidate& candidate : candidates) {
    const auto path = cache_path(cache_dir_, candidate.provider, entry.id);
    if (path && io::regular_file_at(*path)) return path;
  }
  return std::nullopt;
}

std::optional<CoverTexture> CoverCache::cover_for(const CoverPass& pass,
                                                  const rom_manager::RomEntry& entry) {
  drain(pass);
  const std::string& key = entry.id;

  if (const CoverState* state = state_of(key)) {
    if (const auto* loaded = std::get_if<CoverLoaded>(state)) return loaded->texture;
    if (std::holds_alternative<CoverFetching>(*state)) return std::nullopt;
    const auto& missing = std::get<CoverMissing>(*state);
    // Once the wait is over, the game goes through the whole search again, disk included.
    if (now_() - missing.since < MISSING_RETRY) return std::nullopt;
  }

  // A game that has already looked on disk waits for a free chain without
  // redoing its addresses and file checks in every frame.
  if (const auto waiting = waiting_for_slot_.find(key); waiting != waiting_for_slot_.end()) {
    if (in_flight_ >= MAX_CHAINS) return std::nullopt;
    // Moved out first, because the erase destroys the entry.
    std::vector<artwork::ArtworkCandidate> candidates = std::move(waiting->second);
    waiting_for_slot_.erase(waiting);
    start_chain(pass, key, std::move(candidates));
    return std::nullopt;
  }

  std::vector<artwork::ArtworkCandidate> candidates = providers_.candidates(entry);
  if (const std::optional<fs::path> file = file_on_disk(entry, candidates)) {
    // One file is read, decoded and made into a texture per pass, so many new cards spread their
    // loading over several frames. No state is set, so a game that is turned away asks again in
    // the next pass. The turn is used up even if the file turns out to be broken.
    if (last_disk_load_pass_ == pass.number) return std::nullopt;
    last_disk_load_pass_ = pass.number;
    if (auto bytes = io::read_file_within(*file, MAX_COVER_FILE_BYTES)) {
      const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
      if (const auto image = decode_bytes({data, bytes->size()})) {
        if (const auto texture = load_texture(pass, key, *image)) {
          set_state(key, CoverLoaded{*texture});
          return texture;
        }
      }
    }
    // An unreadable or broken file is skipped silently; a download may
    // replace it. It is not read again while the game waits for a chain: at
    // most four downloads run, on this path as well.
  }

  if (downloads_enabled_ && !candidates.empty()) {
    if (in_flight_ >= MAX_CHAINS) {
      // Keeps the candidates but sets no state, so the next call reaches the waiting check above.
      waiting_for_slot_.emplace(key, std::move(candidates));
      return std::nullopt;
    }
    start_chain(pass, key, std::move(candidates));
    return std::nullopt;
  }
  // Reached with downloads off or without candidates. The time recorded here keeps the disk from
  // being searched again until MISSING_RETRY has passed.
  set_state(key, CoverMissing{now_()});
  return std::nullopt;
}

// Callers check for a free slot first; this only counts it. The state carries the generation that
// `take_result` compares with the answer.
void CoverCache::start_chain(const CoverPass& pass, const std::string& key,
                             std::vector<artwork::ArtworkCandidate> candidates) {
  const std::uint64_t generation = next_generation_;
  // 0 is never a generation.
  next_generation_ = next_generation_ == UINT64_MAX ? 1 : next_generation_ + 1;
  ++in_flight_;
  set_state(key, CoverFetching{generation});
  fetch_candidate(pass, key, generation, std::move(candidates));
}

void CoverCache::fetch_candidate(const CoverPass& pass, const std::string& key,
                                 std::uint64_t generation,
                                 std::vector<artwork::ArtworkCandidate> candidates) {
  if (!downloads_enabled_ || candidates.empty() || !fetcher_) return;
  artwork::ArtworkCandidate first = std::move(candidates.front());
  candidates.erase(candidates.begin());
  // A copy of its own, because `first` is moved into the callback within the same call, and the
  // order in which arguments are evaluated is not fixed.
  std::string url = first.url;
  // The callback holds the queue rather than the cache, so it may run on another thread, or after
  // the cache was moved or destroyed. It carries the remaining candidates along, so the chain's
  // progress comes back with the result.
  fetcher_->fetch(std::move(url), [results = results_, repaint = pass.repaint, key,
                                   candidate = std::move(first), remaining = std::move(candidates),
                                   generation](
                                      std::optional<std::vector<std::uint8_t>> bytes) mutable {
    {
      std::lock_guard lock(results->mutex);
      results->items.push_back(DownloadResult{std::move(key), std::move(candidate),
                                              std::move(remaining), std::move(bytes), generation});
    }
    // Called after the lock is released, so a repaint that leads straight to `drain` does not wait
    // on it.
    if (repaint) repaint();
  });
}

// Forgets the game's state, its place in the queue and its stored downloads, so the next request
// starts from the beginning. The user's own cover files are left alone.
void CoverCache::invalidate(std::string_view id) {
  if (const auto found = states_.find(id); found != states_.end()) {
    // The slot is given back now, since the answer still to come will be dropped as stale.
    if (std::holds_alternative<CoverFetching>(found->second)) chain_ended();
    if (const auto* loaded = std::get_if<CoverLoaded>(&found->second); loaded && textures_) {
      textures_->release(loaded->texture);
    }
    states_.erase(found);
  }
  if (const auto waiting = waiting_for_slot_.find(id); waiting != waiting_for_slot_.end()) {
    waiting_for_slot_.erase(waiting);
  }
  // The stored file may have come from any provider, so each one's folder is tried. A file that is
  // not there is the usual case and is not logged.
  for (const auto& provider : providers_.list()) {
    const auto path = cache_path(cache_dir_, provider->id(), id);
    if (!path) continue;
    std::error_code error;
    fs::remove(*path, error);
    if (error && error != std::errc::no_such_file_or_directory) {
      log()->warn("failed to clear artwork cache {}: {}", path->string(), error.message());
    }
  }
  // Lets a cover be loaded from disk again in the current pass.
  last_disk_load_pass_.reset();
}

void CoverCache::set_downloads_enabled(bool enabled) {
  if (enabled == downloads_enabled_) return;
  downloads_enabled_ = enabled;
  // Loaded covers stay. Missing and fetching games lose their state, so they are looked up again
  // under the new setting at once instead of after the retry time.
  for (auto it = states_.begin(); it != states_.end();) {
    if (std::holds_alternative<CoverLoaded>(it->second)) {
      ++it;
    } else {
      it = states_.erase(it);
    }
  }
  waiting_for_slot_.clear();
  // The chains' states are gone, so answers still on their way match nothing and do not lower the
  // count again.
  in_flight_ = 0;
  last_disk_load_pass_.reset();
}

}  // namespace ui::covers
