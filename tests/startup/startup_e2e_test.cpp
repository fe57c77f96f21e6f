// The real program: exit statuses, the core inventory report mode, the
// collection lock with a fake zenity on PATH, and the main window's identity
// as the window system sees it (xprop). Runs under the test's X display.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "libretro/loader.h"
#include "rom_manager/profile.h"
#include "support/pictures.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::EnvChanges;
using test_support::Program;
using test_support::run_program;
using test_support::TempDir;

const std::string APP = CARTVALE_APP_PATH;

// A data directory, an empty resource root and a fake zenity that records
// its arguments one per line and closes at once.
struct Sandbox {
  TempDir t;
  fs::path data = t / "data";
  fs::path root = t / "root";
  fs::path bin = t / "bin";
  fs::path zenity_args = t / "zenity-args";

  Sandbox() {
    fs::create_directories(root);
    test_support::write_file(bin / "zenity",
                             "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                 zenity_args.string() + "'\n");
    fs::permissions(bin / "zenity", fs::perms::owner_all);
  }
  EnvChanges env() const {
    const char* path = std::getenv("PATH");
    return {{"CARTVALE_DATA_DIR", data.string()},
            {"CARTVALE_ROOT", root.string()},
            {"HOLLOWFEN_DATA_DIR", std::nullopt},
            {"HOLLOWFEN_ROOT", std::nullopt},
            {"HOME", (t / "home").string()},
            {"XDG_DATA_HOME", (t / "home/.local/share").string()},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}};
  }
  std::vector<std::string> zenity_argv() const {
    std::vector<std::string> lines;
    std::string text = test_support::read_file(zenity_args), line;
    for (char c : text) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }
};

TEST(StartupCommandLine, ErrorsEndWithStatusTwoBeforeAnyWindowOrReport) {
  Sandbox box;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--import"}, "[cli] --import requires a path\n"},
      {{"--core-inventory", "--import=x"}, "[cli] unknown flag: --import=x\n"},
      {{"a", "-p"}, "[cli] unknown flag: -p\n"},
      {{"-"}, "[cli] unknown flag: -\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{APP};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto env = box.env();
    env["DISPLAY"] = std::nullopt;
    const auto done = run_program(argv, env);
    EXPECT_EQ(done.status, 2) << c.message;
    EXPECT_NE(done.err.find(c.message), std::string::npos) << done.err;
    EXPECT_TRUE(done.out.empty());
  }
  EXPECT_FALSE(fs::exists(box.root / ".dev")) << "no report";
  EXPECT_FALSE(fs::exists(box.data)) << "no lock, no data directory";
}

TEST(StartupCommandLine, TheImportPathsReachTheApplication) {
  Sandbox box;
  // The notice accepted, so the first frame takes the command-line imports.
  test_support::write_file(box.data / "settings.json", "{\"legal_acknowledged\": true}");
  auto env = box.env();
  env["CARTVALE_LOG"] = "info";
  Program program({APP, "a", "--import", "-x", "--play", "b"}, env);
  EXPECT_TRUE(test_support::wait_until(
      [&] { return program.err().find("startup import: 3 path(s)") != std::string::npos; },
      std::chrono::seconds(40)))
      << program.err();
  // --play waits for the import to end, and a close is refused while it runs:
  // its warning about the empty collection says the import is over.
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        return program.err().find("startup play requested but library is empty") !=
               std::string::npos;
      },
      std::chrono::seconds(40)))
      << program.err();
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(), 0);
}

// The preferred core of every system as an empty file in root/cores.
void install_preferred_cores(const fs::path& cores) {
  fs::create_directories(cores);
  for (const auto& profile : rom_manager::profile::PROFILES) {
    test_support::write_file(libretro::loader::core_candidates(cores, profile.core)[0], "");
  }
}

TEST(StartupReport, WritesTheReportAndNamesMissingPreferredCoresOncePerSystem) {
  Sandbox box;
  const fs::path cores = box.root / "cores";
  install_preferred_cores(cores);
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(cores)) files += entry.is_regular_file();
  EXPECT_EQ(files, 16u) << "two systems share a core twice";
  const fs::path report = box.root / ".dev/reports/core-inventory.md";

  auto done = run_program({APP, "--core-inventory"}, box.env());
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.out, "[core-inventory] evidence: " + report.string() + "\n");
  EXPECT_TRUE(fs::is_regular_file(report));

  // A core two systems share, missing: named for each of them.
  const auto& shared = rom_manager::profile::PROFILES[5].core;  // Sms
  int sharing = 0;
  for (const auto& p : rom_manager::profile::PROFILES) sharing += p.core == shared;
  ASSERT_EQ(sharing, 2);
  fs::remove(libretro::loader::core_candidates(cores, shared)[0]);
  done = run_program({APP, "--core-inventory", "--play", "game.nes"}, box.env());
  EXPECT_EQ(done.status, 1);
  const std::string id(shared);
  EXPECT_NE(done.err.find("[core-inventory] error: missing profile-required cores: " + id + ", " +
                          id + "; run `make bootstrap-cores`"),
            std::string::npos)
      << done.err;
  EXPECT_NE(done.out.find("[core-inventory] evidence: "), std::string::npos)
      << "the report is written before the check";
  EXPECT_FALSE(fs::exists(box.data)) << "report mode takes no lock";
}

// Other tests may show windows of the same title on the display: a
// program's window is found by its process id as well (both must match:
// xdotool's criteria are alternatives without --all).
bool window_shown(const Program& program) {
  return run_program({"xdotool", "search", "--all", "--pid", std::to_string(program.pid()),
                      "--name", "^CartVale Beta$"})
             .status == 0;
}

std::string xprop(const Program& program, const std::vector<std::string>& atoms) {
  const auto id = run_program({"xdotool", "search", "--all", "--pid", std::to_string(program.pid()),
                               "--name", "^CartVale Beta$"});
  std::string window = id.out.substr(0, id.out.find('\n'));
  std::vector<std::string> argv{"xprop", "-id", window};
  argv.insert(argv.end(), atoms.begin(), atoms.end());
  return run_program(argv).out;
}

TEST(StartupLock, ASecondCopyIsToldTheCollectionIsOpenAndTheFirstKeepsRunning) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under the test display";
  Sandbox box;
  Program first({APP}, box.env());
  ASSERT_TRUE(
      test_support::wait_until([&] { return window_shown(first); }, std::chrono::seconds(40)))
      << first.err();

  // The window's identity. A loaded display can answer a query late, so
  // the properties are asked for until they come.
  std::string props, icon;
  test_support::wait_until([&] {
    props = xprop(first, {"WM_CLASS", "WM_NORMAL_HINTS"});
    icon = xprop(first, {"-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"});
    return props.find("WM_CLASS") != std::string::npos && icon.find("= ") != std::string::npos;
  });
  EXPECT_NE(props.find("WM_CLASS(STRING) = \"cartvale\", \"cartvale\""), std::string::npos)
      << props;
  EXPECT_NE(props.find("minimum size: 900 by 600"), std::string::npos) << props;
  EXPECT_EQ(icon.rfind("_NET_WM_ICON(CARDINAL) = 256, 256, ", 0), 0u) << icon.substr(0, 200);

  // The lock is held close-on-exec: no child program inherits it.
  bool found = false;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(first.pid()) + "/fd")) {
    std::error_code ec;
    if (fs::read_symlink(fd.path(), ec) != box.data / ".hollowfen.lock") continue;
    found = true;
    const std::string info = test_support::read_file("/proc/" + std::to_string(first.pid()) +
                                                     "/fdinfo/" + fd.path().filename().string());
    const std::string flags = info.substr(info.find("flags:") + 6);
    EXPECT_NE(std::stoul(flags, nullptr, 8) & 02000000, 0u) << info;
    EXPECT_NE(info.find("FLOCK  ADVISORY  WRITE"), std::string::npos) << info;
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(fs::status(box.data / ".hollowfen.lock").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read)
      << "0666 before the test's umask of 022";

  auto second = run_program({APP, "game.nes"}, box.env());
  EXPECT_EQ(second.status, 0);
  EXPECT_NE(second.err.find("This collection is already open."), std::string::npos) << second.err;
  EXPECT_EQ(box.zenity_argv(),
            (std::vector<std::string>{
                "--error", "--no-markup", "--title=CartVale Beta",
                "--text=This collection is already open. Close the other CartVale window first."}));

  // The report needs no lock, so it runs beside the window.
  install_preferred_cores(box.root / "cores");
  EXPECT_EQ(run_program({APP, "--core-inventory"}, box.env()).status, 0);

  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(), 0);
  Program again({APP}, box.env());
  EXPECT_TRUE(test_support::wait_until([&] { return window_shown(again); }))
      << "the lock was released: " << again.err();
  again.signal(SIGTERM);
  EXPECT_EQ(again.wait(), 0) << again.err();
}

TEST(StartupLock, ADataDirectoryThatCannotBeMadeIsReportedInTheBox) {
  Sandbox box;
  test_support::write_file(box.data, "a file where the folder belongs");
  auto done = run_program({APP}, box.env());
  EXPECT_EQ(done.status, 0);
  const auto argv = box.zenity_argv();
  ASSERT_EQ(argv.size(), 4u);
  EXPECT_EQ(argv[0], "--error");
  EXPECT_EQ(argv[3].rfind("--text=Could not open the collection for writing. ", 0), 0u) << argv[3];
  EXPECT_NE(done.err.find("Could not open the collection for writing."), std::string::npos);
}

using test_support::Rgb;

// One pixel of a window's picture; unread when the picture cannot be taken.
Rgb window_pixel(const std::string& window, int x, int y, const EnvChanges& env) {
  const auto image = test_support::read_window(window, env);
  return image ? image->at(x, y) : Rgb{};
}

// Starts the program on a display of its own (no other test's window can
// cover it) beside a fake portal answering `scheme`, and reads the top
// panel's pixel: under the first start's notice and its backdrop, white
// dimmed in the light theme, near black (not black) in the dark one.
std::optional<Rgb> theme_panel_pixel(const EnvChanges& env, const char* scheme) {
  Program session({"xvfb-run", "-a", "-s", "-screen 0 1280x800x24", "dbus-run-session", "--",
                   CARTVALE_FAKE_PORTAL, scheme, APP},
                  env);
  std::string pid, display, authority;
  if (!test_support::wait_until([&] {
        std::istringstream line(session.out());
        return static_cast<bool>(line >> pid >> display >> authority);
      })) {
    return std::nullopt;
  }
  const EnvChanges x{{"DISPLAY", display}, {"XAUTHORITY", authority}};
  std::string window;
  if (!test_support::wait_until([&] {
        const auto found = run_program(
            {"xdotool", "search", "--all", "--pid", pid, "--name", "^CartVale Beta$"}, x);
        window = found.out.substr(0, found.out.find('\n'));
        return found.status == 0 && !window.empty();
      })) {
    // The program may still be starting: it must not outlive the attempt.
    ::kill(std::stoi(pid), SIGKILL);
    session.wait();
    return std::nullopt;
  }
  // A window not painted yet reads black.
  Rgb panel;
  const bool painted = test_support::wait_until([&] {
    panel = window_pixel(window, 6, 6, x);
    return panel.r > 0 || panel.g > 0 || panel.b > 0;
  });
  ::kill(std::stoi(pid), SIGTERM);
  EXPECT_EQ(session.wait(), 0) << session.err();
  if (!painted) return std::nullopt;
  return panel;
}

TEST(StartupTheme, TheEnvironmentPreferenceWinsAndOtherwiseThePortalsSchemeIsFollowed) {
  struct Case {
    const char* portal_scheme;
    std::optional<std::string> preference;
    bool dark;
  } cases[] = {
      {"1", std::string("light"), false},
      {"1", std::string("Dark"), true},  // not "dark": follows the portal
      {"2", std::nullopt, false},
      {"0", std::nullopt, true},  // no preference: the dark fallback
  };
  for (const Case& c : cases) {
    // xvfb-run -a can lose the race for a display number to a server other
    // tests start at the same moment: such a run ends early and is retried.
    std::optional<Rgb> panel;
    for (int attempt = 0; attempt < 3 && !panel; ++attempt) {
      Sandbox box;
      auto env = box.env();
      env["CARTVALE_THEME"] = c.preference;
      panel = theme_panel_pixel(env, c.portal_scheme);
    }
    ASSERT_TRUE(panel) << c.portal_scheme;
    if (c.dark) {
      EXPECT_LT(panel->r, 60) << c.portal_scheme;
    } else {
      EXPECT_GT(panel->r, 120) << c.portal_scheme;
    }
  }
}

}  // namespace
