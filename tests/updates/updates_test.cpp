/*
 * Drives the update controller through checks, downloads, staging, cancelling and failures. The
 * Controller fixture gives it a clock that moves only when a test moves it, and check and download
 * functions that take their orders from a shared Script. Tests call poll repeatedly, as a frame
 * loop would, then look at the state, the status line and the frame delays asked for. The last
 * test uses the real check against a local HTTP server, to show that a bad signature ends the
 * update before the package is requested.
 */
#include "updates/updates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "support/http_server.h"
#include "support/temp_dir.h"
#include "updates/test_key.h"

namespace {

namespace fs = std::filesystem;
using namespace updates;
using namespace std::chrono_literals;
using Clock = Updates::Clock;

const Config CONFIG{"0.1.0-beta.8", "linux-x86_64", "https://dl.test", "site.test", ""};

Package package() {
  Package p;
  p.version = "0.1.0-beta.9";
  // Matches the ten bytes the scripted download writes, and makes each byte count for 10% in the
  // progress tests.
  p.size = 10;
  p.file_name = "cartvale-0.1.0-beta.9-linux-x86_64.AppImage";
  return p;
}

// What the scripted check and download read. Shared with their threads, which
// may still be finishing when a test ends.
struct Script {
  // Atomic because the test and the worker threads use these fields at the same time.
  std::atomic<int> checks{0};
  std::atomic<int> downloads{0};
  std::atomic<bool> hold_check{false};
  std::atomic<bool> hold_download{false};
  std::atomic<bool> check_throws{false};
  // Written by the test only while no check runs.
  CheckOutcome check_answer = NoUpdate{};
  fs::path staging;
};

// A controller on a clock the test moves, with scripted check and download.
class Controller : public ::testing::Test {
 protected:
  // The check and download capture the script pointer by value, so a late worker still has a live
  // Script after the fixture is gone. The clock and destination capture the fixture itself and
  // need it alive.
  Updates make(bool automatic) {
    script->staging = tmp.path();
    Updates::Services services;
    services.now = [this] { return now; };
    services.check = [s = script]() -> CheckOutcome {
      // Counted before the hold, so a check that is being held already shows in checks.
      ++s->checks;
      while (s->hold_check) std::this_thread::sleep_for(1ms);
      if (s->check_throws) throw std::runtime_error("gone");
      return s->check_answer;
    };
    services.download = [s = script](const Package& p,
                                     DownloadProgress& progress) -> DownloadOutcome {
      while (s->hold_download && !progress.cancel) std::this_thread::sleep_for(1ms);
      // Cancelling also ends the hold above, so a held download can still finish, with an error
      // and without creating a folder.
      if (progress.cancel) return tl::unexpected(std::string("Update cancelled."));
      // The counter gives each download its own folder, staged-1, then staged-2, and counts only
      // those that were not cancelled before this point.
      const fs::path dir = s->staging / ("staged-" + std::to_string(++s->downloads));
      fs::create_directories(dir);
      test_support::write_file(dir / p.file_name, "0123456789");
      return Staged(p, dir);
    };
    services.destination = [this]() -> std::optional<fs::path> { return destination; };
    return Updates(automatic, CONFIG, services);
  }

  // Polls (as frames would) until `done` holds; the frame delays asked for
  // are kept.
  std::optional<std::string> poll_until(Updates& updates, const std::function<bool()>& done) {
    std::optional<std::string> ready;
    // Gives up after 2000 rounds of about 1 ms, so a state that never comes fails the caller's
    // next expectation and does not hang the test.
    for (int i = 0; i < 2000 && !done(); ++i) {
      if (auto message = updates.poll(record)) ready = message;
      if (!done()) std::this_thread::sleep_for(1ms);
    }
    return ready;
  }

  // Must stay ahead of the references below, which bind to its fields while the fixture is being
  // built.
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::atomic<int>& checks = script->checks;
  std::atomic<int>& downloads = script->downloads;
  std::atomic<bool>& hold_check = script->hold_check;
  std::atomic<bool>& hold_download = script->hold_download;
  std::atomic<bool>& check_throws = script->check_throws;
  CheckOutcome& check_answer = script->check_answer;
  test_support::TempDir tmp;
  Clock::time_point now = Clock::time_point{} + 1000h;
  // The file need not exist, as no test here goes on to install.
  std::optional<fs::path> destination = fs::path("/opt/CartVale.AppImage");
  std::vector<std::chrono::milliseconds> frames;
  std::function<void(std::chrono::milliseconds)> record = [this](std::chrono::milliseconds d) {
    frames.push_back(d);
  };
};

TEST_F(Controller, AnAutomaticControllerChecksAtOnceThenEverySixHours) {
  Updates updates = make(true);
  EXPECT_TRUE(updates.state.is<State::Idle>());
  EXPECT_EQ(checks, 0);  // building it starts nothing
  updates.poll(record);
  // The check runs on its own thread and may already be done when poll returns, so both states are
  // right.
  EXPECT_TRUE(updates.state.is<State::Checking>() || updates.state.is<State::Message>());
  poll_until(updates, [&] { return updates.state.is<State::Message>(); });
  EXPECT_EQ(updates.status_line(), "No newer version is available.");
  EXPECT_EQ(updates.next_check, now + 6h);
  // The schedule asks for a frame when the next check is due.
  EXPECT_EQ(frames.back(), std::chrono::milliseconds(6h));

  // One second before the check is due: none may start, and the frame asked for must cover just
  // the remaining 1000 ms.
  now += 6h - 1s;
  updates.poll(record);
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(frames.back(), 1000ms);
  now += 1s;
  // Reaching the due time exactly is enough. This poll must start the check, or the wait below
  // would stop at once on the old Message.
  updates.poll(record);
  poll_until(updates, [&] { return updates.state.is<State::Message>(); });
  EXPECT_EQ(checks, 2);
}

TEST_F(Controller, AManualControllerChecksOnlyWhenAsked) {
  Updates updates = make(false);
  for (int i = 0; i < 3; ++i) updates.poll(record);
  EXPECT_EQ(checks, 0);
  // Holds the check so that the Checking state lasts long enough to be looked at.
  hold_check = true;
  updates.start_check(now);
  updates.poll(record);
  EXPECT_TRUE(updates.state.is<State::Checking>());
  EXPECT_EQ(updates.status_line(), "Checking site.test\u2026");
  EXPECT_EQ(frames.back(), 200ms);
  hold_check = false;
  poll_until(updates, [&] { return !updates.state.is<State::Checking>(); });
  EXPECT_EQ(updates.status_line(), "No newer version is available.");

  // Switching automatic checks on makes one due at once.
  updates.set_automatic(true);
  updates.poll(record);
  poll_until(updates, [&] { return updates.state.is<State::Message>(); });
  EXPECT_EQ(checks, 2);
}

TEST_F(Controller, AFoundPackageIsDownloadedAndStaged) {
  // Set before the check starts, because check_answer is not atomic.
  check_answer = package();
  hold_download = true;
  Updates updates = make(false);
  updates.start_check(now);
  poll_until(updates, [&] { return updates.state.is<State::Downloading>(); });
  EXPECT_EQ(updates.status_line(), "Downloading update\u2026 0%");
  // A reference into the current state, valid only while it stays Downloading, so it is not used
  // after the hold is released.
  auto& downloading = std::get<State::Downloading>(updates.state.value);
  EXPECT_EQ(downloading.total, 10u);
  // The scripted download reports no progress, so the test sets it: 7 of 10 bytes reads 70%, and
  // all 10 switch the line to verifying.
  downloading.progress->bytes = 7;
  EXPECT_EQ(updates.status_line(), "Downloading update\u2026 70%");
  downloading.progress->bytes = 10;
  EXPECT_EQ(updates.status_line(), "Verifying update\u2026");
  hold_download = false;
  auto ready = poll_until(updates, [&] { return updates.state.is<State::Ready>(); });
  EXPECT_EQ(ready, "CartVale 0.1.0-beta.9 is ready. Restart in Settings or install on quit.");
  EXPECT_EQ(updates.status_line(), "0.1.0-beta.9 ready. Installs on quit.");

  // Check for update does nothing now, and no automatic check starts.
  updates.set_automatic(true);
  // Past the six-hour interval, so only the Ready state can be what keeps a check from starting.
  now += 7h;
  for (int i = 0; i < 3; ++i) updates.poll(record);
  EXPECT_TRUE(updates.state.is<State::Ready>());
  EXPECT_EQ(checks, 1);

  // Copied now, because take_staged leaves the state Idle.
  const fs::path dir = std::get<State::Ready>(updates.state.value).staged.dir;
  auto staged = updates.take_staged();
  ASSERT_TRUE(staged);
  EXPECT_TRUE(updates.state.is<State::Idle>());
  EXPECT_TRUE(fs::exists(dir));
  // take_staged handed over ownership: the folder outlived the state change and goes only when
  // this last holder is dropped.
  staged.reset();
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(Controller, CancelAndSwitchingOffEndADownloadOrDropAStagedPackage) {
  check_answer = package();
  Updates updates = make(false);
  updates.start_check(now);
  poll_until(updates, [&] { return updates.state.is<State::Ready>(); });
  const fs::path dir = std::get<State::Ready>(updates.state.value).staged.dir;
  // Moving the clock tells a next_check set by cancel from the one set by the earlier check.
  now += 1h;
  updates.cancel(now);
  EXPECT_TRUE(updates.state.is<State::Idle>());
  EXPECT_EQ(updates.next_check, now + 6h);
  EXPECT_FALSE(fs::exists(dir));

  hold_download = true;
  updates.start_check(now);
  poll_until(updates, [&] { return updates.state.is<State::Downloading>(); });
  // Kept so that the cancel flag can still be read once the state has left Downloading.
  auto progress = std::get<State::Downloading>(updates.state.value).progress;
  updates.set_automatic(false);
  EXPECT_TRUE(progress->cancel);
  EXPECT_TRUE(updates.state.is<State::Idle>());
  // Switching off sets the next check to now, where cancel puts it six hours ahead.
  EXPECT_EQ(updates.next_check, now);

  // Cancel in the other states changes nothing.
  updates.cancel(now + 1h);
  EXPECT_EQ(updates.next_check, now);
}

TEST_F(Controller, OutcomesWithoutADownloadEndInTheirSentence) {
  Updates updates = make(false);
  check_answer = package();
  // With nowhere to install, a found package leads to advice and no download.
  destination.reset();
  updates.start_check(now);
  poll_until(updates, [&] { return updates.state.is<State::Message>(); });
  EXPECT_EQ(updates.status_line(), "Use the installer at site.test for this copy.");
  EXPECT_EQ(downloads, 0);

  check_answer = std::string("Could not reach site.test. Try again later.");
  // start_check must itself leave the old Message state, or poll_until would return at once and
  // the previous sentence would be read.
  updates.start_check(now);
  poll_until(updates, [&] { return updates.state.is<State::Message>(); });
  EXPECT_EQ(updates.status_line(), "Could not reach site.test. Try again later.");

  // The exception is thrown on the worker and has to come back as a sentence, not end the program.
  check_throws = true;
  updates.start_check(now);
  poll_until(updates, [&] { return updates.state.is<State::Message>(); });
  EXPECT_EQ(updates.status_line(), "Update stopped. Try again.");
  EXPECT_EQ(make(false).status_line(), "Check site.test for a newer version.");
}

TEST(UpdatesWithTheRealCheck, ABadSignatureNeverRequestsThePackage) {
  test_support::HttpServer server([](const test_support::HttpServer::Request& request,
                                     test_support::HttpServer::Connection& connection) {
    // Digest and signature have the right length and form, but the signature covers another text,
    // so it can only fail when verified.
    const std::string entry = R"({"version": "0.1.0-beta.9", "size": 10, "sha256": ")" +
                              std::string(64, 'a') + R"(", "signature": ")" +
                              updates_test::sign("not the package") + R"("})";
    // Other paths get a successful reply, so a wrongly requested package would arrive and appear
    // in the request list.
    if (request.target == "/beta.json")
      connection.write(test_support::HttpServer::reply(
          200, R"({"schema": 1, "builds": {"linux-x86_64": )" + entry + "}}"));
    else
      connection.write(test_support::HttpServer::reply(200, "0123456789"));
  });
  // The public key belongs to the key that signed the feed, so the mismatch lies in the signed
  // text alone.
  Config config{"0.1.0-beta.8", "linux-x86_64", server.url(""), "site.test",
                updates_test::public_key_hex()};
  auto services = Updates::services_for(config);
  // Supplied so that a missing destination cannot be the reason why nothing is downloaded.
  services.destination = [] { return std::optional<fs::path>("/opt/CartVale.AppImage"); };
  Updates updates(true, config, services);
  for (int i = 0; i < 2000 && !updates.state.is<State::Message>(); ++i) {
    updates.poll([](std::chrono::milliseconds) {});
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(updates.status_line(), "Could not verify the update. Your app is unchanged.");
  EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /beta.json"});
}

}  // namespace
