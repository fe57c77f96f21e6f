// RAR unpacking on stored RAR4 and RAR5 archives written byte by byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "rom_manager/archives.h"
#include "support/archive_fixtures.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace archives = rom_manager::archives;
using archives::Budget;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using test_support::archives::tree;
using test_support::archives::RarEntry;
using test_support::archives::Report;
using test_support::archives::Unpacking;
using test_support::archives::RarVolume;

namespace {

// Unpacks as RAR; every report must carry the RAR stage.
Unpacking unpack(const fs::path& archive, const fs::path& into, Budget limits = {},
                 const std::atomic<bool>& cancel = archives::NEVER_CANCELLED,
                 std::function<void()> on_report = {}) {
  // The cancel flag is passed by reference down to the unpacker, so a callback may set it while
  // unpacking runs. The default refers to a namespace-level constant and needs no flag from the
  // caller.
  return test_support::archives::unpack(
      archives::ArchiveFormat::Rar, archive, into, limits,
      [&](const Report& r) {
        EXPECT_EQ(r.stage, "Unpacking rar");
        // An empty std::function throws when called, hence the test.
        if (on_report) on_report();
      },
      cancel);
}

std::string failure(const fs::path& archive, const std::string& text) {
  return "failed to extract " + archive.string() + ": " + text;
}

using Writer = std::string (*)(const std::vector<RarEntry>&, const RarVolume&);

// The parameter is the function that writes the archive, so each TEST_P body runs once with RAR4
// bytes and once with RAR5 bytes and must hold for both.
class RarVersions : public ::testing::TestWithParam<Writer> {
 protected:
  std::string rar(const std::vector<RarEntry>& entries, const RarVolume& volume = {}) {
    return GetParam()(entries, volume);
  }
  TempDir dir;
};

TEST_P(RarVersions, StoredEntriesFoldersAndLinks) {
  write_file(dir / "a.rar", rar({{.name = "games", .data = "", .directory = true},
                                 {.name = "games/one.gb", .data = "first"},
                                 {.name = "deep/two.nes", .data = std::string(3000, 'n')},
                                 {.name = "link", .data = "../../outside", .symlink = true}}));
  auto got = unpack(dir / "a.rar", dir / "out");
  ASSERT_TRUE(got.status) << got.text();
  // "deep" has no entry of its own; it is created for the file inside it.
  EXPECT_EQ(tree(dir / "out"), (std::vector<std::string>{"deep/", "deep/two.nes", "games/",
                                                         "games/one.gb", "link"}));
  EXPECT_EQ(read_file(dir / "out/games/one.gb"), "first");
  // The link is written as a plain file holding its target text. A real link would make read_file
  // follow it out of the destination.
  EXPECT_EQ(read_file(dir / "out/link"), "../../outside");

  // One report before and one after each entry, then "Done".
  std::vector<std::string> details;
  for (const Report& r : got.reports) details.push_back(r.detail);
  EXPECT_EQ(details, (std::vector<std::string>{
                         "games", "games", "one.gb \u00b7 0 B / 5 B", "one.gb \u00b7 5 B / 5 B",
                         "two.nes \u00b7 0 B / 3 KB", "two.nes \u00b7 3 KB / 3 KB",
                         "link", "link", "Done"}));
  // The fraction after n entries have begun is 1 - 1 / (n + 1): 1/2 for the first and 2/3 for the
  // second. It grows without the total being known and reaches 1 with the closing report.
  EXPECT_FLOAT_EQ(*got.reports[0].fraction, 0.5f);
  EXPECT_FLOAT_EQ(*got.reports[1].fraction, 0.5f);
  EXPECT_FLOAT_EQ(*got.reports[2].fraction, 1.0f - 1.0f / 3);
  EXPECT_EQ(got.reports.back().fraction, 1.0f);
}

TEST_P(RarVersions, NamesLeavingTheDestinationAreSkipped) {
  // The sentinel lies one level above the destination, exactly where "../sentinel" would land.
  fs::create_directories(dir / "stage");
  write_file(dir / "stage/sentinel", "keep");
  write_file(dir / "a.rar", rar({{.name = "../sentinel", .data = "evil"},
                                 {.name = "a/../b", .data = "evil"},
                                 {.name = "..\\sentinel", .data = "evil"},
                                 {.name = "ok.bin", .data = "fine"}}));
  auto got = unpack(dir / "a.rar", dir / "stage/out");
  ASSERT_TRUE(got.status) << got.text();
  // Skipping is silent: the status is a success and the remaining entries are still unpacked.
  // "a/../b" would stay inside the destination but is dropped as well, because it contains a
  // parent step.
  EXPECT_EQ(read_file(dir / "stage/sentinel"), "keep");
  // RAR 4 names use '\\' as the separator; in RAR 5 it is an ordinary
  // character of one name.
  const bool rar5 = GetParam() == &test_support::archives::rar5;
  const std::vector<std::string> expected =
      rar5 ? std::vector<std::string>{"..\\sentinel", "ok.bin"} : std::vector<std::string>{"ok.bin"};
  EXPECT_EQ(tree(dir / "stage/out"), expected);
  // Skipped entries count against the budget too, so a long list of bad names cannot get past the
  // entry limit.
  EXPECT_EQ(got.budget.entries, 4u);
}

TEST_P(RarVersions, EntryLimitAndStatedSizesAreChecked) {
  std::vector<RarEntry> entries;
  for (int i = 0; i < 4; ++i) entries.push_back({.name = "f" + std::to_string(i), .data = "x"});
  write_file(dir / "four.rar", rar(entries));
  entries.push_back({.name = "f4", .data = "x"});
  write_file(dir / "five.rar", rar(entries));
  Budget limits;
  limits.max_entries = 4;
  // The limit is inclusive: four entries pass with max_entries at 4, and the fifth fails.
  EXPECT_TRUE(unpack(dir / "four.rar", dir / "o4", limits).status);
  auto five = unpack(dir / "five.rar", dir / "o5", limits);
  EXPECT_EQ(five.status.error().message, "it holds more than 4 files");
  EXPECT_EQ(five.budget.reason, "it holds more than 4 files");

  // The limits act on each entry's stated size before it is written.
  write_file(dir / "big.rar", rar({{.name = "small", .data = "x"},
                                   {.name = "huge", .data = "y", .stated_size = 5000}}));
  Budget small;
  // The second entry holds one byte but states 5000, which is above 4096, so the refusal rests on
  // the header and no file is created.
  small.max_total = 4096;
  auto big = unpack(dir / "big.rar", dir / "ob", small);
  EXPECT_EQ(big.status.error().message, "it unpacks to more than 4 KB");
  EXPECT_FALSE(fs::exists(dir / "ob/huge"));
}

TEST_P(RarVersions, AnEntryMustDeliverItsStatedSize) {
  // States 10 bytes, holds 4000: more than the header states is refused.
  write_file(dir / "long.rar", rar({{.name = "f", .data = std::string(4000, 'x'),
                                     .stated_size = 10}}));
  auto longer = unpack(dir / "long.rar", dir / "o1");
  ASSERT_FALSE(longer.status);
  // Writing stops at the stated 10 bytes. The file may remain after the failure, so the next check
  // just bounds its size.
  EXPECT_EQ(longer.budget.written, 10u);
  EXPECT_LT(fs::file_size(dir / "o1/f"), 4000u);
}

TEST_P(RarVersions, EncryptedEntriesAreRefused) {
  write_file(dir / "locked.rar", rar({{.name = "secret.bin", .data = "ciphertext", .encrypted = true}}));
  auto got = unpack(dir / "locked.rar", dir / "out");
  EXPECT_EQ(got.text(),
            failure(dir / "locked.rar", "Password for encrypted archive not specified"));
  // A file of that name may be left behind, but it must not hold the undecrypted bytes as if they
  // were the content.
  EXPECT_FALSE(fs::exists(dir / "out/secret.bin") &&
               read_file(dir / "out/secret.bin") == "ciphertext");
}

TEST_P(RarVersions, CancelActsAfterTheCurrentEntry) {
  write_file(dir / "a.rar", rar({{.name = "one", .data = "1"}, {.name = "two", .data = "2"}}));
  std::atomic<bool> cancel{false};
  // The flag is set by the first report, which comes before "one" is written. That entry is still
  // finished, and the flag is seen before "two" begins.
  auto got = unpack(dir / "a.rar", dir / "out", {}, cancel, [&] { cancel = true; });
  ASSERT_FALSE(got.status);
  EXPECT_EQ(got.status.error().kind, archives::ArchiveError::Kind::Cancelled);
  EXPECT_EQ(read_file(dir / "out/one"), "1");
  EXPECT_FALSE(fs::exists(dir / "out/two"));

  std::atomic<bool> already{true};
  auto before = unpack(dir / "a.rar", dir / "out2", {}, already);
  EXPECT_EQ(before.status.error().kind, archives::ArchiveError::Kind::Cancelled);
  // A flag set beforehand stops the run before the first entry.
  EXPECT_TRUE(tree(dir / "out2").empty());
}

TEST_P(RarVersions, DamagedHeaderOrNotRar) {
  std::string bytes = rar({{.name = "game.bin", .data = "data"}});
  // XOR with a non-zero value is certain to change the byte. The middle falls in a different place
  // in each format, so the test asks for a failure but not for a particular message.
  bytes[bytes.size() / 2] ^= 0x5A;
  write_file(dir / "damaged.rar", bytes);
  auto damaged = unpack(dir / "damaged.rar", dir / "o1");
  ASSERT_FALSE(damaged.status);

  // The reader library does not check a stored entry's CRC; the unpacker does.
  write_file(dir / "crc.rar", rar({{.name = "ok.bin", .data = "fine"},
                                   {.name = "game.bin", .data = "data", .bad_crc = true}}));
  // The good entry comes first, so the check has to run for each entry and not just once.
  EXPECT_EQ(unpack(dir / "crc.rar", dir / "o3").text(), failure(dir / "crc.rar", "File CRC error"));

  write_file(dir / "text.rar", "just some text, long enough");
  EXPECT_EQ(unpack(dir / "text.rar", dir / "o2").text(),
            failure(dir / "text.rar", "Not a RAR archive"));
}

TEST_P(RarVersions, MultiVolumeSetsNeedEveryVolume) {
  // The halves use different letters, so a missing, repeated or swapped part would change the
  // result.
  const std::string whole = std::string(1500, 'a') + std::string(1500, 'b');
  const RarVolume first{.volume = true, .first_volume = true, .new_numbering = true,
                        .last_volume = false};
  const RarVolume second{.volume = true, .first_volume = false, .new_numbering = true,
                         .volume_number = 1, .last_volume = true};
  // Both parts state the full 3000 bytes while holding 1500 each; the split flags tell the reader
  // that the entry goes on in the next volume or began in the one before.
  write_file(dir / "set.part1.rar",
             rar({{.name = "game.bin", .data = whole.substr(0, 1500), .stated_size = 3000,
                   .split_after = true}},
                 first));
  write_file(dir / "set.part2.rar",
             rar({{.name = "game.bin", .data = whole.substr(1500), .stated_size = 3000,
                   .split_before = true}},
                 second));
  auto both = unpack(dir / "set.part1.rar", dir / "o1");
  ASSERT_TRUE(both.status) << both.text();
  EXPECT_EQ(read_file(dir / "o1/game.bin"), whole);

  // A later volume alone would give half a file without any error.
  auto later = unpack(dir / "set.part2.rar", dir / "o2");
  // Starting at the second part is refused at opening, before anything is written.
  EXPECT_EQ(later.text(), failure(dir / "set.part2.rar", "Could not open archive"));
  EXPECT_TRUE(tree(dir / "o2").empty());

  fs::remove(dir / "set.part2.rar");
  auto missing = unpack(dir / "set.part1.rar", dir / "o3");
  // Without the second part the reader fails when it needs more data, so the first half is not
  // passed off as a whole file.
  EXPECT_EQ(missing.text(), failure(dir / "set.part1.rar", "Could not open next volume"));
}

// The name lambda goes by position, so its two names must stay in the order of the values.
INSTANTIATE_TEST_SUITE_P(Archives, RarVersions,
                         ::testing::Values(&test_support::archives::rar4,
                                           &test_support::archives::rar5),
                         [](const auto& info) { return info.index == 0 ? "Rar4" : "Rar5"; });

TEST(Rar4, OldStyleVolumeNames) {
  TempDir dir;
  // Without new_numbering the volume after set.rar is set.r00, not a partN name. "front" and
  // "back" together give the stated 5 + 4 = 9 bytes.
  const RarVolume first{.volume = true, .first_volume = true, .last_volume = false};
  const RarVolume second{.volume = true, .first_volume = false, .last_volume = true};
  write_file(dir / "set.rar", test_support::archives::rar4(
                                  {{.name = "g.bin", .data = "front", .stated_size = 9,
                                    .split_after = true}},
                                  first));
  write_file(dir / "set.r00", test_support::archives::rar4(
                                  {{.name = "g.bin", .data = "back", .stated_size = 9,
                                    .split_before = true}},
                                  second));
  auto got = unpack(dir / "set.rar", dir / "out");
  ASSERT_TRUE(got.status) << got.text();
  EXPECT_EQ(read_file(dir / "out/g.bin"), "frontback");
  // A later volume is no starting point under the old naming either.
  EXPECT_FALSE(unpack(dir / "set.r00", dir / "out2").status);
}

}  // namespace
