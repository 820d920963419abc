#include "orvex-base/batch.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <string_view>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "orvex-base/temporary_files.hpp"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);
#endif

namespace orvex::batch {

namespace {

// The pool hands jobs over with atomics of its own, which ThreadSanitizer
// does not see (the system's library is not built with it): what the
// caller wrote before the batch and what the jobs wrote looked to it like
// races, one report to suppress per shared value. These tell it that the
// caller's writes come before each job, and each job before the caller
// goes on. Nothing in other builds.
struct Handoff {
  void release() {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(this);
#endif
  }
  void acquire() {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(this);
#endif
  }
  char unused = 0;
};

} // namespace

void run_indexed(std::size_t count, const std::function<void(std::size_t)> &job) {
  Handoff start;
  Handoff end;
  start.release();
  // Isolated: while the caller waits for the last jobs it takes only jobs
  // of this batch, never a piece of background work (an index load, the
  // freeing of a run) that would hold it long after the batch is done.
  tbb::this_task_arena::isolate([&] {
    // The simple partitioner splits down to single indices, so that no
    // task holds two of them.
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, count, 1),
        [&](const tbb::blocked_range<std::size_t> &range) {
          start.acquire();
          for (std::size_t index = range.begin(); index != range.end(); ++index) {
            job(index);
          }
          end.release();
        },
        tbb::simple_partitioner());
  });
  end.acquire();
}

void run_in_order(std::size_t count, std::size_t window,
                  const std::function<std::string(std::size_t)> &produce,
                  const std::function<bool(std::string &&)> &consume) {
  if (count == 0) {
    return;
  }
  std::size_t next = 0;
  std::atomic<bool> lost{false};
  // Isolated as `run_indexed` is, so the writer never waits on other work.
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_pipeline(
        std::max<std::size_t>(window, 1),
        tbb::make_filter<void, std::size_t>(tbb::filter_mode::serial_in_order,
                                            [&](tbb::flow_control &control) -> std::size_t {
                                              if (next == count ||
                                                  lost.load(std::memory_order_relaxed)) {
                                                control.stop();
                                                return 0;
                                              }
                                              return next++;
                                            }) &
            tbb::make_filter<std::size_t, std::string>(tbb::filter_mode::parallel,
                                                       [&](std::size_t index) {
                                                         return lost.load(std::memory_order_relaxed)
                                                                    ? std::string()
                                                                    : produce(index);
                                                       }) &
            tbb::make_filter<std::string, void>(
                tbb::filter_mode::serial_in_order, [&](std::string piece) {
                  if (!lost.load(std::memory_order_relaxed) && !consume(std::move(piece))) {
                    lost.store(true, std::memory_order_relaxed);
                  }
                }));
  });
}

InOrder::InOrder(std::size_t count, std::function<void(std::size_t)> emit)
    : emit_(std::move(emit)), ready_(count, 0) {}

void InOrder::done(std::size_t position) noexcept {
  std::unique_lock lock(mutex_);
  ready_[position] = 1;
  if (emitting_ || failure_) {
    return;
  }
  // This thread emits the ready prefix; positions that other threads mark
  // meanwhile are seen when the lock is taken again.
  emitting_ = true;
  while (next_ < ready_.size() && ready_[next_] != 0) {
    const std::size_t at = next_++;
    lock.unlock();
    try {
      emit_(at);
    } catch (...) {
      lock.lock();
      failure_ = std::current_exception();
      break;
    }
    lock.lock();
  }
  emitting_ = false;
}

void InOrder::finish() {
  const std::lock_guard lock(mutex_);
  if (failure_) {
    std::rethrow_exception(failure_);
  }
}

// The pool hands a task over, and tells its end, with atomics of its own
// library, which ThreadSanitizer cannot see. The two flags make both steps
// visible in this code: what the caller wrote before starting the work is
// seen by it, and what the work wrote is seen once `wait` returns.
struct BackgroundWork::State {
  tbb::task_group group;
  bool waited = false;
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
};

BackgroundWork::BackgroundWork(std::function<void()> work) : state_(std::make_unique<State>()) {
  state_->started.store(true, std::memory_order_release);
  state_->group.run([state = state_.get(), work = std::move(work)] {
    (void)state->started.load(std::memory_order_acquire);
    work();
    state->finished.store(true, std::memory_order_release);
  });
}

BackgroundWork::~BackgroundWork() { wait(); }

void BackgroundWork::wait() {
  if (!state_->waited) {
    state_->waited = true;
    state_->group.wait();
    (void)state_->finished.load(std::memory_order_acquire);
  }
}

void keep_until_exit(std::shared_ptr<const void> value) noexcept {
  // Allocated once and never deleted: the values are not destroyed when
  // static objects are at exit.
  static std::mutex *const mutex = new (std::nothrow) std::mutex;
  static auto *const kept = new (std::nothrow) std::vector<std::shared_ptr<const void>>;
  if (mutex == nullptr || kept == nullptr) {
    return;
  }
  const std::lock_guard lock(*mutex);
  try {
    kept->push_back(std::move(value));
  } catch (const std::bad_alloc &) {
  }
}

namespace {

struct StackedCall {
  const std::function<int()> *body;
  int result = 0;
  std::exception_ptr failure;
};

void *run_stacked(void *argument) {
  auto *call = static_cast<StackedCall *>(argument);
  try {
    call->result = (*call->body)();
  } catch (...) {
    call->failure = std::current_exception();
  }
  return nullptr;
}

// What a thread reserves of the address space: its stack and the first
// block of its own heap (the allocator reserves 32 MiB per thread), with
// room to spare.
constexpr std::size_t kThreadReservation = kWorkerStackSize + (std::size_t{40} << 20);

// The address space the process has used so far, from /proc; 0 when it
// cannot tell.
std::size_t mapped_bytes() {
  std::FILE *statm = std::fopen("/proc/self/statm", "re");
  if (statm == nullptr) {
    return 0;
  }
  unsigned long pages = 0;
  const int read = std::fscanf(statm, "%lu", &pages);
  std::fclose(statm);
  return read == 1 ? pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// The threads the pool may run on. Under an address-space or data limit
// (`ulimit -v`, `ulimit -d`) the threads' reservations may take at most
// half of what is left, so that the files get the other half: the pool
// cannot survive a worker that fails to start, so it must never try one
// that does not fit.
std::size_t allowed_parallelism() {
  const std::size_t usual =
      tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  rlim_t limit = RLIM_INFINITY;
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit current{};
    if (::getrlimit(resource, &current) == 0 && current.rlim_cur != RLIM_INFINITY) {
      limit = std::min(limit, current.rlim_cur);
    }
  }
  if (limit == RLIM_INFINITY) {
    return usual;
  }
  const std::size_t used = mapped_bytes();
  const std::size_t left = limit > used ? static_cast<std::size_t>(limit) - used : 0;
  // The command's own thread counts once more: it has the larger stack.
  const std::size_t spare = left / 2;
  const std::size_t fitting =
      spare > kCommandStackSize ? (spare - kCommandStackSize) / kThreadReservation : 0;
  return std::clamp<std::size_t>(fitting, 1, std::max<std::size_t>(usual, 1));
}

void write_error(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) {
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// An exception that nothing catches, thrown where the pool runs its own
// code (a worker that could not be started, an allocation of the pool's),
// ends the process: first the temporary files of the rewrites under way go,
// as a termination signal removes them, and the reason is said once.
[[noreturn]] void end_on_uncaught_exception() {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    ::_exit(2);
  }
  remove_temporary_files_before_exit();
  // Nothing is allocated from here on: memory may be what ran out.
  try {
    if (const std::exception_ptr failure = std::current_exception()) {
      std::rethrow_exception(failure);
    }
    write_error("error: the run cannot go on\n");
  } catch (const std::bad_alloc &) {
    write_error("error: out of memory\n");
  } catch (const std::exception &error) {
    write_error("error: ");
    write_error(error.what());
    write_error("\n");
  } catch (...) {
    write_error("error: the run cannot go on\n");
  }
  ::_exit(2);
}

} // namespace

// The pool takes the largest stack size any control asks for.
struct WorkerStackFloor::Control {
  explicit Control(std::size_t bytes)
      : stacks(tbb::global_control::thread_stack_size, std::max(bytes, kWorkerStackSize)) {}
  tbb::global_control stacks;
};

WorkerStackFloor::WorkerStackFloor(std::size_t bytes)
    : control_(std::make_unique<Control>(bytes)) {}

WorkerStackFloor::~WorkerStackFloor() = default;

int run_with_sized_stacks(const std::function<int()> &body) {
  std::set_terminate(end_on_uncaught_exception);
  const tbb::global_control workers(tbb::global_control::thread_stack_size, kWorkerStackSize);
  const tbb::global_control parallelism(tbb::global_control::max_allowed_parallelism,
                                        allowed_parallelism());
  StackedCall call{.body = &body, .result = 0, .failure = nullptr};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return body();
  }
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attributes, kCommandStackSize) == 0 &&
                       pthread_create(&thread, &attributes, run_stacked, &call) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) {
    return body();
  }
  pthread_join(thread, nullptr);
  if (call.failure) {
    std::rethrow_exception(call.failure);
  }
  return call.result;
}

} // namespace orvex::batch
