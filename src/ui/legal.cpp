/*
 * Draws the legal notice as a single ImGui column and builds the address of the terms page. `show`
 * keeps no state between frames: the caller passes in whether the terms are accepted and the
 * current cover choice, and gets back at most one answer per frame. A choice therefore becomes
 * visible only when the caller applies the answer and passes the new value in again. The site and
 * host names come from macros that a build can define beforehand.
 */
#include "ui/legal.h"

#include <imgui.h>

#include <string>

#include "ui/links.h"
#include "ui/theme.h"

// The build's web site and cover sources; the cover downloads name the same
// two hosts.
#ifndef CARTVALE_WEBSITE
#define CARTVALE_WEBSITE "https://cartvale.app"
#endif
#ifndef CARTVALE_THUMBNAIL_HOST
#define CARTVALE_THUMBNAIL_HOST "thumbnails.libretro.com"
#endif
#ifndef CARTVALE_THUMBNAIL_RAW_HOST
#define CARTVALE_THUMBNAIL_RAW_HOST "raw.githubusercontent.com"
#endif

namespace ui::legal {

namespace {

namespace theme = ui::theme;

// ImGui puts its own item spacing next to the dummy as well, so this height comes on top of that
// spacing.
void space(float height) { ImGui::Dummy(ImVec2(0, height)); }

// Body text (the default 15.5 pt face) in `text`, wrapped at the notice's width.
void paragraph(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(theme::palette().text.to_imgui()));
  // The wrap position is a window-local x, not a width, hence the cursor's x is added.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + WIDTH);
  ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

}  // namespace

std::string_view terms_url() {
  // The result is a view, so the string behind it has to outlive the call; as a static it is built
  // once, on the first call.
  static const std::string url = std::string(CARTVALE_WEBSITE) + "/terms.html";
  return url;
}

std::optional<Answer> show(framework::window::Window& ui, bool already_accepted,
                           bool cover_art_opt_in) {
  std::optional<Answer> answer;
  ImGui::PushItemWidth(WIDTH);
  theme::label(theme::t_card("Legal notice"));
  space(8);
  paragraph(
      "Only use ROMs and BIOS files you are legally entitled to use. CartVale does not ship "
      "copyrighted system firmware or game images.");
  space(8);
  if (!already_accepted) {
    paragraph("By continuing you accept the terms of use.");
    // Puts the link on the line of the acceptance sentence. In reading mode there is no sentence,
    // and the link starts its own line.
    ImGui::SameLine();
  }
  if (links::hyperlink("Terms of use")) links::open_in_browser(terms_url());
  space(12);
  theme::label(theme::t_card("Cover art (optional)"));
  space(4);
  paragraph(std::string("Cover art is optional and off. If you turn it on, CartVale sends game "
                        "titles and your IP address to ") +
            CARTVALE_THUMBNAIL_HOST + " and, when a cover is not found there, to GitHub (" +
            CARTVALE_THUMBNAIL_RAW_HOST +
            "). You can turn it off again at any time in Settings; covers you add yourself "
            "always work.");
  if (!already_accepted) {
    // The checkbox flips a local copy. With the opt-in at false, a click makes the copy true and
    // the answer `CoverArtOn`; the caller's value is untouched.
    bool checked = cover_art_opt_in;
    if (ImGui::Checkbox("Turn on cover art downloads", &checked))
      answer = checked ? Answer::CoverArtOn : Answer::CoverArtOff;
  }
  space(14);
  if (!already_accepted) {
    if (theme::primary_button(ui, "Accept and Continue").clicked) answer = Answer::Accept;
  } else {
    if (theme::secondary_button_min_width(ui, "Close", 0).clicked) answer = Answer::Close;
  }
  ImGui::PopItemWidth();
  return answer;
}

}  // namespace ui::legal
