// Named threads with one stack size for the whole process.
//
// The size comes from `ORVEX_MIN_STACK` (a decimal number of bytes) the
// first time a thread is started, else 2 MiB, and stays the same for every
// later thread whatever happens to the variable.
#pragma once

#include <cstddef>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>

#include "orvex-base/error.hpp"
#include "src/lsp/runtime/unique_function.hpp"

namespace orvex::lsp::runtime {

inline constexpr std::size_t kDefaultStackSize = 2 * 1024 * 1024;

/// The stack size a value of `ORVEX_MIN_STACK` asks for: digits only, with
/// at most one leading "+", no blanks, within 64 bits; 2 MiB for anything
/// else, for an empty value and for none.
std::size_t parse_stack_size(std::optional<std::string_view> value);

/// The process's thread stack size, decided on the first call.
std::size_t thread_stack_size();

/// A started thread. Either `join` or `detach` it; destroying a thread
/// that is still attached detaches it, so a handle never blocks its owner.
class NamedThread {
public:
  NamedThread() = default;
  NamedThread(NamedThread &&other) noexcept;
  NamedThread &operator=(NamedThread &&other) noexcept;
  NamedThread(const NamedThread &) = delete;
  NamedThread &operator=(const NamedThread &) = delete;
  ~NamedThread();

  /// Starts `body` on a new thread called `name` (cut to the 15 bytes the
  /// system keeps), with the process's stack size; the system's reason when
  /// it cannot.
  static Result<NamedThread> spawn(std::string name, UniqueFunction<void()> body);

  /// Waits for the thread to end; does nothing for a handle that holds no
  /// thread (never started, joined or detached).
  void join();
  void detach();

private:
  pthread_t handle_{};
  bool attached_ = false;
};

} // namespace orvex::lsp::runtime
