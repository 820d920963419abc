// A fixed set of named worker threads that run one-shot jobs from one
// unbounded queue, in posting order, each under a catch: a job that throws
// is logged and its worker takes the next one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "src/lsp/runtime/channel.hpp"
#include "src/lsp/runtime/thread.hpp"
#include "src/lsp/runtime/unique_function.hpp"

namespace orvex::lsp::task_pool {

/// A job: owns its captures, runs once, is released right after.
using PoolJob = runtime::UniqueFunction<void()>;

/// Runs jobs from `jobs` until the queue is closed and empty. A job that
/// throws logs "LSP task pool worker caught panic: " and its message (target
/// `orvex::lsp::task_pool`); the loop goes on.
void worker_loop(runtime::Receiver<PoolJob> jobs);

class TaskPool {
public:
  /// Starts max(`threads`, 1) workers, all called `name`. A thread that
  /// cannot be started stops the process with "failed to spawn LSP worker
  /// thread" and the system's reason.
  TaskPool(std::string name, std::size_t threads);

  TaskPool(TaskPool &&) noexcept = default;
  TaskPool &operator=(TaskPool &&) noexcept = default;

  /// Dropping the pool releases its sender and its workers without waiting:
  /// they finish the queued jobs and end once no sender is left.
  ~TaskPool() = default;

  /// The pool's own sender; copy it to post from elsewhere. A post fails,
  /// handing the job back, only when no worker is left.
  [[nodiscard]] const runtime::Sender<PoolJob> &sender() const { return sender_; }

  /// Releases the pool's sender and waits for the workers: they end when the
  /// other senders are gone too and the queue is empty.
  void join();

private:
  runtime::Sender<PoolJob> sender_;
  std::vector<runtime::NamedThread> workers_;
};

} // namespace orvex::lsp::task_pool
