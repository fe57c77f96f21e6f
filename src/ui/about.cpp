// The About dialog's body.

#include <imgui.h>

#include <string>

#include "product/product.h"
#include "ui/settings.h"
#include "ui/theme.h"

namespace ui::settings {

namespace {

namespace theme = ui::theme;

void line(std::string_view text, float size, theme::Color colour) {
  theme::label(theme::StyledText{std::string(text), size, theme::Family::Proportional, colour});
}

}  // namespace

// Draws the body from top to bottom and reports a click through `answer`: 2 for Done, 0 for Legal
// Notice, 1 for Licenses. Without a click `answer` is left untouched, so the caller must set it
// beforehand to a value that it can tell from these three.
void show_about(Window& ui, float width, std::uint8_t& answer) {
  const theme::Palette& palette = theme::palette();
  // An invisible item without height, which makes the content at least `width` wide even when the
  // text is narrower.
  ImGui::Dummy(ImVec2(width, 0));
  // The display family falls back to the strong one, and that to the
  // proportional one, when their faces were not registered.
  theme::label(theme::StyledText{product::NAME, 33, theme::Family::Display, palette.text});
  line(std::string("Version ") + product::VERSION, 13.5f, palette.text_secondary);
  ImGui::Dummy(ImVec2(0, 12));
  line("A calm home for the games you own.", 15.5f, palette.text);
  ImGui::Dummy(ImVec2(0, 12));
  line("Games run on libretro cores, each under its own license.", 13.5f, palette.text_secondary);
  line("Type: Inter and Pixelify Sans, SIL Open Font License 1.1.", 13.5f, palette.text_secondary);
  line("CartVale does not include ROMs or BIOS files.", 13.5f, palette.text_secondary);
  ImGui::Dummy(ImVec2(0, 18));
  if (theme::primary_button(ui, "Done").clicked) answer = 2;
  observe_control("About: Done");
  // ImGui puts each new item on its own line, so this is needed to keep the buttons in one row.
  ImGui::SameLine();
  if (theme::secondary_button_min_width(ui, "Legal Notice", 0).clicked) answer = 0;
  observe_control("Legal Notice");
  ImGui::SameLine();
  if (theme::secondary_button_min_width(ui, "Licenses", 0).clicked) answer = 1;
  observe_control("Licenses");
}

}  // namespace ui::settings
