// The hero panel on a real display: which buttons stand where, what a click
// returns, the Favorite width across the two hearts, and the focus ring in
// sampled pixels.

#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>

#include "gl_harness.h"
#include "ui/framework/capture.h"
#include "ui/framework/panels.h"
#include "ui/hero.h"

namespace {

using namespace ui_test;
namespace hero = ui::hero;
namespace panels = ui::framework::panels;
namespace theme = ui::theme;
namespace capture = ui::framework::capture;
using fw::event_loop::Frame;
using fw::window::Window;
using hero::Playability;
using ui::library::FocusState;
using ui::library::FocusZone;

// Draws the hero panel inside the real event loop and judges it by button rectangles, returned
// actions and captured pixels. Each test calls run_panel, which supplies facts for every frame,
// draws the panel and then lets an optional callback inject input using the placement just drawn.
// Its PanelRun result is filled while the loop runs and is complete only when run_script returns.
// Frame numbers are the only clock in these tests: facts change, clicks are sent and the run ends
// at fixed frames.
rom_manager::RomEntry game() {
  rom_manager::RomEntry entry;
  entry.id = "g1";
  entry.title = "Tower Quest (USA, Europe)";
  entry.path = "/library/tower.gb";
  entry.system = rom_manager::System::GameBoy;
  return entry;
}

// Only NeedsCore carries an offer, which gives the primary button something to install; the other
// classes leave it unset.
hero::Facts facts(Playability playability) {
  hero::Facts f;
  f.playability = playability;
  if (playability == Playability::NeedsCore) f.offer = hero::OfferFacts{"Gambatte", 1'000'000};
  return f;
}

// Draws the panel for `frames` frames with the facts `script` gives for each
// frame; returns the last frame's placement and every action returned.
struct PanelRun {
  // Overwritten on every frame, so after the run it holds the last frame's rectangles. A test that
  // needs an earlier frame must copy them in its callback.
  hero::Placed placed;
  // Actions are kept in the order they were returned, and frames that return none add nothing.
  std::vector<hero::HeroAction> actions;
  // Stays empty if the capture callback never ran, so it has to be checked before pixels are read.
  std::optional<capture::Image> image;
};

// The callers pass at least 3 frames, which leaves room for the capture one frame before the end.
// The lambdas capture locals by reference, which holds because run_script returns only after the
// loop has ended.
PanelRun run_panel(const std::function<hero::Facts(uint64_t)>& facts_for, FocusState focus,
                   uint64_t frames,
                   const std::function<void(Frame&, const hero::Placed&)>& poke = {}) {
  PanelRun run;
  run_script(test_options("hero", 900, 200), [&](Frame& f) {
    // The script advances by counting frames, so each frame asks for another one instead of
    // depending on input to cause it.
    f.request_repaint();
    // The pixel tests expect dark ink on a white panel, so the palette is fixed here and does not
    // depend on a default.
    theme::set_dark_mode(false);
    Window& main = f.main();
    panels::central(main, "library", [&] {
      ImGui::SetCursorScreenPos(ImVec2(30, 60));
      ImGui::BeginGroup();
      ImGui::PushItemWidth(800);
      // The dock's inner margin, inside which the ring still shows.
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18, 13));
      // The 26 added to the height is the 13 of padding above and below the row.
      // AlwaysUseWindowPadding is needed because ImGui otherwise ignores the padding of a child
      // window that has no border.
      ImGui::BeginChild("dock", ImVec2(856, hero::ROW_HEIGHT + 26), false,
                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                            ImGuiWindowFlags_AlwaysUseWindowPadding);
      // The child took its padding in BeginChild, so the style is restored before the panel draws
      // and does not spread to windows opened inside it.
      ImGui::PopStyleVar();
      if (auto action =
              hero::show_with(main, game(), facts_for(f.frame_number()), focus, &run.placed))
        run.actions.push_back(*action);
      ImGui::EndChild();
      ImGui::PopItemWidth();
      ImGui::EndGroup();
    });
    // Runs after the panel is drawn, so the callback sees this frame's rectangles, and a click it
    // pushes can reach the panel in a later frame at the earliest. The check matters because
    // calling an empty std::function throws.
    if (poke) poke(f, run.placed);
    // The capture is requested one frame before quitting, so there is still a frame in which to
    // deliver it. With 12 frames it is asked for in frame 11 and the run ends in frame 12.
    if (f.frame_number() == frames - 1)
      main.capture_frame([&](const capture::Image& i) { run.image = i; });
    if (f.frame_number() == frames) f.quit();
  });
  return run;
}

// The row's right end: the dock's left edge, its width less its margin.
constexpr float RIGHT_END = 30 + 856 - 18;

float width_of(const theme::Response& r) { return r.max_x - r.min_x; }

// FileMissing is the only row without a primary button, and it has no favorite either, so Edit
// moves up to the row's right end there. In every other row Edit has to lie left of whatever else
// is present.
TEST(HeroPanel, ButtonsByClassStandRightToLeftWithEditLeftmost) {
  struct Case {
    Playability playability;
    bool primary, favorite;
  } cases[] = {
      {Playability::Ready, true, true},         {Playability::DiscsMissing, true, true},
      {Playability::FileMissing, false, false}, {Playability::NeedsBios, true, false},
      {Playability::NeedsCore, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.playability));
    const PanelRun run = run_panel([&](uint64_t) { return facts(c.playability); }, FocusState{}, 3);
    // Edit is expected for every class, and the rectangles below are dereferenced on that
    // assumption.
    ASSERT_TRUE(run.placed.edit);
    EXPECT_EQ(run.placed.primary.has_value(), c.primary);
    EXPECT_EQ(run.placed.favorite.has_value(), c.favorite);
    const float edit_left = run.placed.edit->min_x;
    if (run.placed.favorite) EXPECT_LT(edit_left, run.placed.favorite->min_x);
    if (run.placed.primary) {
      EXPECT_LT(edit_left, run.placed.primary->min_x);
      // The primary button is rightmost, at the row's right end.
      EXPECT_NEAR(run.placed.primary->max_x, RIGHT_END, 1.5);
      EXPECT_GE(run.placed.primary->max_y - run.placed.primary->min_y, 36);
    } else {
      EXPECT_NEAR(run.placed.edit->max_x, RIGHT_END, 1.5);
    }
  }
}

// The two placements come from adjacent frames, 4 and 5, so the filled heart is the only change
// between them. Edit stands to the left of Favorite, and a change in the heart's width would push
// it sideways under the user's pointer.
TEST(HeroPanel, FavoriteKeepsItsWidthWhenToggledAndClicksReturnTheirActions) {
  hero::Placed off, on;
  float min_width = 0;
  // Frames 1-4 without the heart filled, then with it; a click on Edit in
  // frame 6 and on the primary button in frame 8.
  const PanelRun run = run_panel(
      [](uint64_t n) {
        hero::Facts f = facts(Playability::Ready);
        f.favorite = n > 4;
        return f;
      },
      FocusState{}, 12,
      [&](Frame& f, const hero::Placed& placed) {
        const uint64_t n = f.frame_number();
        if (n == 4) {
          off = placed;
          // Read while a frame is running, because the loop has already ended when the
          // expectations below are evaluated.
          min_width = hero::favorite_min_width();
        }
        if (n == 5) on = placed;
        // The clicks are two frames apart and the run goes on until frame 12, which leaves frames
        // for each press and release to be handled.
        if (n == 6)
          push_click(f.main().id(), (placed.edit->min_x + placed.edit->max_x) / 2,
                     (placed.edit->min_y + placed.edit->max_y) / 2);
        if (n == 8)
          push_click(f.main().id(), (placed.primary->min_x + placed.primary->max_x) / 2,
                     (placed.primary->min_y + placed.primary->max_y) / 2);
      });
  ASSERT_TRUE(off.favorite && on.favorite && off.edit && on.edit);
  EXPECT_EQ(width_of(*off.favorite), width_of(*on.favorite));
  EXPECT_EQ(off.edit->min_x, on.edit->min_x);
  EXPECT_GE(width_of(*on.favorite), min_width);
  EXPECT_GT(min_width, 32);
  // Comparing the whole list also proves that each click returned its action once and that no
  // other frame returned one.
  EXPECT_EQ(run.actions,
            (std::vector<hero::HeroAction>{hero::HeroAction::Edit, hero::HeroAction::Play}));
}

TEST(HeroPanel, FocusRingShowsAroundTheFocusedButtonOnly) {
  // Light palette: the ring is drawn in `text` on the white panel.
  const auto ink = [](capture::Pixel p) { return p.r < 140 && p.g < 140 && p.b < 140; };
  // Values from 140 to 230 count as neither ink nor paper, so a half-faded ring cannot pass for a
  // missing one.
  const auto paper = [](capture::Pixel p) { return p.r > 230 && p.g > 230 && p.b > 230; };
  struct Case {
    FocusState focus;
    bool primary_ring, edit_ring;
  };
  // A default FocusState is on the primary dock button, so it needs no further setup.
  FocusState dock_primary;
  FocusState on_edit;
  on_edit.zone = FocusZone::DockSecondary;
  on_edit.dock_index = hero::EDIT_POSITION;
  FocusState grid;
  grid.zone = FocusZone::Grid;
  const Case cases[] = {{dock_primary, true, false}, {on_edit, false, true}, {grid, false, false}};
  for (const Case& c : cases) {
    // 0.18 s of fading at most: 40 frames are plenty even at full speed.
    const PanelRun run =
        run_panel([](uint64_t) { return facts(Playability::NeedsBios); }, c.focus, 40);
    ASSERT_TRUE(run.image && run.placed.primary && run.placed.edit);
    // The samples lie 2 px to the right and 3 px above the button, where only the ring can darken
    // the panel. Layout positions are used directly as image pixels, which relies on a display
    // scale of 1.
    const auto beside = [&](const theme::Response& r) {
      return run.image->at(static_cast<int>(r.max_x) + 2,
                           static_cast<int>((r.min_y + r.max_y) / 2));
    };
    const auto above = [&](const theme::Response& r) {
      return run.image->at(static_cast<int>((r.min_x + r.max_x) / 2),
                           static_cast<int>(r.min_y) - 3);
    };
    EXPECT_EQ(ink(beside(*run.placed.primary)), c.primary_ring);
    EXPECT_EQ(ink(above(*run.placed.primary)), c.primary_ring);
    EXPECT_EQ(ink(above(*run.placed.edit)), c.edit_ring);
    // Not being ink would still allow a grey ring, so the unfocused button must show plain paper
    // above it.
    if (!c.primary_ring) EXPECT_TRUE(paper(above(*run.placed.primary)));
  }
}

// The focus is on the primary button, so an enabled button would show its ring here. The click in
// frame 4 has until frame 12 to produce an action, and none may arrive.
TEST(HeroPanel, TheInstallingButtonIsDisabledAndHasNoRing) {
  const PanelRun run = run_panel(
      [](uint64_t) {
        hero::Facts f = facts(Playability::NeedsCore);
        f.installing = 0.37f;
        return f;
      },
      FocusState{}, 12,
      [](Frame& f, const hero::Placed& placed) {
        if (f.frame_number() == 4)
          push_click(f.main().id(), (placed.primary->min_x + placed.primary->max_x) / 2,
                     (placed.primary->min_y + placed.primary->max_y) / 2);
      });
  ASSERT_TRUE(run.placed.primary && run.image);
  EXPECT_TRUE(run.actions.empty());
  const capture::Pixel above =
      run.image->at(static_cast<int>((run.placed.primary->min_x + run.placed.primary->max_x) / 2),
                    static_cast<int>(run.placed.primary->min_y) - 3);
  EXPECT_GT(above.r, 230);
}

}  // namespace
