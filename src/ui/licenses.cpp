/*
 * Turns the embedded notice into display rows and draws the ones that fall in the scrolled view.
 * Text flows from the embedded bytes through build_rows and break_line into string views that are
 * kept for the rest of the process, and show maps the scroll offset to an index range over them.
 * The views point into the embedded bytes, so no text is copied. One pitch, the row height plus
 * ROW_SPACING, has to serve the visible range, the row positions and the total height alike, or
 * drawing and scrolling drift apart.
 */
#include "ui/licenses.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "io/embed.h"
#include "ui/framework/window.h"
#include "ui/settings.h"
#include "ui/theme.h"

#ifndef CARTVALE_LICENSE_NOTICE_FILE
#error "CARTVALE_LICENSE_NOTICE_FILE comes from the build"
#endif

// The first argument is the stem of the _begin and _end symbols that document() reads, so the
// names must change together.
CARTVALE_EMBED(cartvale_license_notice, CARTVALE_LICENSE_NOTICE_FILE)

namespace ui::licenses {

namespace {

namespace theme = ui::theme;

constexpr std::size_t MAX_ROW_CHARS = 84;
constexpr float ROW_SPACING = 2;
constexpr float TEXT_SIZE = 13;

// UTF-8 continuation bytes have the form 10xxxxxx: in the pair C3 A9, C3 starts a character and A9
// continues it.
bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte length of the first `chars` characters of `text` (all of it when
// shorter), and whether the text has more characters than that.
std::pair<std::size_t, bool> prefix_bytes(std::string_view text, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (continuation_byte(text[i])) continue;
    // Tested before counting, so a text of exactly `chars` characters reports no more. The index
    // is the first byte of the next character, so a cut here splits none.
    if (seen == chars) return {i, true};
    ++seen;
  }
  return {text.size(), false};
}

void break_line(std::string_view rest, std::vector<std::string_view>& rows) {
  for (;;) {
    if (!prefix_bytes(rest, MAX_ROW_CHARS).second) {
      rows.push_back(rest);
      return;
    }
    // One character beyond the limit, so that a space right after the 84th character counts and
    // leaves a full row of 84.
    const std::string_view window = rest.substr(0, prefix_bytes(rest, MAX_ROW_CHARS + 1).first);
    const std::size_t space = window.rfind(' ');
    const std::size_t indentation = rest.find_first_not_of(" \t");
    // A line of blanks gives npos as its indentation and so stays whole. Past this test the space
    // lies behind some visible text, so each pass shortens `rest` and the loop ends.
    if (space == std::string_view::npos || space < indentation) {
      rows.push_back(rest);
      return;
    }
    rows.push_back(rest.substr(0, space));
    rest.remove_prefix(space + 1);
  }
}

}  // namespace

std::string_view document() {
  return {reinterpret_cast<const char*>(cartvale_license_notice_begin),
          static_cast<std::size_t>(cartvale_license_notice_end - cartvale_license_notice_begin)};
}

std::vector<std::string_view> build_rows(std::string_view text) {
  std::vector<std::string_view> rows;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a line feed the rest is consumed whole; npos + 1 would wrap to 0, remove nothing and
    // loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // An empty line still adds an empty row: "a\n\nb" gives three rows.
    break_line(line, rows);
  }
  return rows;
}

// A RowList holds no data; each instance reads this one vector.
const std::vector<std::string_view>& RowList::rows() const {
  // A function-local static is initialised exactly once; a second caller
  // waits for the first.
  static const std::vector<std::string_view> built = build_rows(document());
  return built;
}

// With pitch 17, top 100 and bottom 500, the slice is 5 to 31. For 30 rows it shifts to 4 to 30,
// and for 20 rows it becomes 0 to 20.
VisibleRange visible_range(float top, float bottom, float pitch, std::size_t count) {
  if (count == 0 || pitch <= 0) return {};
  // Clamped before the conversion, because turning a negative float into an unsigned integer is
  // undefined.
  const auto first = static_cast<std::size_t>(std::max(0.0f, std::floor(top / pitch)));
  std::size_t last = static_cast<std::size_t>(std::max(0.0f, std::ceil(bottom / pitch))) + 1;
  VisibleRange range{std::min(first, last), last};
  if (range.last > count) {
    const std::size_t length = range.last - range.first;
    // The comparison keeps the unsigned subtraction from wrapping when the slice is longer than
    // the list.
    range.first = length >= count ? 0 : count - length;
    range.last = count;
  }
  return range;
}

float list_height(float screen_height) {
  return std::clamp(screen_height - 190.0f, 160.0f, 560.0f);
}

void show(framework::window::Window& ui, float width, bool& close) {
  ImGui::PushItemWidth(width);
  ImGui::Dummy(ImVec2(width, 0));
  theme::label(theme::t_card("Third-party licenses"));
  ImGui::Dummy(ImVec2(0, 12));
  const float height = list_height(static_cast<float>(ui.height()));

  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                      ImVec2(ImGui::GetStyle().ItemSpacing.x, ROW_SPACING));
  ImFont* mono = theme::font_for(theme::Family::Monospace, TEXT_SIZE);
  const float row_height = theme::text_extent(mono, TEXT_SIZE, "M").y;
  const float pitch = row_height + ROW_SPACING;
  const std::size_t count = ROWS.size();
  const ImU32 color = theme::palette().text_secondary.to_imgui();

  ImGui::BeginChild("third_party_licenses_rows", ImVec2(width, height), false,
                    ImGuiWindowFlags_HorizontalScrollbar);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float top = ImGui::GetScrollY();
  const VisibleRange range = visible_range(top, top + window->InnerRect.GetHeight(), pitch, count);
  // ImGui has already subtracted the scroll offset from this start, so row i stands at i * pitch
  // from it without a further term.
  const ImVec2 origin = window->DC.CursorStartPos;
  float widest = 0;
  for (std::size_t i = range.first; i < range.last; ++i) {
    const std::string_view row = ROWS[i];
    const ImVec2 at(origin.x, origin.y + static_cast<float>(i) * pitch);
    window->DrawList->AddText(mono, TEXT_SIZE, at, color, row.data(), row.data() + row.size());
    widest = std::max(widest, theme::text_extent(mono, TEXT_SIZE, row).x);
  }
  // One item covers the whole list, so the area knows its full height and
  // the width of the rows in view.
  const float content_height = count == 0 ? 0 : pitch * static_cast<float>(count) - ROW_SPACING;
  // Text added to the draw list does not move the layout cursor, so this item alone sets the
  // scroll extent. The last row has no gap below it: 10 rows of pitch 17 take 168.
  ImGui::Dummy(ImVec2(widest, content_height));
  ImGui::EndChild();
  ImGui::PopStyleVar();

  ImGui::Dummy(ImVec2(0, 18));
  // Only ever set here, so the caller has to clear it before showing the dialog again.
  if (theme::primary_button(ui, "Done").clicked) close = true;
  settings::observe_control("Licenses: Done");
  ImGui::PopItemWidth();
}

}  // namespace ui::licenses
