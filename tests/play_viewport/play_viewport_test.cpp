#include "play_viewport/play_viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using play_viewport::PlayViewportSettings;
using play_viewport::PlayViewportStore;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

TEST(PlayViewportFile, WritesTheFixedLayoutAndReadsItBack) {
  TempDir dir;
  const fs::path path = dir / "play_viewport.json";
  ASSERT_TRUE(PlayViewportStore::save(path, {1024, 768.5f}));
  EXPECT_EQ(read_file(path), "{\n  \"width\": 1024.0,\n  \"height\": 768.5\n}");
  EXPECT_EQ(PlayViewportStore::load(path), (PlayViewportSettings{1024, 768.5f}));

  ASSERT_TRUE(PlayViewportStore::save(path, {0.1f, 333.33333f}));
  EXPECT_EQ(PlayViewportStore::load(path), (PlayViewportSettings{0.1f, 333.33333f}));
}

TEST(PlayViewportFile, ReadsASizeOnlyFromAWellFormedFile) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file at all
    std::optional<PlayViewportSettings> expected;
  };
  const Case cases[] = {
      {"no file", std::nullopt, std::nullopt},
      {"integers", R"({"width": 1280, "height": 720})", PlayViewportSettings{1280, 720}},
      {"unknown key", R"({"x": "y", "height": 480, "width": 640})", PlayViewportSettings{640, 480}},
      {"array", "[800, 600]", PlayViewportSettings{800, 600}},
      {"width 0", R"({"width": 0, "height": 720})", std::nullopt},
      {"negative height", R"({"width": 1280, "height": -1})", std::nullopt},
      {"only width", R"({"width": 1280})", std::nullopt},
      {"string side", R"({"width": "1280", "height": 720})", std::nullopt},
      {"repeated key", R"({"width": 1, "width": 2, "height": 3})", std::nullopt},
      {"trailing text", R"({"width": 1, "height": 2},)", std::nullopt},
      {"too large for a float", R"({"width": 1e39, "height": 2})", std::nullopt},
      {"short array", "[800]", std::nullopt},
      {"long array", "[800, 600, 1]", std::nullopt},
      {"not JSON", "big", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.text) write_file(dir / "play_viewport.json", *c.text);
    EXPECT_EQ(PlayViewportStore::load(dir / "play_viewport.json"), c.expected) << c.name;
  }
}

TEST(PlayViewportFile, AnInvalidSizeIsNeverWritten) {
  TempDir dir;
  const fs::path path = dir / "play_viewport.json";
  write_file(path, "kept");
  for (PlayViewportSettings size :
       {PlayViewportSettings{0, 10}, PlayViewportSettings{10, -1},
        PlayViewportSettings{INFINITY, 10}, PlayViewportSettings{10, NAN}}) {
    EXPECT_FALSE(PlayViewportStore::save(path, size));
  }
  EXPECT_EQ(read_file(path), "kept");
}

}  // namespace
