#include "src/lsp/runtime/task_pool.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "orvex-base/log.hpp"

namespace orvex::lsp::task_pool {

namespace {

constexpr std::string_view kLogTarget = "orvex::lsp::task_pool";

void run_guarded(PoolJob &job) {
  try {
    job();
  } catch (const std::exception &failure) {
    ORVEX_ERROR(kLogTarget, "LSP task pool worker caught panic: {}", failure.what());
  } catch (...) {
    ORVEX_ERROR(kLogTarget, "LSP task pool worker caught panic: <non-string panic payload>");
  }
}

} // namespace

void worker_loop(runtime::Receiver<PoolJob> jobs) {
  while (auto job = jobs.recv()) {
    run_guarded(*job);
    // The job's captures go here, whether it completed or threw: a reply
    // guard among them answers for a job that did not.
    try {
      job.reset();
    } catch (...) {
      ORVEX_ERROR(kLogTarget, "LSP task pool worker caught panic: <non-string panic payload>");
    }
  }
}

TaskPool::TaskPool(std::string name, std::size_t threads) {
  auto [sender, receiver] = runtime::channel<PoolJob>();
  sender_ = std::move(sender);
  const std::size_t count = threads == 0 ? 1 : threads;
  workers_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto worker = runtime::NamedThread::spawn(
        name, [jobs = receiver]() mutable { worker_loop(std::move(jobs)); });
    if (!worker) {
      std::fprintf(stderr, "fatal: failed to spawn LSP worker thread: %s\n",
                   worker.error().to_string().c_str());
      std::fflush(stderr);
      std::abort();
    }
    workers_.push_back(std::move(*worker));
  }
  // `receiver` goes out of scope here: only the workers receive.
}

void TaskPool::join() {
  sender_.release();
  for (runtime::NamedThread &worker : workers_) {
    worker.join();
  }
}

} // namespace orvex::lsp::task_pool
