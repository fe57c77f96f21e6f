#include "startup/message_box.h"

#include <SDL.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "process/spawn.h"

namespace startup::message_box {

namespace {

// zenity ran and showed its box: it ends 0 on OK and 1 when the box is
// closed otherwise; a failed exec in the child ends 127, no display -1.
bool zenity_shown(std::string_view kind, std::string_view title, std::string_view text) {
  const std::vector<std::string> argv = {"zenity", std::string(kind), "--no-markup",
                                         "--title=" + std::string(title),
                                         "--text=" + std::string(text)};
  auto status = process::run_and_wait(argv);
  if (!status) return false;
  return WIFEXITED(*status) && (WEXITSTATUS(*status) == 0 || WEXITSTATUS(*status) == 1);
}

}  // namespace

void show(Level level, std::string_view title, std::string_view text) {
  const bool error = level == Level::Error;
  if (zenity_shown(error ? "--error" : "--warning", title, text)) return;
  const std::string t(title), m(text);
  SDL_ShowSimpleMessageBox(error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_WARNING, t.c_str(),
                           m.c_str(), nullptr);
}

}  // namespace startup::message_box
