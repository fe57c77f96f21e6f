// The legal notice: drawn every frame until it is accepted (nothing else in
// the window can be used before), and for reading when About reopens it.

#include <SDL.h>
#include <fmt/format.h>

#include "app/app.h"
#include "app/log.h"
#include "settings/settings.h"
#include "ui/legal.h"
#include "ui/theme.h"

namespace app {

void CartValeApp::show_legal_dialog(Window& ui) {
  const bool reading = legal_acknowledged;
  const bool enter = ui.input().count_presses(SDLK_RETURN) > 0 ||
                     ui.input().count_presses(SDLK_KP_ENTER) > 0;
  std::optional<ui::legal::Answer> answer;
  const ui::theme::ModalResponse modal = ui::theme::modal(
      ui, "legal_notice", ui::legal::WIDTH,
      [&] { answer = ui::legal::show(ui, reading, cover_art_opt_in); });

  if (!answer) {
    // Before acceptance only "Accept and Continue" closes the notice.
    if (reading && (modal.should_close || enter)) show_legal = false;
  } else if (*answer == ui::legal::Answer::CoverArtOff || *answer == ui::legal::Answer::CoverArtOn) {
    // Stored at once, before acceptance too; downloads wait for both.
    set_artwork_downloads(*answer == ui::legal::Answer::CoverArtOn);
  } else if (*answer == ui::legal::Answer::Accept) {
    if (!legal_acknowledged) accept_legal_notice();
  } else {
    show_legal = false;
  }
  // The frame that closes the notice still drew it: the next one shows the
  // window without it.
  if (legal_acknowledged && !show_legal) ui.request_repaint();
}

void CartValeApp::accept_legal_notice() {
  auto saved = settings::SettingsStore::change(
      settings_path, [](settings::AppSettings& values) { values.legal_acknowledged = true; });
  if (!saved) {
    // The notice stays, so the button can be pressed again.
    log()->warn("failed to save legal acknowledgment: {}", saved.error().text());
    set_status(StatusKind::Error, fmt::format("Could not save settings: {}", saved.error().text()));
    return;
  }
  legal_acknowledged = true;
  covers.set_downloads_enabled(cover_art_opt_in);
  show_legal = false;
}

}  // namespace app
