/*
 * Filters link addresses, hands accepted ones to a detached xdg-open and draws clickable link
 * text. open_in_browser runs openable first, so a refused address starts no process. hyperlink
 * only reports the click and leaves the opening to its caller.
 */
#include "ui/links.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "logging/logging.h"
#include "process/spawn.h"
#include "ui/theme.h"

namespace ui::links {

CARTVALE_LOG_TARGET("cartvale::ui::links")

namespace {

// Only the address is folded to lower case, so `scheme` must be given in lower case. The size test
// comes first and keeps both the colon lookup and the comparison within `url`.
bool starts_with_scheme(std::string_view url, std::string_view scheme) {
  if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
  return std::equal(scheme.begin(), scheme.end(), url.begin(), [](char want, char got) {
    return want == (got >= 'A' && got <= 'Z' ? static_cast<char>(got - 'A' + 'a') : got);
  });
}

}  // namespace

bool openable(std::string_view url) {
  const bool control = std::any_of(url.begin(), url.end(), [](char c) {
    // Where char is signed, the bytes of non-ASCII characters are negative and would count as
    // below 0x20 without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  if (control) return false;
  return starts_with_scheme(url, "https") || starts_with_scheme(url, "http") ||
         starts_with_scheme(url, "file");
}

void open_in_browser(std::string_view url) {
  if (!openable(url)) {
    log()->warn("not opening {:?}: only http, https and file addresses are opened", url);
    return;
  }
  if (auto started = process::spawn_detached({"xdg-open", std::string(url)}); !started)
    log()->warn("could not open {}: {}", url, started.error().text());
}

bool hyperlink(std::string_view text, float size) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImU32 color = theme::DARK_MODE ? IM_COL32(90, 170, 255, 255) : IM_COL32(0, 155, 255, 255);
  ImFont* font = theme::font_for(theme::Family::Proportional, size);
  // The id comes from the text, so two links with the same text in one window need different ID
  // scopes.
  const ImGuiID id = window->GetID(text.data(), text.data() + text.size());
  const ImVec2 extent = theme::text_extent(font, size, text);
  const ImRect bb(window->DC.CursorPos,
                  ImVec2(window->DC.CursorPos.x + extent.x, window->DC.CursorPos.y + extent.y));
  ImGui::ItemSize(extent, 0);
  // A clipped link returns here, after ItemSize has already reserved its space, so the layout does
  // not jump while scrolling.
  if (!ImGui::ItemAdd(bb, id)) return false;
  bool hovered = false, held = false;
  const bool clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  window->DrawList->AddText(font, size, bb.Min, color, text.data(), text.data() + text.size());
  if (hovered) {
    window->DrawList->AddLine(ImVec2(bb.Min.x, bb.Max.y), bb.Max, color, 1.0f);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return clicked;
}

}  // namespace ui::links
