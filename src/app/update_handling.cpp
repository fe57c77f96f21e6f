// The application's side of the self-update: the controller's step in every
// frame once the legal notice is accepted, and the installation of a staged
// update while the main window closes. Nothing is replaced while the program
// runs; the close verifies the package once more before it touches the
// AppImage, and the swap itself keeps the old image until the new one is in
// place.

#include <fmt/format.h>

#include <utility>

#include "app/app.h"
#include "logging/logging.h"

namespace app {

namespace {

const logging::Logger& updates_log() {
  static const logging::Logger logger = logging::get("cartvale::updates");
  return logger;
}

}  // namespace

void CartValeApp::poll_updates(Window& ui) {
  poll_update_controller([&ui](std::chrono::milliseconds delay) {
    if (delay.count() <= 0) {
      ui.request_repaint();
    } else {
      ui.request_repaint_after(delay);
    }
  });
}

void CartValeApp::poll_update_controller(
    const std::function<void(std::chrono::milliseconds)>& request_frame_after) {
  std::optional<std::string> ready = updates.poll(request_frame_after);
  // A collection that could not be saved is the more important message, and
  // Settings shows the ready state in its own row.
  if (ready && !library_write_error && !show_settings)
    set_status(StatusKind::Info, std::move(*ready));
}

bool CartValeApp::install_update_on_close(bool restart) {
  // The controller is idle from here on, whatever follows: a refused close
  // does not offer the same package again.
  std::optional<updates::Staged> staged = updates.take_staged();
  if (!staged) return true;
  // The staged file sat in a shared temporary folder while the program ran.
  if (auto verified = staged->verify(); !verified) {
    set_status(StatusKind::Error, verified.error());
    return false;
  }
  auto swapped = replace_image(*staged, restart);
  if (!swapped) {
    updates_log()->error("update failed: {}", swapped.error());
    set_status(StatusKind::Error,
               fmt::format("Could not install this update. Download the installer from {}.",
                           updates.config().site_name));
    return false;
  }
  if (*swapped && restart_slot) *restart_slot = std::move(**swapped);
  return true;
}

}  // namespace app
