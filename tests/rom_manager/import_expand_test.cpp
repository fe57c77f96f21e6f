/*
 * Checks the step that turns the user's inputs into a flat list of files: plain files pass
 * through, folders are walked, and archives are unpacked into their own folders under a staging
 * root. expand() runs that step and records its progress reports, and a hook on the reports lets
 * tests cancel or kill the work at a known point. An archive is unpacked into a ".partial" folder
 * that takes its final name at the end, so several tests look at what is left on disk after a
 * failure. The last test covers the clean-up of folders that no game uses.
 */
#include "rom_manager/import_expand.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "rom_manager/archive_staging.h"
#include "rom_manager/game_id.h"
#include "rom_manager/import_paths.h"
#include "support/archive_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "text/utf8.h"

namespace fs = std::filesystem;
namespace import = rom_manager::import;
using import::ImportProgress;
using rom_manager::RomEntry;
using test_support::LogCapture;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using test_support::archives::have_program;
using test_support::archives::run_in;
using test_support::archives::tree;
using test_support::archives::write_zip;

namespace {

// At namespace scope so that the default argument of expand() can refer to it; it is const, so no
// test can set it by mistake.
const std::atomic<bool> NOT_CANCELLED{false};

struct Expansion {
  import::ExpandedInputs result;
  std::vector<ImportProgress> reports;
};

Expansion expand(const std::vector<fs::path>& inputs, const fs::path& staging,
                 const std::vector<RomEntry>& games = {},
                 const std::atomic<bool>& cancel = NOT_CANCELLED,
                 std::function<void(const ImportProgress&)> on_report = {}) {
  Expansion out;
  out.result = import::expand_inputs_with_progress(inputs, staging, games, cancel,
                                                   [&](ImportProgress p) {
                                                     // The report is stored before the hook runs, so the
                                                     // one that triggers a cancel is kept as well. The
                                                     // hook is optional and is tested first because
                                                     // calling an empty std::function throws.
                                                     out.reports.push_back(p);
                                                     if (on_report) on_report(p);
                                                   });
  return out;
}

// The cast keeps the low 32 bits of the path's hash and the format pads them to eight digits: a
// hash of a59b1530bb2d4043 would give "bb2d4043". Since the path is hashed, not the contents, the
// expected folder name can be worked out before unpacking.
std::string hash8(const fs::path& archive) {
  return fmt::format("{:08x}", static_cast<std::uint32_t>(rom_manager::hash_path(archive)));
}

// A library entry with little more than a path, enough to mark a staging folder as used by a game.
RomEntry game_at(const fs::path& path) {
  RomEntry entry;
  entry.id = "1";
  entry.path = path;
  return entry;
}

// A real 7z archive, or none when the 7z program is missing.
bool write_7z(const fs::path& folder, const std::string& archive, const std::string& file) {
  // False also when the program is absent, so callers leave out their 7z checks instead of
  // failing.
  if (!have_program("7z")) return false;
  write_file(folder / file, "seven");
  return run_in(folder, {"7z", "a", "-bd", "-t7z", archive, file}) == 0;
}

class Expand : public ::testing::Test {
 protected:
  TempDir dir;
  // Only a path: the folder is not created here, so a test can tell whether the expansion made it.
  fs::path staging() const { return dir / "data/imports"; }
};

TEST_F(Expand, FilesFoldersAndArchivesInInputOrder) {
  write_file(dir / "in/plain.nes", "p");
  write_file(dir / "in/folder/one.gb", "1");
  write_file(dir / "in/folder/sub/two.gb", "2");
  write_zip(dir / "in/pack.zip", {{"inner/three.sfc", "3"}});

  // The last input does not exist. It adds no file and sets no message, as the checks below show.
  auto got = expand({dir / "in/plain.nes", dir / "in/folder", dir / "in/pack.zip",
                     dir / "in/missing.nes"},
                    staging());
  // Collected with the same function the expansion should follow, so the test does not fix an
  // order of files within a folder.
  std::vector<fs::path> folder_files;
  import::collect_files(dir / "in/folder", 0, folder_files);
  const fs::path unpacked = staging() / ("pack-" + hash8(dir / "in/pack.zip"));
  std::vector<fs::path> expected{dir / "in/plain.nes"};
  expected.insert(expected.end(), folder_files.begin(), folder_files.end());
  expected.push_back(unpacked / "inner/three.sfc");
  EXPECT_EQ(got.result.files, expected);
  EXPECT_EQ(got.result.archives, 1u);
  EXPECT_EQ(got.result.staging_dirs, std::vector<fs::path>{unpacked});
  EXPECT_FALSE(got.result.message);
  EXPECT_EQ(tree(staging()), (std::vector<std::string>{
                                 "pack-" + hash8(dir / "in/pack.zip") + "/",
                                 "pack-" + hash8(dir / "in/pack.zip") + "/inner/",
                                 "pack-" + hash8(dir / "in/pack.zip") + "/inner/three.sfc"}));
}

TEST_F(Expand, AFolderWithALinkLoopEndsAtTheDepthCap) {
  write_file(dir / "loop/game.bin", "x");
  // The link leads back to its own parent, so each level shows the same file and the same link
  // again. Without a cap the file would be listed over and over.
  fs::create_directory_symlink(dir / "loop", dir / "loop/again");
  auto got = expand({dir / "loop"}, staging());
  // The folder itself and six levels of the link below it.
  ASSERT_EQ(got.result.files.size(), 7u);
  EXPECT_EQ(got.result.files.back(), dir / "loop/again/again/again/again/again/again/game.bin");
  // No archive was given, so the staging root is not even created.
  EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(Expand, StagingNames) {
  struct Case {
    const char* file;
    std::string cleaned;
  };
  // Only the last extension is dropped: "set.tar.7z" keeps ".tar". A name that is just ".zip"
  // counts as a name without an extension and stays, while "   .zip" has a blank stem and falls
  // back to "archive". Characters such as a colon or a star become underscores, an invalid byte
  // becomes U+FFFD, and wide spaces are trimmed like plain ones.
  const std::vector<Case> cases = {
      {"  Game (USA).zip", "Game (USA)"}, {"a:b?c*d|e\"f<g>h\\i.zip", "a_b_c_d_e_f_g_h_i"},
      {".zip", ".zip"},                   {"   .zip", "archive"},
      {"set.tar.7z", "set.tar"},          {"bad\xFF.rar", "bad\uFFFD"},
      {"\u3000wide\u3000.zip", "wide"},    {"noext", "noext"},
  };
  for (const Case& c : cases) {
    const fs::path archive = dir / c.file;
    // None of these archives exist on disk, so the name is made from the path alone.
    EXPECT_EQ(import::staging_base_name(archive), c.cleaned + "-" + hash8(archive)) << c.file;
  }
}

TEST_F(Expand, ALongNameIsCutToFitWithEverySuffix) {
  // 121 two-byte letters: near the longest stem a .zip file name can have
  // (libzip needs room for its temporary name beside it).
  std::string stem;
  for (int i = 0; i < 121; ++i) stem += "\u00e9";
  const fs::path archive = dir / (stem + ".zip");
  write_zip(archive, {{"game.gb", "g"}});
  const std::string base = import::staging_base_name(archive);
  EXPECT_TRUE(text::is_valid_utf8(base));
  // The suffix stands for the longest one expected, 19 bytes, which leaves 236 of the 255 a file
  // name may have. The hash and its dash take 9 of them, so the 242-byte stem has to shrink to 227
  // or less. As each letter is two bytes, a cut at 227 would split one, which the UTF-8 check
  // above would catch.
  EXPECT_LE(base.size() + std::string("-1234567890.partial").size(), 255u);
  EXPECT_EQ(base.substr(0, 2), "\u00e9");

  auto first = expand({archive}, staging());
  ASSERT_EQ(first.result.archives, 1u) << first.result.message.value_or("");
  EXPECT_EQ(first.result.staging_dirs[0].filename(), base);
  // The same cut every time, so the second unpacking finds the taken name.
  auto second = expand({archive}, staging(), {game_at(first.result.files[0])});
  ASSERT_EQ(second.result.archives, 1u);
  EXPECT_EQ(second.result.staging_dirs[0].filename(), base + "-2");
}

TEST_F(Expand, ATakenFolderGetsTheNextSuffix) {
  write_zip(dir / "g.zip", {{"game.gb", "g"}});
  auto first = expand({dir / "g.zip"}, staging());
  const RomEntry imported = game_at(first.result.files.at(0));
  // The first folder now belongs to a game in the library, so unpacking the same archive again
  // must not touch it.
  auto second = expand({dir / "g.zip"}, staging(), {imported});
  EXPECT_EQ(second.result.staging_dirs.at(0).filename(), "g-" + hash8(dir / "g.zip") + "-2");
  // A folder left by a run that never cleaned up is not reused either.
  auto third = expand({dir / "g.zip"}, staging(), {imported});
  EXPECT_EQ(third.result.staging_dirs.at(0).filename(), "g-" + hash8(dir / "g.zip") + "-3");
}

TEST_F(Expand, FirstBytesWinAndDamagedArchivesGetAHint) {
  LogCapture log("info");
  write_zip(dir / "real-zip.rar", {{"from-zip.gb", "z"}});
  const bool seven = write_7z(dir.path(), "real7z.zip", "from7z.gb");
  if (seven) {
    // A damaged copy of it: the 7z signature stays, the rest is cut off.
    std::string bytes = read_file(dir / "real7z.zip");
    // The extension still says zip, so the failure can carry the hint about renaming.
    write_file(dir / "damaged7z.zip", bytes.substr(0, 40));
  }
  write_file(dir / "damaged.zip", std::string("PK\x03\x04", 4) + std::string(60, 'x'));

  std::vector<fs::path> inputs{dir / "real-zip.rar", dir / "damaged.zip"};
  // Inserted in the middle so that the damaged 7z fails before the damaged ZIP. The checks below
  // depend on it: failures[0] is the 7z one and failures.back() the ZIP.
  if (seven) inputs.insert(inputs.begin() + 1, {dir / "real7z.zip", dir / "damaged7z.zip"});
  std::vector<std::string> failures;
  // One input at a time, because a result holds a single message and a later failure would hide an
  // earlier one.
  for (const fs::path& input : inputs) {
    auto got = expand({input}, staging());
    if (got.result.message) {
      failures.push_back(*got.result.message);
    } else {
      EXPECT_EQ(got.result.archives, 1u) << input;
    }
  }
  EXPECT_FALSE(log.contains("extracted "));
  EXPECT_TRUE(fs::exists(staging() / ("real-zip-" + hash8(dir / "real-zip.rar")) / "from-zip.gb"));
  if (seven) {
    EXPECT_TRUE(fs::exists(staging() / ("real7z-" + hash8(dir / "real7z.zip")) / "from7z.gb"));
  }

  // One failure from the damaged ZIP, and a second only when the 7z files could be made.
  ASSERT_EQ(failures.size(), seven ? 2u : 1u);
  // After zip, 7z and rar were tried: the last attempt's text and the hint.
  const std::string zip_failure = failures.back();
  EXPECT_EQ(zip_failure.rfind("failed to extract " + (dir / "damaged.zip").string() + ": ", 0), 0u);
  EXPECT_NE(zip_failure.find("Not a RAR archive (tried as zip)"), std::string::npos) << zip_failure;
  if (seven) {
    EXPECT_NE(failures[0].find(
                  " (file extension is .zip but contents look like 7z; try renaming to .7z)"),
              std::string::npos)
        << failures[0];
  }
  // A failed archive leaves nothing in the staging area.
  for (const std::string& entry : tree(staging()))
    EXPECT_EQ(entry.find("damaged"), std::string::npos) << entry;
}

TEST_F(Expand, ARefusedArchiveIsNotRetried) {
  // A stored ZIP whose directory claims 4 GiB for a 1-byte file: a ratio bomb.
  write_zip(dir / "bomb.zip", {{"zeros.bin", "0"}});
  std::string bytes = read_file(dir / "bomb.zip");
  // Finds the entry's record in the central directory by its signature. The unpacked size stands
  // 24 bytes into it, in four bytes with the lowest first, so the new bytes read as FFFFFFF0, 16
  // bytes short of 4 GiB. All FF would instead mean that the size is in a ZIP64 field.
  const std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  bytes.replace(central + 24, 4, std::string("\xF0\xFF\xFF\xFF", 4));
  write_file(dir / "bomb.zip", bytes);
  LogCapture log("info");
  auto got = expand({dir / "bomb.zip"}, staging());
  EXPECT_EQ(got.result.message,
            "bomb.zip was not unpacked: it unpacks to more than 1000 times its own size");
  EXPECT_EQ(got.result.archives, 0u);
  // A damaged archive is tried as the other formats in turn. A refusal must end at once, so no
  // report of a 7z attempt may appear.
  EXPECT_EQ(std::count_if(got.reports.begin(), got.reports.end(),
                          [](const ImportProgress& p) { return p.stage == "Unpacking 7z"; }),
            0);
}

TEST_F(Expand, FractionsAcrossArchivesAndTheLastFailureIsTheMessage) {
  write_zip(dir / "a.zip", {{"a.gb", "a"}});
  write_file(dir / "b.zip", "not an archive");
  write_zip(dir / "c.zip", {{"c.gb", "c"}});
  write_file(dir / "neogeo.zip", "bios");
  auto got = expand({dir / "a.zip", dir / "b.zip", dir / "c.zip", dir / "neogeo.zip"}, staging());

  std::vector<std::pair<std::string, float>> starts;
  for (const ImportProgress& p : got.reports) {
    EXPECT_FALSE(p.cancelling);
    // A detail of five characters is the bare archive name, such as "a.zip", which opens each
    // archive. Longer details come from inside the unpacking.
    if (p.stage == "Unpacking zip" && p.detail.size() == 5) starts.push_back({p.detail, *p.fraction});
  }
  // The BIOS archive counts in m = 4 but is passed on as a plain file.
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0], (std::pair<std::string, float>{"a.zip", 0.05f}));
  // Each of the four archives owns 0.55 / 4 = 0.1375 of the bar after the first 0.05, so the
  // starts are 0.05, 0.1875 and 0.325. The failed b.zip uses up its share like the others.
  EXPECT_FLOAT_EQ(starts[1].second, 0.05f + 0.55f / 4);
  EXPECT_FLOAT_EQ(starts[2].second, 0.05f + 1.1f / 4);
  EXPECT_EQ(got.result.files.back(), dir / "neogeo.zip");
  EXPECT_EQ(got.result.archives, 2u);
  // c.zip was unpacked after the failure of b.zip, and that success does not clear the message.
  ASSERT_TRUE(got.result.message);
  EXPECT_EQ(got.result.message->rfind("failed to extract " + (dir / "b.zip").string(), 0), 0u);

  // Inside an archive the unpacker's fraction is scaled into the archive's
  // share: its "Done" ends at the next archive's start.
  const auto done = std::find_if(got.reports.begin(), got.reports.end(),
                                 [](const ImportProgress& p) { return p.detail == "Done"; });
  ASSERT_NE(done, got.reports.end());
  // The first "Done" belongs to a.zip, so it must equal the start of b.zip, 0.1875.
  EXPECT_FLOAT_EQ(*done->fraction, 0.05f + 0.55f / 4);
}

TEST_F(Expand, CancelDuringTheSecondArchiveLeavesNoStagingFolder) {
  write_zip(dir / "a.zip", {{"a.gb", "a"}});
  // 2 MiB, so that the report at 512 KB comes while the file is still being written.
  write_zip(dir / "b.zip", {{"big.bin", std::string(2 << 20, 'b')}});
  write_zip(dir / "c.zip", {{"c.gb", "c"}});
  std::atomic<bool> cancel{false};
  auto got = expand({dir / "a.zip", dir / "b.zip", dir / "c.zip"}, staging(), {}, cancel,
                    [&](const ImportProgress& p) {
                      if (p.detail.rfind("big.bin \u00b7 512 KB", 0) == 0) cancel = true;
                    });
  // Only a.zip was finished. The folder of b.zip is not listed, c.zip is never begun, and a cancel
  // is not reported as a failure.
  EXPECT_EQ(got.result.staging_dirs.size(), 1u);
  EXPECT_FALSE(got.result.message);
  import::remove_unused_unpacked_dirs(got.result.staging_dirs, {}, staging());
  // With no games in the library the clean-up also removes the finished folder of a.zip, and
  // nothing partial from b.zip is left behind.
  EXPECT_TRUE(tree(staging()).empty());
}

TEST_F(Expand, AKilledUnpackingLeavesOnlyAPartialFolderThatTheNextOneRemoves) {
  write_zip(dir / "g.zip", {{"big.bin", std::string(2 << 20, 'b')}, {"small.gb", "s"}});
  // The unpacking runs in a child process, because SIGKILL ends it on the spot: no destructor and
  // no clean-up code gets to run.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    expand({dir / "g.zip"}, staging(), {}, NOT_CANCELLED, [](const ImportProgress& p) {
      if (p.detail.rfind("big.bin \u00b7 512 KB", 0) == 0) raise(SIGKILL);
    });
    // Reached only if the kill never happened. _exit() keeps the child from running the parent's
    // exit handlers and test code, and the parent then fails on WIFSIGNALED.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::string name = "g-" + hash8(dir / "g.zip");
  // The second member is missing and only the ".partial" name exists, so an interrupted folder
  // cannot be taken for a complete one.
  EXPECT_EQ(tree(staging()),
            (std::vector<std::string>{name + ".partial/", name + ".partial/big.bin"}));

  auto again = expand({dir / "g.zip"}, staging());
  ASSERT_EQ(again.result.archives, 1u);
  // The name has no "-2": a leftover partial folder does not count as taken, and its old contents
  // are replaced.
  EXPECT_EQ(tree(staging()), (std::vector<std::string>{name + "/", name + "/big.bin",
                                                       name + "/small.gb"}));
}

TEST_F(Expand, AFolderCreatedAtTheChosenNameMeanwhileFailsTheArchive) {
  write_zip(dir / "g.zip", {{"game.gb", "g"}});
  const fs::path chosen = staging() / "taken";
  bool made = false;
  auto status = rom_manager::archives::extract_within(
      dir / "g.zip", chosen,
      [&](std::string_view, std::string_view, std::optional<float>) {
        // Plays the part of another process: the folder appears after its name was chosen but
        // before the unpacked files are moved there. The flag makes this happen once, on the first
        // report.
        if (!made) made = fs::create_directories(chosen);
      },
      NOT_CANCELLED);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "archive folder already in use");
  // The failed unpacking takes its partial folder with it and leaves the foreign one alone.
  EXPECT_FALSE(fs::exists(rom_manager::archives::partial_folder(chosen)));
}

TEST_F(Expand, UnusedFoldersAreRemovedComparedPartByPart) {
  const fs::path used = staging() / "X-1a2b3c4d-2";
  // Its name is the beginning of the used folder's name. Compared as plain text, the game's path
  // would seem to lie in this folder too, and it would wrongly be kept.
  const fs::path unused = staging() / "X-1a2b3c4d";
  write_file(used / "game.gb", "g");
  write_file(used / "other.txt", "o");
  write_file(unused / "bios.bin", "b");
  write_file(dir / "outside/keep.bin", "k");
  fs::create_directory_symlink(dir / "outside", staging() / "link");
  import::remove_unused_unpacked_dirs({unused, used, dir / "outside", staging() / "link"},
                                      {game_at(used / "game.gb")}, staging());
  EXPECT_FALSE(fs::exists(unused));
  // One game is enough to keep the whole folder, including files that belong to no game.
  EXPECT_TRUE(fs::exists(used / "other.txt"));
  // Outside the staging root nothing is deleted; a link goes, not its target.
  EXPECT_TRUE(fs::exists(dir / "outside/keep.bin"));
  // symlink_status() looks at the link itself. A plain exists() follows it and would also report a
  // link with a missing target as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(staging() / "link")));
}

}  // namespace
