// The system theme against a settings portal of the test's own on a
// private session bus: the first answer, a later SettingChanged, and no bus
// at all.

#include "startup/system_theme.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "support/program.h"
#include "support/temp_dir.h"

namespace {

namespace theme = startup::system_theme;
using test_support::Program;
using test_support::ScopedEnv;

// A private bus and a portal serving "color-scheme" on a thread of its own.
class Portal {
 public:
  explicit Portal(guint32 scheme) : scheme_(scheme) {
    bus_.emplace(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    // The daemon prints its address followed by a newline, so a newline in the output means the
    // whole address has arrived and can be cut out.
    test_support::wait_until([&] { return bus_->out().find('\n') != std::string::npos; });
    address_ = bus_->out().substr(0, bus_->out().find('\n'));
    // The variable is set for the whole process before a test calls start(), so a client that
    // looks up the session bus finds this private one.
    env_.emplace("DBUS_SESSION_BUS_ADDRESS", address_);
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // The thread starts only after address_, context_ and loop_ are set, because serve() reads all
    // three without a lock.
    thread_ = std::thread([this] { serve(); });
    // If the connection or the name request fails, ready_ stays false, and the test's ASSERT_TRUE
    // on ready() reports it.
    test_support::wait_until([&] { return ready_.load(); });
  }
  // The quit is queued on the loop's own context rather than called directly, so it still takes
  // effect if serve() has not yet reached g_main_loop_run. The join must come before the unrefs,
  // since serve() uses both objects until it returns.
  ~Portal() {
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  bool ready() const { return ready_; }

  // Requires ready(), which means serve() has set connection_. The new value is stored before the
  // signal goes out, so a client that answers the signal with another Read gets the same number.
  void change(guint32 scheme) {
    scheme_ = scheme;
    // The null destination broadcasts to every subscriber. Here the number sits in a single
    // variant, unlike in the Read reply.
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                "color-scheme", g_variant_new_uint32(scheme)),
                                  nullptr);
    // Emitting only queues the message; the flush blocks until it has been written to the bus.
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

 private:
  // Runs on the portal's thread for a Read call and answers with the current scheme whatever
  // setting was asked for.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
    const guint32 scheme = static_cast<Portal*>(self)->scheme_;
    // Read wraps its value twice: scheme 1 travels as a variant holding a variant holding uint32
    // 1, so the client has to unwrap two layers.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(scheme))));
  }

  void serve() {
    // GDBus delivers calls on an object in the context that was thread-default when it was
    // registered, so this push must come before the registration for loop_ to serve them.
    g_main_context_push_thread_default(context_);
    // A connection of its own, not GLib's shared session connection, keeps the portal a separate
    // peer from the client under test.
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (connection_ != nullptr) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
          "<node><interface name='org.freedesktop.portal.Settings'><method name='Read'>"
          "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
          "<arg type='v' direction='out'/></method></interface></node>",
          nullptr);
      static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                        info->interfaces[0], &vtable, this, nullptr, nullptr);
      // The name is requested only after the object is registered, so a client that finds the name
      // also finds something that answers.
      GVariant* reply = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr,
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply != nullptr) g_variant_unref(reply);
      ready_ = reply != nullptr;
      g_dbus_node_info_unref(info);
    }
    // The loop runs even without a connection, so the destructor's quit and join work the same way
    // after a failed setup.
    g_main_loop_run(loop_);
    if (connection_ != nullptr) g_object_unref(connection_);
    g_main_context_pop_thread_default(context_);
  }

  std::atomic<guint32> scheme_;
  std::optional<Program> bus_;
  std::string address_;
  std::optional<ScopedEnv> env_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  // Written by serve() before it stores ready_, and used by the test thread only once ready_ reads
  // true; that order takes the place of a lock.
  GDBusConnection* connection_ = nullptr;
  std::atomic<bool> ready_{false};
  std::thread thread_;
};

TEST(SystemTheme, TheFirstAnswerThenEveryChangeWakesTheLoop) {
  Portal portal(1);
  ASSERT_TRUE(portal.ready());
  std::atomic<int> wakes{0};
  auto watched = theme::SystemTheme::start([&] { ++wakes; });
  EXPECT_EQ(watched->dark(), true) << "answered before start returns";

  // Starting may already have called the callback, so the count is compared with this value and
  // not with zero.
  const int before = wakes;
  portal.change(2);
  EXPECT_TRUE(test_support::wait_until([&] { return watched->dark() == false; }));
  EXPECT_GT(wakes.load(), before) << "a change asks for a frame";
  portal.change(0);
  EXPECT_TRUE(test_support::wait_until([&] { return !watched->dark().has_value(); }))
      << "no preference: the system says nothing";
}

TEST(SystemTheme, WithoutASessionBusOrPortalTheSystemSaysNothing) {
  {
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    test_support::TempDir runtime;
    // GLib can also find a session bus through a socket in the runtime directory; pointing that at
    // an empty folder closes this second route.
    ScopedEnv no_runtime_bus("XDG_RUNTIME_DIR", runtime.path().string());
    EXPECT_FALSE(theme::SystemTheme::start({})->dark().has_value());
  }
  // A bus without a portal: the call fails fast, nothing is known.
  Program bus({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
  ASSERT_TRUE(test_support::wait_until([&] { return bus.out().find('\n') != std::string::npos; }));
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.out().substr(0, bus.out().find('\n')));
  EXPECT_FALSE(theme::SystemTheme::start({})->dark().has_value());
}

TEST(SystemTheme, TheSchemeNumbersOfThePortal) {
  EXPECT_EQ(theme::dark_from_color_scheme(1), true);
  EXPECT_EQ(theme::dark_from_color_scheme(2), false);
  EXPECT_EQ(theme::dark_from_color_scheme(0), std::nullopt);
  // A number outside the known ones gives no answer, just like 0, and does not fall back to light
  // or dark.
  EXPECT_EQ(theme::dark_from_color_scheme(7), std::nullopt);
}

}  // namespace
