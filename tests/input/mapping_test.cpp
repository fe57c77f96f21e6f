/*
 * Exercises input maps from the built-in defaults, through binding edits and the key legend, to
 * the JSON file that stores them. The early tests work on plain SystemInputMap values, which map
 * key and pad button names to numeric button ids. The store tests share one cycle: load from a
 * directory, take port_maps for a system, edit a copy, then hand save both the edited and the
 * opened maps so it can tell which players changed. Where warnings matter, a LogCapture is created
 * before load so that it sees them.
 */
#include "input/mapping.h"

#include <SDL_keycode.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <functional>

#include "input/key_names.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using input::mapping::InputMapStore;
using input::mapping::SystemInputMap;
using rom_manager::System;
using Rows = std::vector<std::pair<std::string, std::string>>;

// Files in `dir` whose name starts with `prefix`.
std::vector<std::string> files_starting(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test that does not scan the rest of the name.
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  // directory_iterator gives entries in no specified order, so sorting is what makes whole-list
  // comparisons in the tests repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// A data directory so deep that input_maps.json's own path just fits the system's path
// limit, while any longer sibling name (a set-aside name, a temporary file) does not.
fs::path deep_data_dir(const fs::path& base) {
  // The base must be shorter than the target length, because the subtractions below are unsigned
  // and would wrap around.
  fs::path data = base;
  // PATH_MAX counts the closing NUL, hence the 1. With a PATH_MAX of 4096 the target is 4096 - 1 -
  // 16 - 5 = 4074, so the file's path has 4090 characters and five more would still fit. A suffix
  // such as ".damaged-" adds nine and goes over.
  const std::size_t target = PATH_MAX - 1 - std::string("/input_maps.json").size() - 5;
  while (data.string().size() + 201 < target) data /= std::string(200, 'd');
  // Each round of the loop adds 201 characters, a slash and 200 letters, which stays below the
  // usual 255-byte limit on one name. The loop leaves between 1 and 201 characters to fill, and
  // this last part, with its slash, lands exactly on the target.
  data /= std::string(target - data.string().size() - 1, 'e');
  fs::create_directories(data);
  return data;
}

// Compared byte for byte with what save writes, so indentation, key order, the one-line form of an
// empty object and the missing newline at the end all count.
const char* const EXAMPLE = R"({
  "version": 1,
  "systems": {
    "Nes": {
      "keyboard": {
        "ArrowUp": 4,
        "Z": 0
      },
      "gamepad": {
        "South": 0
      }
    },
    "Nes:P2": {
      "keyboard": {},
      "gamepad": {
        "East": 8
      }
    }
  }
})";

// The sizes catch an entry added or lost, and the spot checks catch a changed id. Several names
// may share one id: Space and Z both stand for button 0.
TEST(DefaultMap, HoldsTheBuiltInKeysAndButtons) {
  SystemInputMap map = input::mapping::default_system_map();
  EXPECT_EQ(map.keyboard.size(), 18u);
  EXPECT_EQ(map.gamepad.size(), 14u);
  EXPECT_EQ(map.keyboard.at("Space"), 0u);
  EXPECT_EQ(map.keyboard.at("Backspace"), 2u);
  EXPECT_EQ(map.keyboard.at("D"), 7u);
  EXPECT_EQ(map.gamepad.at("RightTrigger2"), 13u);
  EXPECT_EQ(map.gamepad.at("North"), 9u);
  for (const auto& [name, id] : map.keyboard) EXPECT_LT(id, 14u) << name;  // no L3 or R3
}

// The order is that of the full list, not numeric: directions 4 to 7 come first, then 0, 8, 1, 9
// and so on. A family leaves ids out without moving the rest, as the Game Gear does with 2.
TEST(SystemButtons, FamiliesKeepTheirSubsetInFullOrder) {
  using V = std::vector<uint32_t>;
  // The parentheses around the braced list are needed, since the preprocessor would otherwise
  // split the macro's arguments at its commas.
  EXPECT_EQ(input::mapping::system_buttons(System::Nes), (V{4, 5, 6, 7, 0, 8, 2, 3}));
  EXPECT_EQ(input::mapping::system_buttons(System::GameBoyAdvance),
            (V{4, 5, 6, 7, 0, 8, 10, 11, 2, 3}));
  EXPECT_EQ(input::mapping::system_buttons(System::GameGear), (V{4, 5, 6, 7, 0, 8, 3}));
  EXPECT_EQ(input::mapping::system_buttons(System::NeoGeo), (V{4, 5, 6, 7, 0, 8, 1, 9, 2, 3}));
  EXPECT_EQ(input::mapping::system_buttons(System::Atari2600), (V{4, 5, 6, 7, 0, 2, 3}));
  EXPECT_EQ(input::mapping::system_buttons(System::MegaDrive),
            (V{4, 5, 6, 7, 0, 8, 1, 9, 10, 11, 2, 3}));
  // Ids 14 and 15 are absent even here. The unknown system gets this list too, so it is not left
  // without buttons.
  const V full = {4, 5, 6, 7, 0, 8, 1, 9, 10, 11, 2, 3, 12, 13};
  for (System s : {System::PlayStation, System::Dreamcast, System::SegaSaturn, System::Unknown})
    EXPECT_EQ(input::mapping::system_buttons(s), full);
}

// The same id reads differently per family: 0 is "B (bottom)" on the NES and "✕ Cross" on the
// PlayStation. Ids from 16 up, even one as large as 4000000000, must yield the plain "Button" and
// not index past a table.
TEST(ButtonLabel, PerFamilyAndButtonAboveFifteen) {
  struct Case {
    System system;
    uint32_t id;
    std::string_view label;
  };
  const Case cases[] = {
      {System::Nes, 0, "B (bottom)"},       {System::Snes, 9, "X (top)"},
      {System::Nes, 6, "D-pad Left"},       {System::PlayStation, 0, "✕ Cross"},
      {System::Psp, 9, "△ Triangle"},       {System::PlayStation, 10, "L1"},
      {System::NeoGeo, 2, "Select / Coin"}, {System::NeoGeo, 1, "C"},
      {System::SegaSaturn, 12, "Z"},        {System::SegaSaturn, 13, "C"},
      {System::SegaSaturn, 4, "D-pad Up"},  {System::Nes, 15, "R3"},
      {System::Nes, 16, "Button"},          {System::PlayStation, 4000000000u, "Button"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(input::mapping::button_label(c.system, c.id), c.label) << c.id;
}

// Keys without a name, such as F1 or Shift, must give nullopt and not an empty or made-up string.
// Letters come back in upper case although SDL's key constants for them are lower case.
TEST(KeyName, NamedKeysOnly) {
  struct Case {
    SDL_Keycode key;
    std::optional<std::string_view> name;
  };
  const Case cases[] = {
      {SDLK_UP, "ArrowUp"},
      {SDLK_LEFT, "ArrowLeft"},
      {SDLK_ESCAPE, "Escape"},
      {SDLK_RETURN, "Enter"},
      {SDLK_BACKSPACE, "Backspace"},
      {SDLK_LEFTBRACKET, "OpenBracket"},
      {SDLK_QUOTE, "Quote"},
      {SDLK_EQUALS, "Equals"},
      {SDLK_0, "Num0"},
      {SDLK_9, "Num9"},
      {SDLK_a, "A"},
      {SDLK_z, "Z"},
      {SDLK_F1, std::nullopt},
      {SDLK_LSHIFT, std::nullopt},
      {SDLK_BACKQUOTE, std::nullopt},
      {SDLK_DELETE, std::nullopt},
      {SDLK_UNKNOWN, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(input::mapping::key_name(c.key), c.name) << c.key;
}

// These strings are the keys under "systems" in the saved file, so changing their form would cut
// existing files off from their maps. Player 1 has no ":P1" suffix.
TEST(MapKey, PlayerOneIsTheVariantName) {
  EXPECT_EQ(input::mapping::map_key(System::Nes, 1), "Nes");
  EXPECT_EQ(input::mapping::map_key(System::Nes, 2), "Nes:P2");
  EXPECT_EQ(input::mapping::map_key(System::GameBoyAdvance, 4), "GameBoyAdvance:P4");
  EXPECT_EQ(input::mapping::map_key(System::SegaSaturn, 1), "SegaSaturn");
}

// Binding does two things: it moves the source away from its former button, and it drops the other
// sources of the target button. The other button's remaining sources stay.
TEST(Binding, AButtonEndsWithExactlyOneKey) {
  SystemInputMap map = input::mapping::default_system_map();
  // "Z" moves from B to A; A loses "X"; B keeps "Space" only.
  input::mapping::bind_keyboard_key(map, "Z", 8);
  // The bool chooses the part to search: false for the keyboard, true for the gamepad.
  EXPECT_EQ(input::mapping::sources_for_button(map, false, 8), std::vector<std::string>{"Z"});
  EXPECT_EQ(input::mapping::sources_for_button(map, false, 0), std::vector<std::string>{"Space"});
  EXPECT_FALSE(map.keyboard.contains("X"));
  // A button with two keys keeps only the new one.
  input::mapping::bind_keyboard_key(map, "Q", 4);
  // Button 4 starts with both ArrowUp and W, and both must go when Q arrives.
  EXPECT_EQ(input::mapping::sources_for_button(map, false, 4), std::vector<std::string>{"Q"});
  // The gamepad part is untouched by keyboard bindings and the other way round.
  EXPECT_EQ(map.gamepad, input::mapping::default_system_map().gamepad);
  input::mapping::bind_gamepad_button(map, "North", 0);
  EXPECT_EQ(input::mapping::sources_for_button(map, true, 0), std::vector<std::string>{"North"});
  // North came from button 9 and was its one source, so 9 ends up with none. Nothing is swapped
  // in: South, which held button 0, is removed and not handed over to 9.
  EXPECT_TRUE(input::mapping::sources_for_button(map, true, 9).empty());
  EXPECT_FALSE(map.gamepad.contains("South"));
  EXPECT_EQ(map.keyboard.at("Q"), 4u);
}

// Rows follow the order of system_buttons, with the four directions folded into Move. Labels lose
// the position that button_label adds, so "B (bottom)" shows as "B". Sources for buttons the NES
// lacks do not appear, and the Pause row closes the list.
TEST(Legend, DefaultMapOnTheNes) {
  EXPECT_EQ(
      input::mapping::keyboard_legend_lines(input::mapping::default_system_map(), System::Nes),
      (Rows{{"Move", "Arrows · WASD"},
            {"B", "Space · Z"},
            {"A", "X"},
            {"Select", "Backspace · Tab"},
            {"Start", "Enter"},
            {"Pause", "Esc"}}));
}

TEST(Legend, LabelsOfTheSystemsFamily) {
  SystemInputMap map;
  // On the PlayStation, M on 10 comes before L on 12 because the rows follow button order, not key
  // order. N on 14 belongs to no button in the system's list, so it yields no row.
  map.keyboard = {{"K", 0}, {"L", 12}, {"M", 10}, {"N", 14}};
  // Only the system's own buttons, in its order; no direction keys, no Move row.
  EXPECT_EQ(input::mapping::keyboard_legend_lines(map, System::PlayStation),
            (Rows{{"✕ Cross", "K"}, {"L1", "M"}, {"L2", "L"}, {"Pause", "Esc"}}));
  EXPECT_EQ(input::mapping::keyboard_legend_lines(map, System::Nes),
            (Rows{{"B", "K"}, {"Pause", "Esc"}}));
  // Pause does not come from the map, so even an empty map produces that row.
  EXPECT_EQ(input::mapping::keyboard_legend_lines(SystemInputMap{}, System::Nes),
            (Rows{{"Pause", "Esc"}}));
}

// A group name replaces four keys only when each of them sits on its own direction. If one is
// missing or misplaced, the keys are listed singly, sorted by name whatever their direction: J on
// 5 comes before K on 4.
TEST(Legend, MoveRowGroupsOnlyCompleteSets) {
  struct Case {
    std::map<std::string, uint32_t> keys;
    std::string move;
  };
  const Case cases[] = {
      // RIGHT lacks "D": the arrows group, then the loose letters in byte order.
      {{{"ArrowUp", 4},
        {"W", 4},
        {"ArrowDown", 5},
        {"S", 5},
        {"ArrowLeft", 6},
        {"A", 6},
        {"ArrowRight", 7}},
       "Arrows · A · S · W"},
      {{{"W", 4}, {"S", 5}, {"A", 6}, {"D", 7}, {"I", 4}}, "WASD · I"},
      // The arrows in the wrong directions are no group.
      {{{"ArrowDown", 4}, {"ArrowUp", 5}, {"ArrowLeft", 6}, {"ArrowRight", 7}},
       "ArrowDown · ArrowLeft · ArrowRight · ArrowUp"},
      // A key on two directions is listed once.
      {{{"K", 4}, {"J", 5}}, "J · K"},
  };
  for (const Case& c : cases) {
    SystemInputMap map;
    map.keyboard = c.keys;
    auto rows = input::mapping::keyboard_legend_lines(map, System::Nes);
    // front() and back() on an empty vector are undefined, so the test has to stop here if no rows
    // came back.
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), (std::pair<std::string, std::string>{"Move", c.move}));
    EXPECT_EQ(rows.back(), (std::pair<std::string, std::string>{"Pause", "Esc"}));
  }
}

// Covers a whole round trip, and the difference between systems(), which holds what was stored,
// and port_maps(), which fills the gaps with defaults.
TEST(InputMapsFile, ExampleWrittenByteForByteAndReadBack) {
  test_support::TempDir dir;
  InputMapStore store = InputMapStore::load(dir.path());
  EXPECT_TRUE(store.systems().empty());

  // Nothing is stored yet, so all four ports hold the defaults. They serve as the baseline that
  // save compares with.
  std::array<SystemInputMap, 4> opened = store.port_maps(System::Nes);
  std::array<SystemInputMap, 4> edited;
  edited[0].keyboard = {{"Z", 0}, {"ArrowUp", 4}};
  edited[0].gamepad = {{"South", 0}};
  edited[1].gamepad = {{"East", 8}};
  // Players 3 and 4 are equal to what was opened, so they get no entry in the file. Left as empty
  // maps they would differ from the defaults and count as changed.
  edited[2] = opened[2];
  edited[3] = opened[3];
  ASSERT_TRUE(store.save(System::Nes, edited, opened));
  EXPECT_EQ(test_support::read_file(dir / "input_maps.json"), EXAMPLE);

  InputMapStore again = InputMapStore::load(dir.path());
  EXPECT_EQ(again.systems(), store.systems());
  EXPECT_EQ(again.systems().at("Nes:P2").gamepad.at("East"), 8u);
  // A stored empty part falls back to the defaults.
  auto ports = again.port_maps(System::Nes);
  // The fallback works per part and goes to the built-in map, not to player 1: port 2 gets the 18
  // default keys although player 1 has just two, while its stored gamepad part is kept as it is.
  EXPECT_EQ(ports[1].keyboard, input::mapping::default_system_map().keyboard);
  EXPECT_EQ(ports[1].gamepad, (std::map<std::string, uint32_t>{{"East", 8}}));
  EXPECT_EQ(ports[0].keyboard, edited[0].keyboard);
  EXPECT_EQ(ports[2], input::mapping::default_system_map());
}

// Passing the same maps as edited and opened means no player changed, so the defaults filled in by
// port_maps must not leak into the file as if they were the player's own choices.
TEST(InputMapsFile, EmptyStoreIsWrittenAsEmptyObject) {
  test_support::TempDir dir;
  InputMapStore store = InputMapStore::load(dir.path());
  auto maps = store.port_maps(System::Snes);
  ASSERT_TRUE(store.save(System::Snes, maps, maps));  // nothing changed: still written
  EXPECT_EQ(test_support::read_file(dir / "input_maps.json"),
            "{\n  \"version\": 1,\n  \"systems\": {}\n}");
}

// The file starts with three entries, and just one of them is edited. The other two must come
// through unchanged, including that of a different system.
TEST(InputMapsFile, SaveReplacesOnlyThePlayersThatChanged) {
  test_support::TempDir dir;
  test_support::write_file(dir / "input_maps.json", R"({
    "systems": {
      "Snes": {"keyboard": {"K": 0}, "gamepad": {"East": 0}},
      "Snes:P2": {"keyboard": {"J": 8}, "gamepad": {"West": 1}},
      "Nes": {"gamepad": {"North": 3}}
    }})");
  InputMapStore store = InputMapStore::load(dir.path());
  auto opened = store.port_maps(System::Snes);
  auto edited = opened;
  input::mapping::bind_gamepad_button(edited[1], "South", 1);
  ASSERT_TRUE(store.save(System::Snes, edited, opened));

  InputMapStore again = InputMapStore::load(dir.path());
  const auto& systems = again.systems();
  // Still three: players 3 and 4 were opened with defaults but not changed, so they add no
  // entries.
  ASSERT_EQ(systems.size(), 3u);
  EXPECT_EQ(systems.at("Snes").gamepad, (std::map<std::string, uint32_t>{{"East", 0}}));
  EXPECT_EQ(systems.at("Nes").gamepad, (std::map<std::string, uint32_t>{{"North", 3}}));
  // A part missing from the file is held as empty, and saving another system must not fill it with
  // defaults.
  EXPECT_TRUE(systems.at("Nes").keyboard.empty());
  // Player 2's whole map, both parts.
  EXPECT_EQ(systems.at("Snes:P2"), edited[1]);
  // Binding South to button 1 drops West, which held it before, so West must not survive in the
  // file through a merge with the old entry.
  EXPECT_EQ(systems.at("Snes:P2").gamepad, (std::map<std::string, uint32_t>{{"South", 1}}));
  // After a successful save the store in memory equals what a fresh load reads, so callers need
  // not reload.
  EXPECT_EQ(store.systems(), again.systems());
}

// Missing fields, unknown fields and white space around the object are accepted without a warning,
// and the file keeps its name. Repeated keys inside an unknown field do not matter either, and an
// empty system object still counts as an entry. The version may be any u32 up to 4294967295.
TEST(InputMapsFile, LenientShapes) {
  struct Case {
    const char* text;
    std::size_t systems;
  };
  const Case cases[] = {
      {R"({"systems": {}})", 0},
      {R"({"version": 1})", 0},
      {"{}", 0},
      {" \n\t{\"version\": 4294967295}\n\n ", 0},
      {R"({"version": 7, "extra": [1, {"a": 1, "a": 2}], "systems": {"Nes": {}}})", 1},
      {R"({"systems": {"Nes": {"keyboard": {"Z": 0}, "mouse": {"x": "y"}}}})", 1},
  };
  for (const Case& c : cases) {
    test_support::TempDir dir;
    test_support::LogCapture capture("warn");
    test_support::write_file(dir / "input_maps.json", c.text);
    InputMapStore store = InputMapStore::load(dir.path());
    EXPECT_EQ(store.systems().size(), c.systems) << c.text;
    EXPECT_TRUE(capture.lines().empty()) << c.text;
    EXPECT_EQ(files_starting(dir.path(), "input_maps.json"),
              std::vector<std::string>{"input_maps.json"});
  }
}

// An id that matches no button is harmless to the legend but must not be dropped or clamped, or a
// save would lose the user's data.
TEST(InputMapsFile, IdsAboveFifteenAreKeptAndSaved) {
  test_support::TempDir dir;
  test_support::write_file(dir / "input_maps.json",
                           R"({"systems": {"Nes": {"keyboard": {"Z": 4294967295, "X": 16}}}})");
  InputMapStore store = InputMapStore::load(dir.path());
  auto opened = store.port_maps(System::Nes);
  EXPECT_EQ(opened[0].keyboard.at("Z"), 4294967295u);
  EXPECT_EQ(input::mapping::keyboard_legend_lines(opened[0], System::Nes),
            (Rows{{"Pause", "Esc"}}));
  auto edited = opened;
  // The keyboard part is not touched. Changing the gamepad part makes player 1 count as changed,
  // so the whole map, large ids included, is written again.
  input::mapping::bind_gamepad_button(edited[0], "South", 8);
  ASSERT_TRUE(store.save(System::Nes, edited, opened));
  EXPECT_NE(test_support::read_file(dir / "input_maps.json").find("\"Z\": 4294967295"),
            std::string::npos);
}

// One fault anywhere discards the whole file, with no partial result. The file is renamed with its
// bytes unchanged, so its contents can still be recovered by hand.
TEST(InputMapsFile, DamagedFileIsSetAsideAndTheStoreStartsEmpty) {
  using namespace std::string_literals;
  struct Case {
    // A std::string, not a char pointer, because one case holds a NUL. Its s suffix keeps the
    // bytes after the NUL; without it the text would end there and be a valid object.
    std::string text;
    const char* message;  // part of the reader's message
  };
  // Columns count from 1. The object {"version": 1} has 14 characters, so text right behind it is
  // reported at column 15, and an x after a space at column 16.
  const Case cases[] = {
      {"{\"version\": 1, \"version\": 1}", "duplicate field `version` at line 1 column"},
      {R"({"systems": {"Nes": {"keyboard": {"Z": 0, "Z": 1}}}})", "duplicate key `Z` at line 1"},
      {R"({"systems": {"Nes": {"gamepad": {}, "gamepad": {}}}})", "duplicate field `gamepad`"},
      {"{\n  \"version\": -1\n}", "invalid value: integer `-1`, expected u32 at line 2 column"},
      {R"({"version": 1.5})", "invalid type: floating point `1.5`, expected u32 at line 1"},
      {R"({"version": 4294967296})", "integer `4294967296`, expected u32 at line 1"},
      {R"({"systems": {"Nes": {"keyboard": {"Z": "x"}}}})", "string \"x\", expected u32"},
      {R"({"systems": {"Nes": {"keyboard": {"Z": -3}}}})", "integer `-3`, expected u32"},
      {R"({"version": 1} x)", "trailing characters at line 1 column 16"},
      {R"({"version": 1}{})", "trailing characters at line 1 column 15"},
      // Only white space may stand around the object: no byte-order mark, and
      // nothing after a NUL.
      {"\xEF\xBB\xBF{\"version\": 1}", "expected value at line 1 column 1"},
      {"{\"version\": 1}\0{\"systems\": ["s, "trailing characters at line 1 column 15"},
      {R"([])", "expected struct InputMapsFile"},
      {R"({"systems": {"Nes": [1]}})", "expected struct SystemInputMap"},
      {"", "EOF while parsing a value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    test_support::TempDir dir;
    test_support::LogCapture capture("warn");
    test_support::write_file(dir / "input_maps.json", c.text);
    InputMapStore store = InputMapStore::load(dir.path());
    EXPECT_TRUE(store.systems().empty()) << c.text;
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u) << c.text;
    std::string start =
        "cartvale::input::mapping|warning|" + (dir / "input_maps.json").string() + " is damaged: ";
    EXPECT_EQ(lines[0].rfind(start, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
    auto names = files_starting(dir.path(), "input_maps.json");
    // The prefix matches the original name as well as a set-aside one, so a single match that
    // carries the suffix also proves that the original is gone.
    ASSERT_EQ(names.size(), 1u) << c.text;
    EXPECT_EQ(names[0].rfind("input_maps.json.damaged-", 0), 0u) << names[0];
    EXPECT_EQ(test_support::read_file(dir / names[0]), c.text);
  }
}

// The file itself can be opened, but the longer set-aside name goes over the path limit. Load must
// still return an empty store, and report the damage and the failed move as two separate warnings.
TEST(InputMapsFile, DamagedFileThatCannotBeMovedIsLoggedAndLeftInPlace) {
  test_support::TempDir dir;
  fs::path data = deep_data_dir(dir.path());
  test_support::write_file(data / "input_maps.json", "{\"version\": 1.5}");

  test_support::LogCapture capture("warn");
  InputMapStore store = InputMapStore::load(data);
  EXPECT_TRUE(store.systems().empty());
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" is damaged: "), std::string::npos);
  EXPECT_EQ(lines[1], "cartvale::input::mapping|warning|could not set it aside: " +
                          io::Error::from_errno(ENAMETOOLONG).text());
  EXPECT_EQ(test_support::read_file(data / "input_maps.json"), "{\"version\": 1.5}");
}

// No file is the normal state before the first save, so load neither warns nor creates one. The
// store knows its path all the same.
TEST(InputMapsFile, AbsentFileGivesEmptyStoreSilently) {
  test_support::TempDir dir;
  test_support::LogCapture capture("warn");
  InputMapStore store = InputMapStore::load(dir.path());
  EXPECT_TRUE(store.systems().empty());
  EXPECT_EQ(store.path(), dir / "input_maps.json");
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_FALSE(fs::exists(dir / "input_maps.json"));
}

// Unlike a damaged file, one that could not be read is left alone by load and moved out of the way
// by save, under a different suffix.
TEST(InputMapsFile, UnreadableFileIsSetAsideBeforeTheFirstSave) {
  test_support::TempDir dir;
  test_support::LogCapture capture("warn");
  // Something that exists and cannot be read as a file.
  fs::create_directory(dir / "input_maps.json");
  // The file inside shows later that the directory was moved whole and not emptied or replaced.
  test_support::write_file(dir / "input_maps.json" / "inside", "kept");
  InputMapStore store = InputMapStore::load(dir.path());
  EXPECT_TRUE(store.systems().empty());
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_NE(capture.lines()[0].find("input_maps.json could not be read"), std::string::npos)
      << capture.lines()[0];
  EXPECT_TRUE(fs::is_directory(dir / "input_maps.json"));  // nothing moves before a save

  auto opened = store.port_maps(System::Nes);
  auto edited = opened;
  input::mapping::bind_keyboard_key(edited[0], "K", 0);
  // A regular file cannot take the place of a directory, so this save can succeed only once the
  // directory has been moved away.
  ASSERT_TRUE(store.save(System::Nes, edited, opened));
  auto names = files_starting(dir.path(), "input_maps.json.unused-");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(test_support::read_file(dir / names[0] / "inside"), "kept");
  EXPECT_EQ(InputMapStore::load(dir.path()).systems().at("Nes").keyboard.at("K"), 0u);
}

// A FIFO or a device in the file's place is not read (a FIFO would wait for
// a writer for ever): it is an unreadable file and stays where it is. A file
// beyond any real size was readable, and is damaged.
TEST(InputMapsFile, SpecialAndOversizedFiles) {
  struct Case {
    const char* what;
    // Returns void because gtest's ASSERT macros need that. A failed ASSERT in here leaves only
    // the callback, and the loop body goes on.
    std::function<void(const fs::path&)> make;
    const char* log;  // part of the one warning
    bool set_aside;
  } cases[] = {
      {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       "input_maps.json could not be read: not a regular file", false},
      {"a link to an endless device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
       "input_maps.json could not be read: not a regular file", false},
      {"a file above the size limit",
       [](const fs::path& f) {
         // resize_file needs an existing file. It then grows it to 16777217 bytes, one more than
         // 16 MiB, without the test having to write them.
         test_support::write_file(f, "");
         fs::resize_file(f, (16u << 20) + 1);
       },
       "input_maps.json is damaged: file too large", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir dir;
    test_support::LogCapture capture("warn");
    c.make(dir / "input_maps.json");
    InputMapStore store = InputMapStore::load(dir.path());
    EXPECT_TRUE(store.systems().empty());
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_NE(capture.lines()[0].find(c.log), std::string::npos) << capture.lines()[0];
    auto names = files_starting(dir.path(), "input_maps.json");
    ASSERT_EQ(names.size(), 1u);
    // Checks both outcomes in one line: a damaged file must carry the suffix, and an unreadable
    // one must not.
    EXPECT_EQ(names[0].rfind("input_maps.json.damaged-", 0) == 0, c.set_aside) << names[0];
  }
}

// The deep directory lets load read the file, while save fails on a name that is too long. Save
// must therefore not commit the edit to memory before the write has succeeded, or the store and
// the file would disagree.
TEST(InputMapsFile, FailedSaveChangesNothingInMemory) {
  test_support::TempDir dir;
  fs::path data = deep_data_dir(dir.path());
  test_support::write_file(data / "input_maps.json",
                           R"({"systems": {"Nes": {"keyboard": {"K": 1}}}})");
  InputMapStore store = InputMapStore::load(data);
  // auto makes a copy here, so a change inside the store would show up in the comparison below.
  auto before = store.systems();
  auto opened = store.port_maps(System::Nes);
  auto edited = opened;
  input::mapping::bind_keyboard_key(edited[0], "K", 0);
  auto saved = store.save(System::Nes, edited, opened);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().os_code, ENAMETOOLONG);
  EXPECT_EQ(store.systems(), before);
  EXPECT_EQ(test_support::read_file(data / "input_maps.json"),
            R"({"systems": {"Nes": {"keyboard": {"K": 1}}}})");
}

// The reverse of key_name. A stored name that matches no key gives nullopt, so callers must allow
// for map entries without a key.
TEST(KeyNames, TurnBackIntoTheirKeys) {
  EXPECT_EQ(input::mapping::key_for_name("A"), SDLK_a);
  EXPECT_EQ(input::mapping::key_for_name("Num7"), SDLK_7);
  EXPECT_EQ(input::mapping::key_for_name("ArrowLeft"), SDLK_LEFT);
  EXPECT_EQ(input::mapping::key_for_name("Enter"), SDLK_RETURN);
  EXPECT_EQ(input::mapping::key_for_name("Space"), SDLK_SPACE);
  EXPECT_EQ(input::mapping::key_for_name("NoSuchKey"), std::nullopt);
  EXPECT_EQ(input::mapping::key_for_name("a"), std::nullopt) << "names are case-sensitive";
}

}  // namespace
