/*
 * Pins the settings file from both sides: the exact bytes a save produces, and which texts a load
 * takes, adjusts or refuses. The tests that touch the disk do so in a fresh TempDir, so no file
 * passes from one to another. The SettingsFile tests drive save, load and to_text directly, while
 * the SettingsChange tests cover the sequence of load, edit and save, including what stays on disk
 * when it fails. Refusals are told apart by error kind, and for malformed text by a part of the
 * message too.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using rom_manager::System;
using settings::AppSettings;
using settings::SettingsStore;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

TEST(SettingsFile, WritesTheFixedLayoutByteForByte) {
  TempDir dir;
  const fs::path path = dir / "settings.json";
  AppSettings s;
  ASSERT_TRUE(SettingsStore::save(path, s));
  // With no system chosen the system_filter line is left out, not written as null, and no newline
  // follows the closing brace.
  EXPECT_EQ(read_file(path),
            "{\n"
            "  \"legal_acknowledged\": false,\n"
            "  \"cover_art_opt_in\": false,\n"
            "  \"automatic_updates\": false,\n"
            "  \"collection_zoom\": 0.67,\n"
            "  \"favorites_only\": false,\n"
            "  \"menu_entry_declined\": false\n"
            "}");

  // The values are given by position, so a member added in the middle of AppSettings shifts them.
  // Each differs from its default, so a key lost by save or load shows up in the comparison at the
  // end.
  s = {true, true, true, 1.0f, true, System::GameBoyAdvance, true};
  ASSERT_TRUE(SettingsStore::save(path, s));
  EXPECT_EQ(read_file(path),
            "{\n"
            "  \"legal_acknowledged\": true,\n"
            "  \"cover_art_opt_in\": true,\n"
            "  \"automatic_updates\": true,\n"
            "  \"collection_zoom\": 1.0,\n"
            "  \"favorites_only\": true,\n"
            "  \"system_filter\": \"GameBoyAdvance\",\n"
            "  \"menu_entry_declined\": true\n"
            "}");
  EXPECT_EQ(SettingsStore::load(path).value(), s);
}

TEST(SettingsFile, ZoomIsWrittenClampedAndReadsBackAsTheSameFloat) {
  struct Case {
    float zoom;
    std::string written;
  };
  // Values outside 0.5 to 1.35 end at the nearer bound. NaN has no nearer bound, as it compares
  // false with both, and becomes the default 0.67. 0.9f must come out in its short form: widened
  // to double it would print as 0.89999997 and more digits.
  for (const Case& c : {Case{3.0f, "1.35"}, Case{0.1f, "0.5"}, Case{0.9f, "0.9"},
                        Case{1.2345678f, "1.2345678"}, Case{NAN, "0.67"}}) {
    AppSettings s;
    s.collection_zoom = c.zoom;
    const std::string text = settings::to_text(s);
    // The comma and newline close the number: without them "0.9" would also be found in
    // "0.90000004".
    EXPECT_NE(text.find("\"collection_zoom\": " + c.written + ",\n"), std::string::npos)
        << c.zoom << "\n"
        << text;
  }
  // The steps stay inside the bounds, so clamping changes none of them and exact float equality is
  // the right check.
  for (float zoom = 0.5f; zoom <= 1.35f; zoom += 0.0137f) {
    TempDir dir;
    AppSettings s;
    s.collection_zoom = zoom;
    ASSERT_TRUE(SettingsStore::save(dir / "s.json", s));
    EXPECT_EQ(SettingsStore::load(dir / "s.json")->collection_zoom, zoom);
  }
}

TEST(SettingsFile, MissingFileGivesDefaults) {
  TempDir dir;
  auto loaded = SettingsStore::load(dir / "settings.json");
  // A missing file counts as success with defaults, not as an error, and loading must not create
  // it.
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, AppSettings{});
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
}

TEST(SettingsFile, ReadsWhatItAccepts) {
  struct Case {
    const char* name;
    std::string text;
    AppSettings expected;
  };
  AppSettings legal;
  legal.legal_acknowledged = true;
  // Both 3 and 1e999 end here: a number too large even for a double is clamped, not refused. In
  // the same way -1e-999 shrinks to zero and is raised to 0.5.
  AppSettings big;
  big.collection_zoom = 1.35f;
  AppSettings small;
  small.collection_zoom = 0.5f;
  AppSettings one;
  one.collection_zoom = 1.0f;
  AppSettings snes;
  snes.system_filter = System::Snes;
  // In the array form the items fill the members in order, so 0.8 as the fourth is the zoom. The
  // members after the last item keep their defaults.
  AppSettings array_form;
  array_form.legal_acknowledged = true;
  array_form.collection_zoom = 0.8f;
  const Case cases[] = {
      {"only legal", R"({"legal_acknowledged": true})", legal},
      {"zoom 3", R"({"collection_zoom": 3})", big},
      {"zoom 0.1", R"({"collection_zoom": 0.1})", small},
      {"zoom integer", R"({"collection_zoom": 1})", one},
      {"zoom huge", R"({"collection_zoom": 1e999})", big},
      {"zoom tiny", R"({"collection_zoom": -1e-999})", small},
      {"system null", R"({"system_filter": null})", AppSettings{}},
      {"system Snes", R"({"system_filter": "Snes"})", snes},
      {"unknown nested", R"({"extra": {"a": [1, {"b": null}]}, "legal_acknowledged": true})",
       legal},
      {"surrounding whitespace", " \t\r\n{\"legal_acknowledged\": true}\n\n ", legal},
      {"array form", R"([true, false, false, 0.8])", array_form},
      {"empty object", "{}", AppSettings{}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "settings.json", c.text);
    auto loaded = SettingsStore::load(dir / "settings.json");
    // The streamed operands are evaluated only when the assertion fails, so error() is not called
    // on a successful result.
    ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().message;
    EXPECT_EQ(*loaded, c.expected) << c.name;
  }
}

TEST(SettingsFile, RefusesWhatIsNotASettingsObject) {
  struct Case {
    const char* name;
    std::string text;
    std::string message_part;
  };
  // Null is fine for system_filter but not for the zoom. The long array has eight items for seven
  // members, and its null in sixth place is a valid filter, so only the length is wrong. In
  // "[false, 0.7]" the second place wants a boolean.
  const Case cases[] = {
      {"empty", "", "line 1 column 1"},
      {"not JSON", "settings please", "line 1 column 1"},
      {"zoom null", "{\n  \"collection_zoom\": null\n}",
       "invalid type: null, expected f32 at line 2"},
      {"zoom string", R"({"collection_zoom": "1"})", "invalid type: string \"1\""},
      {"bool as number", R"({"legal_acknowledged": 1})", "expected a boolean"},
      {"repeated key", "{\"favorites_only\": true,\n \"favorites_only\": false}",
       "duplicate field `favorites_only` at line 2 column 2"},
      {"lowercase system", R"({"system_filter": "snes"})", "unknown variant `snes`"},
      {"trailing text", R"({"legal_acknowledged": true} x)", "trailing characters"},
      {"two objects", R"({} {})", "trailing characters"},
      {"long array", "[false, false, false, 1, false, null, false, false]", "invalid length 8"},
      {"wrong array item", "[false, 0.7]", "expected a boolean"},
      {"top-level number", "7", "expected struct AppSettings"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "settings.json", c.text);
    auto loaded = SettingsStore::load(dir / "settings.json");
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error().kind, io::ErrorKind::InvalidData) << c.name;
    EXPECT_NE(loaded.error().message.find(c.message_part), std::string::npos)
        << c.name << ": " << loaded.error().message;
  }
}

TEST(SettingsFile, OtherReadFailuresAreNotInvalidData) {
  TempDir dir;
  // A directory in the file's place exists but cannot be read as a file. Reported as NotFound it
  // would look like a first start, and as InvalidData like damaged text.
  fs::create_directory(dir / "settings.json");
  auto loaded = SettingsStore::load(dir / "settings.json");
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().kind, io::ErrorKind::InvalidData);
  EXPECT_NE(loaded.error().kind, io::ErrorKind::NotFound);
}

TEST(SettingsFile, OversizedFileIsRefusedWithoutParsing) {
  TempDir dir;
  // Valid JSON padded past the cap: only the size can make it fail.
  write_file(dir / "settings.json", "{}" + std::string(settings::MAX_SETTINGS_FILE_BYTES, ' '));
  // The file is two bytes over the cap, and the refusal has the same kind as malformed text.
  auto loaded = SettingsStore::load(dir / "settings.json");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, io::ErrorKind::InvalidData);
}

TEST(SettingsChange, KeepsOtherKeysDropsUnknownOnesAndWritesClampedZoom) {
  TempDir dir;
  const fs::path path = dir / "settings.json";
  write_file(path, R"({"automatic_updates": true, "collection_zoom": 3, "system_filter": null,
                       "future": {"nested": [1, 2]}, "system_filter_x": "Wii"})");
  // The file is rewritten from the struct, so "future" and "system_filter_x" vanish, and the
  // latter must not be taken for system_filter. The zoom of 3 reaches the disk as 1.35 although
  // the edit never touches it.
  auto saved = SettingsStore::change(path, [](AppSettings& s) { s.legal_acknowledged = true; });
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->legal_acknowledged);
  EXPECT_TRUE(saved->automatic_updates);
  EXPECT_EQ(read_file(path),
            "{\n"
            "  \"legal_acknowledged\": true,\n"
            "  \"cover_art_opt_in\": false,\n"
            "  \"automatic_updates\": true,\n"
            "  \"collection_zoom\": 1.35,\n"
            "  \"favorites_only\": false,\n"
            "  \"menu_entry_declined\": false\n"
            "}");
}

TEST(SettingsChange, FirstChangeCreatesTheFile) {
  TempDir dir;
  const fs::path path = dir / "settings.json";
  // The edit starts from the defaults, since no file exists yet. The returned settings must equal
  // what a later load reads.
  auto saved = SettingsStore::change(path, [](AppSettings& s) {
    s.favorites_only = true;
    s.system_filter = System::PcEngine;
  });
  ASSERT_TRUE(saved);
  EXPECT_EQ(SettingsStore::load(path).value(), *saved);
  EXPECT_NE(read_file(path).find("\"system_filter\": \"PcEngine\",\n"), std::string::npos);
}

TEST(SettingsChange, ALoadFailureWritesNothing) {
  TempDir dir;
  const fs::path path = dir / "settings.json";
  // Both values agree, yet the repeated key alone makes the load fail.
  const std::string damaged = R"({"legal_acknowledged": true, "legal_acknowledged": true})";
  write_file(path, damaged);
  bool called = false;
  auto saved = SettingsStore::change(path, [&](AppSettings&) { called = true; });
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, io::ErrorKind::InvalidData);
  // Running the edit on defaults and saving the result would overwrite the user's damaged but
  // perhaps repairable file.
  EXPECT_FALSE(called);
  EXPECT_EQ(read_file(path), damaged);
}

TEST(SettingsChange, ASaveFailureKeepsThePreviousFile) {
  TempDir dir;
  // The folder of the file is a regular file: the write cannot happen.
  write_file(dir / "blocked", "x");
  auto saved = SettingsStore::change(dir / "blocked" / "settings.json",
                                     [](AppSettings& s) { s.automatic_updates = true; });
  ASSERT_FALSE(saved);
  // Replacing the regular file with a folder to make room would lose this content.
  EXPECT_EQ(read_file(dir / "blocked"), "x");
}

}  // namespace
