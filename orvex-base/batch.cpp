#include "orvex-base/batch.hpp"

#include <pthread.h>

#include <exception>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

namespace orvex::batch {

void run_indexed(std::size_t count, const std::function<void(std::size_t)> &job) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1),
                    [&](const tbb::blocked_range<std::size_t> &range) {
                      for (std::size_t index = range.begin(); index != range.end(); ++index) {
                        job(index);
                      }
                    });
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

} // namespace

int run_with_sized_stacks(const std::function<int()> &body) {
  const tbb::global_control workers(tbb::global_control::thread_stack_size, kWorkerStackSize);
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
