/*
 * Starts named pthreads with one process-wide stack size. `spawn` hands the name and body to the
 * new thread in a heap-allocated `Start`, which `thread_main` takes over and frees. `attached_`
 * marks the handle that still has to join or detach its thread; a move passes that duty on.
 */
#include "src/lsp/runtime/thread.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace orvex::lsp::runtime {

std::size_t parse_stack_size(std::optional<std::string_view> value) {
  if (!value) {
    return kDefaultStackSize;
  }
  std::string_view digits = *value;
  // Only one sign is removed: "++5" fails at the second plus in the loop, and a lone "+" is left
  // empty.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
  }
  if (digits.empty()) {
    return kDefaultStackSize;
  }
  std::uint64_t size = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      return kDefaultStackSize;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. At size
    // 1844674407370955161, digit 5 still fits (the 64-bit maximum) but 6 gives the default.
    if (size > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return kDefaultStackSize;
    }
    size = size * 10 + digit;
  }
  return static_cast<std::size_t>(size);
}

std::size_t thread_stack_size() {
  static const std::size_t size = [] {
    const char *value = std::getenv("ORVEX_MIN_STACK");
    return parse_stack_size(value ? std::optional<std::string_view>(value) : std::nullopt);
  }();
  return size;
}

NamedThread::NamedThread(NamedThread &&other) noexcept
    : handle_(other.handle_), attached_(std::exchange(other.attached_, false)) {}

NamedThread &NamedThread::operator=(NamedThread &&other) noexcept {
  if (this != &other) {
    // The thread held so far is let go first; overwriting `handle_` would leave it neither joined
    // nor detached.
    detach();
    handle_ = other.handle_;
    attached_ = std::exchange(other.attached_, false);
  }
  return *this;
}

NamedThread::~NamedThread() { detach(); }

namespace {

struct Start {
  std::string name;
  UniqueFunction<void()> body;
};

void *thread_main(void *argument) {
  std::unique_ptr<Start> start(static_cast<Start *>(argument));
  pthread_setname_np(pthread_self(), start->name.c_str());
  start->body();
  return nullptr;
}

} // namespace

Result<NamedThread> NamedThread::spawn(std::string name, UniqueFunction<void()> body) {
  if (name.size() > 15) {
    name.resize(15);
  }
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // A size below the system's minimum is raised to it rather than refused.
  std::size_t stack = thread_stack_size();
  if (stack < static_cast<std::size_t>(PTHREAD_STACK_MIN)) {
    stack = PTHREAD_STACK_MIN;
  }
  int status = pthread_attr_setstacksize(&attributes, stack);
  auto start = std::make_unique<Start>(Start{std::move(name), std::move(body)});
  NamedThread thread;
  if (status == 0) {
    status = pthread_create(&thread.handle_, &attributes, thread_main, start.get());
  }
  pthread_attr_destroy(&attributes);
  // On failure `start` still owns the name and body and frees them on return.
  if (status != 0) {
    return fail(std::strerror(status));
  }
  // The thread may already have freed the `Start`; `release` only forgets the pointer.
  start.release(); // the thread owns it now
  thread.attached_ = true;
  return thread;
}

void NamedThread::join() {
  if (attached_) {
    pthread_join(handle_, nullptr);
    attached_ = false;
  }
}

void NamedThread::detach() {
  if (attached_) {
    pthread_detach(handle_);
    attached_ = false;
  }
}

} // namespace orvex::lsp::runtime
