// Unbounded channels between the server's threads, and `select` over
// several of them.
//
// A channel has any number of senders and receivers; both handles are
// copyable and count themselves. A send never waits: the value joins the
// queue, or, when no receiver is left, comes back to the caller. A receiver
// sees the channel closed once the last sender is gone and the queue is
// empty, so whatever was sent before the senders went is still delivered.
// Values leave in the order they were sent; with several receivers each
// value goes to exactly one of them.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <tuple>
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
  // Every value ever queued, so a reader can tell how far behind it is.
  std::uint64_t queued_total = 0;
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
    ++state_->queued_total;
    state_->wake(false);
    return std::nullopt;
  }

  /// How many values this channel has queued over its life, from any sender.
  std::uint64_t queued_total() const {
    if (!state_) {
      return 0;
    }
    const std::lock_guard lock(state_->mutex);
    return state_->queued_total;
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
  template <typename... Ts> friend class Selector;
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

/// What `select` took: from the receiver at index I, a value or the news
/// that it is closed (an empty optional).
template <typename... Ts> using Selected = std::variant<std::optional<Ts>...>;

/// Waits until one of several receivers has a value or is closed, with no
/// time limit. When several are ready the one taken is chosen at random,
/// each ready one with equal odds, so a busy channel never starves another.
/// An empty optional in the result means that receiver's channel is closed
/// and drained.
template <typename... Ts> class Selector {
  static_assert(sizeof...(Ts) >= 2, "a selector waits on two receivers or more");
  static constexpr std::size_t kCount = sizeof...(Ts);

public:
  explicit Selector(const Receiver<Ts> &...receivers)
      : receivers_(receivers...), random_(std::random_device{}()) {}

  Selected<Ts...> select() {
    for (;;) {
      std::optional<Selected<Ts...>> spun;
      if (spin_briefly([&] { return (spun = poll()).has_value(); })) {
        return std::move(*spun);
      }
      detail::Waker waker;
      each([&](const auto &receiver) { receiver.state_->add_waker(&waker); });
      // A value sent between the poll and the registration fired no waker:
      // look again before sleeping.
      auto taken = poll();
      if (!taken) {
        std::unique_lock lock(waker.mutex);
        waker.ready.wait(lock, [&] { return waker.fired; });
      }
      each([&](const auto &receiver) { receiver.state_->remove_waker(&waker); });
      if (taken) {
        return std::move(*taken);
      }
    }
  }

private:
  template <typename F> void each(F &&visit) {
    std::apply([&](const auto &...receiver) { (visit(receiver), ...); }, receivers_);
  }

  // Tries every receiver once, in an order drawn afresh each time, so
  // whichever of the ready ones comes first is uniformly chosen.
  std::optional<Selected<Ts...>> poll() {
    std::array<std::size_t, kCount> order{};
    for (std::size_t i = 0; i < kCount; ++i) {
      order[i] = i;
    }
    std::shuffle(order.begin(), order.end(), random_);
    for (const std::size_t index : order) {
      if (auto taken = try_index(index, std::make_index_sequence<kCount>{})) {
        return taken;
      }
    }
    return std::nullopt;
  }

  template <std::size_t... Is>
  std::optional<Selected<Ts...>> try_index(std::size_t index, std::index_sequence<Is...> /*all*/) {
    std::optional<Selected<Ts...>> taken;
    ((Is == index ? (void)try_at<Is>(taken) : (void)0), ...);
    return taken;
  }

  template <std::size_t I> void try_at(std::optional<Selected<Ts...>> &taken) {
    using T = std::tuple_element_t<I, std::tuple<Ts...>>;
    std::optional<T> value;
    if (try_one(std::get<I>(receivers_), value)) {
      taken.emplace(std::in_place_index<I>, std::move(value));
    }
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

  std::tuple<const Receiver<Ts> &...> receivers_;
  std::mt19937_64 random_;
};

} // namespace orvex::lsp::runtime
