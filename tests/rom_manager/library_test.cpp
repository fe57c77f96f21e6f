/*
 * Covers the stored game collection: the hash behind game ids, the JSON layout of library.json,
 * the errors a bad file gives, the operations on a loaded collection and what start-up makes of
 * it. The file tests write text or save a Library, load it again through the data directory, and
 * compare values, messages or bytes. Their fixture supplies directories and environment variables
 * of its own, because loading and reconciling also look into the BIOS folder. The operation tests
 * work on a Library in memory, with real files where their presence or content matters.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "rom_manager/mod.h"
#include "rom_manager/storage.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using rom_manager::Library;
using rom_manager::RomEntry;
using rom_manager::System;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

namespace {

// A data directory of its own, and a BIOS folder inside the test's root so
// that the machine's folders never show up in a collection.
class Collection : public ::testing::Test {
 protected:
  // The environment is set before the directories are created, and both happen before a test body
  // runs, so the first load already sees the test's own BIOS folder.
  Collection()
      : data_env_("CARTVALE_DATA_DIR", data().string()),
        root_env_("CARTVALE_ROOT", (tmp_ / "root").string()),
        legacy_env_("HOLLOWFEN_ROOT", std::nullopt) {
    fs::create_directories(bios());
    fs::create_directories(data());
  }
  fs::path data() const { return tmp_ / "data"; }
  fs::path bios() const { return tmp_ / "root/bios"; }
  fs::path library_file() const { return data() / "library.json"; }

  // The file as written, then loaded.
  io::Result<Library> load_text(const std::string& text) {
    // Replaces the file from an earlier call, so one test can feed many texts through the same
    // data directory.
    write_file(library_file(), text);
    return Library::load(data());
  }

  // Must stay the first member. Members are initialised in the order they are declared, and the
  // environment members below build their values from tmp_ through data().
  TempDir tmp_;
  ScopedEnv data_env_;
  ScopedEnv root_env_;
  ScopedEnv legacy_env_;
};

// The title comes from the id ("a" gives "Game a") and the system is Nes unless a test changes it.
// Without a hash argument the game has no fingerprint, a case that several matching tests depend
// on.
RomEntry game(std::string id, fs::path path, std::optional<std::string> hash = std::nullopt) {
  RomEntry entry;
  entry.id = std::move(id);
  entry.title = "Game " + entry.id;
  entry.path = std::move(path);
  entry.system = System::Nes;
  entry.content_hash = std::move(hash);
  return entry;
}

// The text lands unchanged between the braces of a single game. A caller can therefore close that
// object itself and open a second one, as the test for bad ids does.
std::string game_object(const std::string& fields) {
  return R"({"roms": [{)" + fields + R"(}], "bios_files": []})";
}

}  // namespace

// ------------------------------------------------------------------ ids

TEST(GameId, SipHashVectorsAndTheStreamingForm) {
  // The digits are fixed on purpose. Printed in hex, this hash serves as a game id, so another
  // result for the same text would no longer match ids already saved.
  EXPECT_EQ(fmt::format("{:x}", rom_manager::hash_path("arcade:Neo Geo:mslug")),
            "a59b1530bb2d4043");
  EXPECT_EQ(fmt::format("{:x}", rom_manager::hash_path("")), "30406ea523c53def");
  // Invalid UTF-8 is hashed as its replacement character.
  EXPECT_EQ(rom_manager::hash_path("/g/Caf\xe9.nes"),
            rom_manager::hash_path("/g/Caf\xef\xbf\xbd.nes"));

  // Fed in pieces of every size, the hash is the same.
  rom_manager::SipHasher13 pieces;
  // The pieces are 3, 15, 2 and 1 bytes long, so none of them ends on an eight-byte block, the
  // unit SipHash works in, and the hasher has to carry the remainder from one call to the next.
  pieces.write("arc");
  pieces.write("ade:Neo Geo:msl");
  pieces.write("ug");
  // write adds nothing of its own, so the closing 0xFF that hash_path puts after the text has to
  // be fed by hand here. write_text, used below, appends it.
  pieces.write(std::string_view("\xff", 1));
  EXPECT_EQ(pieces.finish(), rom_manager::hash_path("arcade:Neo Geo:mslug"));
  rom_manager::SipHasher13 text;
  text.write_text("arcade:Neo Geo:mslug");
  // finish is called on the same hasher for the second time and gives the same value, so it must
  // not change the state it reads.
  EXPECT_EQ(text.finish(), pieces.finish());
  // Two texts are not their concatenation: each ends in its own 0xFF.
  rom_manager::SipHasher13 two;
  two.write_text("PlayStation");
  two.write_text("game");
  EXPECT_NE(two.finish(), rom_manager::hash_path("PlayStationgame"));

  // The accepted ids are made of ASCII letters, digits, '-' and '_'. The empty id is refused, and
  // so is one with a slash, a dot, a space or an accented letter.
  for (const char* id : {"a59b1530bb2d4043", "A-b_9"})
    EXPECT_TRUE(rom_manager::is_valid_game_id(id));
  for (const char* id : {"", "a/b", "a.b", "..", "a b", "\xc3\xa9"})
    EXPECT_FALSE(rom_manager::is_valid_game_id(id)) << id;
}

// ------------------------------------------------------------- the file

TEST_F(Collection, WritesTheFixedLayoutByteForByte) {
  // Three games cover the forms a record can take: one with every optional field set, one outside
  // the data directory with a disc total but no disc list, and one whose disc set is empty.
  Library library;
  RomEntry full = game("abc", data() / "roms/abc/Game.nes", std::string(64, 'e'));
  // The title mixes what JSON must escape (quote, backslash, control characters) with an accented
  // letter, which is written as plain UTF-8 and not as an escape.
  full.title = "Say \"hi\" \\ Caf\xc3\xa9\x01\n";
  full.system = System::GameBoyAdvance;
  full.last_played = 1767139200;
  full.multi_disc = rom_manager::disc_set::MultiDiscInfo{3, {1, 2}};
  library.roms.push_back(full);
  RomEntry plain = game("d-2", "/elsewhere/x.sfc");
  plain.system = System::Snes;
  // An empty list of present discs is left out of the file, so this set is written with its total
  // alone.
  plain.multi_disc = rom_manager::disc_set::MultiDiscInfo{2, {}};
  library.roms.push_back(plain);
  RomEntry empty_set = game("e_3", data() / "imports/pack/x.cue");
  // A set with neither total nor discs is still written, as {}, and so stays distinct from a game
  // without a set, which gets no multi_disc key at all.
  empty_set.multi_disc = rom_manager::disc_set::MultiDiscInfo{};
  library.roms.push_back(empty_set);
  library.bios_files = {bios() / "scph1001.bin"};

  ASSERT_TRUE(library.save(data()));
  // Paths below the data directory are stored relative to it, others as they are; the BIOS folder
  // lies outside and keeps its full path. Absent optional values have no key, favorites is written
  // even when empty, and the file ends without a newline.
  const std::string expected = R"({
  "roms": [
    {
      "id": "abc",
      "title": "Say \"hi\" \\ Café\u0001\n",
      "path": "roms/abc/Game.nes",
      "system": "GameBoyAdvance",
      "last_played": 1767139200,
      "multi_disc": {
        "total": 3,
        "present": [
          1,
          2
        ]
      },
      "content_hash": "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"
    },
    {
      "id": "d-2",
      "title": "Game d-2",
      "path": "/elsewhere/x.sfc",
      "system": "Snes",
      "multi_disc": {
        "total": 2
      }
    },
    {
      "id": "e_3",
      "title": "Game e_3",
      "path": "imports/pack/x.cue",
      "system": "Nes",
      "multi_disc": {}
    }
  ],
  "bios_files": [
    ")" + (bios() / "scph1001.bin").string() +
                               R"("
  ],
  "favorites": []
})";
  EXPECT_EQ(read_file(library_file()), expected);

  // And back: the same collection, paths absolute again. The BIOS path is
  // gone because that file does not exist; the load itself keeps it.
  write_file(bios() / "scph1001.bin", "x");
  auto loaded = Library::load(data());
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, library);

  // Empty lists are written as [] on one line, not opened and closed on two.
  Library nothing;
  ASSERT_TRUE(nothing.save(data()));
  EXPECT_EQ(read_file(library_file()),
            "{\n  \"roms\": [],\n  \"bios_files\": [],\n  \"favorites\": []\n}");
}

// Each text is written to library.json and loaded. Unknown keys are ignored, even when repeated,
// as "version" shows, while a known key given twice is an error. The limits are tried just past
// their end: 4294967296 is one more than a u32 can hold, and 100000 open brackets must end in an
// error instead of using up the stack.
TEST_F(Collection, ReadsWhatTheFormatAllowsAndNothingElse) {
  // Where a row gives a column, it is the place at which the parser notices the problem. {"roms":
  // []} is 12 characters long, and a missing field is known only at the closing brace, hence
  // column 12. In the row with trailing text the object ends at column 30, a space follows, and
  // the stray x stands at 32.
  struct Case {
    const char* what;
    std::string text;
    // Empty: the load succeeds.
    std::string error_start;
  } cases[] = {
      {"no favorites", R"({"roms": [], "bios_files": []})", ""},
      {"leading whitespace and null optionals",
       "\n\t " + game_object(R"("id": "a", "title": "t", "path": "p", "system": "Nes",
           "last_played": null, "multi_disc": null, "content_hash": null)"),
       ""},
      {"unknown keys", R"({"roms": [{"id": "a", "title": "t", "path": "p", "system": "Nes",
           "rating": 5, "multi_disc": {"present": [2], "extra": 1}}],
           "bios_files": [], "version": 3, "version": 4})",
       ""},
      {"no bios_files", R"({"roms": []})", "missing field `bios_files` at line 1 column 12"},
      {"no roms", R"({"bios_files": []})", "missing field `roms`"},
      {"duplicate roms", "{\"roms\": [],\n \"roms\": [], \"bios_files\": []}",
       "duplicate field `roms` at line 2 column 2"},
      {"duplicate game key", game_object(R"("id": "a", "id": "b", "title": "t", "path": "p",
           "system": "Nes")"),
       "duplicate field `id`"},
      {"game without system", game_object(R"("id": "a", "title": "t", "path": "p")"),
       "missing field `system`"},
      {"wrong-case system", game_object(R"("id": "a", "title": "t", "path": "p", "system": "nes")"),
       "unknown variant `nes`, expected one of `Nes`, `Snes`"},
      {"negative last_played",
       game_object(R"("id": "a", "title": "t", "path": "p", "system": "Nes", "last_played": -1)"),
       "invalid value: number `-1`, expected u64"},
      {"fractional last_played",
       game_object(R"("id": "a", "title": "t", "path": "p", "system": "Nes", "last_played": 1.5)"),
       "invalid value: number `1.5`, expected u64"},
      {"total above u32", game_object(R"("id": "a", "title": "t", "path": "p", "system": "Nes",
           "multi_disc": {"total": 4294967296})"),
       "invalid value: number `4294967296`, expected u32"},
      {"id of the wrong type",
       game_object(R"("id": 7, "title": "t", "path": "p", "system": "Nes")"),
       "invalid type: number `7`, expected a string"},
      {"not an object", "[]", "invalid type: an array, expected struct Library at line 1 column 1"},
      {"syntax error", "{\n  \"roms\": [,]\n}", "expected value at line 2 column 12"},
      {"trailing text", R"({"roms": [], "bios_files": []} x)",
       "trailing characters at line 1 column 32"},
      {"empty file", "", "EOF while parsing a value at line 1 column 1"},
      {"unterminated", R"({"roms": [)", "EOF while parsing"},
      {"invalid UTF-8 in a string", "{\"roms\": [], \"bios_files\": [\"\xff\"]}",
       "invalid unicode code point at line 1 column 30"},
      {"nesting without end", std::string(100000, '['), "recursion limit exceeded"},
      {"lone surrogate", R"({"roms": [], "bios_files": ["\ud800"]})", "lone leading surrogate"},
  };
  for (const auto& c : cases) {
    auto loaded = load_text(c.text);
    if (c.error_start.empty()) {
      // GoogleTest evaluates the streamed text only if the check fails, so error() is not called
      // on a result that holds a Library.
      EXPECT_TRUE(loaded) << c.what << ": " << loaded.error().message;
      continue;
    }
    // ASSERT rather than EXPECT: the lines below read error(), which needs a failed result.
    ASSERT_FALSE(loaded) << c.what;
    EXPECT_EQ(loaded.error().kind, io::ErrorKind::Other) << c.what;
    // Just the start is compared, so a row may leave out the position or the rest of a long list
    // of expected names.
    EXPECT_EQ(loaded.error().message.substr(0, c.error_start.size()), c.error_start)
        << c.what << ": " << loaded.error().message;
    // Rows that leave out the position still need one in the message, whatever its numbers are.
    EXPECT_NE(loaded.error().message.find(" at line "), std::string::npos) << c.what;
  }

  // The first game is valid and the bad id sits in the second, so checking the first entry alone
  // would not be enough. The text closes the first object and opens the next inside the string
  // given to game_object.
  for (const char* id : {"a/b", "a.b", "", "../x"}) {
    auto loaded = load_text(
        game_object(R"("id": "ok", "title": "t", "path": "p", "system": "Nes"}, {"id": ")" +
                    std::string(id) + R"(", "title": "t", "path": "p", "system": "Nes")"));
    ASSERT_FALSE(loaded) << id;
    // The JSON itself is well formed here, so the error has another kind than the parse errors
    // above and its message names no line or column.
    EXPECT_EQ(loaded.error().kind, io::ErrorKind::InvalidData);
    EXPECT_EQ(loaded.error().message, "invalid game ID");
  }
}

// Loading keeps just the fields the collection knows, and saving writes from those, so "rating"
// and "theme" are lost at the first save. Optional fields that were absent must not come back as
// null either, which is why the saved text is searched for their names.
TEST_F(Collection, UnknownKeysAreGoneAfterTheNextSaveAndOptionalsStayAbsent) {
  auto loaded = load_text(R"({"roms": [{"id": "a", "title": "t", "path": "roms/a/x.nes",
      "system": "Nes", "rating": 5}], "bios_files": [], "favorites": ["a"], "theme": "dark"})");
  ASSERT_TRUE(loaded) << loaded.error().message;
  // The file holds roms/a/x.nes; loading puts the data directory in front.
  EXPECT_EQ(loaded->roms.at(0).path, data() / "roms/a/x.nes");
  EXPECT_EQ(loaded->roms[0].last_played, std::nullopt);
  ASSERT_TRUE(loaded->save(data()));
  const std::string saved = read_file(library_file());
  EXPECT_EQ(saved.find("rating"), std::string::npos);
  EXPECT_EQ(saved.find("theme"), std::string::npos);
  EXPECT_EQ(saved.find("last_played"), std::string::npos);
  EXPECT_EQ(saved.find("content_hash"), std::string::npos);
  EXPECT_EQ(saved.find("multi_disc"), std::string::npos);
  EXPECT_NE(saved.find("\"favorites\": [\n    \"a\"\n  ]"), std::string::npos);
}

TEST_F(Collection, APathThatIsNotUtf8FailsTheSaveAndWritesNothing) {
  write_file(library_file(), "previous");
  // The bad path is tried once among the games and once among the BIOS files. In both rounds a
  // valid game comes first, so the save has good data to write before it meets the path it cannot
  // express in JSON.
  for (bool in_bios : {false, true}) {
    Library library;
    library.roms.push_back(game("a", data() / "roms/a/ok.nes"));
    if (in_bios) {
      library.bios_files.push_back("/outside/Caf\xe9.bin");
    } else {
      library.roms.push_back(game("b", "/outside/Caf\xe9.nes"));
    }
    auto saved = library.save(data());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, io::ErrorKind::Other);
    EXPECT_EQ(saved.error().message, "path contains invalid UTF-8 characters");
    // The old content must survive, so every path has to be converted before library.json is
    // replaced.
    EXPECT_EQ(read_file(library_file()), "previous");
  }
}

// Two games lie inside the data directory and one outside. After the folder is renamed, the first
// two must be found below the new place and the third must keep its path.
TEST_F(Collection, MovingTheDataDirectoryMovesThePaths) {
  Library library;
  library.roms.push_back(game("a", data() / "roms/a/x.nes"));
  library.roms.push_back(game("b", data() / "imports/pack/y.gba"));
  library.roms.push_back(game("c", "/elsewhere/z.sfc"));
  write_file(data() / "roms/a/x.nes", "x");
  ASSERT_TRUE(library.save(data()));
  // Loading from the unmoved directory first shows that the change to relative paths and back
  // loses nothing.
  auto same = Library::load(data());
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, library);

  const fs::path moved = tmp_ / "moved/data";
  // rename does not create the parent of its target, so it has to exist beforehand.
  fs::create_directories(moved.parent_path());
  fs::rename(data(), moved);
  // The environment variable still names the old directory; the paths are resolved against the
  // argument of load.
  auto loaded = Library::load(moved);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->roms.at(0).path, moved / "roms/a/x.nes");
  EXPECT_EQ(loaded->roms.at(1).path, moved / "imports/pack/y.gba");
  EXPECT_EQ(loaded->roms.at(2).path, "/elsewhere/z.sfc");
  EXPECT_EQ(read_file(loaded->roms[0].path), "x");
}

// A missing library.json is a normal first start and gives an empty collection without an error.
// Any other trouble in reaching the file must be reported, or a later save could replace games
// that are still there.
TEST_F(Collection, OnlyAMissingFileMeansANewCollection) {
  write_file(bios() / "scph1001.bin", "x");
  auto fresh = Library::load(data());
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->roms.empty());
  // The BIOS scan runs for a new collection too.
  EXPECT_EQ(fresh->bios_files, std::vector<fs::path>{bios() / "scph1001.bin"});

  // A file whose metadata cannot be read is not a missing file.
  fs::create_symlink("library.json", library_file());
  // The link points at its own name, so following it ends in ELOOP and not in "no such file".
  // Treating every failed look-up as a missing file would pass this off as a new collection.
  auto looped = Library::load(data());
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().os_code, ELOOP);
}

// Files a fuzzing and fault-injection run found accepted, or waited on for
// ever: each is a damaged collection, set aside at start-up and kept.
TEST_F(Collection, FilesThatAreNoCollectionAreSetAsideWhole) {
  using namespace std::string_literals;
  const std::string entry = R"({"id": "a", "title": "t", "path": "p", "system": "Nes"})";
  struct Case {
    const char* what;
    // Creates the damaged file at the given path. It is a function and not a text because some
    // cases need a FIFO, a link or a very large file.
    std::function<void(const fs::path&)> make;
    std::string error;
  } cases[] = {
      {"a byte-order mark",
       [](const fs::path& f) {
         write_file(f, "\xEF\xBB\xBF" +
                           game_object(R"("id": "a", "title": "t", "path": "p", "system": "Nes")"));
       },
       "expected value at line 1 column 1"},
      {"a NUL and more after the object",
       [](const fs::path& f) {
         // The s suffix makes the joined literals a std::string of full length. As a plain
         // character pointer the text would end at the NUL, and the file would hold a valid
         // collection.
         write_file(f, R"({"roms": [], "bios_files": []})"
                       "\0{\"x\": 1}"s);
       },
       "trailing characters at line 1 column 31"},
      {"two games with one id",
       [&](const fs::path& f) {
         // The same entry is put in twice. Each is valid alone, so the repeat shows up only when
         // ids are compared across the list.
         write_file(f, R"({"roms": [)" + entry + ", " + entry + R"(], "bios_files": []})");
       },
       "duplicate game ID"},
      {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       "not a regular file"},
      {"a link to an endless device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
       "not a regular file"},
      {"a file above the size limit",
       [](const fs::path& f) {
         // resize_file works on an existing file, so an empty one is made first.
         write_file(f, "");
         // 256u << 20 is 268435456 bytes, and one more is just above the limit. The file is
         // extended without writing its content, which keeps the case quick.
         fs::resize_file(f, (256u << 20) + 1);
       },
       "file too large"},
  };
  // Every case gets a directory of its own, so the single entry found at the end must be the file
  // that was moved aside.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const fs::path dir = tmp / "data";
    fs::create_directories(dir);
    const fs::path file = dir / "library.json";
    c.make(file);
    // The plain load comes first and must leave the file where it is; start_collection then meets
    // the same file and moves it. A FIFO without a writer would block a simple open for reading,
    // and /dev/zero has no end, so the kind of file has to be settled before any reading.
    auto loaded = Library::load(dir);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, c.error);

    auto startup = rom_manager::start_collection(dir);
    EXPECT_TRUE(startup.writable);
    EXPECT_TRUE(startup.library.roms.empty());
    ASSERT_TRUE(startup.notice);
    EXPECT_NE(startup.notice->text.find("Could not load library: " + c.error + "."),
              std::string::npos)
        << startup.notice->text;
    // The file itself, whatever it is, moves aside unchanged.
    std::error_code ec;
    // symlink_status looks at the name itself and does not follow a link, so a link left in place
    // would be noticed whatever it points to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file, ec)));
    std::vector<fs::path> aside;
    for (const auto& found : fs::directory_iterator(dir)) aside.push_back(found.path());
    // One entry also means that start-up wrote no new library.json beside the old file.
    ASSERT_EQ(aside.size(), 1u);
    // rfind with position 0 can match only at the beginning, so this tests for a prefix and leaves
    // the rest of the name open.
    EXPECT_EQ(aside[0].filename().string().rfind("library.json.damaged-", 0), 0u);
  }
}

// The disc list is read as a set: sorted, without repeats and without disc 0,
// so that the label, the missing discs and the completeness agree.
TEST_F(Collection, DiscListsAreReadAsSets) {
  // The total is 2 in every row. For [3, 1, 3, 0] the repeat and the 0 go and 1 and 3 remain: the
  // label counts two discs, yet disc 2 is missing and the set is incomplete. Completeness thus
  // follows from which numbers are there, not from how many.
  struct Case {
    const char* present;
    std::vector<std::uint32_t> read;
    bool incomplete;
    std::string label;
  } cases[] = {
      {"[2, 1]", {1, 2}, false, "Discs 2/2"},
      {"[1, 1]", {1}, true, "Discs 1/2 — missing 2"},
      {"[0, 2]", {2}, true, "Discs 1/2 — missing 1"},
      {"[3, 1, 3, 0]", {1, 3}, true, "Discs 2/2 — missing 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.present);
    auto loaded = load_text(game_object(R"("id": "a", "title": "t", "path": "p", "system": "Nes",
        "multi_disc": {"total": 2, "present": )" +
                                        std::string(c.present) + "}"));
    ASSERT_TRUE(loaded) << loaded.error().message;
    const auto& info = *loaded->roms.at(0).multi_disc;
    EXPECT_EQ(info.present, c.read);
    EXPECT_EQ(info.is_incomplete(), c.incomplete);
    EXPECT_EQ(info.status_label(), c.label);
    // A save and a second load must give the same list, so the cleaned form is stable.
    ASSERT_TRUE(loaded->save(data()));
    auto again = Library::load(data());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->roms.at(0).multi_disc->present, c.read);
  }
}

// ------------------------------------------------------------ operations

TEST(CollectionOperations, UpsertMatchesByIdPathOrFingerprint) {
  // The two games differ in one point that matters below: "a" has a fingerprint and a last-played
  // time, "b" has neither.
  Library library;
  RomEntry first = game("a", "/g/a.nes", "h1");
  first.last_played = 100;
  library.roms.push_back(first);
  library.roms.push_back(game("b", "/g/b.nes"));

  // Same path, written differently, new id: replaced in place, keeps the
  // last-played time and fingerprint it had.
  library.upsert_rom_entry(game("a2", "/g//a.nes/"));
  ASSERT_EQ(library.roms.size(), 2u);
  EXPECT_EQ(library.roms[0].id, "a2");
  EXPECT_EQ(library.roms[0].last_played, 100u);
  EXPECT_EQ(library.roms[0].content_hash, "h1");

  // Same fingerprint, other id and path: that game takes the new id.
  RomEntry moved = game("c", "/new/c.nes", "h1");
  moved.system = System::Snes;
  // This entry brings its own time, so 200 replaces the stored 100; a stored time is kept only
  // where the new entry has none.
  moved.last_played = 200;
  library.upsert_rom_entry(moved);
  ASSERT_EQ(library.roms.size(), 2u);
  EXPECT_EQ(library.roms[0].id, "c");
  EXPECT_EQ(library.roms[0].path, "/new/c.nes");
  EXPECT_EQ(library.roms[0].system, System::Snes);
  EXPECT_EQ(library.roms[0].last_played, 200u);

  // The same id: replaced, including a cleared disc set.
  library.edit_game(1, [](RomEntry& game) {
    game.multi_disc = rom_manager::disc_set::MultiDiscInfo{2, {1}};
  });
  library.upsert_rom_entry(game("b", "/g/b2.nes", "h2"));
  EXPECT_EQ(library.roms[1].path, "/g/b2.nes");
  EXPECT_EQ(library.roms[1].multi_disc, std::nullopt);
  EXPECT_EQ(library.roms[1].content_hash, "h2");

  // A game without a fingerprint matches nothing by fingerprint.
  library.edit_game(1, [](RomEntry& game) { game.content_hash.reset(); });
  // Game "b" and the new "d" both lack a fingerprint now. Two absent values compare equal as
  // optionals, so without a check for presence "d" would replace "b" instead of becoming a third
  // game.
  library.upsert_rom_entry(game("d", "/g/d.nes"));
  ASSERT_EQ(library.roms.size(), 3u);
  EXPECT_EQ(library.roms[2].id, "d");
}

// An absent id is appended and a present one removed, so toggling "x" twice leaves the list as it
// was. With "b" listed twice a single toggle takes out the first and leaves the second. Toggling
// "a" twice moves it to the end, because it comes back as a new entry.
TEST(CollectionOperations, FavouritesToggle) {
  Library library;
  library.favorites = {"a", "b", "c", "b"};
  library.toggle_favorite("x");
  library.toggle_favorite("x");
  EXPECT_EQ(library.favorites, (std::vector<std::string>{"a", "b", "c", "b"}));
  library.toggle_favorite("b");
  EXPECT_EQ(library.favorites, (std::vector<std::string>{"a", "c", "b"}));
  library.toggle_favorite("a");
  library.toggle_favorite("a");
  EXPECT_EQ(library.favorites, (std::vector<std::string>{"c", "b", "a"}));
}

TEST(CollectionOperations, MissingGamesAndRestoring) {
  TempDir tmp;
  write_file(tmp / "present.nes", "x");
  Library library;
  // The one game whose file exists; the other two point at files that were not created.
  library.roms.push_back(game("here", tmp / "present.nes", "h0"));
  library.roms.push_back(game("gone1", tmp / "gone1.nes", "h1"));
  library.roms.push_back(game("gone2", tmp / "gone2.nes"));

  // The fingerprint decides here: no game has the id "x", but "gone1" carries h1.
  EXPECT_EQ(library.missing_game_for("x", std::string("h1")), "gone1");
  // A game without a fingerprint matches by id even when one is given.
  EXPECT_EQ(library.missing_game_for("gone2", std::string("zz")), "gone2");
  // "gone1" has a fingerprint of its own and it differs from the one given, so the matching id is
  // not enough. With no fingerprint given, in the next check, the id decides.
  EXPECT_EQ(library.missing_game_for("gone1", std::string("zz")), std::nullopt);
  EXPECT_EQ(library.missing_game_for("gone1", std::nullopt), "gone1");
  // A game whose file is there is never restored.
  EXPECT_EQ(library.missing_game_for("here", std::string("h0")), std::nullopt);

  // Passing no fingerprint keeps the stored h1, while the call for "gone2" fills in the one that
  // was missing.
  library.restore_rom_file("gone1", tmp / "back.nes", std::nullopt);
  EXPECT_EQ(library.roms[1].path, tmp / "back.nes");
  EXPECT_EQ(library.roms[1].content_hash, "h1");
  library.restore_rom_file("gone2", tmp / "back2.nes", std::string("h2"));
  EXPECT_EQ(library.roms[2].content_hash, "h2");
  // An id that no game has must change nothing, so the whole collection is compared with a copy.
  const Library before = library;
  library.restore_rom_file("nobody", tmp / "x.nes", std::string("h9"));
  EXPECT_EQ(library, before);
}

// Fingerprints are computed late, during the search itself, and only for games that lack one and
// whose file has the size asked for. The results stay in the entries, so a later search need not
// read those files again.
TEST(CollectionOperations, FingerprintsOnDemandAreComputedForEveryCandidateAndKept) {
  TempDir tmp;
  write_file(tmp / "one.nes", "abc");
  write_file(tmp / "two.nes", "xyz");
  write_file(tmp / "long.nes", "abcd");
  fs::create_directories(tmp / "dir.nes");
  Library library;
  library.roms.push_back(game("one", tmp / "one.nes"));
  library.roms.push_back(game("two", tmp / "two.nes"));
  library.roms.push_back(game("long", tmp / "long.nes"));
  library.roms.push_back(game("dir", tmp / "dir.nes"));
  library.roms.push_back(game("known", tmp / "gone.nes", std::string("k")));

  // The stored "k" matches although its file is gone and 999 is no file's size. No file has to be
  // read for that, as the next line shows.
  EXPECT_TRUE(library.contains_content_hash("k", 999));
  EXPECT_FALSE(library.roms[0].content_hash);

  const std::string abc = rom_manager::storage::content_fingerprint(tmp / "one.nes").value();
  EXPECT_TRUE(library.contains_content_hash(abc, 3));
  // Both files of three bytes were fingerprinted, not just the match.
  EXPECT_EQ(library.roms[0].content_hash, abc);
  EXPECT_TRUE(library.roms[1].content_hash.has_value());
  // Four bytes cannot match a search for three, so the file is not read. The directory is passed
  // over too, despite its .nes name.
  EXPECT_FALSE(library.roms[2].content_hash.has_value());
  EXPECT_FALSE(library.roms[3].content_hash.has_value());
  EXPECT_FALSE(library.contains_content_hash(std::string(64, '0'), 3));
}

TEST(CollectionOperations, AFailedFingerprintIsLoggedAndLeftOut) {
  TempDir tmp;
  // A .cue sheet with no track lines cannot be fingerprinted.
  write_file(tmp / "bad.cue", "REM nothing\n");
  Library library;
  library.roms.push_back(game("bad", tmp / "bad.cue"));
  // The message has level debug, so the capture asks for that level and is in place before the
  // call.
  test_support::LogCapture logs("debug");
  // The sheet is 12 bytes long, so the size given makes it a candidate and the fingerprint is
  // really tried. The failure counts as no match and the game stays without a fingerprint.
  EXPECT_FALSE(library.contains_content_hash(std::string(64, '0'), 12));
  EXPECT_FALSE(library.roms[0].content_hash);
  // The expected text stops after the colon, which leaves the reason open.
  EXPECT_TRUE(logs.contains("cartvale::rom_manager|debug|could not fingerprint library ROM " +
                            (tmp / "bad.cue").string() + ": "));
}

TEST_F(Collection, BiosPathsAreAddedOnceAndDroppedWhenGone) {
  Library library;
  write_file(tmp_ / "mine/bios.bin", "x");
  fs::create_directories(tmp_ / "mine/folder.bin");
  // The result says whether the path was added. The same file written with a doubled slash, a
  // directory and a missing file are all turned down.
  EXPECT_TRUE(library.add_bios(tmp_ / "mine/bios.bin"));
  EXPECT_FALSE(library.add_bios(tmp_ / "mine//bios.bin"));
  EXPECT_FALSE(library.add_bios(tmp_ / "mine/folder.bin"));
  EXPECT_FALSE(library.add_bios(tmp_ / "mine/none.bin"));

  // Put in directly, because add_bios would refuse a file that does not exist.
  library.bios_files.push_back(tmp_ / "mine/vanished.bin");
  write_file(bios() / "sega_101.bin", "x");
  write_file(bios() / "readme.txt", "x");
  // Drops the vanished file, keeps the one outside the BIOS folder, and appends what it recognises
  // inside that folder. readme.txt is not taken for a BIOS.
  library.reconcile();
  EXPECT_EQ(library.bios_files,
            (std::vector<fs::path>{tmp_ / "mine/bios.bin", bios() / "sega_101.bin"}));
}

// ------------------------------------------------------------- start-up

TEST_F(Collection, StartUpLoadsAndCountsMissingGames) {
  write_file(data() / "roms/a/a.nes", "x");
  Library library;
  library.roms.push_back(game("a", data() / "roms/a/a.nes"));
  library.roms.push_back(game("b", data() / "roms/b/b.nes"));
  ASSERT_TRUE(library.save(data()));
  write_file(bios() / "scph1001.bin", "x");

  // Game "a" has its file and "b" does not, so one is reported missing, while both stay in the
  // collection. The BIOS file was not in the saved list and is found by looking into the folder.
  // The notice is information and not an error.
  auto startup = rom_manager::start_collection(data());
  EXPECT_TRUE(startup.writable);
  ASSERT_EQ(startup.library.roms.size(), 2u);
  EXPECT_EQ(startup.library.bios_files, std::vector<fs::path>{bios() / "scph1001.bin"});
  EXPECT_EQ(startup.notice,
            (rom_manager::StartupNotice{
                false, "1 game file is missing. The game stays in your collection."}));

  // A second missing game switches the notice to its plural wording.
  library.roms.push_back(game("c", data() / "roms/c/c.nes"));
  ASSERT_TRUE(library.save(data()));
  startup = rom_manager::start_collection(data());
  EXPECT_EQ(startup.library.roms.size(), 3u);
  EXPECT_EQ(startup.notice,
            (rom_manager::StartupNotice{
                false, "2 game files are missing. The games stay in your collection."}));

  fs::remove(library_file());
  startup = rom_manager::start_collection(data());
  EXPECT_TRUE(startup.writable);
  EXPECT_TRUE(startup.library.roms.empty());
  EXPECT_EQ(startup.notice, std::nullopt);
  // Start-up with no file gives an empty collection but does not create library.json itself.
  EXPECT_FALSE(fs::exists(library_file()));
}

TEST_F(Collection, StartUpSetsADamagedFileAside) {
  // The JSON is well formed and complete; what makes the file unusable is the dot in the game id.
  write_file(library_file(),
             R"({"roms": [{"id": "a.b", "title": "t", "path": "p", "system": "Nes"}],
      "bios_files": []})");
  write_file(bios() / "sega_101.bin", "x");
  auto startup = rom_manager::start_collection(data());
  EXPECT_TRUE(startup.writable);
  EXPECT_TRUE(startup.library.roms.empty());
  // The empty collection is reconciled: the BIOS folder is still known.
  EXPECT_EQ(startup.library.bios_files, std::vector<fs::path>{bios() / "sega_101.bin"});
  EXPECT_FALSE(fs::exists(library_file()));
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(data())) aside.push_back(entry.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0].filename().string().rfind("library.json.damaged-", 0), 0u);
  // The old text is still readable in the file that was moved aside, so the games in it are not
  // lost.
  EXPECT_NE(read_file(aside[0]).find("a.b"), std::string::npos);
  ASSERT_TRUE(startup.notice);
  EXPECT_TRUE(startup.notice->is_error);
  // The notice names the full path of the kept file, whose ending is not known in advance, so the
  // expected text is built from the name found in the directory.
  EXPECT_EQ(startup.notice->text,
            "Could not load library: invalid game ID. The old file is kept as " +
                aside[0].string() + "; your games and saves are still on disk.");
}

TEST_F(Collection, StartUpKeepsAFileItCannotMoveAsideAndTurnsReadOnly) {
  // The data directory is a file: library.json inside it can be neither read
  // nor renamed. That is a failed load, not a new collection.
  const fs::path blocked = tmp_ / "blocked";
  // Using a plain file as a directory fails with "Not a directory" and not with "no such file", so
  // this cannot pass for a first start.
  write_file(blocked, "not a folder");
  auto startup = rom_manager::start_collection(blocked);
  // As the old file could not be moved away, saving would risk overwriting it. The collection is
  // therefore marked as not writable, and the notice tells the user that changes are not kept.
  EXPECT_FALSE(startup.writable);
  EXPECT_TRUE(startup.library.roms.empty());
  ASSERT_TRUE(startup.notice);
  EXPECT_TRUE(startup.notice->is_error);
  EXPECT_EQ(startup.notice->text, "Could not load library from " +
                                      (blocked / "library.json").string() +
                                      ": Not a directory. The file was left unchanged, and changes "
                                      "to the collection are not saved.");
  EXPECT_EQ(read_file(blocked), "not a folder");
}
