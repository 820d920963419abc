// The per-file batch runner: one job per input on the oneTBB work-stealing
// pool, results kept in the order of the inputs. `format`, `format --check`,
// `lint` and `index` all go through it, so a slow file never blocks the
// others and the output order never depends on the scheduling.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvex-base/error.hpp"

namespace orvex::batch {

/// Runs `job(index)` for every index of [0, `count`) on the pool, one index
/// per task (a file is a large unit of work, so chunking would only let one
/// slow file hold up the files chunked with it). Returns when every job has
/// finished. An exception escaping a job is rethrown here after the others
/// have run or been cancelled; `run_batch` keeps failures per item.
void run_indexed(std::size_t count, const std::function<void(std::size_t)> &job);

/// Runs `produce(index)` for every index of [0, `count`) on the pool, at
/// most `window` at a time, and hands each result to `consume` in index
/// order, on one thread at a time, as soon as it and every result before
/// it are ready: a report rendered file by file in parallel is written in
/// path order while at most `window` rendered files are held. Once
/// `consume` returns false (the output is lost) no further index is
/// started and no further result is handed over. An exception escaping
/// either is rethrown here.
void run_in_order(std::size_t count, std::size_t window,
                  const std::function<std::string(std::size_t)> &produce,
                  const std::function<bool(std::string &&)> &consume);

/// Hands the positions [0, `count`) to `emit` in order, each once, as soon
/// as it and every position before it are `done`: results made in parallel
/// in any order are written in their report's order while the others are
/// still being made. `emit` runs on the thread whose `done` completed the
/// prefix, on one thread at a time, outside the lock, so the threads that
/// mark their positions meanwhile do not wait for it. Once `emit` throws,
/// nothing more is emitted and `finish` rethrows the exception.
class InOrder {
public:
  InOrder(std::size_t count, std::function<void(std::size_t)> emit);
  InOrder(const InOrder &) = delete;
  InOrder &operator=(const InOrder &) = delete;

  /// Marks `position` done (once per position, from any thread), and emits
  /// the positions it makes ready unless another thread is emitting.
  void done(std::size_t position) noexcept;
  /// Called once every position is done: rethrows what `emit` threw.
  void finish();

private:
  std::function<void(std::size_t)> emit_;
  std::mutex mutex_;
  std::vector<char> ready_;
  std::size_t next_ = 0;
  bool emitting_ = false;
  std::exception_ptr failure_;
};

/// Work started on the pool beside what the caller goes on with (loading an
/// index while files are read, say). It must not throw; it is waited for
/// by `wait` or at destruction at the latest.
class BackgroundWork {
public:
  explicit BackgroundWork(std::function<void()> work);
  BackgroundWork(const BackgroundWork &) = delete;
  BackgroundWork &operator=(const BackgroundWork &) = delete;
  ~BackgroundWork();

  /// Returns once the work has finished (at once when it has).
  void wait();

private:
  struct State;
  std::unique_ptr<State> state_;
};

/// Keeps `value` alive until the process ends, in storage that is never
/// destroyed: what a one-shot command computed (a lint's database of every
/// file's tree, model and queries) is then reclaimed by the system at exit
/// at once, instead of being freed object by object after the output is
/// written. It stays reachable to the end, so leak checkers do not count
/// it. When memory runs out on the way, `value` is freed here instead.
void keep_until_exit(std::shared_ptr<const void> value) noexcept;

/// The stack of the thread a command runs on, and of the pool's workers.
/// Parsing, formatting and linting recurse once per level of nesting, up to
/// the parser's depth limit; the stack the process was started with (for
/// example `ulimit -s 256`, which threads inherit too) must not decide
/// whether deep code is read or the program dies.
inline constexpr std::size_t kCommandStackSize = 16 * 1024 * 1024;
inline constexpr std::size_t kWorkerStackSize = 8 * 1024 * 1024;

/// Runs `body` on a thread with a `kCommandStackSize` stack while the pool's
/// workers get `kWorkerStackSize`, and returns what it returns. When no such
/// thread can be made, `body` runs on the calling thread.
int run_with_sized_stacks(const std::function<int()> &body);

/// While it lives, the pool's workers started from then on get stacks of at
/// least `bytes` (at least `kWorkerStackSize` in any case): a caller whose
/// own threads are given larger stacks than the workers', and that hands
/// part of its work to the pool, keeps the room that work had.
class WorkerStackFloor {
public:
  explicit WorkerStackFloor(std::size_t bytes);
  ~WorkerStackFloor();
  WorkerStackFloor(const WorkerStackFloor &) = delete;
  WorkerStackFloor &operator=(const WorkerStackFloor &) = delete;

private:
  struct Control;
  std::unique_ptr<Control> control_;
};

/// Why one item of a batch failed. `out_of_memory` is set when an allocation
/// failed while the item ran; otherwise `message` is the broken invariant's.
struct ItemFailure {
  bool out_of_memory = false;
  std::string message;
};

/// Runs `work(index)` for every index of [0, `count`) on the pool and
/// returns the results in index order. A broken invariant (`InvariantError`)
/// or a failed allocation (`std::bad_alloc`) in one item fails that item
/// only: its result is `on_failure(index, failure)` and the other items
/// still run. Whatever the item held is released by the unwinding before
/// `on_failure` runs. With `count` 0 nothing runs and the result is empty.
/// The result type must be default-constructible; each item writes only its
/// own slot.
template <typename Work, typename OnFailure>
auto run_batch(std::size_t count, Work &&work, OnFailure &&on_failure)
    -> std::vector<std::invoke_result_t<Work &, std::size_t>> {
  using Result = std::invoke_result_t<Work &, std::size_t>;
  std::vector<Result> results(count);
  run_indexed(count, [&](std::size_t index) {
    ItemFailure failure;
    try {
      results[index] = work(index);
      return;
    } catch (const InvariantError &error) {
      failure.message = error.what();
    } catch (const std::bad_alloc &) {
      failure.out_of_memory = true;
    }
    results[index] = on_failure(index, failure);
  });
  return results;
}

/// Empties `items`, each item freed on the pool: the results of a run over
/// a large package (many findings, each with strings of its own) take long
/// to free on one thread. Should the pool fail, the rest is freed here.
template <typename T> void release_in_parallel(std::vector<T> &items) noexcept {
  try {
    run_indexed(items.size(), [&items](std::size_t index) { T gone = std::move(items[index]); });
  } catch (...) {
  }
  items.clear();
}

} // namespace orvex::batch
