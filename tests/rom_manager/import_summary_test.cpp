/*
 * Pins the text a finished import shows, the adding of one summary to another, and the copying of
 * a progress record. A helper builds summaries from six counts, the tests add errors and a notice,
 * and the result is compared through message() or handed to merge_summary, which comes from the
 * inbox code. The data is built in memory, so no fixture is needed.
 */
#include "rom_manager/import_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rom_manager/inbox.h"

namespace import = rom_manager::import;
using import::ImportProgress;
using import::ImportSummary;

namespace {

// All six parameters have the same type, so swapped arguments still compile; the order is the one
// the fields are set in below. Errors and notice stay at their defaults.
ImportSummary counts(std::size_t games, std::size_t bios, std::size_t archives,
                     std::size_t duplicates, std::size_t skipped, std::size_t restored) {
  ImportSummary s;
  s.games = games;
  s.bios_files = bios;
  s.archives = archives;
  s.duplicates = duplicates;
  s.skipped = skipped;
  s.restored = restored;
  return s;
}

TEST(ImportSummaryMessage, Table) {
  struct Case {
    ImportSummary summary;
    std::vector<std::string> errors;
    std::optional<std::string> notice;
    std::string line;
  };
  // The rows fix how the parts combine. With all counts at zero a notice replaces the standard
  // text and errors stay out. A notice is dropped once a game or BIOS file came in, but follows an
  // archive or duplicate count. The first group that is not zero picks the opening verb: counts(0,
  // 0, 0, 0, 4, 1) imported nothing, so it opens with "Restored 1 game file" and the skipped count
  // follows in lower case.
  const std::vector<Case> cases = {
      {counts(0, 0, 0, 0, 0, 0), {}, std::nullopt, "No files imported"},
      {counts(0, 0, 0, 0, 0, 0), {"a", "b"}, std::nullopt, "No files imported"},
      {counts(0, 0, 0, 0, 0, 0), {"a"}, "Folder hint.", "Folder hint."},
      {counts(1, 0, 0, 0, 0, 0), {}, std::nullopt, "Imported 1 game"},
      {counts(3, 0, 0, 1, 2, 0), {}, std::nullopt, "Imported 3 games, 1 duplicate, skipped 2 files"},
      {counts(0, 2, 1, 0, 0, 0), {}, std::nullopt, "Imported 2 BIOS files, 1 archive"},
      {counts(0, 1, 0, 3, 0, 0), {}, std::nullopt, "Imported 1 BIOS file, 3 duplicates"},
      {counts(2, 0, 2, 0, 1, 1), {}, std::nullopt,
       "Imported 2 games, 2 archives, restored 1 game file, skipped 1 file"},
      {counts(0, 0, 1, 0, 0, 0), {}, "Try this.", "Imported 1 archive. Try this."},
      {counts(1, 0, 0, 0, 0, 0), {}, "Try this.", "Imported 1 game"},
      {counts(0, 1, 0, 0, 0, 0), {}, "Try this.", "Imported 1 BIOS file"},
      {counts(0, 0, 0, 0, 0, 2), {}, std::nullopt, "Restored 2 game files"},
      {counts(0, 0, 0, 0, 4, 1), {}, std::nullopt, "Restored 1 game file, skipped 4 files"},
      {counts(0, 0, 0, 0, 1, 0), {}, std::nullopt, "Skipped 1 file"},
      {counts(0, 0, 0, 0, 3, 0), {"not a NES game file"}, std::nullopt,
       "Skipped 3 files. not a NES game file"},
      {counts(0, 0, 0, 0, 3, 0), {"first", "second", "third"}, std::nullopt,
       "Skipped 3 files. first (and 2 more)"},
      {counts(0, 0, 0, 1, 0, 0), {"bad"}, "Hint", "Imported 1 duplicate. bad. Hint"},
  };
  for (const Case& c : cases) {
    ImportSummary s = c.summary;
    s.errors = c.errors;
    s.notice = c.notice;
    EXPECT_EQ(s.message(), c.line);
  }
}

TEST(ImportSummaryMerge, CountsAddErrorsFollowAndTheFirstNoticeStays) {
  ImportSummary into = counts(1, 0, 1, 0, 2, 0);
  into.errors = {"a"};
  into.notice = "first";
  ImportSummary more = counts(2, 1, 0, 3, 0, 1);
  more.errors = {"b", "c"};
  more.notice = "second";
  rom_manager::inbox::merge_summary(into, more);
  EXPECT_EQ(into.games, 3u);
  EXPECT_EQ(into.bios_files, 1u);
  EXPECT_EQ(into.archives, 1u);
  EXPECT_EQ(into.duplicates, 3u);
  EXPECT_EQ(into.skipped, 2u);
  EXPECT_EQ(into.restored, 1u);
  EXPECT_EQ(into.errors, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(into.notice, "first");

  // A target without a notice takes over the incoming one, here "second".
  ImportSummary empty;
  rom_manager::inbox::merge_summary(empty, more);
  EXPECT_EQ(empty.notice, "second");
}

TEST(ImportProgressRecord, CreateAndWithDetail) {
  const ImportProgress p = ImportProgress::create("Importing");
  EXPECT_EQ(p.stage, "Importing");
  EXPECT_EQ(p.detail, "");
  EXPECT_FALSE(p.fraction);
  EXPECT_FALSE(p.cancelling);
  // The fraction is set on a copy to show that with_detail carries it over along with the stage
  // and changes the detail.
  ImportProgress q = p;
  q.fraction = 0.5f;
  const ImportProgress r = q.with_detail("game.nes");
  EXPECT_EQ(r.stage, "Importing");
  EXPECT_EQ(r.detail, "game.nes");
  EXPECT_EQ(r.fraction, 0.5f);
}

}  // namespace
