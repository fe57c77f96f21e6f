#pragma once

// The desktop's colour scheme, from the settings portal's
// "org.freedesktop.appearance" "color-scheme" over the session bus (GIO
// GDBus). A thread of its own holds the connection: start-up waits at most
// 250 ms for the first answer, and later changes (SettingChanged) arrive
// without any frame waiting for the bus.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace startup::system_theme {

// Whether a session bus can be reached without starting one: without a bus
// address GIO would launch a bus of its own through X11, and a machine with
// no session bus simply has no portal.
bool session_bus_known();

// The portal's value: 1 prefers dark, 2 prefers light, 0 (no preference)
// and anything else say nothing.
std::optional<bool> dark_from_color_scheme(unsigned value);

class SystemTheme {
 public:
  // Connects and asks; returns after the answer or 250 ms. `changed` runs
  // on the watcher's thread whenever the scheme changes (a waker).
  static std::unique_ptr<SystemTheme> start(std::function<void()> changed);
  ~SystemTheme();
  SystemTheme(const SystemTheme&) = delete;
  SystemTheme& operator=(const SystemTheme&) = delete;

  // True dark, false light, none when the system says nothing (no bus, no
  // portal, no preference).
  std::optional<bool> dark() const;

  struct Shared;

 private:
  SystemTheme() = default;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace startup::system_theme
