// The Settings dialog's frame, its row layout and the groups Updates,
// Appearance, Library, Desktop and Artwork.

#include "ui/settings.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "artwork/artwork.h"
#include "product/product.h"
#include "settings/settings.h"
#include "ui/framework/window.h"
#include "ui/links.h"
#include "ui/theme.h"
#include "updates/updates.h"

namespace ui::settings {

namespace theme = ui::theme;

// The Systems, Controls and About groups (settings_groups.cpp).
void systems_group(Window& ui, SettingsAction& action,
                   const std::vector<cores::catalog::InstalledCore>& installed_cores);
void controls_group(Window& ui, const GamepadNames& gamepad_names);
void about_group(Window& ui, SettingsAction& action);

namespace {

constexpr float LABEL_SIZE = 15;
constexpr float DESCRIPTION_SIZE = 13;
constexpr float GROUP_GAP = 12;
constexpr float CONTROL_SPACING = 8;

// ImGui adds its vertical item spacing after the dummy, on top of this height.
void space(float height) { ImGui::Dummy(ImVec2(0, height)); }

float wrapped_height(ImFont* font, float size, std::string_view text, float wrap) {
  return font->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size()).y;
}

// Paints without taking part in the layout. The row reserves the space through wrapped_height, so
// font, size and wrap width must be the same in both calls.
void draw_wrapped(ImFont* font, float size, theme::Color color, ImVec2 at, std::string_view text,
                  float wrap) {
  ImGui::GetWindowDrawList()->AddText(font, size, at, color.to_imgui(), text.data(),
                                      text.data() + text.size(), wrap);
}

// The code the cover-size slider reports: only once a drag has ended, or
// when the value moved without one.
void fire(SettingsAction& action, std::optional<std::uint8_t> code, bool value = false) {
  // An empty code leaves the action alone, so rows drawn later in the frame do not erase an
  // earlier click. A code that carries no value of its own sets the value to false.
  if (!code) return;
  action.code = *code;
  action.value = value;
}

void updates_group(Window& ui, const updates::Updates& updates, SettingsAction& action) {
  group(ui, "Updates", [&] {
    const UpdateRow state = update_row(updates);
    fire(action, row(ui, std::string("CartVale ") + product::VERSION, state.description,
                     [&](RowControls& controls) {
                       return update_controls(controls, state.enabled, state.busy);
                     }));
    separator();
    // The toggle needs something to write to and the updates are const, so it flips a local copy.
    // The new state leaves only through the action.
    bool automatic = updates.automatic;
    // The code is stored first so that the row has run before `automatic` is read. Inside one call
    // the order of the arguments is not fixed, and the old value could be reported. Switching from
    // on to off yields SetAutoUpdate with false.
    std::optional<std::uint8_t> code =
        row(ui, "Auto update",
            "Check at startup and every 6 hours. Restart to update or install on quit.",
            [&](RowControls& controls) -> std::optional<std::uint8_t> {
              if (controls.toggle(automatic, "Auto update")) return SetAutoUpdate;
              return std::nullopt;
            });
    fire(action, code, automatic);
  });
}

void appearance_group(Window& ui, float& cover_size, SettingsAction& action) {
  group(ui, "Appearance", [&] {
    fire(action, row(ui, "Cover size", "Size of the covers in the collection",
                     [&](RowControls& controls) -> std::optional<std::uint8_t> {
                       const auto moved =
                           controls.slider(cover_size, ::settings::MIN_COLLECTION_ZOOM,
                                           ::settings::MAX_COLLECTION_ZOOM, 180);
                       // The slider writes cover_size while it is dragged, so the new size applies
                       // at once, but the code to save it is reported only when the change is
                       // finished. The size itself stays in cover_size, not in the action.
                       if (moved.finished) return SaveCoverSize;
                       return std::nullopt;
                     }));
  });
}

std::optional<std::uint8_t> open_button(RowControls& controls, std::string_view text,
                                        std::uint8_t code) {
  if (controls.secondary_button(text)) return code;
  return std::nullopt;
}

void library_group(Window& ui, SettingsAction& action) {
  group(ui, "Library", [&] {
    fire(action, row(ui, "Data folder", "Your collection, covers and resume points",
                     [](RowControls& c) { return open_button(c, "Open", OpenDataFolder); }));
    separator();
    fire(action, row(ui, "Import folder", "Files you put here show up at the bottom of the window",
                     [](RowControls& c) { return open_button(c, "Open", OpenImportFolder); }));
    separator();
    // The button only reports the request; nothing is removed here.
    fire(action,
         row(ui, "Remove all games",
             "Clear the library, game copies and saves. Originals stay in place.",
             [](RowControls& c) { return open_button(c, "Remove all\u2026", RemoveAllGames); }));
  });
}

void desktop_group(Window& ui, std::uint8_t menu_state, SettingsAction& action) {
  const std::optional<DesktopRow> shown = desktop_row(menu_state);
  if (!shown) return;
  // The gap belongs to the group and not to the dialog, so a hidden group leaves no double gap
  // behind.
  space(GROUP_GAP);
  group(ui, "Desktop", [&] {
    fire(action, row(ui, "Application menu", shown->description,
                     [&](RowControls& c) { return open_button(c, shown->button, shown->code); }));
  });
}

void artwork_group(Window& ui, bool cover_downloads, SettingsAction& action) {
  group(ui, "Artwork", [&] {
    bool enabled = cover_downloads;
    // Kept in a named string because the row takes only a view of it.
    const std::string description = std::string("Sends game titles and your IP address to ") +
                                    std::string(artwork::thumbnail_host()) + " and GitHub";
    std::optional<std::uint8_t> code =
        row(ui, "Download cover art", description,
            [&](RowControls& controls) -> std::optional<std::uint8_t> {
              if (controls.toggle(enabled, "Download cover art")) return SetCoverDownloads;
              return std::nullopt;
            });
    fire(action, code, enabled);
  });
}

}  // namespace

// ---- Rows and groups ----

float text_width(float row_width, float control_width) {
  // A row 560 wide with 120 of controls leaves 560 - 120 - 16 = 424 for the text; without controls
  // the text gets all 560. At 250 wide the sum would be 114, and the floor of 160 applies, which
  // keeps the text from wrapping into a sliver.
  return std::max(row_width - control_width - (control_width > 0 ? 16.0f : 0.0f), 160.0f);
}

// right_edge_ stays fixed, while right_ walks leftwards as controls are placed.
RowControls::RowControls(Window& ui, float right, float centre_y)
    : ui_(ui), right_edge_(right), right_(right), centre_y_(centre_y) {}

void RowControls::place(float width, float height) {
  // Controls are placed from right to left, so the first one requested ends up rightmost, and the
  // spacing comes only between two of them. From a right edge of 600, a control 100 wide starts at
  // 500 and a next one 60 wide at 500 - 8 - 60 = 432; used_width is then 168.
  if (right_ != right_edge_) right_ -= CONTROL_SPACING;
  right_ -= width;
  ImGui::SetCursorScreenPos(ImVec2(right_, centre_y_ - height / 2));
}

// Reads the toolkit's data on the last item, so it must come right after the control it reports,
// before another item is added.
void observe_control(std::string_view text) {
  // Only what can be seen (and clicked): a control scrolled out of view is
  // not reported.
  if (!control_observer || !ImGui::IsItemVisible()) return;
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  control_observer(text, ControlRect{min.x, min.y, max.x, max.y}, ImGui::GetItemID());
}

float RowControls::used_width() const { return right_edge_ - right_; }

namespace {

// The styled buttons' size: the label's extent plus 16 × 8 of padding, at
// least the look's minimum.
ImVec2 button_size(ImFont* font, float size, std::string_view text, ImVec2 minimum) {
  // A label of 70 × 14 with a minimum height of 32 gives 102 × 32: the padded height of 30 is
  // raised to the minimum. The size is needed before the button exists, because its left edge is
  // found by counting back from the right.
  const ImVec2 extent = theme::text_extent(font, size, text);
  return ImVec2(std::max(minimum.x, extent.x + 32), std::max(minimum.y, extent.y + 16));
}

}  // namespace

bool RowControls::secondary_button(std::string_view text) {
  const ImVec2 size =
      button_size(theme::font_for(theme::Family::Proportional, 14), 14, text, ImVec2(0, 32));
  place(size.x, size.y);
  const bool clicked = theme::secondary_button_min_width(ui_, text, 0).clicked;
  observe_control(text);
  return clicked;
}

bool RowControls::primary_button(std::string_view text, bool enabled) {
  const ImVec2 size =
      button_size(theme::font_for(theme::Family::Strong, 15.5f), 15.5f, text, ImVec2(0, 36));
  place(size.x, size.y);
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = theme::primary_button(ui_, text).clicked;
  if (!enabled) ImGui::EndDisabled();
  observe_control(text);
  // A disabled button is still drawn and observed, but it never reports a click.
  return clicked && enabled;
}

bool RowControls::plain_button(std::string_view text) {
  // The view need not end in a null character, which the C string calls below rely on.
  const std::string label(text);
  // Works out the size ImGui gives a button by default, the text plus the frame padding on both
  // sides, so that the button ends exactly at the edge it was placed against.
  const ImVec2 size = ImGui::CalcItemSize(
      ImVec2(0, 0), ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2,
      ImGui::GetTextLineHeight() + ImGui::GetStyle().FramePadding.y * 2);
  place(size.x, size.y);
  const bool clicked = ImGui::Button(label.c_str());
  observe_control(text);
  return clicked;
}

bool RowControls::toggle(bool& value, std::string_view label) {
  place(40, 24);
  const bool changed = theme::toggle_switch(ui_, value, label).changed;
  observe_control(label);
  return changed;
}

RowControls::SliderResult RowControls::slider(float& value, float min, float max, float width) {
  place(width, 20);
  const theme::Response response = theme::slider(ui_, value, min, max, width, "##cover_size");
  observe_control("Cover size");
  SliderResult result;
  result.changed = response.changed;
  // During a drag the value changes while the item is active, which is not yet finished; letting
  // go after an edit is. The second half covers a change made without holding the slider. Both ask
  // about the last item, so no other item may be added after the slider.
  result.finished =
      ImGui::IsItemDeactivatedAfterEdit() || (response.changed && !ImGui::IsItemActive());
  return result;
}

bool RowControls::link(std::string_view text, float size) {
  const ImVec2 extent =
      theme::text_extent(theme::font_for(theme::Family::Proportional, size), size, text);
  place(extent.x, extent.y);
  const bool clicked = links::hyperlink(text, size);
  observe_control(text);
  return clicked;
}

void separator() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Inside a group this is the frame's inner width, because the group narrows the content region
  // while its body runs.
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 at = window->DC.CursorPos;
  window->DrawList->AddRectFilled(at, ImVec2(at.x + width, at.y + 1),
                                  theme::palette().border.to_imgui());
  ImGui::Dummy(ImVec2(width, 1));
}

void group(Window&, std::string_view title, const std::function<void()>& body) {
  theme::label(theme::StyledText{std::string(title), 13, theme::Family::Proportional,
                                 theme::palette().text_secondary});
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* dl = window->DrawList;
  const float margin_x = 14, margin_y = 2;
  const ImVec2 top_left = window->DC.CursorPos;
  const float outer_width = ImGui::GetContentRegionAvail().x;

  // The background has to lie under the rows, but its height is known only after they are drawn.
  // So the rows go to channel 1 first, the background to channel 0 afterwards, and the merge puts
  // them in order. The draw list's splitter does not nest, so a body must not split the same list.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  // The rows see the frame's inner width as their available width.
  const float saved_content_max = window->ContentRegionRect.Max.x;
  const float saved_work_max = window->WorkRect.Max.x;
  // With the frame at 100 and 500 wide, the inner right edge is 100 + 500 - 14 = 586 and the rows
  // start at 114, which leaves them 472.
  const float inner_right = top_left.x + outer_width - margin_x;
  window->ContentRegionRect.Max.x = inner_right;
  window->WorkRect.Max.x = inner_right;
  ImGui::SetCursorScreenPos(ImVec2(top_left.x + margin_x, top_left.y + margin_y));
  // Without vertical spacing the rows and separators touch; each row brings its own padding.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImGui::BeginGroup();
  body();
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  // After EndGroup the whole group is the last item, so its lower edge is the bottom of the rows.
  const float bottom = ImGui::GetItemRectMax().y + margin_y;
  // Put back before anything else is laid out, or the groups that follow would be narrowed too.
  window->ContentRegionRect.Max.x = saved_content_max;
  window->WorkRect.Max.x = saved_work_max;

  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(top_left, ImVec2(top_left.x + outer_width, bottom),
                    theme::palette().surface.to_imgui(), 10);
  dl->ChannelsMerge();
  // Back to the corner, so that one dummy covers the whole frame with its margins and the next
  // item starts below it.
  ImGui::SetCursorScreenPos(top_left);
  ImGui::Dummy(ImVec2(outer_width, bottom - top_left.y));
}

std::optional<std::uint8_t> row(Window& ui, std::string_view label, std::string_view description,
                                const ControlsBody& controls, bool warning_description) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float width = ImGui::GetContentRegionAvail().x;
  // The extra scope keeps the storage key apart from the ids of the row's own controls. The key
  // comes from the label, so two rows with the same label in the same id scope would share one
  // remembered width.
  ImGui::PushID("settings_row_control_width");
  const ImGuiID id = window->GetID(label.data(), label.data() + label.size());
  ImGui::PopID();
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // The controls' width is known only after they are drawn, so the text wraps by last frame's
  // width. On a row's first frame this is 0 and the text takes the full width; the next frame
  // corrects it.
  const float remembered = storage->GetFloat(id, 0.0f);
  const float text = text_width(width, remembered);

  ImFont* label_font = theme::font_for(theme::Family::Proportional, LABEL_SIZE);
  ImFont* description_font = theme::font_for(theme::Family::Proportional, DESCRIPTION_SIZE);
  const float label_height = wrapped_height(label_font, LABEL_SIZE, label, text);
  const float description_height =
      description.empty() ? 0
                          : wrapped_height(description_font, DESCRIPTION_SIZE, description, text);
  const float height = description.empty() ? label_height : label_height + 2 + description_height;

  const ImVec2 top_left = window->DC.CursorPos;
  // A label of 18 and a description of 16 make 18 + 2 + 16 = 36, so the row is 56 high. A label of
  // 18 alone is raised to 34, which gives 54.
  const ImRect rect(top_left,
                    ImVec2(top_left.x + width, top_left.y + std::max(height, 34.0f) + 20));
  ImGui::ItemSize(rect.GetSize(), 0);
  ImGui::ItemAdd(rect, 0);
  if (row_observer)
    row_observer(label, RowLayout{{rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y}, text});

  // Centres the text block as a whole: 36 of text in a row of 56 starts 10 below the top.
  const float text_top = (rect.Min.y + rect.Max.y) / 2 - height / 2;
  const theme::Palette& palette = theme::palette();
  draw_wrapped(label_font, LABEL_SIZE, palette.text, ImVec2(rect.Min.x, text_top), label, text);
  if (!description.empty()) {
    draw_wrapped(description_font, DESCRIPTION_SIZE,
                 warning_description ? palette.warning : palette.text_tertiary,
                 ImVec2(rect.Min.x, text_top + label_height + 2), description, text);
  }

  std::optional<std::uint8_t> code;
  if (controls) {
    // Placing controls moves the layout cursor and can stretch the measured extent. Both are
    // restored afterwards, so the next row starts right under this one and the enclosing group's
    // size comes from the rows alone.
    const ImVec2 after = window->DC.CursorPos;
    const ImVec2 saved_max = window->DC.CursorMaxPos;
    // Scoped by label because rows repeat their button texts: the two "Open" buttons of the
    // Library group would otherwise share one id.
    ImGui::PushID(label.data(), label.data() + label.size());
    RowControls area(ui, rect.Max.x, (rect.Min.y + rect.Max.y) / 2);
    code = controls(area);
    ImGui::PopID();
    storage->SetFloat(id, area.used_width());
    window->DC.CursorPos = after;
    window->DC.CursorMaxPos = saved_max;
  } else {
    // Forgets an earlier width, so that a row which lost its controls gives the space back to its
    // text.
    storage->SetFloat(id, 0.0f);
  }
  return code;
}

std::optional<std::uint8_t> update_controls(RowControls& controls, bool enabled, bool busy) {
  if (busy) {
    // Both buttons are drawn before either result is looked at, so a click on one does not make
    // the other vanish for a frame. Cancel works even while the restart is disabled.
    const bool restart = controls.primary_button("Restart to update", enabled);
    const bool cancel = controls.plain_button("Cancel");
    if (restart) return RestartToUpdate;
    if (cancel) return CancelUpdate;
    return std::nullopt;
  }
  if (!enabled) ImGui::BeginDisabled();
  const bool check = controls.secondary_button("Check for update");
  if (!enabled) ImGui::EndDisabled();
  if (check && enabled) return CheckForUpdate;
  return std::nullopt;
}

// ---- Texts ----

UpdateRow update_row(const updates::Updates& updates) {
  using updates::State;
  UpdateRow shown;
  shown.description = updates.status_line();
  // Idle and Message give an enabled check button. Downloading is busy but not enabled, so the
  // restart is greyed beside a working Cancel; Ready is both, which enables the restart. In a
  // state that is neither, the check button shows greyed.
  shown.enabled = updates.state.is<State::Idle>() || updates.state.is<State::Ready>() ||
                  updates.state.is<State::Message>();
  shown.busy = updates.state.is<State::Downloading>() || updates.state.is<State::Ready>();
  return shown;
}

std::optional<DesktopRow> desktop_row(std::uint8_t menu_state) {
  constexpr std::string_view add = "Start CartVale from your desktop's application menu";
  constexpr std::string_view other = "The menu starts another copy of CartVale";
  // States 0 and 3 share one row, as do 2 and 4. A value above 4 gives none, and the whole Desktop
  // group is then left out.
  switch (menu_state) {
    case 0:
      return DesktopRow{add, "Add", AddMenuEntry};
    case 1:
      return DesktopRow{"CartVale is in your desktop's application menu", "Remove",
                        RemoveMenuEntry};
    case 2:
      return DesktopRow{other, "Use This Copy", AddMenuEntry};
    case 3:
      return DesktopRow{add, "Add", AddMenuEntry};
    case 4:
      return DesktopRow{other, "Use This Copy", AddMenuEntry};
    default:
      return std::nullopt;
  }
}

// ---- The dialog ----

void show_settings(Window& ui, float width, const updates::Updates& updates, SettingsAction& action,
                   float& cover_size, std::uint8_t menu_state, bool cover_downloads,
                   const std::vector<cores::catalog::InstalledCore>& installed_cores,
                   const GamepadNames& gamepad_names) {
  ImGui::Dummy(ImVec2(width, 0));
  theme::label(theme::t_card("Settings"));

  // Keeps 200 of the window's height for what lies outside the scroll area: a window 900 high
  // allows 700. The floor of 160 wins for low windows, such as one 300 high.
  const float max_height = std::max(static_cast<float>(ui.height()) - 200.0f, 160.0f);
  // The area shrinks to its content: last frame's content height, kept in
  // the toolkit's per-id memory.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID content_key = ImGui::GetID("settings_scroll_content_height");
  const float content = storage->GetFloat(content_key, max_height);
  // The first frame has no stored height and uses the maximum. The lower bound is 1 because ImGui
  // takes a child height of 0 to mean all the remaining space.
  const float height = std::clamp(content, 1.0f, max_height);

  ImGui::BeginChild("settings_scroll", ImVec2(width, height), false, 0);
  {
    const float start_y = ImGui::GetCursorPosY();
    space(GROUP_GAP);
    updates_group(ui, updates, action);
    space(GROUP_GAP);
    appearance_group(ui, cover_size, action);
    space(GROUP_GAP);
    library_group(ui, action);
    desktop_group(ui, menu_state, action);
    space(GROUP_GAP);
    artwork_group(ui, cover_downloads, action);
    space(GROUP_GAP);
    systems_group(ui, action, installed_cores);
    space(GROUP_GAP);
    controls_group(ui, gamepad_names);
    space(GROUP_GAP);
    about_group(ui, action);
    // The storage was fetched before the child began, so this writes to the outer window's memory,
    // where the next frame reads it. Taking the difference of two cursor positions leaves the
    // scroll offset out of the height.
    storage->SetFloat(content_key, ImGui::GetCursorPosY() - start_y);
  }
  // ImGui requires EndChild whatever BeginChild returned, which is why that result is not tested.
  ImGui::EndChild();

  space(18);
  const bool done = theme::primary_button(ui, "Done").clicked;
  observe_control("Done");
  // Assigned last, so closing replaces an action that a row reported in the same frame.
  if (done) action = SettingsAction{Close, false};
}

}  // namespace ui::settings
