// The Settings view drawn on a real window: how a row's text column follows
// last frame's controls, which command wins when two controls fire in one
// frame (a pointer click and a keyboard activation), the cover-size slider's
// one command per drag, and which rows the groups lay out.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gl_harness.h"
#include "ui/framework/panels.h"
#include "ui/settings.h"
#include "ui/theme.h"
#include "updates/updates.h"

namespace {

using namespace ui_test;
namespace view = ui::settings;
namespace panels = ui::framework::panels;
using fw::event_loop::Frame;
using fw::window::Window;
using updates::State;

updates::Updates controller() {
  updates::Config config{"0.1.0-beta.8", "linux-x86_64", "https://d.invalid", "example.invalid",
                         ""};
  updates::Updates::Services services;
  services.now = [] { return updates::Updates::Clock::now(); };
  return updates::Updates(false, config, std::move(services));
}

// A control as drawn: its rectangle and its toolkit id.
struct Control : view::ControlRect {
  std::uint32_t id = 0;
};

// What one frame laid out: the rows in order and every control.
struct Drawn {
  std::vector<std::pair<std::string, view::RowLayout>> rows;
  std::vector<std::pair<std::string, Control>> controls;

  const view::RowLayout* row(const std::string& label) const {
    for (const auto& [text, layout] : rows)
      if (text == label) return &layout;
    return nullptr;
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.first);
    return out;
  }
  // The control `text` in the row `label` (the first one when `label` is empty).
  const Control* control(const std::string& text, const std::string& label = "") const {
    const view::RowLayout* in = label.empty() ? nullptr : row(label);
    if (!label.empty() && !in) return nullptr;
    for (const auto& [name, rect] : controls) {
      if (name != text) continue;
      if (!in || (rect.centre_y() > in->rect.min_y && rect.centre_y() < in->rect.max_y))
        return &rect;
    }
    return nullptr;
  }
  std::vector<std::string> controls_in(const std::string& label) const {
    std::vector<std::string> out;
    const view::RowLayout* in = row(label);
    if (!in) return out;
    for (const auto& [name, rect] : controls)
      if (rect.centre_y() > in->rect.min_y && rect.centre_y() < in->rect.max_y) out.push_back(name);
    return out;
  }
};

// Records each frame's layout while alive.
class Observer {
 public:
  Observer() {
    view::row_observer = [this](std::string_view label, const view::RowLayout& layout) {
      frames_.back().rows.emplace_back(std::string(label), layout);
    };
    view::control_observer = [this](std::string_view text, const view::ControlRect& rect,
                                    std::uint32_t id) {
      frames_.back().controls.emplace_back(std::string(text), Control{rect, id});
    };
  }
  ~Observer() {
    view::row_observer = nullptr;
    view::control_observer = nullptr;
  }
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;

  void begin_frame() { frames_.emplace_back(); }
  // Frame n, counted from 1.
  const Drawn& frame(std::size_t n) const { return frames_.at(n - 1); }
  const Drawn& previous() const { return frames_.at(frames_.size() - 2); }
  std::size_t count() const { return frames_.size(); }

 private:
  std::vector<Drawn> frames_;
};

// The Settings dialog as the application draws it: its modal and body.
struct Dialog {
  updates::Updates updates = controller();
  float cover_size = 0.67f;
  std::uint8_t menu_state = view::NO_MENU_ENTRY;
  std::vector<cores::catalog::InstalledCore> cores;
  view::GamepadNames pads;

  view::SettingsAction draw(Window& ui) {
    view::SettingsAction action;
    ui::theme::modal(ui, "settings", view::WIDTH, [&] {
      view::show_settings(ui, view::WIDTH, updates, action, cover_size, menu_state, false, cores,
                          pads);
    });
    return action;
  }
};

TEST(SettingsRowGl, TextWrapsShortOfLastFramesControlsFromTheSecondFrameNeverBelow160) {
  const std::string description =
      "A description long enough to wrap over more than one line in a narrow column of text";
  struct Case {
    std::string label;
    float width;
    std::string button;  // empty: a row without controls
  } cases[] = {
      {"Wide row", 480, "Remove all\u2026"},
      {"Narrow row", 260, "A rather long button label"},
      {"Row without controls", 480, ""},
  };
  Observer seen;
  run_script(test_options("CartVale settings rows", 800, 600), [&](Frame& f) {
    f.request_repaint();
    seen.begin_frame();
    Window& ui = f.main();
    panels::central(ui, "rows", [&] {
      for (const Case& c : cases) {
        ImGui::BeginChild(c.label.c_str(), ImVec2(c.width, 150));
        view::ControlsBody controls;
        if (!c.button.empty()) {
          controls = [&](view::RowControls& area) -> std::optional<std::uint8_t> {
            (void)area.secondary_button(c.button);
            return std::nullopt;
          };
        }
        view::row(ui, c.label, c.button.empty() ? "" : description, controls);
        ImGui::EndChild();
      }
    });
    if (f.frame_number() == 3) f.quit();
  });
  ASSERT_EQ(seen.count(), 3u);
  for (const Case& c : cases) {
    const view::RowLayout* first = seen.frame(1).row(c.label);
    const view::RowLayout* second = seen.frame(2).row(c.label);
    ASSERT_TRUE(first && second) << c.label;
    const float width = second->rect.max_x - second->rect.min_x;
    // The first frame knows nothing of the controls: the text may run under them.
    EXPECT_EQ(first->text_width, first->rect.max_x - first->rect.min_x) << c.label;
    if (c.button.empty()) {
      EXPECT_EQ(second->text_width, width) << c.label;
      // No description: one line of label, at least 34 high, plus 20.
      EXPECT_EQ(second->rect.max_y - second->rect.min_y, 54) << c.label;
      continue;
    }
    const view::ControlRect* button = seen.frame(1).control(c.button);
    ASSERT_TRUE(button) << c.label;
    const float controls = button->max_x - button->min_x;
    // The button ends at the row's right edge.
    EXPECT_EQ(button->max_x, second->rect.max_x) << c.label;
    EXPECT_EQ(second->text_width, std::max(width - controls - 16, 160.0f)) << c.label;
    // The narrower column wraps the description onto more lines.
    EXPECT_GT(second->rect.max_y - second->rect.min_y, first->rect.max_y - first->rect.min_y)
        << c.label;
  }
  const view::RowLayout* narrow = seen.frame(2).row("Narrow row");
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->text_width, 160) << "the floor, though the controls leave less";
}

// One pointer click on `clicked` (in row `clicked_row` when given) and, in
// the frame its release arrives, a keyboard activation of `activated`; the
// command of that frame.
struct Press {
  std::string clicked, clicked_row, activated;
};

std::optional<std::uint8_t> press(Dialog& dialog, const Press& p) {
  Observer seen;
  std::optional<std::uint8_t> result;
  std::optional<Control> target;
  bool down = false, up = false;
  int frames_after = 0;
  run_script(test_options("CartVale settings press", 1000, 760), [&](Frame& f) {
    // The button is held over several frames: another test's window must not
    // release it by taking the focus.
    keep_keyboard_focus();
    f.request_repaint();
    Window& ui = f.main();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const bool released = ImGui::GetIO().MouseReleased[0];
    if (released && seen.count() > 0) {
      if (const auto* key = seen.previous().control(p.activated); key && !p.activated.empty()) {
        // What Space or Enter on the focused widget does.
        g.NavActivateId = g.NavActivateDownId = g.NavActivatePressedId = key->id;
      }
    }
    seen.begin_frame();
    const view::SettingsAction action = dialog.draw(ui);
    if (released) result = action.code;
    if (f.frame_number() < 5) return;
    const Drawn& last = seen.previous();
    if (!down) {
      const Control* rect = last.control(p.clicked, p.clicked_row);
      if (!rect) {
        ADD_FAILURE() << "no " << p.clicked << " on the screen";
        f.quit();
        return;
      }
      target = *rect;
      push_motion(ui.id(), static_cast<int>(target->centre_x()),
                  static_cast<int>(target->centre_y()));
      push_button(ui.id(), static_cast<int>(target->centre_x()),
                  static_cast<int>(target->centre_y()), true);
      down = true;
    } else if (!up && g.ActiveId == target->id) {
      push_button(ui.id(), static_cast<int>(target->centre_x()),
                  static_cast<int>(target->centre_y()), false);
      up = true;
    } else if (up && result && ++frames_after > 2) {
      f.quit();
    }
  });
  return result;
}

TEST(SettingsDialogGl, TwoControlsInOneFrameGiveTheLastDrawnExceptRestartOverCancel) {
  struct Case {
    std::string name;
    std::function<void(Dialog&)> state;
    Press press;
    std::uint8_t code;
  };
  const auto ready = [](Dialog& d) {
    updates::Package package;
    package.version = "0.2.0";
    // A staged folder that does not exist: dropping it removes nothing.
    d.updates.state.value =
        State::Ready{updates::Staged(package, "/nonexistent/cartvale-test-staged")};
  };
  const auto idle = [](Dialog&) {};
  const Case cases[] = {
      {"Open alone", idle, {"Open", "Data folder", ""}, view::OpenDataFolder},
      {"Open clicked, Done activated: Done is drawn last",
       idle,
       {"Open", "Data folder", "Done"},
       view::Close},
      {"Cancel alone", ready, {"Cancel", "", ""}, view::CancelUpdate},
      {"Restart clicked, Cancel activated: Restart wins though drawn first",
       ready,
       {"Restart to update", "", "Cancel"},
       view::RestartToUpdate},
  };
  for (const Case& c : cases) {
    Dialog dialog;
    c.state(dialog);
    EXPECT_EQ(press(dialog, c.press), c.code) << c.name;
  }
}

TEST(SettingsDialogGl, RestartToUpdateCannotBeClickedWhileDownloading) {
  Dialog dialog;
  State::Downloading downloading;
  downloading.progress = std::make_shared<updates::DownloadProgress>();
  downloading.progress->bytes = 10;
  downloading.total = 1000;
  dialog.updates.state.value = std::move(downloading);
  Observer seen;
  std::vector<std::uint8_t> codes;
  run_script(test_options("CartVale settings press", 1000, 760), [&](Frame& f) {
    f.request_repaint();
    seen.begin_frame();
    codes.push_back(dialog.draw(f.main()).code);
    if (f.frame_number() == 5) {
      const view::ControlRect* restart = seen.frame(4).control("Restart to update");
      ASSERT_TRUE(restart);
      push_click(f.main().id(), restart->centre_x(), restart->centre_y());
    }
    if (f.frame_number() == 12) f.quit();
  });
  for (std::uint8_t code : codes) EXPECT_EQ(code, view::NoCommand);
}

TEST(SettingsDialogGl, DraggingTheCoverSizeMovesItEveryStepAndReportsOnceAtTheEnd) {
  Dialog dialog;
  Observer seen;
  struct Step {
    float cover_size;
    std::uint8_t code;
  };
  std::vector<Step> steps;
  std::optional<view::ControlRect> slider;
  std::size_t released_at = 0;
  run_script(test_options("CartVale settings slider", 1000, 760), [&](Frame& f) {
    // The drag must not end because another test's window took the focus.
    keep_keyboard_focus();
    f.request_repaint();
    Window& ui = f.main();
    if (ImGui::GetIO().MouseReleased[0]) released_at = steps.size();
    seen.begin_frame();
    const std::uint8_t code = dialog.draw(ui).code;
    steps.push_back({dialog.cover_size, code});
    const std::uint64_t n = f.frame_number();
    if (n == 5) {
      const view::ControlRect* rect = seen.frame(4).control("Cover size");
      ASSERT_TRUE(rect);
      slider = *rect;
      push_motion(ui.id(), static_cast<int>(slider->min_x + 3),
                  static_cast<int>(slider->centre_y()));
      push_button(ui.id(), static_cast<int>(slider->min_x + 3),
                  static_cast<int>(slider->centre_y()), true);
    }
    // Five steps to the right, one per frame, then the release.
    if (n > 6 && n <= 11) {
      const float x =
          slider->min_x + (slider->max_x - slider->min_x) * static_cast<float>(n - 6) / 5;
      push_motion(ui.id(), static_cast<int>(x) - 3, static_cast<int>(slider->centre_y()));
    }
    if (n == 13)
      push_button(ui.id(), static_cast<int>(slider->max_x - 3),
                  static_cast<int>(slider->centre_y()), false);
    if (n == 17) f.quit();
  });
  ASSERT_GT(released_at, 0u);
  int reports = 0;
  float before_release = 0;
  std::vector<float> sizes;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].code == view::SaveCoverSize) {
      ++reports;
      EXPECT_EQ(i, released_at) << "reported in the frame the drag ended";
    } else {
      EXPECT_EQ(steps[i].code, view::NoCommand);
    }
    if (i < released_at) before_release = steps[i].cover_size;
    if (sizes.empty() || sizes.back() != steps[i].cover_size) sizes.push_back(steps[i].cover_size);
  }
  EXPECT_EQ(reports, 1);
  // The size followed the pointer during the drag, step by step.
  EXPECT_GE(sizes.size(), 4u);
  EXPECT_GT(before_release, 1.2f);
  EXPECT_LE(dialog.cover_size, 1.35f);
}

// The rows of one frame of the dialog, with the scroll area tall enough to
// hold them all.
Drawn rows_of(Dialog& dialog) {
  Observer seen;
  run_script(test_options("CartVale settings rows", 1000, 2000), [&](Frame& f) {
    f.request_repaint();
    seen.begin_frame();
    dialog.draw(f.main());
    if (f.frame_number() == 4) f.quit();
  });
  return seen.frame(4);
}

TEST(SettingsDialogGl, WithoutAMenuEntryArtworkFollowsLibraryAtTheUsualGroupSpacing) {
  Dialog without;
  const Drawn plain = rows_of(without);
  Dialog with;
  with.menu_state = 0;
  const Drawn menu = rows_of(with);

  const std::vector<std::string> head = {
      "CartVale 0.1.0-beta.8", "Auto update",   "Cover size",
      "Data folder",           "Import folder", "Remove all games"};
  std::vector<std::string> expected = head;
  expected.push_back("Download cover art");
  auto labels = plain.labels();
  ASSERT_GE(labels.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + expected.size()), expected);
  expected = head;
  expected.push_back("Application menu");
  expected.push_back("Download cover art");
  labels = menu.labels();
  ASSERT_GE(labels.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + expected.size()), expected);

  // From one group's last row to the next group's first: the same distance
  // whether or not the Desktop group stands between them.
  const float library_to_artwork =
      plain.row("Download cover art")->rect.min_y - plain.row("Remove all games")->rect.max_y;
  const float desktop_to_artwork =
      menu.row("Download cover art")->rect.min_y - menu.row("Application menu")->rect.max_y;
  EXPECT_EQ(library_to_artwork, desktop_to_artwork);
  EXPECT_EQ(menu.controls_in("Application menu"), std::vector<std::string>{"Add"});
}

TEST(SettingsDialogGl, SystemsAndControlsRows) {
  // Nothing installed, no pads.
  Dialog empty;
  const Drawn none = rows_of(empty);
  auto after = [](const Drawn& d, const std::string& label, std::size_t n) {
    const auto labels = d.labels();
    const auto at = std::find(labels.begin(), labels.end(), label);
    if (at == labels.end() || labels.end() - at < static_cast<long>(n))
      return std::vector<std::string>{};
    return std::vector<std::string>(at, at + static_cast<long>(n));
  };
  EXPECT_EQ(after(none, "No cores installed yet", 3),
            (std::vector<std::string>{"No cores installed yet", "Cores folder", "BIOS folder"}));
  EXPECT_EQ(after(none, "Control mapping", 2),
            (std::vector<std::string>{"Control mapping", "No controller detected"}));

  // A catalog core, one the user added, a pad in port 3 only.
  Dialog some;
  some.cores = {{"mgba_libretro", false}, {"my_own_libretro", true}};
  some.pads[2] = "Pad Three";
  const Drawn drawn = rows_of(some);
  const auto& catalog = cores::catalog::manifest();
  const auto entry = std::find_if(catalog.cores.begin(), catalog.cores.end(), [](const auto& e) {
    return e.core == "mgba_libretro";
  });
  ASSERT_NE(entry, catalog.cores.end());
  EXPECT_EQ(
      after(drawn, entry->name, 4),
      (std::vector<std::string>{entry->name, "my_own_libretro", "Cores folder", "BIOS folder"}));
  // Right to left: "Source", then the licence to its left.
  const auto links = drawn.controls_in(entry->name);
  EXPECT_EQ(links, (std::vector<std::string>{"Source", entry->license}));
  const view::ControlRect* source = drawn.control("Source", entry->name);
  const view::ControlRect* licence = drawn.control(entry->license, entry->name);
  ASSERT_TRUE(source && licence);
  EXPECT_LT(licence->max_x, source->min_x);
  EXPECT_TRUE(drawn.controls_in("my_own_libretro").empty());
  EXPECT_EQ(after(drawn, "Control mapping", 3),
            (std::vector<std::string>{"Control mapping", "Player 3", "CartVale Beta"}));
}

}  // namespace
