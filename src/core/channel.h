#pragma once

// A channel between two threads: one sending end, one receiving end, first in
// first out. Either end going away closes the channel for the other: a
// receiver sees the values still queued and then learns that no more will
// come; a sender learns that nobody will read what it sends. Waiting is on a
// condition variable, after a watch of a few microseconds.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <tl/expected.hpp>
#include <utility>

namespace core::channel {

inline constexpr std::size_t UNBOUNDED = std::numeric_limits<std::size_t>::max();

// Why a receive without waiting found no value.
enum class Empty {
  NotYet,  // the sender is still there: a value may come
  Closed,  // the sender is gone and nothing is queued
};

namespace detail {

template <typename T>
struct State {
  explicit State(std::size_t cap) : capacity(cap) {}

  std::mutex mutex;
  std::condition_variable readable;  // a value arrived, or the sender left
  std::condition_variable writable;  // room in a bounded queue, or the receiver left
  std::deque<T> queue;
  const std::size_t capacity;
  bool sender_alive = true;
  bool receiver_alive = true;
  // Counts sends and the sender's close, so a receiver can watch for one
  // without taking the lock.
  std::atomic<std::uint64_t> events{0};
};

// How long a receiver watches for a value before it sleeps. The core thread
// and the main thread answer each other within microseconds while a game
// runs; putting the thread to sleep and waking it again costs more than a
// whole frame's worth of host overhead, so a short watch pays for itself.
inline constexpr std::chrono::microseconds SPIN_BEFORE_SLEEP{50};

inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace detail

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { close(); }

  // Queues a value; waits only while a bounded channel is full. False when
  // the receiver has gone (the value is dropped).
  bool send(T value) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    state_->writable.wait(
        lock, [&] { return !state_->receiver_alive || state_->queue.size() < state_->capacity; });
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(value));
    state_->events.fetch_add(1, std::memory_order_release);
    lock.unlock();
    state_->readable.notify_one();
    return true;
  }

  // Closes the channel from this end; the receiver still gets what is queued.
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_alive = false;
      state_->events.fetch_add(1, std::memory_order_release);
    }
    state_->readable.notify_all();
    state_.reset();
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  std::shared_ptr<detail::State<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Waits without a time limit for the next value; none once the sender has
  // gone and the queue is empty.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    auto ready = [&] { return !state_->queue.empty() || !state_->sender_alive; };
    if (!ready()) {
      const std::uint64_t seen = state_->events.load(std::memory_order_relaxed);
      lock.unlock();
      watch_for_event(seen);
      lock.lock();
      state_->readable.wait(lock, ready);
    }
    return take(lock);
  }

  // The next value if one is queued, without waiting.
  tl::expected<T, Empty> try_recv() {
    if (!state_) return tl::unexpected(Empty::Closed);
    std::unique_lock lock(state_->mutex);
    if (state_->queue.empty()) {
      return tl::unexpected(state_->sender_alive ? Empty::NotYet : Empty::Closed);
    }
    return *take(lock);
  }

  // Closes the channel from this end: later sends fail, and values still
  // queued are dropped here, on the receiving thread.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_->writable.notify_all();
    state_.reset();
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>& lock) {
    if (state_->queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(state_->queue.front()));
    state_->queue.pop_front();
    const bool bounded = state_->capacity != UNBOUNDED;
    lock.unlock();
    if (bounded) state_->writable.notify_one();
    return value;
  }

  // Returns once the channel has changed since `seen`, or after a short while.
  void watch_for_event(std::uint64_t seen) const {
    const auto until = std::chrono::steady_clock::now() + detail::SPIN_BEFORE_SLEEP;
    for (unsigned i = 1;; ++i) {
      if (state_->events.load(std::memory_order_acquire) != seen) return;
      detail::spin_pause();
      if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) return;
    }
  }

  std::shared_ptr<detail::State<T>> state_;
};

// A new channel holding at most `capacity` values at a time.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make(std::size_t capacity = UNBOUNDED) {
  auto state = std::make_shared<detail::State<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(std::move(state))};
}

}  // namespace core::channel
