// The theme on a real display: colours sampled from captured frames, the
// styled widgets' sizes and behaviour, and the modal dialog's close rules.

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <optional>

#include "gl_harness.h"
#include "ui/framework/capture.h"
#include "ui/framework/panels.h"
#include "ui/theme.h"

namespace {

using namespace ui_test;
namespace panels = ui::framework::panels;
namespace theme = ui::theme;
namespace capture = ui::framework::capture;
using fw::event_loop::Frame;
using fw::window::Window;

// Coordinates are kept as floats because the middle of an odd-sized widget falls on a half; the
// callers cast to int before they index an image.
struct Center {
  float x = 0, y = 0;
};

// Midpoint of a widget's rectangle: edges at 10 and 50 give 30. The tests use the result unchanged
// both as an image position and as a click position, so they rely on one captured pixel per layout
// unit.
Center center_of(const theme::Response& r) {
  return {(r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2};
}

// Same colour within `tolerance` per channel (blending rounds differently
// between drivers).
::testing::AssertionResult near(capture::Pixel actual, theme::Color expected, int tolerance = 0) {
  // The channels widen to int before the subtraction, so the difference can go negative and abs
  // gives the true distance. The comparison is strict: with a tolerance of 1, 254 passes for 255
  // and 253 does not.
  auto off = [&](int a, int b) { return std::abs(a - b) > tolerance; };
  // Alpha is left out of the comparison, so a translucent expected colour would be matched by its
  // three colour channels alone.
  if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b)) {
    // The int conversions make the channels print as numbers; a uint8_t sent to a stream is
    // written as a character.
    return ::testing::AssertionFailure()
           << "pixel (" << int(actual.r) << ", " << int(actual.g) << ", " << int(actual.b)
           << "), expected (" << int(expected.r) << ", " << int(expected.g) << ", "
           << int(expected.b) << ")";
  }
  return ::testing::AssertionSuccess();
}

// Black at `alpha` over `under`, as the backdrop blends.
theme::Color dimmed(theme::Color under, uint8_t alpha) {
  // Black adds nothing to the sum, so what remains is the share of the colour beneath. At alpha 90
  // a channel of 255 becomes 255 * 165 / 255 = 165; at alpha 160 a channel of 28 becomes 10.43,
  // rounded to 10. Dividing by 255.0 keeps the fraction that lround needs.
  auto channel = [&](uint8_t c) {
    return static_cast<uint8_t>(std::lround(c * (255 - alpha) / 255.0));
  };
  return {channel(under.r), channel(under.g), channel(under.b), 255};
}

// The parameter is the dark mode flag, so the same script and checks run once per palette.
class ThemePixels : public ::testing::TestWithParam<bool> {};

// One script takes two captures of the same panel, first bare and then under a dialog, so the
// panel's own colours are sampled before the backdrop darkens them.
TEST_P(ThemePixels, PanelButtonBackdropAndDialogFill) {
  const bool dark = GetParam();
  const theme::Palette& p = dark ? theme::DARK_PALETTE : theme::LIGHT_PALETTE;
  // Both stay empty until their capture callback has run, which lets the check after the script
  // tell a missing frame from a wrong colour.
  std::optional<capture::Image> plain, with_modal;
  // Overwritten in each frame, so after the run they hold the rectangles of the last one. They are
  // used to sample the image from frame 4, which works because the panel's content is the same
  // throughout.
  theme::Response button, secondary;
  bool show_modal = false;
  run_script(test_options(), [&](Frame& f) {
    // The steps below are tied to frame numbers and this script pushes no input, so each frame has
    // to ask for the next one.
    f.request_repaint();
    theme::set_dark_mode(dark);
    Window& main = f.main();
    panels::central(main, "library", [&] {
      button = theme::primary_button(main, "Go");
      secondary = theme::secondary_button_min_width(main, "OK", 120);
    });
    if (show_modal) {
      theme::modal(main, "settings", 200, [] { ImGui::Dummy(ImVec2(200, 100)); });
    }
    const uint64_t n = f.frame_number();
    if (n == 4) main.capture_frame([&](const capture::Image& i) { plain = i; });
    // The dialog code above has already run in this frame, so the dialog is first submitted in
    // frame 6. The capture in frame 9 leaves it three frames to be measured and shown.
    if (n == 5) show_modal = true;
    // An auto-sized ImGui window is measured in its first frame and shown
    // from the next one.
    if (n == 9) main.capture_frame([&](const capture::Image& i) { with_modal = i; });
    if (n == 10) f.quit();
  });
  // The flag belongs to the thread and outlives the script. It is reset before the first ASSERT,
  // because a failing ASSERT returns at once and would leave later tests on this thread in dark
  // mode.
  theme::DARK_MODE = false;
  ASSERT_TRUE(plain && with_modal);

  // A spot far from the two buttons, where the panel's fill is all that is drawn.
  EXPECT_TRUE(near(plain->at(600, 400), p.background)) << "panel fill";
  const Center c = center_of(button);
  // Four pixels inside the left edge at mid-height stays away from the rounded corners and close
  // enough to the edge to miss the label.
  EXPECT_TRUE(near(plain->at(static_cast<int>(button.min_x) + 4, static_cast<int>(c.y)), p.accent))
      << "primary button fill";
  const Center s = center_of(secondary);
  EXPECT_TRUE(near(plain->at(static_cast<int>(secondary.min_x) + 4, static_cast<int>(s.y)), p.card))
      << "secondary button fill";

  // This point is near the bottom right corner of a view whose middle is (320, 240), well outside
  // the dialog of width 200. The tolerance of 1 covers the rounding of the blend, which dimmed can
  // only predict to within a step.
  EXPECT_TRUE(near(with_modal->at(630, 470), dimmed(p.background, p.scrim_alpha), 1))
      << "backdrop: black at alpha " << int(p.scrim_alpha);
  // ImGui::Dummy reserves space without drawing, so the middle of the dialog shows its bare fill.
  EXPECT_TRUE(near(with_modal->at(320, 240), p.card)) << "dialog fill";

  // Short labels keep the minimum sizes.
  EXPECT_EQ(button.max_y - button.min_y, 36);
  // The 120 is the minimum width passed to the button above; a label wider than that would make
  // this check fail.
  EXPECT_EQ(secondary.max_x - secondary.min_x, 120);
  EXPECT_EQ(secondary.max_y - secondary.min_y, 32);
}

// The name generator turns the flag into a readable suffix, so a failure says Dark or Light
// instead of a parameter index.
INSTANTIATE_TEST_SUITE_P(LightAndDark, ThemePixels, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

// The dialog is open from the first frame, so it is past its measuring frame when the mode
// changes. The two captures are one frame apart: colours kept from an earlier frame would show up
// as light ones in the second image.
TEST(ThemeModal, SwitchingToDarkRecoloursAnOpenDialogOnTheNextFrame) {
  std::optional<capture::Image> light, dark;
  bool dark_mode = false;
  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    // The mode is applied before anything is drawn. A change made at the end of frame 5 therefore
    // leaves that frame entirely light and makes frame 6 entirely dark.
    theme::set_dark_mode(dark_mode);
    Window& main = f.main();
    panels::central(main, "library", [] { ImGui::TextUnformatted("Library"); });
    theme::modal(main, "about", 200, [] { ImGui::Dummy(ImVec2(200, 100)); });
    const uint64_t n = f.frame_number();
    if (n == 5) {
      main.capture_frame([&](const capture::Image& i) { light = i; });
      dark_mode = true;  // from the next frame on
    }
    if (n == 6) main.capture_frame([&](const capture::Image& i) { dark = i; });
    if (n == 7) f.quit();
  });
  theme::DARK_MODE = false;
  ASSERT_TRUE(light && dark);
  EXPECT_TRUE(near(light->at(320, 240), theme::LIGHT_PALETTE.card));
  EXPECT_TRUE(near(dark->at(320, 240), theme::DARK_PALETTE.card));
  EXPECT_TRUE(near(dark->at(630, 470),
                   dimmed(theme::DARK_PALETTE.background, theme::DARK_PALETTE.scrim_alpha), 1));
}

// Two dialogs are stacked over a button, with a combo inside the upper one. The script opens the
// combo, presses Escape twice and then clicks the backdrop; one layer should go per input: the
// combo, "settings", then "about".
TEST(ThemeModal, EscapeClosesOnlyTheTopmostAndNeverPastAnOpenPopupAndTheBackdropCloses) {
  // Each waiting phase looks for the effect of the input pushed before it, not for a fixed frame,
  // so slow delivery cannot break the order. Done is reached only when the whole chain has worked,
  // which is why it is checked after the run.
  enum class Phase {
    Settle,
    OpenCombo,
    EscapeWithCombo,
    AfterComboEscape,
    EscapeTop,
    AfterTopClosed,
    ClickBackdrop,
    Done
  };
  Phase phase = Phase::Settle;
  // The frame in which the last closing was seen; the five-frame waits count from here.
  uint64_t mark = 0;
  bool about_open = true, settings_open = true;
  bool combo_open = false;
  Center combo;
  // Written when "settings" closes. Reaching Done requires that closing, so the final check of
  // zero is made on a value that was really recorded.
  int escapes_left_unconsumed = 0;
  bool closed_by_backdrop = false, closed_while_popup = false;
  uint32_t main_id = 0;
  Center beneath;
  int beneath_clicks = 0;

  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    Window& main = f.main();
    main_id = main.id();
    const uint64_t n = f.frame_number();
    panels::central(main, "library", [&] {
      auto r = theme::primary_button(main, "Beneath");
      beneath = center_of(r);
      if (r.clicked) ++beneath_clicks;
    });
    // "about" is submitted before "settings", which puts "settings" on top and makes it the one
    // that must take the first Escape meant for a dialog.
    if (about_open) {
      auto r = theme::modal(main, "about", 300, [] { ImGui::Dummy(ImVec2(300, 200)); });
      if (r.should_close) {
        about_open = false;
        // Tells a closing by click from one by Escape; both arrive as should_close.
        closed_by_backdrop = r.backdrop_clicked;
      }
    }
    // Starts as false in each frame because the lambda that sets it does not run once "settings"
    // is gone; otherwise combo_open would keep a stale value.
    bool combo_drawn_open = false;
    if (settings_open) {
      auto r = theme::modal(main, "settings", 200, [&] {
        combo_drawn_open = ImGui::BeginCombo("##choice", "One");
        // The item rectangle calls report the last submitted item, so they come before the two
        // Selectables.
        combo = {(ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                 (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2};
        if (combo_drawn_open) {
          ImGui::Selectable("One");
          ImGui::Selectable("Two");
          ImGui::EndCombo();
        }
      });
      if (r.should_close) {
        // The switch below has not run yet, so phase still holds the value left by the previous
        // frame. In these two phases the Escape belongs to the combo and the dialog must stay.
        if (phase == Phase::EscapeWithCombo || phase == Phase::AfterComboEscape) {
          closed_while_popup = true;
        }
        settings_open = false;
        // What the app's own Escape handling would see after the dialogs.
        escapes_left_unconsumed = f.input().count_presses(SDLK_ESCAPE);
      }
    }
    combo_open = combo_drawn_open;

    // The steps run after the widgets, so they judge this frame's result, and input pushed here
    // can be seen by a later frame at the earliest.
    switch (phase) {
      case Phase::Settle:
        // Waiting until frame 10 lets both dialogs settle, so the recorded centre of the combo is
        // where it is really shown.
        if (n >= 10) {
          push_click(main_id, combo.x, combo.y);
          phase = Phase::OpenCombo;
        }
        break;
      case Phase::OpenCombo:
        if (combo_open) {
          push_key_press(main_id, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
          phase = Phase::EscapeWithCombo;
        }
        break;
      case Phase::EscapeWithCombo:
        if (!combo_open) {
          phase = Phase::AfterComboEscape;
          mark = n;
        }
        break;
      case Phase::AfterComboEscape:
        // Five more frames give a late or repeated handling of the same Escape time to close a
        // dialog before the checks declare that it did not.
        if (n >= mark + 5) {
          EXPECT_TRUE(settings_open) << "Escape closed the combo, not the dialog";
          EXPECT_TRUE(about_open);
          push_key_press(main_id, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
          phase = Phase::EscapeTop;
        }
        break;
      case Phase::EscapeTop:
        if (!settings_open) {
          phase = Phase::AfterTopClosed;
          mark = n;
        }
        break;
      case Phase::AfterTopClosed:
        if (n >= mark + 5) {
          EXPECT_TRUE(about_open) << "only the topmost dialog closes on Escape";
          // On the backdrop, right over a button of the panel beneath.
          push_click(main_id, beneath.x, beneath.y);
          phase = Phase::ClickBackdrop;
        }
        break;
      case Phase::ClickBackdrop:
        if (!about_open) {
          phase = Phase::Done;
          f.quit();
        }
        break;
      case Phase::Done:
        break;
    }
  });
  EXPECT_EQ(phase, Phase::Done);
  EXPECT_FALSE(closed_while_popup);
  EXPECT_EQ(escapes_left_unconsumed, 0) << "the dialog consumes the Escape that closes it";
  EXPECT_TRUE(closed_by_backdrop);
  EXPECT_EQ(beneath_clicks, 0) << "a click on the backdrop never reaches what is beneath";
}

// A switch and a slider share one panel. The pictures are taken in a strict order, off, hovered,
// on, because pointer and switch state carry over from step to step.
TEST(ThemeWidgets, SwitchAnimatesToItsNewValueAndSliderStaysInRange) {
  bool on = false;
  float value = 2.0f;  // stored outside the range
  float value_after_first_draw = 0;
  int changes = 0;
  theme::Response sw, sl;
  std::optional<capture::Image> off_image, hovered_image, on_image;
  enum class Phase { Settle, ClickSwitch, Animate, ClickSlider, Done } phase = Phase::Settle;
  uint64_t mark = 0;

  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    theme::set_dark_mode(false);
    Window& main = f.main();
    panels::central(main, "settings", [&] {
      // The widget flips `on` itself and reports it through `changed`. Counting the reports shows
      // that one click yields one change, however many frames the animation lasts.
      sw = theme::toggle_switch(main, on, "Show hints");
      if (sw.changed) ++changes;
      sl = theme::slider(main, value, 0.5f, 1.35f, 180);
    });
    const uint64_t n = f.frame_number();
    // No input has been sent yet, so a changed value here comes from drawing alone: the slider
    // pulls the stored 2.0 down to 1.35.
    if (n == 1) value_after_first_draw = value;
    switch (phase) {
      case Phase::Settle:
        // Taken before the pointer is moved in frame 6, since this image must show no hover ring.
        if (n == 5) main.capture_frame([&](const capture::Image& i) { off_image = i; });
        if (n == 6)
          push_motion(main.id(), static_cast<int>(center_of(sw).x),
                      static_cast<int>(center_of(sw).y));
        if (n == 10) main.capture_frame([&](const capture::Image& i) { hovered_image = i; });
        if (n == 11) {
          push_click(main.id(), center_of(sw).x, center_of(sw).y);
          phase = Phase::ClickSwitch;
        }
        break;
      case Phase::ClickSwitch:
        if (on) {
          phase = Phase::Animate;
          mark = n;
        }
        break;
      case Phase::Animate:
        // Far longer than the 1/12 s the knob takes.
        if (n == mark + 30) main.capture_frame([&](const capture::Image& i) { on_image = i; });
        if (n == mark + 31) {
          // One pixel inside the left edge must give exactly the minimum. A plain mapping over the
          // full width would give about 0.505 there, as 0.85 / 180 is 0.0047 per pixel.
          push_click(main.id(), sl.min_x + 1, center_of(sl).y);
          phase = Phase::ClickSlider;
        }
        break;
      case Phase::ClickSlider:
        if (value <= 0.5f) {
          phase = Phase::Done;
          f.quit();
        }
        break;
      case Phase::Done:
        break;
    }
  });
  theme::DARK_MODE = false;
  const theme::Palette& p = theme::LIGHT_PALETTE;
  EXPECT_EQ(phase, Phase::Done);
  EXPECT_EQ(value_after_first_draw, 1.35f);
  // The script stops on any value at or below 0.5, so this equality is what rules out a value
  // beneath the range.
  EXPECT_EQ(value, 0.5f);
  EXPECT_TRUE(on);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(sw.max_x - sw.min_x, 40);
  EXPECT_EQ(sw.max_y - sw.min_y, 24);
  EXPECT_EQ(sl.max_x - sl.min_x, 180);
  ASSERT_TRUE(off_image && hovered_image && on_image);
  const int y = static_cast<int>(center_of(sw).y);
  // Six pixels in from either end hits the knob on one side and bare track on the other; the two
  // swap places when the switch is turned on.
  const int left = static_cast<int>(sw.min_x) + 6, right = static_cast<int>(sw.max_x) - 6;
  EXPECT_TRUE(near(off_image->at(left, y), p.on_accent)) << "knob on the left when off";
  EXPECT_TRUE(near(off_image->at(right, y), theme::switch_track_color(p, 0))) << "off track";
  EXPECT_TRUE(near(on_image->at(left, y), p.accent)) << "on track";
  EXPECT_TRUE(near(on_image->at(right, y), p.on_accent)) << "knob on the right when on";
  // The ring: one pixel column just outside the switch grown by 2.
  const int ring_x = static_cast<int>(sw.min_x) - 3;
  EXPECT_TRUE(near(off_image->at(ring_x, y), p.background)) << "no ring when not hovered";
  EXPECT_TRUE(near(hovered_image->at(ring_x, y), p.text_tertiary, 2)) << "ring when hovered";
  EXPECT_TRUE(near(hovered_image->at(ring_x - 1, y), p.background)) << "the ring is 1 px";
}

}  // namespace

namespace {

// Two key presses drive the button without a pointer: an arrow to give it the focus, then Space to
// activate it.
TEST(ThemeWidgets, APrimaryButtonIsActivatedFromTheKeyboardWhileFocused) {
  int clicks = 0;
  bool focused = false;
  enum class Phase { Settle, Focus, Activate, Done } phase = Phase::Settle;
  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    Window& main = f.main();
    panels::central(main, "hero", [&] {
      auto r = theme::primary_button(main, "Play");
      focused = r.focused;
      if (r.clicked) ++clicks;
    });
    switch (phase) {
      case Phase::Settle:
        if (f.frame_number() == 5) {
          // The first arrow press puts the keyboard focus on the first widget.
          push_key_press(main.id(), SDLK_DOWN, SDL_SCANCODE_DOWN);
          phase = Phase::Focus;
        }
        break;
      case Phase::Focus:
        // Space is sent once the button itself reports the focus; sent earlier it could reach no
        // widget. The check before it shows that the arrow press did not count as a click.
        if (focused) {
          EXPECT_EQ(clicks, 0);
          push_key_press(main.id(), SDLK_SPACE, SDL_SCANCODE_SPACE);
          phase = Phase::Activate;
        }
        break;
      case Phase::Activate:
        if (clicks > 0) {
          phase = Phase::Done;
          f.quit();
        }
        break;
      case Phase::Done:
        break;
    }
  });
  EXPECT_EQ(phase, Phase::Done);
  // The script quits in the frame of the first click, so this also excludes a frame that counted
  // two.
  EXPECT_EQ(clicks, 1);
}

}  // namespace
