/*
 * Exercises the store that keeps one resume point per game and emulator core, by saving, loading
 * and setting aside real files in a temporary data directory. Expected files are built by hand
 * from magic, length, JSON header and payload, then compared with what the store writes or fed to
 * it as input. A load has three outcomes: a problem, success with an empty optional when there is
 * no resume point, or success with the payload. The fixture supplies a matching game entry, core
 * name and version, and tests change one of these or the bytes on disk to reach a given outcome.
 * An older pair of state and metadata files is covered too, as are refused IDs and failed saves.
 */
#include "save_states/save_states.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>

#include "rom_manager/mod.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using save_states::SaveStateStore;
using save_states::StateProblem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

using Bytes = std::vector<uint8_t>;

// Three bytes are enough to be non-empty, which matters because an empty state is not written on
// save and counts as damaged on load.
const Bytes PAYLOAD = {0x01, 0x02, 0x03};
// SHA-256 of the three PAYLOAD bytes in lower-case hex. As a literal it also checks the store's
// own hashing when the golden file is compared.
const std::string PAYLOAD_SHA = "039058c6f2c0cb492c533b0a4d14ef77cc0f78abccced5287d84a1a2011cfb81";

// Lowest byte first, whatever the byte order of the host: 211 gives D3 00 00 00.
std::string le32(uint32_t n) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return out;
}

// Copies by range, so zero bytes in the data would be kept and not end the string.
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A resume file put together from the layout by hand.
std::string resume_file(const std::string& header, const std::string& payload) {
  // The payload runs to the end of the file and has no size field of its own. The length is
  // measured from the header passed in, so a test can alter the header and still get a prefix that
  // matches it.
  return "HOLLOWFEN RESUME" + le32(static_cast<uint32_t>(header.size())) + header + payload;
}

// The span only views the string's buffer, and the cast is needed because digest takes unsigned
// bytes.
std::string sha(const std::string& s) {
  return save_states::digest(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// Sorted because directory iteration has no fixed order, which lets tests compare whole lists or
// index into them. A missing folder gives an empty list, where the iterator would throw.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// GoogleTest builds a new fixture for each test, so no files carry over between them. The member
// order matters: store and entry are initialised from dir, which therefore has to be declared
// first.
class ResumeStore : public ::testing::Test {
 protected:
  TempDir dir;
  SaveStateStore store{dir.path()};
  // The path lies below the data directory, so the store records it as the relative
  // "roms/1a2b3c/Game.gb". No ROM is created there; saving and loading work from the path alone.
  rom_manager::RomEntry entry = [&] {
    rom_manager::RomEntry e;
    e.id = "1a2b3c";
    e.title = "Test Game (USA)";
    e.path = dir / "roms" / "1a2b3c" / "Game.gb";
    e.system = rom_manager::System::GameBoy;
    return e;
  }();
  const std::string core = "gambatte_libretro";
  const std::string version = "v0.5.0-netlink";
  fs::path folder() const { return dir / "states" / "1a2b3c"; }
  // The name uses the core's stem, "gambatte_libretro" without its "_libretro" suffix.
  fs::path resume() const { return folder() / "gambatte.resume"; }

  // Key order and the absence of white space are part of the expectation, since the golden test
  // compares bytes. The digest is pasted in unchecked, which lets tests pass a wrong or upper-case
  // one.
  std::string header(const std::string& sha256) const {
    return R"({"format_version":1,"rom_id":"1a2b3c","core_name":"gambatte_libretro",)"
           R"("core_version":"v0.5.0-netlink","rom_path":"roms/1a2b3c/Game.gb","sha256":")" +
           sha256 + "\"}";
  }
};

}  // namespace

// The standard SHA-256 results for an empty input and for "abc", independent of the resume format.
TEST(ResumeDigest, KnownVectors) {
  EXPECT_EQ(sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A slot is computed from names alone; nothing has to exist on disk. Only a "_libretro" ending is
// dropped for the stem, so "geolith_aes" stays whole.
TEST_F(ResumeStore, SlotPathsAndStems) {
  auto slot = store.slot("1a2b3c", "fceumm_libretro");
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->folder, dir / "states" / "1a2b3c");
  EXPECT_EQ(slot->stem, "fceumm");
  EXPECT_EQ(slot->resume, folder() / "fceumm.resume");
  EXPECT_EQ(slot->legacy_state, folder() / "fceumm.state");
  EXPECT_EQ(slot->legacy_meta, folder() / "fceumm.meta.json");
  EXPECT_EQ(store.slot("1a2b3c", "geolith_aes")->stem, "geolith_aes");
  EXPECT_EQ(store.root(), dir / "states");

  // The ID becomes a folder name below "states", so separators, dots, spaces, non-ASCII letters
  // and the empty string are refused with an error. The core name, which becomes part of file
  // names, has its own check and message.
  for (std::string bad : {"", "..", "a/b", "a.b", "a b", "é"}) {
    auto refused = store.slot(bad, core);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message, "invalid game ID");
  }
  EXPECT_EQ(store.slot("ok", "../x").error().message, "invalid core name");
}

// Pins the format on disk: a change in key order, spacing, length encoding or digest makes this
// fail, even if the store could still read its own output.
TEST_F(ResumeStore, WritesTheGoldenFileAndReadsItBack) {
  ASSERT_TRUE(store.save(entry, core, version, PAYLOAD));

  std::string expected = resume_file(header(PAYLOAD_SHA), str(PAYLOAD));
  std::string actual = read_file(resume());
  EXPECT_EQ(actual, expected);
  // The fixed prefix, byte by byte: magic, then the header length (211) LE.
  ASSERT_GE(actual.size(), 20u);
  // 0xD3 is 211: 145 bytes of header text before the digest, 64 hex digits, and the closing quote
  // and brace.
  const unsigned char prefix[20] = {'H', 'O', 'L', 'L', 'O', 'W', 'F',  'E',  'N',  ' ',
                                    'R', 'E', 'S', 'U', 'M', 'E', 0xD3, 0x00, 0x00, 0x00};
  // The explicit length is needed because the prefix contains zero bytes; as a C string it would
  // end after 17 bytes.
  EXPECT_EQ(actual.substr(0, 20), std::string(reinterpret_cast<const char*>(prefix), 20));
  EXPECT_EQ(header(PAYLOAD_SHA).size(), 211u);

  auto loaded = store.load(entry, core, version);
  ASSERT_TRUE(loaded);
  // The outer check rules out a problem, this one an empty optional. Both must hold before the
  // double dereference below.
  ASSERT_TRUE(*loaded);
  EXPECT_EQ(**loaded, PAYLOAD);
  // A save leaves nothing else in the folder, such as a temporary file.
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"gambatte.resume"});
}

TEST_F(ResumeStore, HeaderEscapesTextsAndKeepsForeignPathsAbsolute) {
  entry.path = "/media/games/a\"b\\c\x01\n.gb";
  ASSERT_TRUE(store.save(entry, core, version, PAYLOAD));
  std::string expected_header =
      R"({"format_version":1,"rom_id":"1a2b3c","core_name":"gambatte_libretro",)"
      R"("core_version":"v0.5.0-netlink","rom_path":"/media/games/a\"b\\c\u0001\n.gb",)"
      R"("sha256":")" +
      PAYLOAD_SHA + "\"}";
  EXPECT_EQ(read_file(resume()), resume_file(expected_header, str(PAYLOAD)));
  auto loaded = store.load(entry, core, version);
  ASSERT_TRUE(loaded && *loaded);
}

TEST_F(ResumeStore, PortablePathSurvivesAMovedDataDirectory) {
  ASSERT_TRUE(store.save(entry, core, version, PAYLOAD));
  TempDir moved;
  // Renaming works only within one file system, so both temporary directories have to be on the
  // same one. The file itself is not rewritten: its relative path now resolves against the new
  // root and matches moved_entry.
  fs::rename(dir / "states", moved / "states");
  SaveStateStore there(moved.path());
  rom_manager::RomEntry moved_entry = entry;
  moved_entry.path = moved / "roms" / "1a2b3c" / "Game.gb";
  auto loaded = there.load(moved_entry, core, version);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, PAYLOAD);
}

// Each case must give the same damaged result, whichever check catches it, and must leave the
// bytes on disk unchanged.
TEST_F(ResumeStore, EveryDamagedVariantIsDamagedAndStaysOnDisk) {
  const std::string good_header = header(PAYLOAD_SHA);
  const std::string payload = str(PAYLOAD);
  const std::string full = resume_file(good_header, payload);
  auto with_header = [&](const std::string& h, const std::string& p) { return resume_file(h, p); };
  std::string flipped = payload;
  // Turns 0x02 into 0x12. The size and header stay valid, so only the digest can reveal it.
  flipped[1] ^= 0x10;
  std::string upper_sha = PAYLOAD_SHA;
  std::transform(upper_sha.begin(), upper_sha.end(), upper_sha.begin(), ::toupper);
  // Works on a copy and changes the first match only. The searched text must be present: otherwise
  // find returns npos and std::string::replace throws.
  auto replace = [&](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };

  struct Case {
    const char* name;
    std::string bytes;
  };
  // Some cases sit right at a limit. "Length one past the file" claims 211 + 3 + 1 = 215 bytes
  // where 214 follow the prefix. 257 would pass as version 1 if it were cut down to a byte. The
  // padded header is 1,048,577 bytes, one more than a mebibyte, and its trailing spaces would
  // otherwise be allowed. The empty payload has a correct digest, so it must be refused for being
  // empty.
  const std::vector<Case> cases = {
      {"empty file", ""},
      {"shorter than the magic", full.substr(0, 15)},
      {"magic only", full.substr(0, 16)},
      {"no full length field", full.substr(0, 19)},
      {"other magic", "HOLLOWFEN RESUMF" + full.substr(16)},
      {"lower-case magic", "hollowfen resume" + full.substr(16)},
      {"exactly 20 bytes, empty header", "HOLLOWFEN RESUME" + le32(0)},
      {"empty header with payload", "HOLLOWFEN RESUME" + le32(0) + payload},
      {"length far beyond the file", "HOLLOWFEN RESUME" + le32(0xFFFFFFFFu) + good_header},
      {"length one past the file",
       "HOLLOWFEN RESUME" + le32(static_cast<uint32_t>(good_header.size() + payload.size() + 1)) +
           good_header + payload},
      {"header is not JSON", with_header("not json", payload)},
      {"header is an array", with_header("[1,2]", payload)},
      {"header is a string", with_header("\"x\"", payload)},
      {"header cut short", with_header(good_header.substr(0, good_header.size() - 1), payload)},
      {"text after the object", with_header(good_header + "x", payload)},
      {"a NUL and more after the object",
       with_header(good_header + std::string(1, '\0') + "{", payload)},
      {"a byte-order mark before the object", with_header("\xEF\xBB\xBF" + good_header, payload)},
      {"second object after the first", with_header(good_header + "{}", payload)},
      {"duplicate key", with_header(replace(good_header, "{", R"({"rom_id":"1a2b3c",)"), payload)},
      {"duplicate unknown key",
       with_header(replace(good_header, "{", R"({"extra":1,"extra":2,)"), payload)},
      {"missing core_version",
       with_header(replace(good_header, R"("core_version":"v0.5.0-netlink",)", ""), payload)},
      {"missing rom_path",
       with_header(replace(good_header, R"("rom_path":"roms/1a2b3c/Game.gb",)", ""), payload)},
      {"format_version as text",
       with_header(replace(good_header, R"("format_version":1)", R"("format_version":"1")"),
                   payload)},
      {"format_version fractional",
       with_header(replace(good_header, R"("format_version":1)", R"("format_version":1.0)"),
                   payload)},
      {"format_version negative",
       with_header(replace(good_header, R"("format_version":1)", R"("format_version":-1)"),
                   payload)},
      {"format_version above a byte",
       with_header(replace(good_header, R"("format_version":1)", R"("format_version":257)"),
                   payload)},
      {"format_version 2",
       with_header(replace(good_header, R"("format_version":1)", R"("format_version":2)"),
                   payload)},
      {"format_version 0",
       with_header(replace(good_header, R"("format_version":1)", R"("format_version":0)"),
                   payload)},
      {"rom_id as number",
       with_header(replace(good_header, R"("rom_id":"1a2b3c")", R"("rom_id":12)"), payload)},
      {"core_name null", with_header(replace(good_header, R"("core_name":"gambatte_libretro")",
                                             R"("core_name":null)"),
                                     payload)},
      {"rom_path as object",
       with_header(replace(good_header, R"("rom_path":"roms/1a2b3c/Game.gb")", R"("rom_path":{})"),
                   payload)},
      {"no sha256",
       with_header(replace(good_header, ",\"sha256\":\"" + PAYLOAD_SHA + "\"", ""), payload)},
      {"sha256 as number",
       with_header(replace(good_header, "\"" + PAYLOAD_SHA + "\"", "7"), payload)},
      {"sha256 upper case", with_header(header(upper_sha), payload)},
      {"sha256 of another payload", with_header(header(sha("abc")), payload)},
      {"one flipped payload bit", with_header(good_header, flipped)},
      {"payload missing", with_header(good_header, "")},
      {"empty payload with its own digest", with_header(header(sha("")), "")},
      // Valid JSON, but no real header is a mebibyte long.
      {"header longer than any real one",
       with_header(good_header + std::string((1u << 20) - good_header.size() + 1, ' '), payload)},
      {"invalid UTF-8 in the header",
       with_header(replace(good_header, "Game.gb", "Game\xff.gb"), payload)},
  };

  for (const auto& c : cases) {
    // Adds the case name to failure messages. A failed ASSERT leaves the whole test, so the cases
    // after it would not run.
    SCOPED_TRACE(c.name);
    write_file(resume(), c.bytes);
    auto loaded = store.load(entry, core, version);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), StateProblem::damaged());
    EXPECT_EQ(loaded.error().text(), "the file is damaged");
    // Loading never moves or deletes anything.
    EXPECT_EQ(read_file(resume()), c.bytes);
  }
}

// The counterpart to the damaged variants: the reader is strict about content but does not require
// the writer's exact layout.
TEST_F(ResumeStore, HeadersThatStillParse) {
  const std::string payload = str(PAYLOAD);
  struct Case {
    const char* name;
    std::string header;
  };
  // insert(1, ...) puts text just after the opening brace. The nested object repeats "b" inside an
  // unknown value and is accepted, whereas a repeated key at the top level is damage.
  const std::vector<Case> cases = {
      {"white space around and inside",
       " \t\r\n" + header(PAYLOAD_SHA).insert(1, " \n") + " \t\r\n"},
      {"keys in another order",
       R"({"sha256":")" + PAYLOAD_SHA +
           R"(","rom_path":"roms/1a2b3c/Game.gb","core_version":"v0.5.0-netlink",)"
           R"("core_name":"gambatte_libretro","rom_id":"1a2b3c","format_version":1})"},
      {"unknown keys of every kind",
       header(PAYLOAD_SHA)
           .insert(1, R"("a":[1,{"b":null,"b":2}],"c":{"d":[]},"e":-1.5,"f":true,)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(resume(), resume_file(c.header, payload));
    auto loaded = store.load(entry, core, version);
    ASSERT_TRUE(loaded) << loaded.error().text();
    ASSERT_TRUE(*loaded);
    EXPECT_EQ(**loaded, PAYLOAD);
  }
}

TEST_F(ResumeStore, MismatchesAreWrongGameOrVersion) {
  ASSERT_TRUE(store.save(entry, core, version, PAYLOAD));
  const std::string saved = read_file(resume());

  // The digest covers only the payload, so a changed id is a different game,
  // not damage.
  std::string other_id = saved;
  // The first match is the rom_id value, which comes before rom_path. The replacement has the same
  // length, so the length field stays right and the file still parses.
  other_id.replace(other_id.find("1a2b3c"), 6, "1a2b3d");
  write_file(resume(), other_id);
  EXPECT_EQ(store.load(entry, core, version).error(), StateProblem::wrong_game());

  write_file(resume(), saved);
  rom_manager::RomEntry reimported = entry;
  // Same ID and same slot, but another file name: the recorded path is compared as well.
  reimported.path = dir / "roms" / "1a2b3c" / "Game (Rev 1).gb";
  auto moved = store.load(reimported, core, version);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().text(), "it belongs to another game file");

  // The same slot asked for with another core name spelling.
  std::string other_core = saved;
  // Also the same length, 17 characters. The file name holds only the stem, so the full core name
  // in the header is what reveals the difference.
  other_core.replace(other_core.find("gambatte_libretro"), 17, "gambatte_libretrx");
  write_file(resume(), other_core);
  EXPECT_EQ(store.load(entry, core, version).error(), StateProblem::wrong_game());

  write_file(resume(), saved);
  // The problem carries the version found in the file, not the one asked for.
  auto newer = store.load(entry, core, "v0.5.1");
  ASSERT_FALSE(newer);
  EXPECT_EQ(newer.error(), StateProblem::version(version));
  EXPECT_EQ(newer.error().text(), "it was made by version v0.5.0-netlink of the emulator core");
}

// Uses a version unlike the fixture's, so the text must come from the file. "1.2" and "1.3"
// differ, and a different version is refused even though the payload is intact.
TEST_F(ResumeStore, VersionProblemNamesTheRecordedVersion) {
  ASSERT_TRUE(store.save(entry, core, "1.2", PAYLOAD));
  auto loaded = store.load(entry, core, "1.3");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind(), StateProblem::Kind::Version);
  EXPECT_EQ(loaded.error().text(), "it was made by version 1.2 of the emulator core");
}

// These names have no suffix to drop, so each BIOS kind keeps its own file. Asking for the other
// kind is a plain miss, not a wrong-game problem.
TEST_F(ResumeStore, NeoGeoBiosKindsHaveTheirOwnSlots) {
  ASSERT_TRUE(store.save(entry, "geolith_aes", version, PAYLOAD));
  EXPECT_TRUE(fs::exists(folder() / "geolith_aes.resume"));
  auto mvs = store.load(entry, "geolith_mvs", version);
  ASSERT_TRUE(mvs);
  EXPECT_FALSE(*mvs);
  auto aes = store.load(entry, "geolith_aes", version);
  ASSERT_TRUE(aes && *aes);
}

// In the older layout the state file holds the bare payload and the metadata file holds the JSON
// header without a digest. Both must exist to count as a resume point.
TEST_F(ResumeStore, LegacyPair) {
  const std::string meta =
      R"({"format_version":1,"rom_id":"1a2b3c","core_name":"gambatte_libretro",)"
      R"("core_version":"v0.5.0-netlink","rom_path":"roms/1a2b3c/Game.gb"})";
  fs::path state = folder() / "gambatte.state";
  fs::path meta_path = folder() / "gambatte.meta.json";

  // Half a pair is no resume point and no problem.
  write_file(state, str(PAYLOAD));
  auto only_state = store.load(entry, core, version);
  ASSERT_TRUE(only_state);
  EXPECT_FALSE(*only_state);
  fs::remove(state);
  write_file(meta_path, meta);
  auto only_meta = store.load(entry, core, version);
  ASSERT_TRUE(only_meta);
  EXPECT_FALSE(*only_meta);

  // The whole pair loads without a digest, and a wrong one is not compared.
  write_file(state, str(PAYLOAD));
  auto pair = store.load(entry, core, version);
  ASSERT_TRUE(pair && *pair);
  EXPECT_EQ(**pair, PAYLOAD);
  // Swaps the closing brace for one more key and a new brace, giving valid JSON with a digest that
  // cannot match.
  write_file(meta_path, meta.substr(0, meta.size() - 1) + R"(,"sha256":"00"})");
  EXPECT_TRUE(store.load(entry, core, version).value());

  // The pair goes through the same checks.
  write_file(meta_path, meta);
  EXPECT_EQ(store.load(entry, core, "v2").error(), StateProblem::version(version));
  // Without a digest, an empty state still counts as damaged.
  write_file(state, "");
  EXPECT_EQ(store.load(entry, core, version).error(), StateProblem::damaged());
  write_file(state, str(PAYLOAD));
  write_file(meta_path, meta + "]");
  EXPECT_EQ(store.load(entry, core, version).error(), StateProblem::damaged());
  write_file(meta_path, meta);

  // A current file wins over the pair, and its save removes the pair.
  ASSERT_TRUE(store.save(entry, core, version, Bytes{9, 9}));
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"gambatte.resume"});
  EXPECT_EQ(store.load(entry, core, version).value().value(), (Bytes{9, 9}));
}

// The metadata here is not JSON, so the load would fail if the old pair were consulted once a
// resume file exists.
TEST_F(ResumeStore, ResumeFileTakesPrecedenceOverLegacyFiles) {
  write_file(folder() / "gambatte.state", "legacy");
  write_file(folder() / "gambatte.meta.json", "broken");
  write_file(resume(), resume_file(header(PAYLOAD_SHA), str(PAYLOAD)));
  EXPECT_EQ(store.load(entry, core, version).value().value(), PAYLOAD);
}

// A failure to read is reported as its own kind, distinct from damage and from having no resume
// point.
TEST_F(ResumeStore, ReadErrorsAreIo) {
  // A directory at the file's path makes reading fail with the system's own message.
  fs::create_directories(resume());
  auto blocked = store.load(entry, core, version);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind(), StateProblem::Kind::Io);
  EXPECT_EQ(blocked.error().text(), "the file could not be read: Is a directory");
  fs::remove(resume());

  // A FIFO would wait for a writer for ever.
  ASSERT_EQ(::mkfifo(resume().c_str(), 0600), 0);
  auto fifo = store.load(entry, core, version);
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().text(), "the file could not be read: not a regular file");
  fs::remove(resume());

  // One file alone of the old pair normally means no resume point, but one that exists and cannot
  // be read is a problem. The state file is checked the same way after the metadata is removed.
  fs::create_directories(folder() / "gambatte.meta.json");
  EXPECT_EQ(store.load(entry, core, version).error().kind(), StateProblem::Kind::Io);
  fs::remove(folder() / "gambatte.meta.json");
  fs::create_directories(folder() / "gambatte.state");
  EXPECT_EQ(store.load(entry, core, version).error().kind(), StateProblem::Kind::Io);

  // A load has no separate error type for a refused ID, so the slot's message is wrapped in the
  // read error text.
  rom_manager::RomEntry bad = entry;
  bad.id = "../1a2b3c";
  auto refused = store.load(bad, core, version);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "the file could not be read: invalid game ID");
}

// With no "states" folder at all, the load still succeeds and returns an empty optional.
TEST_F(ResumeStore, NoFolderMeansNoResumePoint) {
  auto loaded = store.load(entry, core, version);
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
}

// An empty state counts as success but skips the whole save: no folder is created, an existing
// resume file keeps its payload and the old state file is not cleaned up.
TEST_F(ResumeStore, EmptyStateWritesNothingAndKeepsTheOldOne) {
  EXPECT_TRUE(store.save(entry, core, version, Bytes{}));
  EXPECT_FALSE(fs::exists(dir / "states"));
  ASSERT_TRUE(store.save(entry, core, version, PAYLOAD));
  write_file(folder() / "gambatte.state", "legacy");
  EXPECT_TRUE(store.save(entry, core, version, Bytes{}));
  EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"gambatte.resume", "gambatte.state"}));
  EXPECT_EQ(store.load(entry, core, version).value().value(), PAYLOAD);
}

TEST_F(ResumeStore, FailedSaveLeavesEverythingAsItWas) {
  write_file(folder() / "gambatte.state", "legacy");
  write_file(folder() / "gambatte.meta.json", "{}");
  // A directory with something in it cannot be replaced by a file, which forces the save to fail
  // at its target.
  fs::create_directories(resume() / "inside");
  auto failed = store.save(entry, core, version, PAYLOAD);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().message.empty());
  // The old pair is still there and no temporary file remains, so cleanup happens only after a
  // successful write.
  EXPECT_EQ(names_in(folder()),
            (std::vector<std::string>{"gambatte.meta.json", "gambatte.resume", "gambatte.state"}));
  EXPECT_TRUE(fs::is_directory(resume() / "inside"));

  rom_manager::RomEntry bad = entry;
  bad.id = "a/b";
  EXPECT_EQ(store.save(bad, core, version, PAYLOAD).error().message, "invalid game ID");
}

// The header is JSON and has to be valid UTF-8, in which byte 0xFF never occurs. The save fails
// with a message and leaves no resume file, rather than recording an altered path.
TEST_F(ResumeStore, PathThatIsNotUtf8CannotBeRecorded) {
  entry.path = "/media/games/Game\xff.gb";
  auto failed = store.save(entry, core, version, PAYLOAD);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "path contains invalid UTF-8 characters");
  EXPECT_FALSE(fs::exists(resume()));
}

TEST_F(ResumeStore, SetAsideRenamesWhatExists) {
  // Nothing there: nothing to do.
  EXPECT_TRUE(store.set_aside("1a2b3c", core));

  ASSERT_TRUE(store.save(entry, core, version, PAYLOAD));
  ASSERT_TRUE(store.set_aside("1a2b3c", core));
  auto names = names_in(folder());
  ASSERT_EQ(names.size(), 1u);
  // The default label is "unused", followed by a dash and digits. The number is matched by pattern
  // because it is not fixed.
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(gambatte\.resume\.unused-[0-9]+)")))
      << names[0];
  EXPECT_EQ(read_file(folder() / names[0]), resume_file(header(PAYLOAD_SHA), str(PAYLOAD)));
  // The renamed file no longer has the slot's name, so a load finds no resume point.
  EXPECT_FALSE(store.load(entry, core, version).value());

  fs::remove(folder() / names[0]);
  // The contents are not valid resume data; setting aside renames files without parsing them.
  write_file(resume(), "r");
  write_file(folder() / "gambatte.state", "s");
  write_file(folder() / "gambatte.meta.json", "m");
  // The third argument replaces the default label, and all files of the slot are renamed, the old
  // pair included. Sorting puts meta, resume and state in the order checked below.
  ASSERT_TRUE(store.set_aside("1a2b3c", core, "old"));
  names = names_in(folder());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(gambatte\.meta\.json\.old-[0-9]+)")));
  EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(gambatte\.resume\.old-[0-9]+)")));
  EXPECT_TRUE(std::regex_match(names[2], std::regex(R"(gambatte\.state\.old-[0-9]+)")));

  EXPECT_EQ(store.set_aside("", core).error().message, "invalid game ID");
}
