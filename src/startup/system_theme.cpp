/*
 * Tracks the desktop's light or dark preference on a watcher thread and publishes it through one
 * atomic number. start() creates the shared state, launches the thread and waits briefly for a
 * first answer; the thread subscribes to changes, reads the current value, then runs a GLib loop
 * until the destructor quits it. Both the first reading and later signals go through Shared::set,
 * which calls the callback when the value differs. Without a session bus no thread starts and
 * dark() stays empty.
 */
#include "startup/system_theme.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "logging/logging.h"

namespace startup::system_theme {

namespace {

constexpr const char* PORTAL = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOR_SCHEME = "color-scheme";
// Limits the Read call; start() adds 50, so it waits up to 300 ms and a call that times out can
// still report first.
constexpr int FIRST_ANSWER_MS = 250;

const logging::Logger& logger() {
  static const auto log = logging::get("cartvale::startup::system_theme");
  return log;
}

// The portal boxes the value in one or two variants (Read's older form).
std::optional<unsigned> scheme_of(GVariant* value) {
  // The extra reference lets each round drop the level it leaves without touching the caller's
  // own. A uint32 1 inside two variants takes two rounds and yields 1; another type yields
  // nothing.
  GVariant* v = g_variant_ref(value);
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  std::optional<unsigned> scheme;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) scheme = g_variant_get_uint32(v);
  g_variant_unref(v);
  return scheme;
}

}  // namespace

bool session_bus_known() {
  // A non-empty address is enough; otherwise a socket named "bus" must exist in the runtime
  // directory.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat st {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::optional<bool> dark_from_color_scheme(unsigned value) {
  if (value == 1) return true;
  if (value == 2) return false;
  return std::nullopt;
}

// Shared by the watcher thread and the SystemTheme owner. The mutex guards `answered`; `scheme` is
// atomic so that dark() needs no lock.
struct SystemTheme::Shared {
  // -1 nothing known, 0 light, 1 dark.
  std::atomic<int> scheme{-1};
  std::function<void()> changed;
  std::mutex mutex;
  std::condition_variable answered_cv;
  bool answered = false;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;

  void set(std::optional<bool> dark) {
    const int value = dark ? (*dark ? 1 : 0) : -1;
    // exchange returns the old value, so going from -1 to 1 calls `changed` while a repeated 1
    // does not.
    if (scheme.exchange(value) != value && changed) changed();
  }
  void answer() {
    std::lock_guard lock(mutex);
    answered = true;
    answered_cv.notify_all();
  }
};

extern "C" {
static void cartvale_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar*, GVariant* parameters, gpointer user) noexcept {
  auto* shared = static_cast<SystemTheme::Shared*>(user);
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // g_variant_get needs a value that matches its format, so the type is checked first.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  // The '&' strings are borrowed from `parameters`, but `value` is a new reference and is released
  // below.
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  if (ns != nullptr && key != nullptr && std::string(ns) == APPEARANCE &&
      std::string(key) == COLOR_SCHEME) {
    auto scheme = scheme_of(value);
    shared->set(scheme ? dark_from_color_scheme(*scheme) : std::nullopt);
  }
  if (value != nullptr) g_variant_unref(value);
}
}

namespace {

void watch(const std::shared_ptr<SystemTheme::Shared>& shared) {
  // GDBus delivers signals to the context that is thread-default at subscription, so this has to
  // precede the subscribe call for the loop below to receive them.
  g_main_context_push_thread_default(shared->context);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    logger()->debug("no session bus: {}", error != nullptr ? error->message : "");
    g_clear_error(&error);
    // A failure counts as an answer too, so start() need not sit out its timeout.
    shared->answer();
    g_main_context_pop_thread_default(shared->context);
    return;
  }
  // Subscribe before asking, so a change between the two is not lost.
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus, PORTAL, SETTINGS, "SettingChanged", PORTAL_PATH, APPEARANCE, G_DBUS_SIGNAL_FLAGS_NONE,
      cartvale_setting_changed, shared.get(), nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, PORTAL, PORTAL_PATH, SETTINGS, "Read", g_variant_new("(ss)", APPEARANCE, COLOR_SCHEME),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, FIRST_ANSWER_MS, nullptr, &error);
  if (reply != nullptr) {
    GVariant* value = g_variant_get_child_value(reply, 0);
    auto scheme = scheme_of(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    // Signals queued during the call are dispatched once the loop runs, so a newer value replaces
    // this one.
    shared->set(scheme ? dark_from_color_scheme(*scheme) : std::nullopt);
  } else {
    logger()->debug("the settings portal did not answer: {}",
                    error != nullptr ? error->message : "");
    g_clear_error(&error);
  }
  shared->answer();
  g_main_loop_run(shared->loop);
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  g_object_unref(bus);
  g_main_context_pop_thread_default(shared->context);
}

}  // namespace

std::unique_ptr<SystemTheme> SystemTheme::start(std::function<void()> changed) {
  std::unique_ptr<SystemTheme> theme(new SystemTheme());
  auto shared = std::make_shared<Shared>();
  theme->shared_ = shared;
  if (!session_bus_known()) return theme;
  // Set before the thread exists, so the watcher can read it without a lock.
  shared->changed = std::move(changed);
  shared->context = g_main_context_new();
  shared->loop = g_main_loop_new(shared->context, FALSE);
  theme->thread_ = std::thread([shared] {
    pthread_setname_np(pthread_self(), "cartvale-theme");
    watch(shared);
  });
  std::unique_lock lock(shared->mutex);
  // On a timeout the thread carries on, and a late answer reaches the caller through `changed`.
  shared->answered_cv.wait_for(lock, std::chrono::milliseconds(FIRST_ANSWER_MS + 50),
                               [&] { return shared->answered; });
  return theme;
}

SystemTheme::~SystemTheme() {
  if (thread_.joinable()) {
    // Quitting a loop is safe from any thread; a loop that has not started
    // yet returns at once.
    g_main_context_invoke(
        shared_->context,
        [](gpointer loop) -> gboolean {
          // Runs as a source on the watcher's context, so a quit queued before g_main_loop_run
          // takes effect once the loop iterates.
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        shared_->loop);
    // The join precedes the unrefs because watch() uses both objects until it returns.
    thread_.join();
  }
  if (shared_ && shared_->loop != nullptr) g_main_loop_unref(shared_->loop);
  if (shared_ && shared_->context != nullptr) g_main_context_unref(shared_->context);
}

std::optional<bool> SystemTheme::dark() const {
  if (!shared_) return std::nullopt;
  const int scheme = shared_->scheme.load();
  if (scheme < 0) return std::nullopt;
  return scheme == 1;
}

}  // namespace startup::system_theme
