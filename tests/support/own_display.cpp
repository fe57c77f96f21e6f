/*
 * Starts a program under xvfb-run through a shell that first reports its pid and display, then
 * drives it with xdotool commands run on that display. The constructor fills pid_ and x_ from the
 * reported line, and the window, input and picture methods pass x_ to the tools they run. session_
 * is the xvfb-run process while pid_ is the program inside it, so signals go to pid_ and waiting
 * goes through session_. Once wait() has returned a status, ended_ stops further signals.
 */
#include "support/own_display.h"

#include <csignal>
#include <sstream>
#include <thread>
#include <utility>

namespace test_support {

OwnDisplay::OwnDisplay(const std::string& program, const std::vector<std::string>& args,
                       const EnvChanges& env) {
  for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) {
    // Ends the earlier attempt through Program's destructor before a new one starts.
    session_.reset();
    // The shell prints its pid (the program's, after exec) and the display.
    std::vector<std::string> argv{"xvfb-run",
                                  "-a",
                                  "-s",
                                  "-screen 0 1280x800x24",
                                  "sh",
                                  "-c",
                                  "echo $$ $DISPLAY $XAUTHORITY; exec \"$0\" \"$@\"",
                                  program};
    argv.insert(argv.end(), args.begin(), args.end());
    session_.emplace(argv, env);
    wait_until([&] {
      std::istringstream line(session_->out());
      std::string display, authority;
      pid_t pid = -1;
      // Until there are three words to read the poll goes on; if it times out, pid_ stays -1 and
      // the loop makes another attempt.
      if (!(line >> pid >> display >> authority)) return false;
      pid_ = pid;
      x_ = {{"DISPLAY", display}, {"XAUTHORITY", authority}};
      return true;
    });
  }
}

OwnDisplay::~OwnDisplay() {
  if (session_ && pid_ > 0 && !ended_) {
    // With the program gone xvfb-run finishes by itself and takes its X server down; the wait
    // gives it time to do so before session_ is destroyed, which would kill it.
    signal(SIGKILL);
    session_->wait(std::chrono::seconds(20));
  }
}

std::optional<std::string> OwnDisplay::window(const std::string& title,
                                              std::chrono::milliseconds limit) const {
  std::vector<std::string> found;
  wait_until(
      [&] {
        found = windows(title);
        return !found.empty();
      },
      limit);
  if (found.empty()) return std::nullopt;
  return found.front();
}

bool OwnDisplay::has_window(const std::string& title) const { return !windows(title).empty(); }

std::vector<std::string> OwnDisplay::windows(const std::string& title) const {
  // Only mapped windows: a window the program has hidden or is about to
  // destroy cannot be read.
  const auto found = run_program({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                                  std::to_string(pid_), "--name", "^" + title + "$"},
                                 x_);
  std::vector<std::string> ids;
  // An absent status also differs from 0, so a search that outlasts run_program's limit yields no
  // windows, just like one that fails.
  if (found.status != 0) return ids;
  std::string line;
  for (char c : found.out) {
    if (c != '\n') {
      line += c;
    } else if (!line.empty()) {
      ids.push_back(std::exchange(line, {}));
    }
  }
  return ids;
}

void OwnDisplay::key(const std::string& window, const std::string& keys) const {
  // --sync waits for the focus to arrive; without it the keys could go to whatever held the focus
  // before.
  run_program({"xdotool", "windowfocus", "--sync", window}, x_);
  run_program({"xdotool", "key", "--clearmodifiers", keys}, x_);
}

void OwnDisplay::type(const std::string& window, const std::string& text) const {
  run_program({"xdotool", "windowfocus", "--sync", window}, x_);
  run_program({"xdotool", "type", "--delay", "40", text}, x_);
}

void OwnDisplay::click(const std::string& window, int x, int y, int button) const {
  run_program({"xdotool", "windowfocus", "--sync", window}, x_);
  // The move first, in its own frame, so the program sees the pointer over
  // the control before the button goes down.
  hover(window, x, y);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  run_program({"xdotool", "click", std::to_string(button)}, x_);
}

void OwnDisplay::double_click(const std::string& window, int x, int y) const {
  run_program({"xdotool", "windowfocus", "--sync", window}, x_);
  hover(window, x, y);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  run_program({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"}, x_);
}

void OwnDisplay::hover(const std::string& window, int x, int y) const {
  run_program({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y)},
              x_);
}

std::optional<WindowImage> OwnDisplay::shot(const std::string& window) const {
  return read_window(window, x_);
}

void OwnDisplay::signal(int sig) const {
  if (pid_ > 0 && !ended_) ::kill(pid_, sig);
}

std::optional<int> OwnDisplay::wait(std::chrono::milliseconds limit) {
  if (!session_) return std::nullopt;
  // xvfb-run ends with the program's status once the program has gone.
  auto status = session_->wait(limit);
  // A timeout gives no status and leaves ended_ false, so signal() still works and wait() can be
  // called again.
  if (status) ended_ = true;
  return status;
}

std::string OwnDisplay::log() const { return session_ ? session_->err() : std::string(); }

}  // namespace test_support
