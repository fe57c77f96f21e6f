/*
 * Asks the desktop portal for files over D-Bus and falls back to running zenity when the portal
 * gives no request to wait on. A portal call returns only a request handle; the chosen files
 * arrive later in a signal, so the picking thread runs its own main context until a callback marks
 * the shared wait state done. The URIs or printed lines that come back are then turned into local
 * paths, and entries that cannot be used are logged and skipped. An empty list is still an answer
 * and ends the search; only a missing optional leads on to zenity.
 */
#include "app/file_picker.h"

#include <gio/gio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cctype>
#include <system_error>

#include "logging/logging.h"
#include "process/spawn.h"
#include "startup/system_theme.h"
#include "text/utf8.h"

namespace app::file_picker {

namespace {

CARTVALE_LOG_TARGET("cartvale::app::file_picker")

constexpr const char* PORTAL = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* FILE_CHOOSER = "org.freedesktop.portal.FileChooser";
constexpr const char* REQUEST = "org.freedesktop.portal.Request";

// Returns -1 for anything that is not a hex digit, which the caller must test before combining two
// digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only `text` is lowered, so `prefix` must be given in lower case or it can never match.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// What the portal's answer brought, filled on the picker thread's own main
// context by the signal callbacks below.
struct Wait {
  // Ends the wait loop, with or without files; `paths` stays empty unless the user chose some.
  bool done = false;
  std::vector<fs::path> paths;
};

std::vector<fs::path> uris_of(GVariant* results) {
  std::vector<fs::path> paths;
  GVariant* uris = g_variant_lookup_value(results, "uris", G_VARIANT_TYPE_STRING_ARRAY);
  if (uris == nullptr) return paths;
  gsize count = 0;
  // The array is ours to free, but its strings belong to `uris`, so `uris` is released only after
  // the loop has converted them.
  const gchar** items = g_variant_get_strv(uris, &count);
  for (gsize i = 0; i < count; ++i) {
    // A chooser may hand out documents of other kinds; only local files can
    // be imported.
    if (auto path = path_from_file_uri(items[i])) {
      paths.push_back(std::move(*path));
    } else {
      log()->info("file picker answer skipped: {}", items[i]);
    }
  }
  g_free(items);
  g_variant_unref(uris);
  return paths;
}

}  // namespace

extern "C" {
static void cartvale_picker_response(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar*, GVariant* parameters, gpointer user) noexcept {
  auto* wait = static_cast<Wait*>(user);
  try {
    // The format string below must fit the value's type, so a signal of another shape is not
    // unpacked and counts as an answer without files.
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
      guint32 response = 2;
      GVariant* results = nullptr;
      g_variant_get(parameters, "(u@a{sv})", &response, &results);
      // 0 chosen; 1 cancelled; 2 ended some other way. Only the first
      // brings files.
      if (response == 0) wait->paths = uris_of(results);
      g_variant_unref(results);
    }
  } catch (...) {
    // An exception must not leave a callback that GLib's C code runs; here it turns into an empty
    // choice.
    wait->paths.clear();
  }
  // Reached on every path through the callback, since the picker thread would otherwise go on
  // waiting.
  wait->done = true;
}

static void cartvale_portal_owner_changed(GDBusConnection*, const gchar*, const gchar*,
                                          const gchar*, const gchar*, GVariant* parameters,
                                          gpointer user) noexcept {
  // The portal went away while its dialog was open: no answer will come.
  const gchar* name = nullptr;
  const gchar* old_owner = nullptr;
  const gchar* new_owner = nullptr;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
  g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
  // The signal also comes when the portal starts up, which the OpenFile call itself may cause.
  // That has a non-empty new owner and is ignored; only an empty one means the name is gone.
  if (new_owner != nullptr && *new_owner == '\0') static_cast<Wait*>(user)->done = true;
}
}

std::string case_insensitive_glob(std::string_view extension) {
  std::string glob = "*.";
  for (char c : extension) {
    // The <cctype> functions are undefined for negative values, which a plain char above 127 can
    // have.
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      glob += '[';
      glob += static_cast<char>(std::tolower(u));
      glob += static_cast<char>(std::toupper(u));
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

std::optional<fs::path> path_from_file_uri(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (!starts_with_ignoring_case(uri, scheme)) return std::nullopt;
  std::string_view rest = uri.substr(scheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  rest = rest.substr(slash);
  std::string decoded;
  decoded.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    // Unescaped, these start a query or a fragment; a file name that contains them carries them as
    // %3F and %23.
    if (c == '?' || c == '#') return std::nullopt;
    if (c != '%') {
      decoded += c;
      continue;
    }
    // Both digits must lie inside the text: "/a%41" has size 5 with the percent sign at 2, and 4 <
    // 5 passes, while "/a%4" has size 4 and is refused.
    if (i + 2 >= rest.size()) return std::nullopt;
    const int high = hex_value(rest[i + 1]);
    const int low = hex_value(rest[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // Escapes are raw bytes, not characters: "%C3" gives 12 * 16 + 3 = 195, one byte of a UTF-8
    // sequence.
    const char byte = static_cast<char>(high * 16 + low);
    if (byte == '\0') return std::nullopt;
    decoded += byte;
    i += 2;
  }
  return fs::path(std::move(decoded));
}

std::vector<fs::path> paths_from_zenity_output(std::string_view output) {
  std::vector<fs::path> paths;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    const std::string_view line = output.substr(0, end);
    // A last line without a newline is taken too, and the empty rest then ends the loop.
    output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
    if (line.empty()) continue;
    fs::path path{std::string(line)};
    std::error_code error;
    // The overload with an error code does not throw; a path that cannot be examined is dropped
    // like a missing one.
    if (fs::exists(path, error)) {
      paths.push_back(std::move(path));
    } else {
      log()->info("file picker answer skipped, nothing there: {}", text::lossy_utf8(line));
    }
  }
  return paths;
}

std::vector<std::string> zenity_arguments(const std::vector<std::string>& extensions) {
  // For "nes" and "7z" the option becomes "--file-filter=ROM / BIOS | *.[nN][eE][sS] *.7[zZ]".
  std::string filter = fmt::format("--file-filter={} |", FILTER_NAME);
  for (const std::string& extension : extensions) filter += " " + case_insensitive_glob(extension);
  // The filter's name is text zenity shows: never read as markup.
  return {"zenity", "--file-selection", "--multiple", "--no-markup", "--separator=\n", filter};
}

std::optional<std::vector<fs::path>> pick_with_portal(const std::string& parent,
                                                      const std::vector<std::string>& extensions) {
  if (!startup::system_theme::session_bus_known()) return std::nullopt;
  // The signals of this thread's requests are dispatched here, never on a
  // context another thread iterates.
  GMainContext* context = g_main_context_new();
  // Signal subscriptions deliver to the context that is the thread's default when they are made,
  // so this comes before them, and each return below pops it again.
  g_main_context_push_thread_default(context);
  GError* error = nullptr;
  std::optional<std::vector<fs::path>> answer;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    log()->info("no session bus for the file picker: {}", error != nullptr ? error->message : "");
    g_clear_error(&error);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return std::nullopt;
  }

  // The request's object path is known before the call: subscribing first
  // means a fast answer cannot be missed.
  static std::atomic<unsigned> counter{0};
  // The process id and the counter keep requests apart, between processes and within one. The
  // token becomes part of an object path, so it holds only letters, digits and underscores.
  const std::string token = fmt::format("cartvale{}_{}", ::getpid(), counter.fetch_add(1));
  std::string sender = g_dbus_connection_get_unique_name(bus) != nullptr
                           ? g_dbus_connection_get_unique_name(bus)
                           : "";
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  // The portal builds the path from the caller's unique name without its colon and with dots as
  // underscores: ":1.42" and token "cartvale7_0" give
  // "/org/freedesktop/portal/desktop/request/1_42/cartvale7_0".
  std::string request_path = fmt::format("{}/request/{}/{}", PORTAL_PATH, sender, token);

  Wait wait;
  guint response = g_dbus_connection_signal_subscribe(
      bus, nullptr, REQUEST, "Response", request_path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, cartvale_picker_response, &wait, nullptr);
  // Matches on the first argument, so only changes of the portal's own name reach the callback.
  const guint owner = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
      "/org/freedesktop/DBus", PORTAL, G_DBUS_SIGNAL_FLAGS_NONE, cartvale_portal_owner_changed,
      &wait, nullptr);

  GVariantBuilder patterns;
  g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
  for (const std::string& extension : extensions)
    g_variant_builder_add(&patterns, "(us)", 0u, case_insensitive_glob(extension).c_str());
  GVariantBuilder filters;
  g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
  g_variant_builder_add(&filters, "(sa(us))", std::string(FILTER_NAME).c_str(), &patterns);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&filters));

  // The default timeout of -1 covers only the reply with the handle, not the time the user spends
  // in the dialog.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, PORTAL, PORTAL_PATH, FILE_CHOOSER, "OpenFile",
      g_variant_new("(ssa{sv})", parent.c_str(), "", &options), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) {
    // No portal, or one without a file chooser: zenity's turn.
    log()->info("the file chooser portal did not answer: {}",
                error != nullptr ? error->message : "");
    g_clear_error(&error);
  } else {
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    if (handle != nullptr && request_path != handle) {
      // An older portal chose its own path for the request.
      g_dbus_connection_signal_unsubscribe(bus, response);
      // Copied while `reply` is alive, because `handle` points into it.
      request_path = handle;
      response = g_dbus_connection_signal_subscribe(
          bus, nullptr, REQUEST, "Response", request_path.c_str(), nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, cartvale_picker_response, &wait, nullptr);
    }
    g_variant_unref(reply);
    while (!wait.done && !g_dbus_connection_is_closed(bus)) g_main_context_iteration(context, TRUE);
    // Set even when the user cancelled or the portal or bus went away, so the caller does not open
    // a second dialog after this one.
    answer = std::move(wait.paths);
  }
  g_dbus_connection_signal_unsubscribe(bus, response);
  g_dbus_connection_signal_unsubscribe(bus, owner);
  g_object_unref(bus);
  // Callbacks still queued for the subscriptions hold `wait`: run them out
  // before it goes.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return answer;
}

// Output counts only after a normal exit with status 0; a zenity ended by a signal has chosen
// nothing.
std::vector<fs::path> pick_with_zenity(const std::vector<std::string>& extensions) {
  auto ran = process::run_capturing(zenity_arguments(extensions));
  if (!ran) {
    log()->warn("could not run zenity for the file picker: {}", ran.error().text());
    return {};
  }
  // 1 is Cancel or the window closed; anything but 0 chose nothing.
  if (!WIFEXITED(ran->status) || WEXITSTATUS(ran->status) != 0) return {};
  return paths_from_zenity_output(ran->output);
}

std::vector<fs::path> pick_files(const std::string& parent,
                                 const std::vector<std::string>& extensions) {
  if (auto picked = pick_with_portal(parent, extensions)) return std::move(*picked);
  return pick_with_zenity(extensions);
}

}  // namespace app::file_picker
