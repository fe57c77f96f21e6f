/*
 * Drives the update cycle as a state machine that the main thread steps through poll(): a due
 * check moves it to Checking, a package found moves it to Downloading, a staged one to Ready, and
 * other answers to Message. run_detached() gives each check or download its thread and hands back
 * the receiver that the state then owns. The schedule starts checks only from Idle and Message, so
 * it never interrupts work under way. Assigning state.value destroys the previous alternative, so
 * anything needed from it has to be moved out or signalled first.
 */
#include "updates/updates.h"

#include <fmt/format.h>

#include <thread>

#include "updates/install.h"

namespace updates {

namespace {

using namespace std::chrono_literals;
constexpr std::chrono::milliseconds BUSY_REPAINT{200};

// The thread is never joined and may outlive the controller, so `body` must own whatever it uses.
// When `started` comes back false, no value will ever reach the returned receiver.
template <typename T, typename Body>
core::channel::Receiver<T> run_detached(Body body, bool& started) {
  auto [sender, receiver] = core::channel::make<T>();
  auto shared = std::make_shared<core::channel::Sender<T>>(std::move(sender));
  try {
    std::thread([shared, body = std::move(body)]() mutable {
      try {
        shared->send(body());
      } catch (...) {
        // Ending without a value reads as "Update stopped. Try again."
      }
    }).detach();
    started = true;
  } catch (const std::system_error&) {
    started = false;
  }
  // `receiver` is a structured binding, which a plain return would try to copy rather than move.
  return std::move(receiver);
}

// Rounds up, so a frame asked for with this delay does not come before `when`: 0.4 ms left gives 1
// ms, where truncation would give 0 and another frame at once.
std::chrono::milliseconds until(Updates::Clock::time_point now, Updates::Clock::time_point when) {
  if (when <= now) return 0ms;
  return std::chrono::ceil<std::chrono::milliseconds>(when - now);
}

}  // namespace

Updates::Services Updates::services_for(const Config& config) {
  Services services;
  services.now = Clock::now;
  services.check = [config] { return run_check(config); };
  services.download = [config](const Package& package, DownloadProgress& progress) {
    return download_package(config, package, progress);
  };
  services.destination = install::destination;
  return services;
}

Updates Updates::create(bool automatic) {
  return Updates(automatic, build_config(), services_for(build_config()));
}

Updates::Updates(bool automatic_checks, Config config, Services services)
    : automatic(automatic_checks), config_(std::move(config)), services_(std::move(services)) {
  next_check = services_.now();
}

void Updates::start_check(Clock::time_point now) {
  // Set before the thread starts, so a failed start also waits the full interval. Otherwise an
  // automatic controller, back in Message with the check still due, would try again on each poll.
  next_check = now + CHECK_INTERVAL;
  bool started = false;
  auto receiver = run_detached<CheckOutcome>(services_.check, started);
  if (!started) {
    state.value = State::Message{std::string(UPDATE_STOPPED)};
    return;
  }
  state.value = State::Checking{std::move(receiver)};
}

void Updates::set_automatic(bool on) {
  if (!on) {
    if (auto* downloading = std::get_if<State::Downloading>(&state.value))
      downloading->progress->cancel = true;
    // Switching off drops whatever is held, a Ready package included.
    state.value = State::Idle{};
    next_check = services_.now();
    automatic = false;
    return;
  }
  automatic = true;
  if (state.is<State::Idle>() || state.is<State::Message>()) next_check = services_.now();
}

void Updates::cancel(Clock::time_point now) {
  if (auto* downloading = std::get_if<State::Downloading>(&state.value))
    downloading->progress->cancel = true;
  if (state.is<State::Downloading>() || state.is<State::Ready>()) {
    // The old time may have passed during the download or while the package sat in Ready; an
    // automatic controller would then check again on the next poll.
    next_check = now + CHECK_INTERVAL;
    state.value = State::Idle{};
  }
}

std::optional<Staged> Updates::take_staged() {
  if (auto* downloading = std::get_if<State::Downloading>(&state.value))
    downloading->progress->cancel = true;
  std::optional<Staged> staged;
  if (auto* ready = std::get_if<State::Ready>(&state.value))
    staged.emplace(std::move(ready->staged));
  state.value = State::Idle{};
  return staged;
}

void Updates::start_download(
    Package package, const std::function<void(std::chrono::milliseconds)>& request_frame_after) {
  auto progress = std::make_shared<DownloadProgress>();
  // Read here because `package` is moved into the thread's body below.
  const std::uint64_t total = package.size;
  bool started = false;
  auto receiver =
      run_detached<DownloadOutcome>([download = services_.download, package = std::move(package),
                                     progress] { return download(package, *progress); },
                                    started);
  if (!started) {
    state.value = State::Message{std::string(UPDATE_STOPPED)};
    return;
  }
  state.value = State::Downloading{std::move(receiver), std::move(progress), total};
  request_frame_after(0ms);
}

void Updates::schedule(Clock::time_point now,
                       const std::function<void(std::chrono::milliseconds)>& request_frame_after) {
  if (automatic && (state.is<State::Idle>() || state.is<State::Message>()))
    request_frame_after(until(now, next_check));
}

std::optional<std::string> Updates::poll(
    const std::function<void(std::chrono::milliseconds)>& request_frame_after) {
  const Clock::time_point now = services_.now();
  if (automatic && (state.is<State::Idle>() || state.is<State::Message>())) {
    // After a successful start the state is Checking, so the branch below runs in this same call
    // and asks for the next frame.
    if (now >= next_check)
      start_check(now);
    else
      request_frame_after(until(now, next_check));
  }

  if (auto* checking = std::get_if<State::Checking>(&state.value)) {
    auto answer = checking->result.try_recv();
    if (!answer && answer.error() == core::channel::Empty::NotYet) {
      request_frame_after(BUSY_REPAINT);
      return std::nullopt;
    }
    // An error other than NotYet means that the thread ended without sending a value.
    if (!answer) {
      state.value = State::Message{std::string(UPDATE_STOPPED)};
    } else if (std::holds_alternative<NoUpdate>(*answer)) {
      state.value = State::Message{std::string(NO_NEWER_VERSION)};
    } else if (auto* text = std::get_if<std::string>(&*answer)) {
      state.value = State::Message{std::move(*text)};
    } else if (!services_.destination()) {
      state.value = State::Message{use_the_installer(config_)};
    } else {
      start_download(std::move(std::get<Package>(*answer)), request_frame_after);
    }
    // The request at the top was passed over while Checking, so a new Message needs its wake-up
    // for the next check asked for here.
    schedule(now, request_frame_after);
    return std::nullopt;
  }

  if (auto* downloading = std::get_if<State::Downloading>(&state.value)) {
    auto answer = downloading->result.try_recv();
    if (!answer && answer.error() == core::channel::Empty::NotYet) {
      request_frame_after(BUSY_REPAINT);
      return std::nullopt;
    }
    std::optional<std::string> ready;
    if (!answer) {
      state.value = State::Message{std::string(UPDATE_STOPPED)};
    } else if (!*answer) {
      state.value = State::Message{std::move(answer->error())};
    } else {
      // Formatted first, because the next statement moves the package out of the answer.
      ready = fmt::format("CartVale {} is ready. Restart in Settings or install on quit.",
                          (*answer)->package.version);
      state.value = State::Ready{std::move(**answer)};
    }
    schedule(now, request_frame_after);
    return ready;
  }
  return std::nullopt;
}

std::string Updates::status_line() const {
  return std::visit(
      [this](const auto& current) -> std::string {
        using T = std::decay_t<decltype(current)>;
        if constexpr (std::is_same_v<T, State::Idle>) {
          return fmt::format("Check {} for a newer version.", config_.site_name);
        } else if constexpr (std::is_same_v<T, State::Checking>) {
          return fmt::format("Checking {}\u2026", config_.site_name);
        } else if constexpr (std::is_same_v<T, State::Downloading>) {
          const std::uint64_t bytes = current.progress->bytes.load(std::memory_order_relaxed);
          // This test also keeps a total of 0 away from the division below. Past it, bytes is
          // below total, so the figure stops at 99: 512 of 2048 shows 25%, 2047 of 2048 shows 99%.
          if (bytes >= current.total) return "Verifying update\u2026";
          return fmt::format("Downloading update\u2026 {}%",
                             static_cast<unsigned>(bytes * 100 / current.total));
        } else if constexpr (std::is_same_v<T, State::Ready>) {
          return fmt::format("{} ready. Installs on quit.", current.staged.package.version);
        } else {
          return current.text;
        }
      },
      state.value);
}

}  // namespace updates
