// What the Settings rows show, apart from drawing: the text column's width,
// the update row in each state, the Desktop row per menu state, the core rows
// and the controller rows.

#include "ui/settings.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/temp_dir.h"
#include "updates/updates.h"

namespace {

namespace view = ui::settings;
using updates::State;

// Builds the updater that the update row is read from. Only the clock service is supplied, and the
// test moves the object between states by assigning state.value directly instead of running a
// check. The host example.invalid given here reappears in the expected row texts, so the two must
// change together.
updates::Updates controller() {
  updates::Config config{"0.1.0-beta.8", "linux-x86_64", "https://d.invalid", "example.invalid",
                         ""};
  updates::Updates::Services services;
  services.now = [] { return updates::Updates::Clock::now(); };
  return updates::Updates(false, config, std::move(services));
}

// The byte count sits behind a shared pointer while the total is a plain member, so the progress
// object has to be allocated before bytes is written.
State::Downloading downloading(std::uint64_t bytes, std::uint64_t total) {
  State::Downloading state;
  state.progress = std::make_shared<updates::DownloadProgress>();
  state.progress->bytes = bytes;
  state.total = total;
  return state;
}

TEST(SettingsRows, TextColumnLeavesRoomForLastFramesControlsButNotBelow160) {
  EXPECT_EQ(view::text_width(500, 0), 500);    // first frame: no width stored
  EXPECT_EQ(view::text_width(500, 100), 384);  // 16 points between text and controls
  // 250 - 100 - 16 leaves 134, so the floor of 160 takes over. The next case shows the floor
  // holding even when the full width is only 100, so the result can exceed the width passed in.
  EXPECT_EQ(view::text_width(250, 100), 160);
  EXPECT_EQ(view::text_width(100, 0), 160);
}

TEST(SettingsRows, UpdateRowFollowsTheControllersState) {
  auto updates = controller();
  struct Case {
    std::string name;
    std::function<void()> set;
    std::string description;
    bool enabled, busy;
  } cases[] = {
      {"idle", [&] { updates.state.value = State::Idle{}; },
       "Check example.invalid for a newer version.", true, false},
      {"checking", [&] { updates.state.value = State::Checking{}; },
       "Checking example.invalid\u2026", false, false},
      {"downloading", [&] { updates.state.value = downloading(999, 1000); },
       "Downloading update\u2026 99%", false, true},
      {"fully received", [&] { updates.state.value = downloading(1000, 1000); },
       "Verifying update\u2026", false, true},
      {"message", [&] { updates.state.value = State::Message{"No newer version."}; },
       "No newer version.", true, false},
      {"empty message", [&] { updates.state.value = State::Message{""}; }, "", true, false},
  };
  for (const Case& c : cases) {
    // The state must be set before the row is built, since update_row reads the controller as it
    // stands. 999 of 1000 bytes is 99.9 percent and shows as 99%, cut rather than rounded. At 1000
    // of 1000 the text turns to verifying although the state is still Downloading.
    c.set();
    const view::UpdateRow row = view::update_row(updates);
    EXPECT_EQ(row.description, c.description) << c.name;
    EXPECT_EQ(row.enabled, c.enabled) << c.name;
    EXPECT_EQ(row.busy, c.busy) << c.name;
  }
  test_support::TempDir staging;
  updates::Package package;
  package.version = "0.2.0";
  updates.state.value = State::Ready{updates::Staged(package, staging.path() / "staged")};
  const view::UpdateRow ready = view::update_row(updates);
  EXPECT_EQ(ready.description, "0.2.0 ready. Installs on quit.");
  // Ready is the one state here that is both enabled and busy: idle and message are only enabled,
  // downloading is only busy, and checking is neither.
  EXPECT_TRUE(ready.enabled);
  EXPECT_TRUE(ready.busy);
}

TEST(SettingsRows, DesktopRowPerMenuState) {
  // The codes are written as plain numbers, so renumbering the view's commands fails this test.
  // Adding and taking over from another copy share code 11 and differ only in the button text;
  // removal alone gives 12.
  struct Case {
    std::uint8_t state;
    std::string button;
    std::uint8_t code;
  } cases[] = {{0, "Add", 11},
               {1, "Remove", 12},
               {2, "Use This Copy", 11},
               {3, "Add", 11},
               {4, "Use This Copy", 11}};
  for (const Case& c : cases) {
    const auto row = view::desktop_row(c.state);
    // Stops the test before an absent row is dereferenced below.
    ASSERT_TRUE(row);
    EXPECT_EQ(row->button, c.button);
    EXPECT_EQ(row->code, c.code);
  }
  EXPECT_EQ(view::desktop_row(1)->description, "CartVale is in your desktop's application menu");
  EXPECT_EQ(view::desktop_row(4)->description, "The menu starts another copy of CartVale");
  // States outside 0 to 4 give no row at all; 5 is the first value past the known ones.
  EXPECT_FALSE(view::desktop_row(255));
  EXPECT_FALSE(view::desktop_row(5));
}

TEST(SettingsRows, CoreRowsNameSystemsOriginAndLinks) {
  cores::catalog::Manifest catalog;
  cores::catalog::CoreEntry entry;
  entry.core = "genesis_plus_gx_libretro";
  entry.name = "Genesis Plus GX";
  entry.license = "Non-commercial";
  entry.license_url = "https://example.org/LICENSE";
  entry.source_archive.file = "src/gpgx.tar.xz";
  catalog.cores.push_back(entry);

  // The label, licence and source come from the catalog passed in, while the flag in the first
  // argument decides both the origin text and whether links are offered.
  const auto installed = view::core_row({"genesis_plus_gx_libretro", false}, catalog);
  EXPECT_EQ(installed.label, "Genesis Plus GX");
  EXPECT_EQ(installed.description,
            "Mega Drive / Genesis, Master System, Game Gear \u00B7 Installed by CartVale");
  EXPECT_FALSE(installed.user_supplied);
  ASSERT_TRUE(installed.links);
  EXPECT_EQ(installed.links->license, "Non-commercial");
  EXPECT_EQ(installed.links->license_url, "https://example.org/LICENSE");
  // The expected address is built with the same mirror_url helper, so this checks that the
  // archive's file name reaches it, not what the mirror's address is.
  EXPECT_EQ(installed.links->source_url, cores::catalog::mirror_url("src/gpgx.tar.xz"));

  // A catalog name whose digest matched no build: the inventory flags it
  // user-supplied; the catalog's label stays, the links go.
  const auto foreign = view::core_row({"genesis_plus_gx_libretro", true}, catalog);
  EXPECT_EQ(foreign.label, "Genesis Plus GX");
  EXPECT_EQ(foreign.description,
            "Mega Drive / Genesis, Master System, Game Gear \u00B7 User-supplied");
  EXPECT_TRUE(foreign.user_supplied);
  EXPECT_FALSE(foreign.links);

  // Not in the catalog: the file stem, the systems that list it, no links.
  const auto stem = view::core_row({"picodrive_libretro", true}, {});
  EXPECT_EQ(stem.label, "picodrive_libretro");
  // The catalog passed here has no entries, yet the system is still named, so system names do not
  // depend on that argument.
  EXPECT_EQ(stem.description, "Mega Drive / Genesis \u00B7 User-supplied");
  EXPECT_FALSE(stem.links);
  const auto unknown = view::core_row({"my_own_libretro", true}, {});
  // With no system to name, the separator goes too and the origin stands alone.
  EXPECT_EQ(unknown.description, "User-supplied");
}

TEST(SettingsRows, ControllerRowsAreNumberedByPort) {
  view::GamepadNames none;
  const auto absent = view::controller_rows(none);
  // With no pads the list holds one placeholder row instead of being empty.
  ASSERT_EQ(absent.size(), 1u);
  EXPECT_EQ(absent[0].label, "No controller detected");

  view::GamepadNames third;
  third[2] = "Pad in port 3";
  const auto one = view::controller_rows(third);
  ASSERT_EQ(one.size(), 1u);
  // The number is the slot index plus one, not the position in the list: index 2 is Player 3 even
  // as the only row.
  EXPECT_EQ(one[0].label, "Player 3");
  EXPECT_EQ(one[0].description, "Pad in port 3");

  view::GamepadNames two;
  two[0] = "";
  two[3] = "Last";
  // Assigning a slot is what earns it a row. Slots 0 and 3 give Player 1 and Player 4, in port
  // order, with no rows for the two ports between.
  const auto both = view::controller_rows(two);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].label, "Player 1");
  EXPECT_EQ(both[0].description, "");
  EXPECT_EQ(both[1].label, "Player 4");
}

}  // namespace
