/*
 * Checks the core catalog that is built into the program and the reader, writer and helpers around
 * it. The built-in document is compared with a table written out here, so a change to an offered
 * core has to be made in both places. The reader's rules are tested on a small valid document that
 * is altered in one spot per case, which ties each acceptance or rejection to that spot. The
 * remaining tests cover how a download address is put together from the environment or the
 * catalog, and how files are digested.
 */
#include "cores/catalog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

using namespace cores::catalog;
using test_support::ScopedEnv;

// One expected catalog entry in plain strings. An empty bios or firmware_free_for means that the
// catalog has no value there, and an empty systems text means an empty list.
struct ShippedCore {
  const char* core;
  const char* name;
  // "id:name:ext,ext;id:name:ext"
  const char* systems;
  const char* license;
  const char* bios;
  const char* firmware_free_for;
  // Shared by the core's three builds, apart from one exception made in the test's loop.
  const char* version;
};

// The catalog's offered cores, in their order.
const ShippedCore SHIPPED[] = {
    {"fceumm_libretro", "FCEUmm", "nes:NES:nes", "GPL-2.0", "", "", "(SVN) ac0d00a"},
    {"bsnes_libretro", "bsnes", "snes:SNES:sfc,smc", "GPL-3.0-only", "", "", "115"},
    {"gambatte_libretro", "Gambatte", "gb:Game Boy:gb;gbc:Game Boy Color:gbc", "GPL-2.0", "", "",
     "v0.5.0-netlink 77f2567"},
    {"mgba_libretro", "mGBA", "gba:Game Boy Advance:gba", "MPL-2.0", "", "", "0.11-1-7a12d6d"},
    {"clownmdemu_libretro", "ClownMDEmu", "md:Mega Drive / Genesis:md,gen", "AGPL-3.0", "", "",
     "v1.6.12 d43c270"},
    {"gearsystem_libretro", "Gearsystem", "sms:Master System:sms;gg:Game Gear:gg", "GPL-3.0", "",
     "", "47358b1"},
    {"pcsx_rearmed_libretro", "PCSX ReARMed", "ps1:PlayStation:cue,chd", "GPL-2.0", "optional", "",
     "r26 7b0e8f8"},
    {"mupen64plus_next_libretro", "Mupen64Plus-Next", "n64:Nintendo 64:n64,z64", "GPL-2.0", "", "",
     "3.0-OpenGL 15bada8"},
    {"melonds_libretro", "melonDS", "nds:Nintendo DS:nds", "GPL-3.0", "", "", "0.9.3 66b5d26"},
    {"ppsspp_libretro", "PPSSPP", "psp:PlayStation Portable:iso,cso", "GPL-2.0-or-later", "", "",
     "fc9ca4d"},
    {"mednafen_pce_fast_libretro", "Beetle PCE Fast", "pce:PC Engine:pce", "GPL-2.0", "", "",
     "v1.31.0.0"},
    {"stella2023_libretro", "Stella 2023", "a26:Atari 2600:a26", "GPL-2.0", "", "",
     "7.0_pre ba52c43"},
    {"flycast_libretro", "Flycast", "dc:Dreamcast:gdi,cdi", "GPL-2.0", "", "", "7adbf3c"},
    {"mednafen_saturn_libretro", "Beetle Saturn", "sat:Sega Saturn:cue,chd", "GPL-2.0", "required",
     "", "v1.32.1"},
    {"geolith_libretro", "Geolith", "neo:Neo Geo:neo", "BSD-3-Clause", "required", "", "0.5.1"},
    {"geolith_hle_libretro", "Geolith AES HLE", "", "BSD-3-Clause", "", "neo", "0.5.1-hle1"},
    {"yabause_libretro", "Yabause", "", "GPL-2.0-or-later", "", "sat", "v0.9.15 80f30ebb"},
};

// An empty text gives no parts, while an empty piece between two separators is kept. For sfc,smc
// the first find returns 3, giving sfc, and the search goes on at 4. The last piece has no
// separator after it, and substr cuts the oversized length at the end of the text.
std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    auto end = text.find(at, start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// Each item needs its three parts, since they are read by index without a check. The Gambatte text
// becomes two entries, gb with the extension gb and gbc with the extension gbc.
std::vector<SystemEntry> systems_of(const char* spec) {
  std::vector<SystemEntry> out;
  for (const auto& one : split(spec, ';')) {
    auto parts = split(one, ':');
    out.push_back(SystemEntry{parts[0], parts[1], split(parts[2], ',')});
  }
  return out;
}

// Turns the table's empty text into an absent value. The pointer itself must not be null.
std::optional<std::string> optional_text(const char* text) {
  if (*text == '\0') return std::nullopt;
  return std::string(text);
}

// Any target other than the two named gets the Windows ending.
std::string ending(const std::string& target) {
  if (target == "linux-x86_64") return ".so.zip";
  if (target == "macos-aarch64") return ".dylib.zip";
  return ".dll.zip";
}

// Checks the form only: the exact length and no capital letters. Whether a digest fits its file is
// not tested here.
bool is_lower_hex(const std::string& text, std::size_t length) {
  return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(ShippedCatalog, HoldsEveryCoreInOrderWithItsFacts) {
  const Manifest& m = manifest();
  EXPECT_EQ(m.schema, 2u);
  EXPECT_EQ(m.license_checked, "2026-12-20");
  // Stops the test on a mismatch, because the loop reads the table with the catalog's index.
  ASSERT_EQ(m.cores.size(), std::size(SHIPPED));
  for (std::size_t i = 0; i < m.cores.size(); ++i) {
    const CoreEntry& core = m.cores[i];
    const ShippedCore& want = SHIPPED[i];
    SCOPED_TRACE(want.core);
    EXPECT_EQ(core.core, want.core);
    EXPECT_EQ(core.name, want.name);
    EXPECT_EQ(core.systems, systems_of(want.systems));
    // The texts are compared exactly, so a different spelling of the same license also fails.
    EXPECT_EQ(core.license, want.license);
    EXPECT_EQ(core.bios, optional_text(want.bios));
    EXPECT_EQ(core.firmware_free_for, optional_text(want.firmware_free_for));
    EXPECT_TRUE(is_lower_hex(core.commit, 40));
    // The archive's name is tied to the commit by its first 12 digits, so a new commit needs a new
    // file name as well.
    EXPECT_EQ(core.source_archive.file,
              "source/" + core.core + "-" + core.commit.substr(0, 12) + ".tar.gz");
    EXPECT_EQ(core.source.rfind("https://", 0), 0u);
    EXPECT_EQ(core.license_url.rfind("https://", 0), 0u);

    // The entries with firmware_free_for list their macOS build first, the others their Linux
    // build. The order is part of the check.
    const bool firmware_free = core.firmware_free_for.has_value();
    const std::vector<std::string> targets =
        firmware_free ? std::vector<std::string>{"macos-aarch64", "linux-x86_64", "windows-x86_64"}
                      : std::vector<std::string>{"linux-x86_64", "macos-aarch64", "windows-x86_64"};
    // The loop below indexes exactly three builds, so another count has to stop the test here.
    ASSERT_EQ(core.builds.size(), 3u);
    for (std::size_t b = 0; b < 3; ++b) {
      const Build& build = core.builds[b];
      SCOPED_TRACE(build.target);
      EXPECT_EQ(build.target, targets[b]);
      std::string version = want.version;
      // The one core whose version text differs between targets: its macOS build names Vulkan
      // where the others name OpenGL.
      if (core.core == "mupen64plus_next_libretro" && build.target == "macos-aarch64")
        version = "3.0-Vulkan 15bada8";
      EXPECT_EQ(build.version, version);
      EXPECT_TRUE(is_lower_hex(build.sha256, 64));
      EXPECT_TRUE(is_lower_hex(build.library_sha256, 64));
      // The name contains the first 12 digits of the archive's own digest, so a rebuilt archive
      // with another digest cannot keep the old name. The build notes share this stem.
      const std::string stem = build.target + "/" + core.core + "-" + build.sha256.substr(0, 12);
      EXPECT_EQ(build.file, stem + ending(build.target));
      // Linux and Windows builds must have notes. macOS builds must have none, except for
      // clownmdemu_libretro.
      const bool has_notes = build.target != "macos-aarch64" || core.core == "clownmdemu_libretro";
      // An assertion and not an expectation, since the notes are dereferenced right after it.
      ASSERT_EQ(build.notes.has_value(), has_notes);
      if (has_notes) {
        EXPECT_EQ(build.notes->file, stem + ".build.txt");
      }
    }
  }
}

// The order and the full texts of the reasons are compared, so rewording a reason in the catalog
// needs the same change here.
TEST(ShippedCatalog, ListsTheCoresItDoesNotOffer) {
  struct Row {
    const char* core;
    const char* license;
    const char* reason;
  };
  const Row rows[] = {
      {"snes9x_libretro", "Snes9x non-commercial license", "Non-commercial use only."},
      {"genesis_plus_gx_libretro", "Genesis Plus GX non-commercial license",
       "May not be used in a commercial product or activity."},
      {"picodrive_libretro", "PicoDrive non-commercial license",
       "May not be used in a commercial product or activity."},
      {"fbneo_libretro", "FB Neo license (non-commercial, MAME terms)",
       "May not be used to seek monetary profit. No licensed Neo Geo core accepts the MAME/FBNeo "
       "romsets CartVale imports."},
      {"dolphin_libretro", "GPL-2.0-or-later",
       "License permits use, but the core is unstable inside CartVale on macOS; Wii and GameCube "
       "games open in standalone Dolphin instead."},
  };
  const auto& listed = manifest().not_offered;
  ASSERT_EQ(listed.size(), std::size(rows));
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].core, rows[i].core);
    EXPECT_EQ(listed[i].license, rows[i].license);
    EXPECT_EQ(listed[i].reason, rows[i].reason);
    EXPECT_EQ(listed[i].license_url.rfind("https://", 0), 0u);
  }
}

TEST(ShippedCatalog, DocumentIsInItsOwnWrittenLayout) {
  // The committed file is what the catalog writer produces (two-space
  // indentation, declared key order, final newline), so the tool that builds
  // a deployment catalog from it changes only the deployment values.
  const std::string document(detail::bundled_document());
  auto parsed = parse_manifest(document);
  ASSERT_TRUE(parsed) << parsed.error();
  // The needle is 15 characters long, from the two spaces of indentation to the opening quote, so
  // adding 15 to its position gives the first character of the comment's text.
  const auto comment_at = document.find("  \"_comment\": \"");
  ASSERT_NE(comment_at, std::string::npos);
  const auto start = comment_at + 15;
  // Ends at the last quote that is followed by a newline and the closing brace, which works only
  // while the comment is the document's last key. The text is taken as it stands in the file,
  // without undoing any escapes.
  const std::string comment = document.substr(start, document.rfind("\"\n}") - start);
  EXPECT_EQ(write_manifest(*parsed, comment), document);
}

TEST(ShippedCatalog, ParsedOnceForConcurrentCallers) {
  // The vector has its final size before the threads start and each thread writes only its own
  // slot, so no lock is needed. The joins come before the slots are read.
  std::vector<const Manifest*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &manifest(); });
  for (auto& thread : threads) thread.join();
  for (const Manifest* one : seen) EXPECT_EQ(one, &manifest());
}

// A small valid document the strictness cases alter one fault at a time.
const std::string SMALL = R"({
  "schema": 2,
  "license_checked": "2026-12-20",
  "mirror": "https://mirror.test/cores",
  "cores": [
    {
      "core": "x_libretro", "name": "X", "systems": [], "license": "MIT",
      "source": "https://s", "commit": "c", "license_url": "https://l",
      "source_archive": {"file": "source/x.tar.gz", "size": 1, "sha256": "a"},
      "builds": [
        {"target": "linux-x86_64", "version": "1", "file": "f", "size": 18446744073709551615,
         "sha256": "a", "library_sha256": "b", "notes": null}
      ]
    }
  ],
  "not_offered": [{"core": "n", "license": "L", "license_url": "u", "reason": "r"}]
})";

// Changes the first match only. A pattern that is not found fails the test, and replace then
// throws for the position npos, so a case cannot go on with an unaltered document.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(CatalogReader, ReadsAValidDocument) {
  auto parsed = parse_manifest(SMALL);
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->cores.size(), 1u);
  const Build& build = parsed->cores[0].builds[0];
  // The largest 64-bit value, which a detour through a double would not keep exactly.
  EXPECT_EQ(build.size, 18446744073709551615ull);
  EXPECT_FALSE(build.notes.has_value());
  EXPECT_FALSE(parsed->cores[0].bios.has_value());
}

TEST(CatalogReader, AcceptsWhatTheRulesAllow) {
  struct Case {
    const char* what;
    std::string document;
  };
  const Case cases[] = {
      {"schema 3 is never compared", replaced(SMALL, "\"schema\": 2", "\"schema\": 3")},
      {"unknown keys are ignored, even repeated",
       replaced(SMALL, "\"schema\": 2", "\"schema\": 2, \"extra\": [1], \"extra\": {}")},
      {"notes absent", replaced(SMALL, ", \"notes\": null", "")},
      {"notes given",
       replaced(SMALL, "\"notes\": null", R"("notes": {"file": "n", "size": 0, "sha256": "c"})")},
      {"optional text null", replaced(SMALL, "\"systems\": []", "\"systems\": [], \"bios\": null")},
      {"trailing whitespace", SMALL + " \n\t\n"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_manifest(c.document);
    EXPECT_TRUE(parsed) << c.what << ": " << (parsed ? "" : parsed.error());
  }
  // Index 3 is the case with notes given, so new cases must not be put in before it. Its size of 0
  // is valid.
  auto with_notes = parse_manifest(cases[3].document);
  ASSERT_TRUE(with_notes);
  EXPECT_EQ(with_notes->cores[0].builds[0].notes, (MirrorFile{"n", 0, "c"}));
}

TEST(CatalogReader, RejectsEveryFaultWithItsPlace) {
  struct Case {
    const char* what;
    std::string document;
    const char* message;
  };
  // The pattern for the size cases ends in a comma, so it matches the source archive's size of 1
  // and not the build's long number. The two overflow cases are one past the limit:
  // 18446744073709551616 is 2 to the power of 64, and 4294967296 is 2 to the power of 32.
  const Case cases[] = {
      {"missing not_offered",
       replaced(SMALL, R"(,
  "not_offered": [{"core": "n", "license": "L", "license_url": "u", "reason": "r"}])",
                ""),
       "missing field `not_offered`"},
      {"repeated key", replaced(SMALL, "\"name\": \"X\"", "\"name\": \"X\", \"name\": \"Y\""),
       "duplicate field `name`"},
      {"wrong type", replaced(SMALL, "\"license\": \"MIT\"", "\"license\": 7"),
       "invalid type: number `7`, expected a string"},
      {"negative size", replaced(SMALL, "\"size\": 1,", "\"size\": -1,"), "expected u64"},
      {"fractional size", replaced(SMALL, "\"size\": 1,", "\"size\": 1.5,"), "expected u64"},
      {"size past 64 bits", replaced(SMALL, "18446744073709551615", "18446744073709551616"),
       "expected u64"},
      {"schema past 32 bits", replaced(SMALL, "\"schema\": 2", "\"schema\": 4294967296"),
       "expected u32"},
      {"required key null",
       replaced(SMALL, "\"mirror\": \"https://mirror.test/cores\"", "\"mirror\": null"),
       "invalid type"},
      {"trailing text", SMALL + " {}", ""},
      {"not JSON", "{\"schema\": ", ""},
      {"top level not an object", "[]", "invalid type"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_manifest(c.document);
    ASSERT_FALSE(parsed) << c.what;
    // Only a fragment is compared. An empty one is found in every text, so for those cases just
    // the rejection and the place in the message are checked.
    EXPECT_NE(parsed.error().find(c.message), std::string::npos)
        << c.what << ": " << parsed.error();
    EXPECT_NE(parsed.error().find(" line "), std::string::npos) << c.what << ": " << parsed.error();
  }
}

TEST(MirrorUrl, BaseComesFromTheEnvironmentOrTheCatalog) {
  const std::string catalog = manifest().mirror;
  ASSERT_FALSE(catalog.empty());
  // The expected addresses below are made by adding a slash and the file, which is right only if
  // the catalog's mirror does not end in a slash itself.
  ASSERT_NE(catalog.back(), '/');
  struct Case {
    std::optional<std::string> env;
    std::string want;
  };
  // Unset, empty, blank and non-UTF-8 values fall back to the catalog. Any other value is used
  // with all its trailing slashes removed, so three slashes alone leave an empty base. Spaces
  // inside a usable value are kept: in the last case only the final slash goes, and the space
  // before it stays.
  const Case cases[] = {
      {std::nullopt, catalog + "/linux-x86_64/a.so.zip"},
      {"", catalog + "/linux-x86_64/a.so.zip"},
      {"   \t", catalog + "/linux-x86_64/a.so.zip"},
      {"\xff\xfe", catalog + "/linux-x86_64/a.so.zip"},
      {"https://m.test/base", "https://m.test/base/linux-x86_64/a.so.zip"},
      {"https://m.test/base///", "https://m.test/base/linux-x86_64/a.so.zip"},
      {"///", "/linux-x86_64/a.so.zip"},
      {" https://m.test/x /", " https://m.test/x /linux-x86_64/a.so.zip"},
  };
  for (const auto& c : cases) {
    ScopedEnv env("CARTVALE_CORE_MIRROR", c.env);
    EXPECT_EQ(mirror_url("linux-x86_64/a.so.zip"), c.want) << (c.env ? *c.env : "(unset)");
  }
}

// The .invalid top-level domain is reserved and never resolves. The slash in the pattern makes
// sure that it ends the host name and is not just a part of it.
TEST(MirrorUrl, ShippedMirrorFailsClosed) {
  // An unconfigured build must never reach a real host.
  EXPECT_NE(manifest().mirror.find(".invalid/"), std::string::npos);
}

TEST(Sha256File, DigestsWholeFilesAndPassesErrorsOn) {
  test_support::TempDir dir;
  struct Case {
    std::size_t size;
    const char* digest;
  };
  // Empty input, exactly one block (then an empty read), one byte into a
  // second block.
  const Case cases[] = {
      {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {65536, "bf718b6f653bebc184e1479f1935b8da974d701b893afcf49e701f3e2f9f9c5a"},
      {65537, "008ffc88d3c96a9f307524eb361e47c5222a887fc45fa0c1fb8d429c5c23b430"},
  };
  // The file is named after its size and filled with the letter a, so each digest can be
  // recomputed with any SHA-256 tool.
  for (const auto& c : cases) {
    const auto path = dir / std::to_string(c.size);
    test_support::write_file(path, std::string(c.size, 'a'));
    auto digest = sha256_file(path);
    ASSERT_TRUE(digest) << c.size;
    EXPECT_EQ(*digest, c.digest) << c.size;
  }

  auto missing = sha256_file(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, io::ErrorKind::NotFound);
  // On Linux a folder can be opened for reading and fails only at the first read, so this covers
  // an error after a successful open, while the missing file covers the open itself.
  auto folder = sha256_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().os_code, EISDIR);
}

}  // namespace
