// What the cover grid costs per frame: asking the cache for cards whose covers
// are loaded, for cards that wait for a free download chain, the placeholder
// figure and title guesses, and decoding one cover.

#include "ui/covers.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "artwork/artwork.h"
#include "support/pictures.h"
#include "ui/covers/cache.h"

namespace {

namespace covers = ui::covers;
namespace fs = std::filesystem;

// Answers nothing: every request stays open, so every chain keeps its slot.
class SilentFetcher final : public covers::ArtworkFetcher {
 public:
  void fetch(std::string, Done done) override { pending_.push_back(std::move(done)); }

 private:
  std::vector<Done> pending_;
};

class CountingTextures final : public covers::CoverTextures {
 public:
  std::optional<covers::CoverTexture> load(const covers::CoverPass&, std::string_view,
                                           const covers::CoverImage& image) override {
    return covers::CoverTexture{reinterpret_cast<void*>(++next_), image.width, image.height};
  }
  void release(const covers::CoverTexture&) override {}

 private:
  std::uintptr_t next_ = 0;
};

std::vector<rom_manager::RomEntry> games(int count) {
  std::vector<rom_manager::RomEntry> out;
  for (int i = 0; i < count; ++i) {
    rom_manager::RomEntry e;
    e.id = "game" + std::to_string(i);
    e.system = rom_manager::System::Snes;
    e.title = "Super Game " + std::to_string(i) + " (USA) (Rev 1) [!]";
    e.path = fs::temp_directory_path() / "cartvale-bench-none" / (e.id + ".sfc");
    out.push_back(std::move(e));
  }
  return out;
}

covers::CoverCache make_cache(const fs::path& data_dir) {
  covers::CoverCache::Parts parts;
  parts.fetcher = std::make_unique<SilentFetcher>();
  parts.textures = std::make_unique<CountingTextures>();
  return covers::CoverCache::create(data_dir, std::move(parts));
}

// Sixty visible cards, all covers already loaded from the download cache.
void BM_LoadedCardsPerFrame(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / "cartvale-bench-covers";
  fs::remove_all(dir);
  const auto cards = games(60);
  const std::string png = test_support::png_bytes(8, 8);
  for (const auto& g : cards) {
    const fs::path path = *covers::CoverCache::cache_path(dir / "artwork-cache", "libretro", g.id);
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
  }
  covers::CoverCache cache = make_cache(dir);
  covers::CoverPass pass;
  for (int i = 0; i < 61; ++i) {
    ++pass.number;
    for (const auto& g : cards) cache.cover_for(pass, g);
  }
  for (auto _ : state) {
    ++pass.number;
    for (const auto& g : cards) benchmark::DoNotOptimize(cache.cover_for(pass, g));
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_LoadedCardsPerFrame);

// Sixty visible cards, four downloading and the rest waiting for a chain.
void BM_WaitingCardsPerFrame(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / "cartvale-bench-covers-empty";
  const auto cards = games(60);
  covers::CoverCache cache = make_cache(dir);
  covers::CoverPass pass;
  for (auto _ : state) {
    ++pass.number;
    for (const auto& g : cards) benchmark::DoNotOptimize(cache.cover_for(pass, g));
  }
}
BENCHMARK(BM_WaitingCardsPerFrame);

void BM_PlateFigure(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(covers::plate_figure("The Legend of Zelda"));
}
BENCHMARK(BM_PlateFigure);

void BM_TitleCandidates(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        artwork::libretro_title_candidates("Sonic the Hedgehog (U) (Rev 1) [!] - Mega Drive"));
  }
}
BENCHMARK(BM_TitleCandidates);

// One box-art sized picture, as the cache decodes it on the main thread.
void BM_DecodeCover(benchmark::State& state) {
  const bool jpeg = state.range(0) != 0;
  const std::string bytes =
      jpeg ? test_support::jpeg_bytes(512, 720) : test_support::png_bytes(512, 720);
  const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size());
  for (auto _ : state) benchmark::DoNotOptimize(covers::decode_bytes(view));
  state.SetLabel(jpeg ? "jpeg 512x720" : "png 512x720");
}
BENCHMARK(BM_DecodeCover)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
