#pragma once

// The real program on an X display of its own (xvfb-run -a), so no other
// test's window covers it or takes the keyboard focus, driven only the way a
// user drives it: keys, typed text and clicks sent with xdotool to its
// windows, and the windows read back with xwd.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/pictures.h"
#include "support/program.h"

namespace test_support {

class OwnDisplay {
 public:
  // Starts `program args...` with `env` on a fresh 1280 × 800 display.
  // xvfb-run -a can lose the race for a display number to a server another
  // test starts at the same moment: such a start is retried.
  OwnDisplay(const std::string& program, const std::vector<std::string>& args,
             const EnvChanges& env);
  ~OwnDisplay();  // ends the program (SIGKILL) and its display
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;

  // Whether the program runs on a display the test knows.
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // DISPLAY and XAUTHORITY of the display, for programs the test runs on it.
  const EnvChanges& x() const { return x_; }

  // The program's window whose whole title matches `title` (xdotool's
  // extended regular expression), waiting up to `limit` for it.
  std::optional<std::string> window(
      const std::string& title, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  // Whether such a window exists now.
  bool has_window(const std::string& title) const;
  // Every shown window of the program with such a title, now.
  std::vector<std::string> windows(const std::string& title) const;

  // Keys in xdotool's names ("Return", "ctrl+o"), typed text and clicks, each
  // after giving `window` the keyboard focus. Positions are in the window.
  void key(const std::string& window, const std::string& keys) const;
  void type(const std::string& window, const std::string& text) const;
  void click(const std::string& window, int x, int y, int button = 1) const;
  void double_click(const std::string& window, int x, int y) const;
  // Moves the pointer inside the window, which gives the program a frame.
  void hover(const std::string& window, int x, int y) const;

  std::optional<WindowImage> shot(const std::string& window) const;

  // Sends a signal to the program itself (not to xvfb-run).
  void signal(int sig) const;
  // Waits for the program (and so its display) to end: its exit status, or
  // -signal, or none.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
  // The program's standard error: its log.
  std::string log() const;

 private:
  std::optional<Program> session_;
  pid_t pid_ = -1;
  bool ended_ = false;  // reaped: the pid may belong to another process now
  EnvChanges x_;
};

}  // namespace test_support
