#pragma once

// The game window's own interface state, owned by the application for the
// whole run and put back to its empty value whenever the game window closes.

#include <memory>
#include <optional>
#include <string>

namespace ui::input_mapper {
class InputMapper;
}

namespace ui::play {

struct PlayOverlay {
  // GUI clock time (seconds) at which the game picture was first drawn; the
  // start hint fades from it.
  std::optional<double> hint_shown_at;
  // The control mapper while it runs. Held by pointer so the game window does
  // not need the mapper's definition; empty otherwise.
  std::shared_ptr<input_mapper::InputMapper> mapper;
  // The text of a failed save on close; the save-failed dialog shows while
  // it is present.
  std::optional<std::string> save_failed;
  // Asked for by the pause menu's Restart; read and cleared by the
  // application.
  bool restart = false;
};

}  // namespace ui::play
