// The cover cache without a window or a network: a fetcher the test answers
// by hand, a texture store that counts, and a clock the test moves. Files
// are real, in a temporary data directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/pictures.h"
#include "support/temp_dir.h"
#include "ui/covers/cache.h"

namespace {

namespace fs = std::filesystem;
namespace covers = ui::covers;
using covers::CoverCache;
using covers::CoverTexture;
using test_support::png_bytes;
using test_support::read_file;
using test_support::write_file;

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Requests wait until the test answers them.
struct Network {
  struct Request {
    std::string url;
    covers::ArtworkFetcher::Done done;
  };
  std::deque<Request> waiting;
  std::vector<std::string> asked;

  void answer(std::size_t index, std::optional<Bytes> body) {
    Request request = std::move(waiting.at(index));
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(index));
    request.done(std::move(body));
  }
  // The index of the waiting request for a game's title.
  std::size_t find(const std::string& part) const {
    for (std::size_t i = 0; i < waiting.size(); ++i)
      if (waiting[i].url.find(part) != std::string::npos) return i;
    ADD_FAILURE() << "no request for " << part;
    return 0;
  }
};

class FakeFetcher final : public covers::ArtworkFetcher {
 public:
  explicit FakeFetcher(std::shared_ptr<Network> net) : net_(std::move(net)) {}
  void fetch(std::string url, Done done) override {
    net_->asked.push_back(url);
    net_->waiting.push_back({std::move(url), std::move(done)});
  }

 private:
  std::shared_ptr<Network> net_;
};

// Texture ids count up; the size is the picture's, so a test can tell which
// file was loaded by its width.
struct TextureLog {
  std::map<std::uintptr_t, std::string> live;
  std::uintptr_t next = 1;
};

class FakeTextures final : public covers::CoverTextures {
 public:
  explicit FakeTextures(std::shared_ptr<TextureLog> log) : log_(std::move(log)) {}
  std::optional<CoverTexture> load(const covers::CoverPass&, std::string_view name,
                                   const covers::CoverImage& image) override {
    const std::uintptr_t id = log_->next++;
    log_->live.emplace(id, std::string(name));
    return CoverTexture{reinterpret_cast<void*>(id), image.width, image.height};
  }
  void release(const CoverTexture& texture) override {
    EXPECT_EQ(log_->live.erase(reinterpret_cast<std::uintptr_t>(texture.id)), 1u);
  }

 private:
  std::shared_ptr<TextureLog> log_;
};

class CoverCacheTest : public ::testing::Test {
 protected:
  CoverCacheTest() { cache.emplace(make_cache()); }

  CoverCache make_cache() {
    CoverCache::Parts parts;
    parts.fetcher = std::make_unique<FakeFetcher>(net);
    parts.textures = std::make_unique<FakeTextures>(textures);
    parts.now = [this] { return now; };
    return CoverCache::create(dir.path(), std::move(parts));
  }

  rom_manager::RomEntry game(int n, const std::string& stem = "") {
    rom_manager::RomEntry e;
    e.id = "id" + std::to_string(n);
    e.system = rom_manager::System::Nes;
    e.title = "Game " + std::to_string(n);
    e.path = dir / "roms" / e.id / ((stem.empty() ? e.title : stem) + ".nes");
    return e;
  }

  // Draws the cards of one frame.
  std::vector<std::optional<CoverTexture>> draw(const std::vector<rom_manager::RomEntry>& games) {
    ++pass.number;
    std::vector<std::optional<CoverTexture>> out;
    for (const auto& g : games) out.push_back(cache->cover_for(pass, g));
    return out;
  }
  std::optional<CoverTexture> frame(const rom_manager::RomEntry& g) { return draw({g})[0]; }

  std::optional<std::uint64_t> generation_of(const std::string& id) const {
    const covers::CoverState* s = cache->state_of(id);
    if (!s || !std::holds_alternative<covers::CoverFetching>(*s)) return std::nullopt;
    return std::get<covers::CoverFetching>(*s).generation;
  }
  bool missing(const std::string& id) const {
    const covers::CoverState* s = cache->state_of(id);
    return s && std::holds_alternative<covers::CoverMissing>(*s);
  }
  fs::path cached(const std::string& provider, const std::string& id) const {
    return *CoverCache::cache_path(dir / "artwork-cache", provider, id);
  }

  test_support::TempDir dir;
  std::shared_ptr<Network> net = std::make_shared<Network>();
  std::shared_ptr<TextureLog> textures = std::make_shared<TextureLog>();
  covers::Clock::time_point now{std::chrono::hours(1000)};
  covers::CoverPass pass{0, [this] { ++repaints; }, nullptr};
  int repaints = 0;
  std::optional<CoverCache> cache;
};

TEST_F(CoverCacheTest, FourChainsRunAtOnceAndTheOthersStartAsTheyFinish) {
  std::vector<rom_manager::RomEntry> games;
  for (int i = 0; i < 10; ++i) games.push_back(game(i));

  draw(games);
  EXPECT_EQ(cache->in_flight(), 4u);
  ASSERT_EQ(net->waiting.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(generation_of(games[i].id)) << i;
  // The waiting games have no state at all: they ask again next frame.
  for (int i = 4; i < 10; ++i) EXPECT_EQ(cache->state_of(games[i].id), nullptr) << i;
  // The first candidate of each: the thumbnail server, the title as stored.
  EXPECT_NE(net->waiting[0].url.find("/Named_Boxarts/Game%200.png"), std::string::npos);

  // A picture for game 0; its card shows it in the next frame, and game 4
  // takes the free chain.
  const std::string picture = png_bytes(7, 5);
  net->answer(net->find("Game%200.png"), bytes_of(picture));
  EXPECT_EQ(repaints, 1);
  auto shown = draw(games);
  ASSERT_TRUE(shown[0]);
  EXPECT_EQ(shown[0]->width, 7);
  EXPECT_EQ(textures->live.begin()->second, "cover:id0");
  EXPECT_TRUE(generation_of(games[4].id));
  EXPECT_EQ(cache->state_of(games[5].id), nullptr);
  EXPECT_EQ(cache->in_flight(), 4u);
  // The bytes are kept exactly as received, under the provider that gave them.
  EXPECT_EQ(read_file(cached("libretro", "id0")), picture);

  // Not found for game 1: the same chain asks the next address, same
  // generation, same slot.
  const auto generation = generation_of("id1");
  net->answer(net->find("Game%201.png"), std::nullopt);
  draw(games);
  EXPECT_EQ(generation_of("id1"), generation);
  EXPECT_EQ(cache->in_flight(), 4u);
  EXPECT_NE(net->waiting.back().url.find("Game%201%20%28USA%29.png"), std::string::npos);
  EXPECT_EQ(cache->state_of(games[5].id), nullptr);

  // Every game gets its chain as the others end.
  for (int round = 0; round < 40 && !net->waiting.empty(); ++round) {
    net->answer(0, bytes_of(picture));
    draw(games);
  }
  for (const auto& g : games) EXPECT_TRUE(frame(g)) << g.id;
  EXPECT_EQ(cache->in_flight(), 0u);
  EXPECT_EQ(textures->live.size(), 10u);
}

TEST_F(CoverCacheTest, AChainTriesEveryAddressInOrderThenWaitsBeforeTryingAgain) {
  const auto g = game(1);
  frame(g);
  // Twelve addresses: six titles at each of the two sources. An HTML page
  // with a success status is no picture and counts as a failure.
  std::vector<std::string> tried;
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(net->waiting.size(), 1u) << i;
    tried.push_back(net->waiting[0].url);
    net->answer(0, i % 2 ? std::nullopt : std::optional<Bytes>(bytes_of("<html>Not here</html>")));
    EXPECT_FALSE(frame(g));
  }
  EXPECT_TRUE(net->waiting.empty());
  EXPECT_TRUE(missing("id1"));
  EXPECT_EQ(cache->in_flight(), 0u);
  EXPECT_NE(tried[0].find("https://"), std::string::npos);
  EXPECT_NE(tried[6].find("/libretro-thumbnails/"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "artwork-cache"));

  // Looked at again only after 900 seconds.
  now += std::chrono::seconds(899);
  frame(g);
  EXPECT_TRUE(net->waiting.empty());
  now += std::chrono::seconds(1);
  frame(g);
  EXPECT_EQ(net->waiting.size(), 1u);
  EXPECT_EQ(net->waiting[0].url, tried[0]);
}

TEST_F(CoverCacheTest, InvalidateAndSwitchingDownloadsOffMakeLateAnswersStale) {
  const auto a = game(1), b = game(2), c = game(3);
  draw({a, b});
  ASSERT_EQ(net->waiting.size(), 2u);
  const auto first_generation = generation_of("id1");

  // Reload Artwork while the download runs: its answer is dropped and the
  // card starts a new chain when next drawn.
  cache->invalidate("id1");
  EXPECT_EQ(cache->state_of("id1"), nullptr);
  EXPECT_EQ(cache->in_flight(), 1u);
  EXPECT_FALSE(frame(a));
  ASSERT_TRUE(generation_of("id1"));
  const auto second_generation = generation_of("id1");
  EXPECT_NE(second_generation, first_generation);
  ASSERT_EQ(net->waiting.size(), 3u);
  // The old chain's answer arrives while the new chain runs.
  net->answer(net->find("Game%201.png"), bytes_of(png_bytes(2, 2)));
  EXPECT_FALSE(frame(a));
  EXPECT_TRUE(textures->live.empty());
  EXPECT_FALSE(fs::exists(cached("libretro", "id1")));
  EXPECT_EQ(generation_of("id1"), second_generation);
  EXPECT_EQ(cache->in_flight(), 2u);

  // Downloads off: the running answers are stale, nothing more is asked, and
  // games are looked at on disk only, then left for 900 seconds.
  cache->set_downloads_enabled(false);
  EXPECT_EQ(cache->in_flight(), 0u);
  const std::size_t asked = net->asked.size();
  while (!net->waiting.empty()) net->answer(0, bytes_of(png_bytes(2, 2)));
  draw({a, b, c});
  EXPECT_TRUE(textures->live.empty());
  EXPECT_TRUE(missing("id1") && missing("id2") && missing("id3"));
  now += std::chrono::seconds(901);
  draw({a, b, c});
  EXPECT_EQ(net->asked.size(), asked);
  EXPECT_TRUE(missing("id3"));

  // On again: every game without a cover is looked at at once.
  cache->set_downloads_enabled(true);
  draw({a, b, c});
  EXPECT_EQ(net->waiting.size(), 3u);
}

TEST_F(CoverCacheTest, LoadedCoversStayWhenDownloadsGoOffAndInvalidateDeletesOnlyDownloads) {
  const auto g = game(1, "Tetris");
  frame(g);
  net->answer(0, bytes_of(png_bytes(3, 3)));
  ASSERT_TRUE(frame(g));
  cache->set_downloads_enabled(false);
  EXPECT_TRUE(frame(g));

  // Both providers' files go; a user cover and a stray temporary file stay.
  write_file(cached("libretro-github", "id1"), png_bytes(1, 1));
  write_file(dir / "artwork-cache" / "libretro" / "id1.tmp", "x");
  write_file(dir / "covers" / "Other.png", png_bytes(1, 1));
  cache->invalidate("id1");
  EXPECT_TRUE(textures->live.empty());
  EXPECT_FALSE(fs::exists(cached("libretro", "id1")));
  EXPECT_FALSE(fs::exists(cached("libretro-github", "id1")));
  EXPECT_TRUE(fs::exists(dir / "artwork-cache" / "libretro" / "id1.tmp"));
  EXPECT_TRUE(fs::exists(dir / "covers" / "Other.png"));
  // Nothing left on disk, downloads off: missing.
  EXPECT_FALSE(frame(g));
  EXPECT_TRUE(missing("id1"));

  // A picture dropped into the covers folder shows after 900 seconds, or at
  // once after Reload Artwork.
  write_file(dir / "covers" / "Tetris.png", png_bytes(9, 9));
  EXPECT_FALSE(frame(g));
  cache->invalidate("id1");
  const auto shown = frame(g);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->width, 9);
  EXPECT_TRUE(fs::exists(dir / "covers" / "Tetris.png"));
}

TEST_F(CoverCacheTest, UserCoversAreFoundInOrderBeforeDownloadedOnes) {
  const fs::path covers_dir = dir / "covers";
  struct File {
    std::string where;  // "covers", "game" or a provider id
    std::string name;
    int width;
  };
  struct Case {
    const char* what;
    std::vector<File> files;
    int shown_width;
  };
  const std::vector<Case> cases = {
      {"stem before cover, png before jpg",
       {{"covers", "Tetris.png", 1}, {"covers", "cover.png", 2}, {"covers", "Tetris.jpg", 3}},
       1},
      {"cover.png right after the stem's png",
       {{"covers", "cover.png", 2}, {"covers", "Tetris.jpg", 3}, {"game", "Tetris.png", 4}},
       2},
      {"the covers folder before the game's own",
       {{"covers", "Tetris.jpg", 3}, {"game", "Tetris.png", 4}},
       3},
      {"jpeg last", {{"game", "cover.jpeg", 5}, {"game", "Tetris.jpeg", 6}}, 6},
      {"the game's folder before the download cache",
       {{"game", "cover.jpg", 7}, {"libretro", "", 8}},
       7},
      {"a cached libretro-github file without a libretro one", {{"libretro-github", "", 9}}, 9},
      {"libretro before libretro-github", {{"libretro-github", "", 9}, {"libretro", "", 8}}, 8},
      {"names match exactly",
       {{"covers", "tetris.png", 1}, {"covers", "Tetris.PNG", 2}, {"game", "Tetris.jpg", 10}},
       10},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "covers");
    fs::remove_all(dir / "roms");
    fs::remove_all(dir / "artwork-cache");
    const auto g = game(++n, "Tetris");
    for (const File& f : c.files) {
      fs::path path = f.where == "covers" ? covers_dir / f.name
                      : f.where == "game" ? g.path.parent_path() / f.name
                                          : cached(f.where, g.id);
      const std::string bytes = f.name.ends_with(".png") || f.name.empty()
                                    ? png_bytes(f.width, 1)
                                    : test_support::jpeg_bytes(f.width, 1);
      write_file(path, bytes);
    }
    const auto shown = frame(g);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width, c.shown_width);
    EXPECT_TRUE(net->asked.empty());
  }
}

TEST_F(CoverCacheTest, OneCoverFileIsDecodedPerPass) {
  std::vector<rom_manager::RomEntry> games;
  for (int i = 0; i < 3; ++i) {
    games.push_back(game(i));
    write_file(cached("libretro", games.back().id), png_bytes(i + 1, 1));
  }
  auto shown = draw(games);
  EXPECT_TRUE(shown[0]);
  EXPECT_FALSE(shown[1]);
  EXPECT_FALSE(shown[2]);
  EXPECT_EQ(cache->state_of("id1"), nullptr);
  EXPECT_EQ(cache->last_disk_load_pass(), pass.number);
  shown = draw(games);
  EXPECT_TRUE(shown[0] && shown[1]);
  EXPECT_FALSE(shown[2]);
  shown = draw(games);
  EXPECT_TRUE(shown[2]);
  EXPECT_TRUE(net->asked.empty());
}

TEST_F(CoverCacheTest, ABrokenFileIsReplacedByADownloadWithinTheChainLimit) {
  std::vector<rom_manager::RomEntry> games;
  for (int i = 0; i < 5; ++i) {
    games.push_back(game(i));
    write_file(cached("libretro", games.back().id), "not a picture");
  }
  // One file per pass; each broken one starts a download at once, until four
  // chains run: the fifth waits and its file is not read again meanwhile.
  for (int i = 0; i < 6; ++i) draw(games);
  EXPECT_EQ(cache->in_flight(), 4u);
  EXPECT_EQ(net->waiting.size(), 4u);
  const auto last_read = cache->last_disk_load_pass();
  draw(games);
  EXPECT_EQ(cache->last_disk_load_pass(), last_read);

  const std::string picture = png_bytes(4, 4);
  net->answer(net->find("Game%200.png"), bytes_of(picture));
  draw(games);
  EXPECT_EQ(cache->in_flight(), 4u);
  EXPECT_TRUE(generation_of("id4"));
  // The good download replaced the broken file.
  EXPECT_EQ(read_file(cached("libretro", "id0")), picture);

  // With downloads off a broken file leaves the game missing.
  cache->set_downloads_enabled(false);
  write_file(cached("libretro", "id9"), "broken");
  frame(game(9));
  EXPECT_TRUE(missing("id9"));
}

TEST_F(CoverCacheTest, AFailedCacheWriteIsLoggedAndTheCoverStillShows) {
  test_support::LogCapture logs("warn");
  const auto g = game(1);
  // A folder where the file should go.
  fs::create_directories(cached("libretro", "id1") / "x");
  frame(g);
  net->answer(0, bytes_of(png_bytes(3, 3)));
  EXPECT_TRUE(frame(g));
  EXPECT_TRUE(logs.contains("cartvale::ui::covers|warning|failed to cache artwork " +
                            cached("libretro", "id1").string()))
      << ::testing::PrintToString(logs.lines());

  // The same folder cannot be deleted by invalidate either.
  cache->invalidate("id1");
  EXPECT_TRUE(logs.contains("failed to clear artwork cache " + cached("libretro", "id1").string()));
  EXPECT_TRUE(textures->live.empty());
}

TEST_F(CoverCacheTest, NothingIsAskedWithoutAnAddressAndIdsNeverLeaveTheCacheFolder) {
  auto unknown = game(1);
  unknown.system = rom_manager::System::Unknown;
  auto blank = game(2);
  blank.title = "   ";
  draw({unknown, blank});
  EXPECT_TRUE(missing("id1") && missing("id2"));
  EXPECT_TRUE(net->asked.empty());

  const fs::path root = "/data/artwork-cache";
  EXPECT_EQ(CoverCache::cache_path(root, "libretro", "0a1b2c3d4e5f6a7b"),
            root / "libretro" / "0a1b2c3d4e5f6a7b.image");
  for (const char* id : {"", "..", "../x", "a/b", ".hidden", "a b", "x\xC3\xA9"})
    EXPECT_EQ(CoverCache::cache_path(root, "libretro", id), std::nullopt) << id;

  // Such a game still gets downloads, but nothing is written for it.
  auto odd = game(3);
  odd.id = "../escape";
  frame(odd);
  ASSERT_EQ(net->waiting.size(), 1u);
  net->answer(0, bytes_of(png_bytes(2, 2)));
  EXPECT_TRUE(frame(odd));
  EXPECT_FALSE(fs::exists(dir / "escape.image"));
  EXPECT_FALSE(fs::exists(dir / "artwork-cache"));
}

TEST_F(CoverCacheTest, DroppingOrReplacingTheCacheFreesItsTexturesAndItsAnswersGoStale) {
  const auto g = game(1), h = game(2);
  write_file(cached("libretro", "id1"), png_bytes(2, 2));
  frame(g);
  frame(h);
  ASSERT_EQ(textures->live.size(), 1u);
  ASSERT_EQ(net->waiting.size(), 1u);
  // The library was cleared: a new cache replaces the old one.
  cache = make_cache();
  EXPECT_TRUE(textures->live.empty());
  net->answer(0, bytes_of(png_bytes(2, 2)));
  EXPECT_EQ(cache->state_of("id2"), nullptr);
  frame(h);
  EXPECT_EQ(net->waiting.size(), 1u);  // a fresh chain of the new cache
  EXPECT_TRUE(textures->live.empty());
  cache.reset();
  EXPECT_TRUE(textures->live.empty());
}

}  // namespace
