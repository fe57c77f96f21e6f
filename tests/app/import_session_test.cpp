// What an import run says when it ends: the sentence of its counts and the
// status line that finishing the session sets.

#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app_fixture.h"
#include "support/temp_dir.h"

namespace {

using app::ImportSession;
using app::StatusKind;

// Builds import sessions with chosen counts and checks the words and the status they lead to. The
// helper here sets the three counts that can appear in the sentence and leaves the rest at their
// defaults, so a test adds duplicates, failures, an error or a cancel itself. The sentence is read
// straight from the session, while the finishing tests put a session into an app, mark it active
// and finish it, because an inactive one is passed over. The last test goes through import_files
// instead and looks at when a request opens a session at all.
ImportSession counts(std::uint32_t roms, std::uint32_t bios, std::uint32_t restored) {
  ImportSession s;
  s.imported_roms = roms;
  s.imported_bios = bios;
  s.restored = restored;
  return s;
}

TEST(ImportSession, ChangesNameWhatCameInAndLeaveDuplicatesAndFailuresOut) {
  struct Case {
    ImportSession session;
    std::string sentence;
  };
  // Four duplicates and one failure go in, yet the sentence must equal that of a plain two-ROM
  // session.
  ImportSession with_noise = counts(2, 0, 0);
  with_noise.duplicates = 4;
  with_noise.failures = 1;
  // A lone ROM or BIOS file is named without a number, but gets one beside the other kind: 1 and 0
  // give "Imported ROM", 1 and 2 give "Imported 1 ROM, 2 BIOS files". A restored part does not
  // bring the number back.
  const Case cases[] = {
      {counts(0, 0, 0), "No files imported"},
      {counts(1, 0, 0), "Imported ROM"},
      {counts(0, 1, 0), "Imported BIOS"},
      {counts(2, 0, 0), "Imported 2 ROMs"},
      {counts(0, 3, 0), "Imported 3 BIOS files"},
      {counts(3, 1, 0), "Imported 3 ROMs, 1 BIOS file"},
      {counts(1, 2, 0), "Imported 1 ROM, 2 BIOS files"},
      {counts(0, 0, 1), "Restored 1 game file"},
      {counts(0, 0, 2), "Restored 2 game files"},
      {counts(1, 0, 1), "Imported ROM · Restored 1 game file"},
      {counts(2, 2, 3), "Imported 2 ROMs, 2 BIOS files · Restored 3 game files"},
      {with_noise, "Imported 2 ROMs"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.session.changes(), c.sentence);
}

TEST(ImportSession, FinishingSetsOneStatusAndResets) {
  struct Case {
    const char* what;
    ImportSession session;
    std::string text;
    StatusKind kind;
  };
  // Takes the session by value, so it changes and returns a copy. An empty pair of braces for the
  // error means that no text was recorded.
  auto with = [](ImportSession s, std::uint32_t duplicates, std::uint32_t failures,
                 std::optional<std::string> error, bool cancelled) {
    s.duplicates = duplicates;
    s.failures = failures;
    s.first_error = std::move(error);
    s.cancelled = cancelled;
    return s;
  };
  // Success needs an import without failures. A failure beside an import gives Info, a failure
  // without one gives Error, and a cancel outranks both: five duplicates and the error "x" still
  // end as a bare "Import cancelled."
  const Case cases[] = {
      {"one game", counts(1, 0, 0), "Imported ROM", StatusKind::Success},
      {"games and duplicates", with(counts(2, 0, 0), 1, 0, {}, false),
       "Imported 2 ROMs · skipped 1 duplicate", StatusKind::Success},
      {"games, duplicates and a failure", with(counts(2, 0, 0), 3, 1, "Bad dump", false),
       "Imported 2 ROMs · skipped 3 duplicates · Bad dump", StatusKind::Info},
      {"a failure without its text", with(counts(1, 0, 0), 0, 2, {}, false),
       "Imported ROM · Some files failed", StatusKind::Info},
      {"only two duplicates", with(counts(0, 0, 0), 2, 0, {}, false), "Skipped 2 duplicates",
       StatusKind::Info},
      {"only one duplicate", with(counts(0, 0, 0), 1, 0, {}, false), "Skipped 1 duplicate",
       StatusKind::Info},
      {"duplicates and a failure", with(counts(0, 0, 0), 1, 1, "Could not read x", false),
       "Could not read x", StatusKind::Error},
      {"nothing at all", counts(0, 0, 0), "No files imported", StatusKind::Error},
      {"cancelled after two games", with(counts(2, 0, 0), 0, 0, {}, true),
       "Import cancelled. Imported 2 ROMs before that.", StatusKind::Info},
      {"cancelled before anything", with(counts(0, 0, 0), 5, 1, "x", true), "Import cancelled.",
       StatusKind::Info},
  };
  for (const Case& c : cases) {
    test_support::TempDir dir;
    app_test::FakeClock clock;
    auto app = app_test::make_app(dir.path(), clock);
    app->import_session = c.session;
    // counts() leaves the session inactive, and finishing would then set no status.
    app->import_session.active = true;
    // Moves the clock on after the app was made, so the time check below can only pass with the
    // time of finishing.
    clock.advance(std::chrono::seconds(3));
    app->finish_import_session();
    EXPECT_EQ(app->status, c.text) << c.what;
    EXPECT_EQ(app->status_kind, c.kind) << c.what;
    EXPECT_EQ(app->status_at, clock.at) << c.what;
    EXPECT_EQ(app->import_session.imported_roms + app->import_session.duplicates +
                  app->import_session.failures,
              0u)
        << c.what;
    EXPECT_FALSE(app->import_session.active || app->import_session.cancelled ||
                 app->import_session.first_error)
        << c.what;
  }
}

TEST(ImportSession, AnInactiveSessionSaysNothingAndAnUnsavedCollectionOutranksTheSummary) {
  test_support::TempDir dir;
  app_test::FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  app->import_session = counts(1, 0, 0);
  app->finish_import_session();
  EXPECT_FALSE(app->status);
  EXPECT_EQ(app->import_session.imported_roms, 1u) << "an inactive session is left alone";

  app->import_session.active = true;
  // Without this error the session would end as "Imported ROM" with Success. The error takes the
  // place of both text and kind, and the session still ends.
  app->library_write_error = "Could not save library: disk full";
  app->finish_import_session();
  EXPECT_EQ(app->status, "Could not save library: disk full");
  EXPECT_EQ(app->status_kind, StatusKind::Error);
  EXPECT_FALSE(app->import_session.active);
}

TEST(ImportRequests, PathsAreQueuedOnlyWhenThereAreSomeAndTheNoticeIsAccepted) {
  test_support::TempDir dir;
  app_test::FakeClock clock;
  // Holds the queued import back, so that the check for a busy importer does not race with its
  // end. Declared before the app, it is destroyed after it.
  const app_test::HeldImports imports;
  auto app = app_test::make_app(dir.path(), clock, imports.body());
  app->import_files({dir / "a.nes"});
  EXPECT_TRUE(app->import_idle()) << "before the notice is accepted";
  EXPECT_FALSE(app->import_session.active);
  // From here on only the empty list can be the reason for a refusal.
  app->legal_acknowledged = true;
  app->import_files({});
  EXPECT_TRUE(app->import_idle());
  EXPECT_FALSE(app->import_session.active);
  app->import_files({dir / "a.nes"});
  EXPECT_FALSE(app->import_idle());
  EXPECT_TRUE(app->import_session.active);
  imports.release();
}

}  // namespace
