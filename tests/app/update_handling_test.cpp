// The application's side of the self-update on real files: the ready message
// and when it reaches the status line, and the close that installs a staged
// package over an AppImage of the test's own, with the swap's hard link and
// rename made to fail where the case asks for it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app_fixture.h"
#include "digest/sha256.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "updates/install.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::StatusKind;
using app_test::FakeClock;
using test_support::read_file;
using test_support::write_file;

const updates::Config CONFIG{"0.1.0-beta.8", "linux-x86_64", "https://dl.test", "site.test", ""};
constexpr const char* OLD = "the running image";
constexpr const char* NEW = "the newer image, a little longer";
constexpr const char* INSTALL_FAILED =
    "Could not install this update. Download the installer from site.test.";
constexpr const char* NOT_VERIFIED = "Could not verify the update. Your app is unchanged.";

updates::Package package_of(std::string_view content) {
  updates::Package package;
  package.version = "0.1.0-beta.9";
  package.file_name = "cartvale-0.1.0-beta.9-linux-x86_64.AppImage";
  package.size = content.size();
  package.sha256 = digest::sha256_hex(content);
  return package;
}

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& item : fs::directory_iterator(dir))
    out.push_back(item.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// An application with the notice accepted, an AppImage folder of its own
// and a controller whose download stages `content` without a network.
class UpdateHandling : public ::testing::Test {
 protected:
  UpdateHandling() {
    app_test::accept_notice(data);
    fs::create_directories(folder);
    write_file(image, OLD);
    ::chmod(image.c_str(), 0755);
    app = app_test::make_app(data, clock);
    use_controller(NEW);
    swap_with({});
  }

  // A controller that finds a package on every check and stages `content`
  // for it (the package's size and digest are those of NEW).
  void use_controller(std::string content) {
    updates::Updates::Services services;
    services.now = clock.reader();
    services.check = [] { return updates::CheckOutcome(package_of(NEW)); };
    services.download = [this, content](const updates::Package& package,
                                        updates::DownloadProgress&) -> updates::DownloadOutcome {
      const fs::path dir = staging / ("staged-" + std::to_string(++staged_count));
      fs::create_directories(dir);
      write_file(dir / package.file_name, content);
      return updates::Staged(package, dir);
    };
    services.destination = [this]() -> std::optional<fs::path> { return image; };
    app->updates = updates::Updates(false, CONFIG, std::move(services));
  }

  // The close's swap aimed at the test's image, with these file operations.
  void swap_with(updates::install::FileOps ops) {
    app->replace_image = [this, ops](const updates::Staged& staged, bool restart) {
      return updates::install::replace_image_at(image, staged, restart, ops);
    };
  }

  // Checks, downloads and stages a package as frames would, from an empty
  // status line; whether it became ready.
  bool stage() {
    app->status.reset();
    app->updates.start_check(clock.at);
    for (int i = 0; i < 5000 && !app->updates.state.is<updates::State::Ready>(); ++i) {
      app->poll_update_controller([](std::chrono::milliseconds) {});
      std::this_thread::sleep_for(1ms);
    }
    return app->updates.state.is<updates::State::Ready>();
  }

  fs::path staged_dir() const {
    return std::get<updates::State::Ready>(app->updates.state.value).staged.dir;
  }

  void expect_image_unchanged(ino_t inode) const {
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"CartVale.AppImage"})
        << "no install copy and no keep folder";
    EXPECT_EQ(read_file(image), OLD);
    EXPECT_EQ(inode_of(image), inode);
  }

  test_support::TempDir tmp;
  fs::path data = tmp / "data";
  fs::path staging = tmp / "staging";
  fs::path folder = tmp / "Applications";
  fs::path image = folder / "CartVale.AppImage";
  int staged_count = 0;
  FakeClock clock;
  std::unique_ptr<app::CartValeApp> app;
};

TEST_F(UpdateHandling, TheReadyMessageIsShownOnlyWithoutACollectionErrorAndWithSettingsClosed) {
  struct Case {
    const char* what;
    bool settings_open;
    bool write_error;
    bool shown;
  };
  const Case cases[] = {
      {"nothing in the way", false, false, true},
      {"Settings open", true, false, false},
      {"collection unsaved", false, true, false},
  };
  for (const Case& c : cases) {
    app->show_settings = c.settings_open;
    app->library_write_error =
        c.write_error ? std::optional<std::string>("disk full") : std::nullopt;
    ASSERT_TRUE(stage()) << c.what;
    if (c.shown) {
      EXPECT_EQ(app->status,
                "CartVale 0.1.0-beta.9 is ready. Restart in Settings or install on quit.")
          << c.what;
      EXPECT_EQ(app->status_kind, StatusKind::Info);
    } else {
      EXPECT_FALSE(app->status) << c.what << ": " << app->status.value_or("");
    }
  }
}

TEST_F(UpdateHandling, ASuccessfulInstallKeepsTheOldImageAndLeavesTheRestartOnlyWhenAsked) {
  const ino_t old_inode = inode_of(image);
  ASSERT_TRUE(stage());
  const fs::path dir = staged_dir();
  EXPECT_TRUE(app->install_update_on_close(true));
  EXPECT_TRUE(app->updates.state.is<updates::State::Idle>());
  EXPECT_FALSE(fs::exists(dir)) << "the staging folder goes with the install";
  EXPECT_EQ(read_file(image), NEW);
  struct stat st {};
  ASSERT_EQ(::stat(image.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  const auto names = names_in(folder);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].starts_with("CartVale-previous-")) << names[0];
  const fs::path previous = folder / names[0] / "CartVale.AppImage";
  EXPECT_EQ(inode_of(previous), old_inode) << "the old image itself, not a copy";
  EXPECT_EQ(read_file(previous), OLD);

  ASSERT_TRUE(*app->restart_slot);
  const app::RestartCommand& restart = **app->restart_slot;
  EXPECT_EQ(restart.program, image.string());
  EXPECT_TRUE(restart.args.empty());
  EXPECT_EQ(restart.unset_env, (std::vector<std::string>{"APPDIR", "APPIMAGE", "ARGV0"}));

  // The next update, installed without "Restart to update", leaves no command.
  app->restart_slot->reset();
  ASSERT_TRUE(stage());
  EXPECT_TRUE(app->install_update_on_close(false));
  EXPECT_FALSE(*app->restart_slot);
  EXPECT_EQ(names_in(folder).size(), 3u) << "each install keeps its own previous image";
}

TEST_F(UpdateHandling, AStagedFileOfTheWrongSizeRefusesTheCloseOnce) {
  ASSERT_TRUE(stage());
  const fs::path dir = staged_dir();
  // Changed on disk after the download had checked it.
  write_file(dir / package_of(NEW).file_name, "short");
  const ino_t inode = inode_of(image);

  EXPECT_FALSE(app->install_update_on_close(true));
  EXPECT_EQ(app->status, NOT_VERIFIED);
  EXPECT_EQ(app->status_kind, StatusKind::Error);
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(app->updates.state.is<updates::State::Idle>());
  EXPECT_FALSE(*app->restart_slot);
  expect_image_unchanged(inode);

  EXPECT_TRUE(app->install_update_on_close(true)) << "the next close closes";
  expect_image_unchanged(inode);
}

TEST_F(UpdateHandling, AFailingLinkOrRenameLeavesTheImageAndNothingBesideIt) {
  auto failing = [](int error) {
    return [error](const char*, const char*) {
      errno = error;
      return -1;
    };
  };
  updates::install::FileOps no_link;
  no_link.link = failing(EPERM);  // a file system without hard links
  updates::install::FileOps no_rename;
  no_rename.rename = failing(EBUSY);
  const struct Case {
    const char* what;
    updates::install::FileOps ops;
    int error;
  } cases[] = {{"hard link", no_link, EPERM}, {"rename", no_rename, EBUSY}};

  const ino_t inode = inode_of(image);
  for (const Case& c : cases) {
    swap_with(c.ops);
    ASSERT_TRUE(stage()) << c.what;
    const fs::path dir = staged_dir();
    test_support::LogCapture log;
    EXPECT_FALSE(app->install_update_on_close(true)) << c.what;
    EXPECT_EQ(app->status, INSTALL_FAILED) << c.what;
    EXPECT_EQ(app->status_kind, StatusKind::Error);
    EXPECT_TRUE(log.contains(std::string("cartvale::updates|error|update failed: ") +
                             std::strerror(c.error)))
        << c.what;
    EXPECT_FALSE(fs::exists(dir)) << c.what;
    EXPECT_FALSE(*app->restart_slot) << c.what;
    expect_image_unchanged(inode);

    EXPECT_TRUE(app->install_update_on_close(true)) << c.what << ": the next close closes";
    expect_image_unchanged(inode);
  }
}

TEST_F(UpdateHandling, ACloseWithoutAStagedPackageInstallsNothing) {
  const ino_t inode = inode_of(image);
  // Nothing running.
  EXPECT_TRUE(app->install_update_on_close(true));

  // A download under way is told to stop and abandoned.
  auto [sender, receiver] = core::channel::make<updates::DownloadOutcome>();
  auto progress = std::make_shared<updates::DownloadProgress>();
  app->updates.state.value = updates::State::Downloading{std::move(receiver), progress, 10};
  EXPECT_TRUE(app->install_update_on_close(true));
  EXPECT_TRUE(progress->cancel.load());
  EXPECT_TRUE(app->updates.state.is<updates::State::Idle>());

  EXPECT_FALSE(*app->restart_slot);
  EXPECT_FALSE(app->status);
  expect_image_unchanged(inode);
}

// Without a seam the close asks the running program where its AppImage is; a
// test binary is none, so a package that became ready is refused, not
// written anywhere.
TEST(UpdateHandlingDestination, NotRunningFromAnInstalledImageRefusesTheInstall) {
  test_support::TempDir tmp;
  app_test::accept_notice(tmp.path());
  FakeClock clock;
  auto app = app_test::make_app(tmp.path(), clock);
  fs::create_directories(tmp / "staged");
  write_file(tmp / "staged" / package_of(NEW).file_name, NEW);
  app->updates.state.value =
      updates::State::Ready{updates::Staged(package_of(NEW), tmp / "staged")};
  test_support::LogCapture log;
  EXPECT_FALSE(app->install_update_on_close(false));
  EXPECT_TRUE(log.contains("update failed: not an installed CartVale package"));
  EXPECT_EQ(app->status_kind, StatusKind::Error);
  EXPECT_FALSE(fs::exists(tmp / "staged"));
}

}  // namespace
