#pragma once

// The update controller: when to look for a newer release (on demand, and
// automatically at start and every 6 hours), the check and the download on
// background threads, and the verified package waiting for the close.
//
// The controller lives on the main thread and never blocks: each check and
// each download runs on a detached thread that answers with one value over a
// channel, polled once per frame. The only other shared value is the
// download's `DownloadProgress`. Dropping a state drops its receiving end (a
// late answer is then discarded, a late staged package removed).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/channel.h"
#include "updates/config.h"
#include "updates/download.h"
#include "updates/feed.h"

namespace updates {

using DownloadOutcome = tl::expected<Staged, std::string>;

struct State {
  struct Idle {};
  struct Checking {
    core::channel::Receiver<CheckOutcome> result;
  };
  struct Downloading {
    core::channel::Receiver<DownloadOutcome> result;
    std::shared_ptr<DownloadProgress> progress;
    std::uint64_t total = 0;
  };
  struct Ready {
    Staged staged;
  };
  struct Message {
    std::string text;
  };
  std::variant<Idle, Checking, Downloading, Ready, Message> value;

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
};

class Updates {
 public:
  using Clock = std::chrono::steady_clock;

  // What the controller runs; tests replace them.
  struct Services {
    std::function<Clock::time_point()> now;
    // The check thread's body.
    std::function<CheckOutcome()> check;
    // The download thread's body.
    std::function<DownloadOutcome(const Package&, DownloadProgress&)> download;
    // Whether this copy can replace itself.
    std::function<std::optional<std::filesystem::path>()> destination;
  };
  // The real ones for `config`.
  static Services services_for(const Config& config);

  // Idle, with the next check due now; starts nothing.
  static Updates create(bool automatic);
  Updates(bool automatic, Config config, Services services);

  // Next automatic check at `now` + 6 hours; starts the check thread.
  void start_check(Clock::time_point now);
  void set_automatic(bool on);
  // Once per frame: runs the schedule and takes in the threads' answers.
  // `request_frame_after` asks the GUI for a frame after that delay. Returns
  // the ready message when a package has just been staged.
  std::optional<std::string> poll(
      const std::function<void(std::chrono::milliseconds)>& request_frame_after);
  // Cancels a download or drops a staged package.
  void cancel(Clock::time_point now);
  // At close: a running download is cancelled (not waited for) and the
  // state becomes Idle; the staged package, when there was one.
  std::optional<Staged> take_staged();

  // The Updates row's line for the current state.
  std::string status_line() const;
  const Config& config() const { return config_; }

  State state;
  Clock::time_point next_check;
  bool automatic = false;

 private:
  void start_download(Package package, std::function<void(std::chrono::milliseconds)> const&);
  void schedule(Clock::time_point now,
                const std::function<void(std::chrono::milliseconds)>& request_frame_after);

  Config config_;
  Services services_;
};

}  // namespace updates
