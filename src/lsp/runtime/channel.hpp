// Unbounded channels between the server's threads, and `select` over two of
// them.
//
// A channel has any number of senders and receivers; both handles are
// copyable and count themselves. A send never waits: the value joins the
// queue, or, when no receiver is left, comes back to the caller. A receiver
// sees the channel closed once the last sender is gone and the queue is
// empty, so whatever was sent before the senders went is still delivered.
// Values leave in the order they were sent; with several receivers each
// value goes to exactly one of them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace orvex::lsp::runtime {

/// How long a thread that waits for a message polls before it sleeps. A
/// message that comes within it is taken without the wake-up of a sleeping
/// thread, which costs tens of microseconds on a virtual machine: an editor
/// sends in bursts (a change, then the requests it triggers), and the answer
/// to one request is followed soon by the next.
inline constexpr std::chrono::microseconds kSpinBeforeSleep{100};

/// Calls `ready` until it gives true or `kSpinBeforeSleep` has passed; the
/// result of the last call.
template <typename Ready> bool spin_briefly(Ready &&ready) {
  const auto deadline = std::chrono::steady_clock::now() + kSpinBeforeSleep;
  for (;;) {
    if (ready()) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::yield();
  }
}

/// What a receive that got no value found.
enum class RecvFailure : unsigned char {
  /// The queue is empty and no sender is left: nothing more will come.
  Disconnected,
  /// The queue is empty for now (`try_recv`) or stayed empty until the
  /// deadline (`recv_until`).
  Empty,
};

namespace detail {

/// Woken by every channel a `select` waits on.
struct Waker {
  std::mutex mutex;
  std::condition_variable ready;
  bool fired = false;

  void fire() {
    {
      const std::lock_guard lock(mutex);
      fired = true;
    }
    ready.notify_one();
  }
};

template <typename T> struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 1;
  std::size_t receivers = 1;
  std::vector<Waker *> wakers;

  // Called with `mutex` held, after the queue grew or the last sender left.
  void wake(bool everyone) {
    if (everyone) {
      ready.notify_all();
    } else {
      ready.notify_one();
    }
    for (Waker *waker : wakers) {
      waker->fire();
    }
  }

  void add_waker(Waker *waker) {
    const std::lock_guard lock(mutex);
    wakers.push_back(waker);
  }

  void remove_waker(Waker *waker) {
    const std::lock_guard lock(mutex);
    std::erase(wakers, waker);
  }
};

} // namespace detail

template <typename T> class Receiver;

template <typename T> class Sender {
public:
  /// A handle on no channel: every send hands its value back.
  Sender() = default;
  Sender(const Sender &other) : state_(other.state_) {
    if (state_) {
      const std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender &&other) noexcept = default;
  Sender &operator=(const Sender &other) {
    if (this != &other) {
      Sender copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Sender &operator=(Sender &&other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { release(); }

  /// Queues `value`; when no receiver is left it is handed back instead.
  std::optional<T> send(T value) const {
    if (!state_) {
      return value;
    }
    const std::lock_guard lock(state_->mutex);
    if (state_->receivers == 0) {
      return value;
    }
    state_->queue.push_back(std::move(value));
    state_->wake(false);
    return std::nullopt;
  }

  /// Gives up this handle now, as its destruction would.
  void release() {
    if (!state_) {
      return;
    }
    {
      const std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) {
        state_->wake(true);
      }
    }
    state_.reset();
  }

private:
  template <typename U> friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T> class Receiver {
public:
  using Clock = std::chrono::steady_clock;
  using Result = std::variant<T, RecvFailure>;

  /// A handle on no channel; only assignment may be used on it.
  Receiver() = default;

  Receiver(const Receiver &other) : state_(other.state_) {
    if (state_) {
      const std::lock_guard lock(state_->mutex);
      ++state_->receivers;
    }
  }
  Receiver(Receiver &&other) noexcept = default;
  Receiver &operator=(const Receiver &other) {
    if (this != &other) {
      Receiver copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Receiver &operator=(Receiver &&other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { release(); }

  /// The next value, waiting as long as it takes; none once the channel is
  /// closed and drained.
  std::optional<T> recv() const {
    spin_briefly([&] {
      const std::lock_guard lock(state_->mutex);
      return !state_->queue.empty() || state_->senders == 0;
    });
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock);
  }

  /// The next value if one comes before `deadline`.
  Result recv_until(Clock::time_point deadline) const {
    std::unique_lock lock(state_->mutex);
    const bool woke = state_->ready.wait_until(
        lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (!woke) {
      return RecvFailure::Empty;
    }
    if (auto value = take(lock)) {
      return std::move(*value);
    }
    return RecvFailure::Disconnected;
  }

  /// The next value if one is queued now.
  Result try_recv() const {
    std::unique_lock lock(state_->mutex);
    if (auto value = take(lock)) {
      return std::move(*value);
    }
    return state_->senders == 0 ? RecvFailure::Disconnected : RecvFailure::Empty;
  }

  /// Gives up this handle now, as its destruction would.
  void release() {
    if (!state_) {
      return;
    }
    {
      const std::lock_guard lock(state_->mutex);
      --state_->receivers;
    }
    state_.reset();
  }

private:
  template <typename U> friend std::pair<Sender<U>, Receiver<U>> channel();
  template <typename A, typename B> friend class Selector;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  std::optional<T> take(std::unique_lock<std::mutex> & /*held*/) const {
    if (state_->queue.empty()) {
      return std::nullopt;
    }
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

/// A new channel: its first sender and its first receiver.
template <typename T> std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

/// What `select` took: from the first receiver (index 0) or the second
/// (index 1), a value or the news that it is closed.
template <typename A, typename B> using Selected = std::variant<std::optional<A>, std::optional<B>>;

/// Waits until one of two receivers has a value or is closed, with no time
/// limit. When both are ready the one taken is chosen at random with equal
/// odds, so a busy channel never starves the other. An empty optional in
/// the result means that receiver's channel is closed and drained.
template <typename A, typename B> class Selector {
public:
  Selector(const Receiver<A> &first, const Receiver<B> &second)
      : first_(first), second_(second), random_(std::random_device{}()) {}

  Selected<A, B> select() {
    for (;;) {
      std::optional<Selected<A, B>> spun;
      if (spin_briefly([&] { return (spun = poll()).has_value(); })) {
        return std::move(*spun);
      }
      detail::Waker waker;
      first_.state_->add_waker(&waker);
      second_.state_->add_waker(&waker);
      // A value sent between the poll and the registration fired no waker:
      // look again before sleeping.
      auto taken = poll();
      if (!taken) {
        std::unique_lock lock(waker.mutex);
        waker.ready.wait(lock, [&] { return waker.fired; });
      }
      first_.state_->remove_waker(&waker);
      second_.state_->remove_waker(&waker);
      if (taken) {
        return std::move(*taken);
      }
    }
  }

private:
  // Tries both receivers, in an order chosen by a fair coin.
  std::optional<Selected<A, B>> poll() {
    const bool first_first = std::bernoulli_distribution(0.5)(random_);
    for (int round = 0; round < 2; ++round) {
      if ((round == 0) == first_first) {
        std::optional<A> value;
        if (try_one(first_, value)) {
          return Selected<A, B>(std::in_place_index<0>, std::move(value));
        }
      } else {
        std::optional<B> value;
        if (try_one(second_, value)) {
          return Selected<A, B>(std::in_place_index<1>, std::move(value));
        }
      }
    }
    return std::nullopt;
  }

  // True when `from` gave a value (into `out`) or is closed (`out` stays
  // empty); false while it is open and empty.
  template <typename T> static bool try_one(const Receiver<T> &from, std::optional<T> &out) {
    auto result = from.try_recv();
    if (auto *value = std::get_if<T>(&result)) {
      out.emplace(std::move(*value));
      return true;
    }
    return std::get<RecvFailure>(result) == RecvFailure::Disconnected;
  }

  const Receiver<A> &first_;
  const Receiver<B> &second_;
  std::mt19937_64 random_;
};

} // namespace orvex::lsp::runtime
