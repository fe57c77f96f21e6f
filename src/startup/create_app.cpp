#include "startup/create_app.h"

#include <cstdlib>

#include "libretro/hw_render.h"
#include "logging/logging.h"
#include "paths/paths.h"
#include "startup/system_theme.h"
#include "ui/fonts.h"
#include "ui/theme.h"
#include "ui/theme_preference.h"

namespace startup {

namespace {

const logging::Logger& logger() {
  static const auto log = logging::get("cartvale::app");
  return log;
}

// The application object plus what keeps its view of the desktop current:
// the system theme is copied into the object before every frame.
class Shell : public ui::framework::event_loop::App {
 public:
  Shell(std::unique_ptr<app::CartValeApp> app, std::unique_ptr<system_theme::SystemTheme> theme)
      : app_(std::move(app)), theme_(std::move(theme)) {}

  void update(ui::framework::event_loop::Frame& frame) override {
    app_->system_dark = theme_->dark();
    app_->update(frame);
  }
  void on_exit() override { app_->on_exit(); }

 private:
  std::unique_ptr<app::CartValeApp> app_;
  std::unique_ptr<system_theme::SystemTheme> theme_;
};

}  // namespace

void setup_window_context(ImGuiContext* context) {
  ui::fonts::install(context);
  ui::theme::apply(context);
}

std::unique_ptr<ui::framework::event_loop::App> create_app(
    ui::framework::event_loop::Creation& creation, CreatorState state) {
  // The main window's context already has both through the per-window hook;
  // these calls keep the order for it and change nothing else.
  ImGuiContext* context = creation.main.imgui();
  ui::fonts::install(context);
  ui::theme::apply(context);

  const auto preference = ui::theme_preference::from_env_value(std::getenv("CARTVALE_THEME"));
  auto theme = system_theme::SystemTheme::start([waker = creation.waker] { waker.wake(); });
  const std::optional<bool> system_dark = theme->dark();
  ui::theme::set_dark_mode(ui::theme_preference::is_dark(preference, system_dark));

  auto gl = libretro::hw_render::GlContext::current();
  if (!gl) {
    logger()->warn(
        "OpenGL context unavailable \xE2\x80\x94 HW-rendered cores (N64, Dreamcast, "
        "\xE2\x80\xA6) will not load");
  }
  std::unique_ptr<app::CartValeApp> object =
      app::CartValeApp::from_data_dir_with_gl(paths::data_dir(), gl ? *gl : nullptr);
  object->theme_preference = preference;
  object->system_dark = system_dark;
  object->restart_slot = std::move(state.restart);
  for (std::string& path : state.imports) object->startup_imports.emplace_back(std::move(path));
  if (state.play) object->startup_play = true;
  return std::make_unique<Shell>(std::move(object), std::move(theme));
}

}  // namespace startup
