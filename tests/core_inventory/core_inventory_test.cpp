/*
 * Builds folders of small fake core files and compares the inventory report made from them, byte
 * for byte where the whole text is known. The fixture's folder mixes accepted names, near misses
 * and unrelated files, and its expected report is put together from the same row helpers, so a
 * change to the report's wording has to be made here too. Rendering and writing are tested apart:
 * rendering returns the text or an error, while writing adds the file on disk, the two output
 * streams and the exit code. The last tests cover the report's path and the commit lookup, which
 * depends on the current folder.
 */
#include "core_inventory/core_inventory.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "digest/sha256.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// Handed over as the commit source so that the report does not change with the repository. The
// header below repeats the same text, and both must change together.
std::string fixed_commit() { return "0123abcd"; }

const char* const MISSING_ROW = "| {} | `{}` | **missing** | \u2014 | \u2014 |\n";

// The path is the one inside the cores folder, even for a symlink, while the digest is that of the
// content reached through it.
std::string present_row(const char* label, const char* core, const fs::path& file,
                        const std::string& content) {
  return fmt::format("| {} | `{}` | present | `{}` | `{}` |\n", label, core, file.string(),
                     digest::sha256_hex(content));
}

std::string missing_row(const char* label, const char* core) {
  // The format string is a plain pointer variable, not a constant expression, so fmt cannot check
  // it at compile time and needs fmt::runtime.
  return fmt::format(fmt::runtime(MISSING_ROW), label, core);
}

const char* const INTERPRETATION =
    "## Interpretation\n"
    "\n"
    "This is a local file inventory only. SHA-256 values identify the files\n"
    "observed on this host; they do not establish upstream provenance or turn\n"
    "a mutable Buildbot `latest` download into a pinned release.\n";

// Host and extension are written out here, so the full comparisons hold only on Linux x86_64.
std::string header(const char* outcome, const fs::path& cores) {
  return fmt::format(
      "# CartVale libretro core inventory\n"
      "\n"
      "- Outcome: **{}**\n"
      "- Commit: 0123abcd\n"
      "- Host: linux/x86_64\n"
      "- Expected library extension: `.so`\n"
      "- Core directory: `{}`\n"
      "\n"
      "## Profile-required core coverage\n"
      "\n"
      "| System | Required core | Status | File | SHA-256 |\n"
      "| --- | --- | --- | --- | --- |\n",
      outcome, cores.string());
}

// A cores folder with a few preferred cores under each candidate name, an
// extra core, core-like files of other extensions and things that are no
// core at all.
class InventoryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(cores);
    write_file(cores / "gambatte_libretro.so", "gambatte");
    // A lib prefix is accepted: this file satisfies mgba_libretro.
    write_file(cores / "libmgba_libretro.so", "mgba");
    write_file(root / "pce.bin", "pce");
    // Two variations at once: the doubled _libretro ending still counts as the preferred core, and
    // the file is a link that has to be followed for its digest.
    fs::create_symlink(root / "pce.bin", cores / "mednafen_pce_fast_libretro_libretro.so");
    // The name is right but it is a folder, so the NES row must stay missing.
    fs::create_directory(cores / "fceumm_libretro.so");
    // A proper library that no system requires, which puts it among the extra files.
    write_file(cores / "snes9x_libretro.so", "snes9x");
    // The extension is compared with its case, so .SO does not count as a library here. This file
    // and the next three have libretro in their names and are listed as outside the convention,
    // while notes.txt appears in no list.
    write_file(cores / "mgba_libretro.SO", "x");
    write_file(cores / "mgba_libretro.dll", "x");
    write_file(cores / "mgba_libretro.so.zip", "x");
    write_file(cores / "libretro", "x");
    write_file(cores / "notes.txt", "x");
  }

  // Rows follow systems, not cores, so gearsystem_libretro and dolphin_libretro each appear twice.
  // Three of the 18 rows are present, and one missing row is enough for the outcome to be failed.
  std::string expected_report() const {
    std::string text = header("failed", cores);
    text += missing_row("NES", "fceumm_libretro");
    text += missing_row("SNES", "bsnes_libretro");
    text +=
        present_row("Game Boy", "gambatte_libretro", cores / "gambatte_libretro.so", "gambatte");
    text += present_row("Game Boy Advance", "mgba_libretro", cores / "libmgba_libretro.so", "mgba");
    text += missing_row("Mega Drive / Genesis", "clownmdemu_libretro");
    text += missing_row("Master System", "gearsystem_libretro");
    text += missing_row("Game Gear", "gearsystem_libretro");
    text += missing_row("PlayStation", "pcsx_rearmed_libretro");
    text += missing_row("Nintendo 64", "mupen64plus_next_libretro");
    text += missing_row("GameCube", "dolphin_libretro");
    text += missing_row("Wii", "dolphin_libretro");
    text += missing_row("Nintendo DS", "melonds_libretro");
    text += missing_row("PlayStation Portable", "ppsspp_libretro");
    text += present_row("PC Engine", "mednafen_pce_fast_libretro",
                        cores / "mednafen_pce_fast_libretro_libretro.so", "pce");
    text += missing_row("Neo Geo", "geolith_libretro");
    text += missing_row("Atari 2600", "stella2023_libretro");
    text += missing_row("Dreamcast", "flycast_libretro");
    text += missing_row("Sega Saturn", "mednafen_saturn_libretro");
    text += "\n## Extra installed files\n\n";
    text += fmt::format("- `{}` \u2014 `{}`\n", (cores / "snes9x_libretro.so").string(),
                        digest::sha256_hex(std::string("snes9x")));
    text += "\n## Files outside this host's library convention\n\n";
    // The names are in byte order: the capital S of .SO sorts before the d of .dll.
    text +=
        fmt::format("- `{}`\n- `{}`\n- `{}`\n- `{}`\n", (cores / "libretro").string(),
                    (cores / "mgba_libretro.SO").string(), (cores / "mgba_libretro.dll").string(),
                    (cores / "mgba_libretro.so.zip").string());
    text += "\n";
    text += INTERPRETATION;
    return text;
  }

  // Declared first because the two paths below are built from it.
  test_support::TempDir root;
  fs::path cores = root / "cores";
  fs::path report = root / ".dev" / "reports" / "core-inventory.md";
};

TEST_F(InventoryFolder, RendersEveryRowAndList) {
  auto text = core_inventory::render_report(cores, fixed_commit);
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(*text, expected_report());
}

TEST_F(InventoryFolder, WritesTheReportThenNamesEachMissingCorePerSystem) {
  for (int run = 0; run < 2; ++run) {
    std::ostringstream out, err;
    // The exit code is 1 although the report was written, because cores are missing. The error
    // names one core for each missing row, 15 in all, with repeats kept.
    EXPECT_EQ(core_inventory::write_report(cores, out, err, fixed_commit), 1);
    EXPECT_EQ(out.str(), "[core-inventory] evidence: " + report.string() + "\n");
    EXPECT_EQ(err.str(),
              "[core-inventory] error: missing profile-required cores: fceumm_libretro, "
              "bsnes_libretro, clownmdemu_libretro, gearsystem_libretro, gearsystem_libretro, "
              "pcsx_rearmed_libretro, mupen64plus_next_libretro, dolphin_libretro, "
              "dolphin_libretro, melonds_libretro, ppsspp_libretro, geolith_libretro, "
              "stella2023_libretro, flycast_libretro, mednafen_saturn_libretro; run `make "
              "bootstrap-cores`\n");
    EXPECT_EQ(read_file(report), expected_report());
    // The second run replaced the first report; no temporary file is left.
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(report.parent_path()))
      names.push_back(item.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"core-inventory.md"});
  }
}

TEST_F(InventoryFolder, AFileThatCannotBeReadStopsTheReport) {
  // Reading the process's own memory file at offset 0 fails, even for root.
  fs::remove(cores / "gambatte_libretro.so");
  // The link keeps a preferred core's name, so the report has to read it for its digest.
  fs::create_symlink("/proc/self/mem", cores / "gambatte_libretro.so");
  EXPECT_FALSE(core_inventory::render_report(cores, fixed_commit));
  std::ostringstream out, err;
  EXPECT_EQ(core_inventory::write_report(cores, out, err, fixed_commit), 1);
  EXPECT_EQ(out.str(), "");
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the system's own error text open.
  EXPECT_EQ(err.str().rfind("[core-inventory] error: ", 0), 0u) << err.str();
  // The text is rendered before any folder is made, so a failed rendering leaves nothing behind.
  EXPECT_FALSE(fs::exists(root / ".dev"));
}

TEST_F(InventoryFolder, AReportFolderThatCannotBeMadeFails) {
  // A regular file at .dev keeps .dev/reports from being created. The evidence line must not be
  // printed, as it would name a report that does not exist.
  write_file(root / ".dev", "a file in the folder's place");
  std::ostringstream out, err;
  EXPECT_EQ(core_inventory::write_report(cores, out, err, fixed_commit), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str().rfind("[core-inventory] error: ", 0), 0u) << err.str();
}

// Sixteen files cover all 18 rows, since two of the cores serve two systems each.
TEST(Inventory, PassesWhenEveryPreferredCoreIsPresent) {
  test_support::TempDir root;
  const fs::path cores = root / "cores";
  fs::create_directory(cores);
  for (const char* core :
       {"fceumm_libretro", "bsnes_libretro", "gambatte_libretro", "mgba_libretro",
        "clownmdemu_libretro", "gearsystem_libretro", "pcsx_rearmed_libretro",
        "mupen64plus_next_libretro", "dolphin_libretro", "melonds_libretro", "ppsspp_libretro",
        "mednafen_pce_fast_libretro", "geolith_libretro", "stella2023_libretro", "flycast_libretro",
        "mednafen_saturn_libretro"})
    write_file(cores / (std::string(core) + ".so"), core);
  std::ostringstream out, err;
  EXPECT_EQ(core_inventory::write_report(cores, out, err, fixed_commit), 0);
  EXPECT_EQ(out.str(), "[core-inventory] evidence: " +
                           (root / ".dev/reports/core-inventory.md").string() + "\n");
  EXPECT_EQ(err.str(), "");
  const std::string text = read_file(root / ".dev/reports/core-inventory.md");
  EXPECT_NE(text.find("- Outcome: **passed**\n"), std::string::npos);
  EXPECT_NE(text.find("## Extra installed files\n\nNone.\n"), std::string::npos);
}

// A missing folder counts as an empty one and still gives a report, unlike an unreadable core
// file, which is an error.
TEST(Inventory, AMissingCoresFolderReportsEveryRowMissing) {
  test_support::TempDir root;
  auto text = core_inventory::render_report(root / "cores", fixed_commit);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("- Outcome: **failed**\n"), std::string::npos);
  EXPECT_EQ(text->find("present"), std::string::npos);
  EXPECT_NE(text->find("## Extra installed files\n\nNone.\n"), std::string::npos);
  EXPECT_NE(text->find("## Files outside this host's library convention\n\nNone.\n"),
            std::string::npos);
}

TEST(Inventory, ReportPathSitsBesideTheCoresFolder) {
  EXPECT_EQ(core_inventory::report_path("/a/b/cores"), "/a/b/.dev/reports/core-inventory.md");
  // A bare folder name has an empty parent path, and the report then goes under the current
  // folder.
  EXPECT_EQ(core_inventory::report_path("cores"), "./.dev/reports/core-inventory.md");
}

TEST(Inventory, CommitComesFromGitOrIsUnknown) {
  // The current folder belongs to the whole process. It is put back before the checks and before
  // the temporary folders are removed.
  const fs::path before = fs::current_path();
  test_support::TempDir outside;
  test_support::TempDir repository;
  // The identity is given on the command line so that the commit works without any git
  // configuration. The hash goes to a file beside the repository, and the chain of && turns any
  // failed step into a nonzero result.
  const std::string make_repository =
      "cd '" + repository.path().string() +
      "' && git init -q && git -c user.name=t -c user.email=t@t.invalid commit -q "
      "--allow-empty -m t && git rev-parse HEAD > ../" +
      repository.path().filename().string() + ".head";
  ASSERT_EQ(std::system(make_repository.c_str()), 0);
  const fs::path head_file = repository.path().string() + ".head";
  const std::string head = read_file(head_file);
  fs::remove(head_file);

  fs::current_path(outside.path());
  // Gives unknown only while the temporary folder does not itself lie inside a git repository.
  const std::string unknown = core_inventory::head_commit();
  fs::current_path(repository.path());
  const std::string inside = core_inventory::head_commit();
  fs::current_path(before);
  EXPECT_EQ(unknown, "unknown");
  // The file still has the newline that git printed, and head_commit returns the hash without it.
  EXPECT_EQ(inside + "\n", head);
}

}  // namespace
