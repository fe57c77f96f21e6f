// The collection with thousands of games: the start-up loads library.json
// before the first frame, every change saves it whole, and the library screen
// asks for the filtered order every frame and on every keystroke. Each figure
// stands beside a plain reference measured in the same run: copying the game
// list, or (for the save) writing the same bytes with one write and a flush.
// The goals for 50,000 games are in each benchmark's label. Also what an
// import asks of the collection per file, and the content fingerprint's
// throughput: every import hashes its files.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "io/file.h"
#include "rom_manager/mod.h"
#include "rom_manager/storage.h"

namespace {

namespace fs = std::filesystem;

// A scratch data directory removed when the benchmark ends. The BIOS folder
// is pointed into it so that the machine's folders play no part.
struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "cartvale-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    fs::create_directories(dir / "root/bios");
    setenv("CARTVALE_ROOT", (dir / "root").c_str(), 1);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

rom_manager::Library collection(const fs::path& data_dir, std::size_t games) {
  constexpr rom_manager::System SYSTEMS[] = {rom_manager::System::Snes, rom_manager::System::Nes,
                                             rom_manager::System::GameBoy};
  rom_manager::Library library;
  library.roms.reserve(games);
  for (std::size_t i = 0; i < games; ++i) {
    rom_manager::RomEntry entry;
    entry.id = fmt::format("{:x}", rom_manager::hash_path(fmt::format("/games/{}.sfc", i)));
    entry.title = fmt::format("Adventure of the Long Title {} (USA) (Rev 1)", i);
    entry.path = data_dir / "roms" / entry.id / fmt::format("Adventure {}.sfc", i);
    entry.system = SYSTEMS[i % 3];
    if (i % 3 == 0) entry.last_played = 1767139200 + i;
    entry.content_hash = std::string(64, 'a');
    if (i % 10 == 0) library.favorites.push_back(entry.id);
    library.roms.push_back(std::move(entry));
  }
  return library;
}

void goal(benchmark::State& state, std::string_view text) {
  if (state.range(0) == 50000) state.SetLabel(std::string(text));
}

// --- references

void BM_CopyGameList(benchmark::State& state) {
  Scratch scratch;
  const auto library = collection(scratch.dir, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<rom_manager::RomEntry> copy(library.roms.begin(), library.roms.end());
    benchmark::DoNotOptimize(copy);
  }
  state.SetLabel("reference");
}

void BM_WriteSameBytesOnce(benchmark::State& state) {
  Scratch scratch;
  if (!collection(scratch.dir, static_cast<std::size_t>(state.range(0))).save(scratch.dir))
    state.SkipWithError("save failed");
  const auto bytes = io::read_file(scratch.dir / "library.json");
  if (!bytes) state.SkipWithError("read failed");
  const fs::path target = scratch.dir / "plain.json";
  for (auto _ : state) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes->data(), bytes->size()) != static_cast<ssize_t>(bytes->size()))
      state.SkipWithError("write failed");
    ::fsync(fd);
    ::close(fd);
  }
  state.SetLabel("reference");
}

// --- the file

void BM_LibrarySave(benchmark::State& state) {
  Scratch scratch;
  const auto library = collection(scratch.dir, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    if (!library.save(scratch.dir)) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  goal(state, "goal < 60 ms");
}

void BM_LibraryLoad(benchmark::State& state) {
  Scratch scratch;
  if (!collection(scratch.dir, static_cast<std::size_t>(state.range(0))).save(scratch.dir))
    state.SkipWithError("save failed");
  for (auto _ : state) {
    auto loaded = rom_manager::Library::load(scratch.dir);
    if (!loaded) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  goal(state, "goal < 150 ms");
}

// --- the order and the filter

rom_manager::CollectionFilter search(std::string query) {
  rom_manager::CollectionFilter filter;
  filter.query = std::move(query);
  return filter;
}

// Asks for the filters in turn, so that every call answers a filter other
// than the one before, as a change on the screen does.
void order_with(benchmark::State& state, const std::vector<rom_manager::CollectionFilter>& filters,
                std::string_view goal_text) {
  Scratch scratch;
  const auto library = collection(scratch.dir, static_cast<std::size_t>(state.range(0)));
  (void)library.collection_order_filtered({});  // the keys of a loaded collection
  std::size_t next = 0;
  for (auto _ : state) {
    auto order = library.collection_order_filtered(filters[next]);
    benchmark::DoNotOptimize(order);
    next = (next + 1) % filters.size();
  }
  goal(state, goal_text);
}

void BM_OrderUnchanged(benchmark::State& state) { order_with(state, {{}}, "goal < 0.5 ms"); }

void BM_SearchMatchingNothing(benchmark::State& state) {
  order_with(state, {search("zzq"), search("zzx")}, "goal < 5 ms");
}

void BM_SearchMatchingEverything(benchmark::State& state) {
  order_with(state, {search("adventure"), search("title")}, "goal < 5 ms");
}

void BM_SystemFilter(benchmark::State& state) {
  rom_manager::CollectionFilter snes;
  snes.system = rom_manager::System::Snes;
  rom_manager::CollectionFilter nes;
  nes.system = rom_manager::System::Nes;
  order_with(state, {snes, nes}, "goal < 5 ms");
}

void BM_FavouritesOnly(benchmark::State& state) {
  rom_manager::CollectionFilter favourites;
  favourites.favorites_only = true;
  order_with(state, {favourites, {}}, "goal < 5 ms");
}

// "long title 4" typed one letter at a time, then cleared: each call is one
// keystroke's filter and order.
void BM_SearchTypedByKeystroke(benchmark::State& state) {
  const std::string typed = "long title 4";
  std::vector<rom_manager::CollectionFilter> keystrokes;
  for (std::size_t length = 1; length <= typed.size(); ++length)
    keystrokes.push_back(search(typed.substr(0, length)));
  keystrokes.push_back({});
  order_with(state, keystrokes, "goal < 5 ms a keystroke");
}

// The first order after the collection changed as a whole: every game's keys.
void BM_OrderAfterLoad(benchmark::State& state) {
  Scratch scratch;
  auto library = collection(scratch.dir, static_cast<std::size_t>(state.range(0)));
  const std::vector<rom_manager::RomEntry> games(library.roms.begin(), library.roms.end());
  for (auto _ : state) {
    state.PauseTiming();
    library.roms = games;
    state.ResumeTiming();
    auto order = library.collection_order_filtered({});
    benchmark::DoNotOptimize(order);
  }
}

// One game started: its place in the order is mended.
void BM_OrderAfterOneGamePlayed(benchmark::State& state) {
  Scratch scratch;
  auto library = collection(scratch.dir, static_cast<std::size_t>(state.range(0)));
  (void)library.collection_order_filtered({});
  std::uint64_t now = 1867139200;
  for (auto _ : state) {
    library.mark_played(library.roms[library.roms.size() / 2].id, ++now);
    auto order = library.collection_order_filtered({});
    benchmark::DoNotOptimize(order);
  }
  goal(state, "goal < 5 ms");
}

// The questions an import asks of the collection for each file it takes in
// (a game with the file's id, a missing game it restores, a game with its
// content), then the new game added. They must not grow with the collection:
// an import of thousands of files into a large collection asks them thousands
// of times.
void BM_ImportLookupsOfOneFile(benchmark::State& state) {
  Scratch scratch;
  auto library = collection(scratch.dir, static_cast<std::size_t>(state.range(0)));
  (void)library.first_game_with_id("");  // the index of a loaded collection
  std::size_t serial = 0;
  for (auto _ : state) {
    rom_manager::RomEntry entry;
    entry.id = fmt::format("new{}", serial);
    entry.title = fmt::format("New Game {}", serial);
    entry.path = scratch.dir / "roms" / entry.id / "New.sfc";
    entry.system = rom_manager::System::Snes;
    entry.content_hash = fmt::format("{:064}", serial++);
    benchmark::DoNotOptimize(library.first_game_with_id(entry.id));
    benchmark::DoNotOptimize(library.missing_game_for(entry.id, entry.content_hash));
    benchmark::DoNotOptimize(library.contains_content_hash(*entry.content_hash, 65536));
    library.upsert_rom_entry(std::move(entry));
  }
  state.SetItemsProcessed(state.iterations());
  goal(state, "goal: as at 5,000 games");
}

void BM_Fingerprint(benchmark::State& state) {
  Scratch scratch;
  const fs::path file = scratch.dir / "game.iso";
  {
    std::ofstream out(file, std::ios::binary);
    std::string chunk(1 << 20, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131);
    for (int64_t i = 0; i < state.range(0); ++i) out.write(chunk.data(), chunk.size());
  }
  for (auto _ : state) {
    auto fingerprint = rom_manager::storage::content_fingerprint(file);
    if (!fingerprint) state.SkipWithError("fingerprint failed");
    benchmark::DoNotOptimize(fingerprint);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * (1 << 20));
}

#define COLLECTION_SIZES Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_CopyGameList)->COLLECTION_SIZES;
BENCHMARK(BM_LibraryLoad)->COLLECTION_SIZES;
BENCHMARK(BM_WriteSameBytesOnce)->COLLECTION_SIZES;
BENCHMARK(BM_LibrarySave)->COLLECTION_SIZES;
BENCHMARK(BM_OrderAfterLoad)->COLLECTION_SIZES;
BENCHMARK(BM_OrderUnchanged)->COLLECTION_SIZES;
BENCHMARK(BM_OrderAfterOneGamePlayed)->COLLECTION_SIZES;
BENCHMARK(BM_SearchMatchingNothing)->COLLECTION_SIZES;
BENCHMARK(BM_SearchMatchingEverything)->COLLECTION_SIZES;
BENCHMARK(BM_SystemFilter)->COLLECTION_SIZES;
BENCHMARK(BM_FavouritesOnly)->COLLECTION_SIZES;
BENCHMARK(BM_SearchTypedByKeystroke)->COLLECTION_SIZES;
BENCHMARK(BM_ImportLookupsOfOneFile)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fingerprint)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
