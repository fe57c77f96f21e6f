/*
 * Parses the command line, then either writes a report or runs the windowed program and turns the
 * outcome into an exit status. A bad command line gives 2, a framework error 1, and a refused lock
 * 0 after its message box. The restart cell is shared with the application object, and windowed()
 * reads it once the event loop has returned.
 */
#include "startup/run.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app_icon/app_icon.h"
#include "core_inventory/core_inventory.h"
#include "logging/logging.h"
#include "paths/paths.h"
#include "product/product.h"
#include "startup/cli.h"
#include "startup/collection_lock.h"
#include "startup/create_app.h"
#include "startup/message_box.h"
#include "startup/restart.h"

namespace startup {

namespace {

const logging::Logger& logger() {
  static const auto log = logging::get("cartvale");
  return log;
}

ui::framework::event_loop::Options window_options() {
  ui::framework::event_loop::Options options;
  auto& w = options.main_window;
  w.title = product::NAME;
  w.app_id = "cartvale";
  w.width = 1180;
  w.height = 760;
  w.min_width = 900;
  w.min_height = 600;
  w.icon_png = app_icon::png();
  options.setup_context = setup_window_context;
  return options;
}

int windowed(cli::CommandLine line) {
  auto lock = collection_lock::acquire(paths::data_dir());
  if (!lock) {
    logger()->error("{}", lock.error().message);
    message_box::show(message_box::Level::Error, product::NAME, lock.error().message);
    return 0;
  }

  auto restart_cell = std::make_shared<std::optional<app::RestartCommand>>();
  CreatorState creator{std::move(line.imports), line.play, restart_cell};
  bool created = false;
  SDL_SetHint(SDL_HINT_APP_NAME, product::NAME);
  auto ended = ui::framework::event_loop::run(
      window_options(),
      [&](ui::framework::event_loop::Creation& creation)
          -> tl::expected<std::unique_ptr<ui::framework::event_loop::App>,
                          ui::framework::event_loop::FrameworkError> {
        // The creator runs at most once; it owns its state until then.
        if (created) {
          return tl::unexpected(
              ui::framework::event_loop::FrameworkError{"The application was already created."});
        }
        // Set before the move below: a second call would otherwise pass on an emptied creator.
        created = true;
        return create_app(creation, std::move(creator));
      });
  // Must come before restart(): the new process takes the same lock without waiting and would be
  // refused while this one still holds it.
  lock->release();
  if (!ended) {
    std::fprintf(stderr, "%s\n", ended.error().message.c_str());
    return 1;
  }
  // Moving out of an optional leaves it engaged with a moved-from command, so the cell is reset
  // for its other holders.
  std::optional<app::RestartCommand> command = std::move(*restart_cell);
  restart_cell->reset();
  if (command) restart(*command);
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  logging::init();
  paths::hint_checkout_resources();

  std::vector<std::string_view> args;
  // Starts at 1 to skip the program name; the views point into argv.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  auto line = cli::parse(args);
  if (!line) {
    std::fprintf(stderr, "%s\n", line.error().message.c_str());
    return 2;
  }
  if (line->report) {
    return core_inventory::write_report(paths::user_resource_dir("cores"), std::cout, std::cerr);
  }
  return windowed(std::move(*line));
}

}  // namespace startup
