#pragma once

// The application creator the framework calls once, after the main window
// and its OpenGL context exist: fonts, theme, the theme preference and the
// system's colour scheme, then the application object with the
// command-line imports, the play request and the restart cell it shares
// with `main`.

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "ui/framework/event_loop.h"

namespace startup {

struct CreatorState {
  std::vector<std::string> imports;
  bool play = false;
  app::RestartSlot restart;
};

// Every window's context gets the same faces and theme (the game and
// loading windows too); the fonts are scanned and read once per process.
void setup_window_context(ImGuiContext* context);

std::unique_ptr<ui::framework::event_loop::App> create_app(
    ui::framework::event_loop::Creation& creation, CreatorState state);

}  // namespace startup
