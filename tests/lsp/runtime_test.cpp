// The server's runtime: channels and select, named threads and their stack
// size, and the task pool.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <pthread.h>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-base/log.hpp"
#include "src/lsp/runtime/channel.hpp"
#include "src/lsp/runtime/task_pool.hpp"
#include "src/lsp/runtime/thread.hpp"

namespace orvex::lsp {
namespace {

using runtime::channel;
using runtime::RecvFailure;

// Tests the threading parts from the bottom up: channels alone, a Selector waiting on several of
// them, and a task pool that takes its jobs through a channel. send() gives back nothing on
// success and the unsent value on failure, so EXPECT_FALSE around it means the value was taken. A
// channel closes when its last sender is released or destroyed, and queued values are still handed
// out first. A loop that runs until recv() gives nothing therefore needs the test's own sender
// released beforehand, or it would wait forever.
TEST(ChannelTest, EachSendersValuesArriveInOrderAndNoneIsLost) {
  auto [sender, receiver] = channel<std::pair<int, int>>();
  constexpr int kProducers = 4;
  constexpr int kValues = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    // Each producer owns a copy of the sender, which goes away with its thread's function.
    producers.emplace_back([p, own = sender] {
      for (int i = 0; i < kValues; ++i) {
        EXPECT_FALSE(own.send({p, i}));
      }
    });
  }
  // Without this the test's own sender would keep the channel open and the receive loop below
  // would never end.
  sender.release();
  // The value expected next from each producer. Order holds only within one producer, so an
  // arrival such as (0,0), (1,0), (0,1) is fine, while (0,1) before (0,0) fails.
  std::vector<int> next(kProducers, 0);
  int received = 0;
  while (auto value = receiver.recv()) {
    ASSERT_EQ(value->second, next[value->first]) << "producer " << value->first;
    ++next[value->first];
    ++received;
  }
  for (std::thread &producer : producers) {
    producer.join();
  }
  EXPECT_EQ(received, kProducers * kValues);
}

TEST(ChannelTest, ClosesForTheReceiverOnlyOnceTheLastSenderIsGoneAndTheQueueIsDrained) {
  auto [sender, receiver] = channel<int>();
  auto copy = sender;
  EXPECT_FALSE(sender.send(1));
  sender.release();
  EXPECT_EQ(std::get<int>(receiver.try_recv()), 1);
  EXPECT_EQ(std::get<RecvFailure>(receiver.try_recv()), RecvFailure::Empty)
      << "a copy of the sender is still there";
  EXPECT_FALSE(copy.send(2));
  copy.release();
  EXPECT_EQ(receiver.recv(), std::optional<int>(2)) << "sent before the last sender left";
  EXPECT_EQ(receiver.recv(), std::nullopt);
  EXPECT_EQ(std::get<RecvFailure>(receiver.try_recv()), RecvFailure::Disconnected);
  const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
  // A closed channel is reported as closed, not as a deadline that ran out.
  EXPECT_EQ(std::get<RecvFailure>(receiver.recv_until(soon)), RecvFailure::Disconnected);
}

TEST(ChannelTest, ASendWithNoReceiverLeftHandsTheValueBack) {
  auto [sender, receiver] = channel<std::string>();
  auto second = receiver;
  receiver.release();
  EXPECT_FALSE(sender.send("kept")) << "one receiver is still there";
  second.release();
  // A failed send returns the value itself, so the caller can still use it.
  EXPECT_EQ(sender.send("back"), std::optional<std::string>("back"));
}

TEST(ChannelTest, RecvUntilADeadlineGivesUpOnAnOpenEmptyChannel) {
  auto [sender, receiver] = channel<int>();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
  EXPECT_EQ(std::get<RecvFailure>(receiver.recv_until(deadline)), RecvFailure::Empty);
  EXPECT_FALSE(sender.send(7));
  // The deadline has already passed here, so recv_until has to look at the queue before it gives
  // up on the time.
  EXPECT_EQ(std::get<int>(receiver.recv_until(deadline)), 7) << "a queued value beats the deadline";
}

TEST(ChannelTest, SeveralReceiversShareTheValuesEachGoingToOne) {
  auto [sender, receiver] = channel<int>();
  constexpr int kValues = 4000;
  std::mutex mutex;
  std::vector<int> seen;
  std::vector<std::thread> consumers;
  for (int c = 0; c < 3; ++c) {
    // The copies all read from one queue, so a value taken by one consumer is gone for the others.
    consumers.emplace_back([&, own = receiver] {
      while (auto value = own.recv()) {
        const std::lock_guard lock(mutex);
        seen.push_back(*value);
      }
    });
  }
  receiver.release();
  for (int i = 0; i < kValues; ++i) {
    EXPECT_FALSE(sender.send(i));
  }
  // The release has to come before the joins: the consumers leave their loops only once the
  // channel is closed and drained.
  sender.release();
  for (std::thread &consumer : consumers) {
    consumer.join();
  }
  // Which consumer gets which value is open, so the values are sorted first. Equality with 0 to
  // 3999 then rules out both a lost value and one delivered twice.
  std::sort(seen.begin(), seen.end());
  std::vector<int> expected(kValues);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(seen, expected);
}

TEST(SelectTest, TakesFromBothReadyReceiversWithEqualOdds) {
  auto [first_sender, first] = channel<int>();
  auto [second_sender, second] = channel<std::string>();
  constexpr int kRounds = 4000;
  // Each queue is filled with as many values as there are selects in total, so neither could run
  // dry even if every pick fell on it.
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_FALSE(first_sender.send(i));
    EXPECT_FALSE(second_sender.send("x"));
  }
  runtime::Selector selector(first, second);
  int from_first = 0;
  for (int i = 0; i < kRounds; ++i) {
    if (selector.select().index() == 0) {
      ++from_first;
    }
  }
  // Both stay ready throughout; a fair coin lands within 40% to 60% of 4000
  // tosses with overwhelming probability (the bound is over 12 deviations).
  EXPECT_GT(from_first, kRounds * 4 / 10);
  // Together with the line above, the share of the first receiver must lie strictly between 1600
  // and 2400.
  EXPECT_LT(from_first, kRounds * 6 / 10);
}

TEST(SelectTest, TakesFromFiveReadyReceiversWithEqualOddsOrOnlyFromTheReadyOnes) {
  auto [s0, r0] = channel<int>();
  auto [s1, r1] = channel<std::string>();
  auto [s2, r2] = channel<int>();
  auto [s3, r3] = channel<double>();
  auto [s4, r4] = channel<int>();
  runtime::Selector selector(r0, r1, r2, r3, r4);
  constexpr int kRounds = 5000;
  // Ready: all five; then only the second and the last, which must share
  // the picks evenly whatever their places in the list.
  const std::vector<std::vector<std::size_t>> ready_sets = {{0, 1, 2, 3, 4}, {1, 4}};
  // The first set queues 5 * 5000 = 25000 values and picks only 5000, so 20000 are left over. They
  // have to be drained at the end of the pass, or receivers 0, 2 and 3 would still be ready in the
  // second one.
  for (const std::vector<std::size_t> &ready : ready_sets) {
    for (int i = 0; i < kRounds; ++i) {
      for (const std::size_t index : ready) {
        switch (index) {
        case 0:
          EXPECT_FALSE(s0.send(i));
          break;
        case 1:
          EXPECT_FALSE(s1.send("x"));
          break;
        case 2:
          EXPECT_FALSE(s2.send(i));
          break;
        case 3:
          EXPECT_FALSE(s3.send(0.5));
          break;
        default:
          EXPECT_FALSE(s4.send(i));
          break;
        }
      }
    }
    std::vector<int> picks(5, 0);
    for (int i = 0; i < kRounds; ++i) {
      // The index of the result is the receiver's place in the Selector's argument list.
      ++picks[selector.select().index()];
    }
    // An even share is 5000 / 5 = 1000 picks for the first set and 5000 / 2 = 2500 for the second,
    // so the bounds below are 800 to 1200 and 2000 to 3000.
    const int share = kRounds / static_cast<int>(ready.size());
    for (std::size_t index = 0; index < picks.size(); ++index) {
      if (std::ranges::find(ready, index) == ready.end()) {
        EXPECT_EQ(picks[index], 0) << "receiver " << index;
      } else {
        // Far beyond ten standard deviations of a fair draw.
        EXPECT_GT(picks[index], share * 8 / 10) << "receiver " << index;
        EXPECT_LT(picks[index], share * 12 / 10) << "receiver " << index;
      }
    }
    // Empty every queue before the next set.
    while (std::holds_alternative<int>(r0.try_recv())) {
    }
    while (std::holds_alternative<std::string>(r1.try_recv())) {
    }
    while (std::holds_alternative<int>(r2.try_recv())) {
    }
    while (std::holds_alternative<double>(r3.try_recv())) {
    }
    while (std::holds_alternative<int>(r4.try_recv())) {
    }
  }
}

TEST(SelectTest, WakesForAValueSentLaterAndReportsAClosedReceiver) {
  auto [first_sender, first] = channel<int>();
  auto [second_sender, second] = channel<int>();
  runtime::Selector selector(first, second);
  // The thread takes over the only sender of the second channel, so that channel closes when the
  // thread's function is gone.
  std::thread later([own = std::move(second_sender)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(own.send(42));
  });
  // Nothing is queued until the thread has slept, so this select normally has to block and be
  // woken by the send.
  auto taken = selector.select();
  ASSERT_EQ(taken.index(), 1U);
  EXPECT_EQ(std::get<1>(taken), std::optional<int>(42));
  later.join();
  // The second channel's last sender left with the thread.
  taken = selector.select();
  // A closed receiver counts as ready: select returns its index with an empty value instead of
  // waiting for the first channel, which is open but empty.
  ASSERT_EQ(taken.index(), 1U);
  EXPECT_EQ(std::get<1>(taken), std::nullopt);
  // Holding this sender until now keeps the first channel open, so it could not be the one
  // reported as closed.
  first_sender.release();
}

TEST(StackSizeTest, AcceptsDigitsWithAnOptionalPlusElseTwoMebibytes) {
  struct Case {
    std::optional<std::string_view> value;
    std::size_t size;
  };
  // One leading plus is allowed and the rest must be digits, so a blank, a minus, a unit or a
  // second plus gives the default. 18446744073709551615 is 2^64 - 1, the largest 64-bit size; one
  // more must fall back to the default rather than wrap to 0.
  const Case cases[] = {
      {std::nullopt, runtime::kDefaultStackSize},
      {"1048576", 1048576},
      {"+1048576", 1048576},
      {"", runtime::kDefaultStackSize},
      {"+", runtime::kDefaultStackSize},
      {"++1", runtime::kDefaultStackSize},
      {"-1048576", runtime::kDefaultStackSize},
      {"1M", runtime::kDefaultStackSize},
      {" 1048576", runtime::kDefaultStackSize},
      {"1048576 ", runtime::kDefaultStackSize},
      {"18446744073709551615", static_cast<std::size_t>(18446744073709551615ULL)},
      {"18446744073709551616", runtime::kDefaultStackSize},
  };
  for (const Case &test_case : cases) {
    EXPECT_EQ(runtime::parse_stack_size(test_case.value), test_case.size)
        << (test_case.value ? std::string(*test_case.value) : "unset");
  }
}

std::string current_thread_name() {
  // Linux limits a thread name to 16 bytes with its terminator. "orvex-test-pool" has 15
  // characters and just fits, so a longer pool name could not be compared whole.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(TaskPoolTest, APoolOfZeroThreadsGetsOneNamedWorker) {
  task_pool::TaskPool pool("orvex-test-pool", 0);
  auto [done, finished] = channel<std::string>();
  // The job reads the name on the worker itself and sends it back; recv() below waits until the
  // job has run.
  EXPECT_FALSE(pool.sender().send([done] { (void)done.send(current_thread_name()); }));
  EXPECT_EQ(finished.recv(), std::optional<std::string>("orvex-test-pool"));
  pool.join();
}

TEST(TaskPoolTest, OneWorkerRunsJobsOneAtATimeInPostingOrder) {
  // A pool asked for no thread at all gets its one worker too.
  for (const std::size_t threads : {std::size_t{1}, std::size_t{0}}) {
    SCOPED_TRACE(threads);
    task_pool::TaskPool pool("orvex-test-one", threads);
    std::vector<int> order; // touched by the one worker only, read after join
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 200; ++i) {
      // The jobs hold references to locals of this loop pass, so the pool must be joined before
      // those go out of scope.
      EXPECT_FALSE(pool.sender().send([&order, &running, &overlapped, i] {
        // fetch_add returns the count before the addition, so anything but 0 means another job was
        // still running.
        if (running.fetch_add(1) != 0) {
          overlapped = true;
        }
        order.push_back(i);
        running.fetch_sub(1);
      }));
    }
    // Joining has to finish the queued jobs, not discard them: all 200 are expected right after
    // it. It also makes reading the plain vector from this thread free of a race.
    pool.join();
    std::vector<int> expected(200);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(overlapped);
  }
}

TEST(TaskPoolTest, AFailingJobIsLoggedAndTheWorkerTakesTheNextOne) {
  log::install(log::Filter::parse("orvex::lsp=error"), log::Style::Never);
  ::testing::internal::CaptureStderr();
  task_pool::TaskPool pool("orvex-test-fail", 1);
  auto [done, finished] = channel<int>();
  // The pool has a single worker, so the third job can answer only if that worker survived both
  // throws.
  EXPECT_FALSE(pool.sender().send([] { throw std::runtime_error("boom"); }));
  // An int is no std::exception, so it has no message to log and needs a handler that catches any
  // type.
  EXPECT_FALSE(pool.sender().send([] { throw 42; }));
  EXPECT_FALSE(pool.sender().send([done] { (void)done.send(1); }));
  EXPECT_EQ(finished.recv(), std::optional<int>(1));
  // Joined before the captured output is read, so the worker can no longer be writing to it.
  pool.join();
  const std::string logged = ::testing::internal::GetCapturedStderr();
  // The log setup is shared by the whole process, so it is switched off before the checks, any of
  // which may fail without skipping this.
  log::install(log::Filter::parse("off"), log::Style::Never);
  EXPECT_NE(logged.find("LSP task pool worker caught panic: boom"), std::string::npos) << logged;
  EXPECT_NE(logged.find("LSP task pool worker caught panic: <non-string panic payload>"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("orvex::lsp::task_pool"), std::string::npos) << logged;
}

TEST(TaskPoolTest, WorkersKeepTakingJobsFromAnotherSenderAfterThePoolIsDropped) {
  auto pool = std::make_unique<task_pool::TaskPool>("orvex-test-drop", 2);
  // A copy of the job sender that outlives the pool; it keeps the job channel open, so the workers
  // still have something to wait on after the reset.
  const runtime::Sender<task_pool::PoolJob> other = pool->sender();
  pool.reset();
  auto [done, finished] = channel<int>();
  EXPECT_FALSE(other.send([done] { (void)done.send(5); }));
  // Waits until a worker has run the job, which shows that dropping the pool did not stop them.
  EXPECT_EQ(finished.recv(), std::optional<int>(5));
}

} // namespace
} // namespace orvex::lsp
