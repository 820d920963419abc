// The temporary-file registry and the signal handler that empties it.
//
// A slot's path is written only inside a held window (`CleanupHold`):
// termination signals blocked on that thread and `g_holding` raised. The
// handler first sets `g_terminating`, then waits for every window to close,
// so it never reads a half-written path, no file is created after it has
// looked, and a rewrite that has swapped names finishes its check of the
// old file before anything is removed; a writer that opens a window later
// sees `g_terminating` and does nothing in it.
#include "orvex-base/temporary_files.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "orvex-base/ascii.hpp"

namespace orvex {

namespace {

constexpr std::string_view kTemporaryMarker = ".orvex-tmp-";
constexpr std::size_t kRandomLength = 6;

// Rewrites run one per worker thread, so 256 slots are plenty; a writer that
// finds none free waits for one. The paths take 1 MiB of zeroed memory that
// the system maps only when a slot is used.
constexpr int kSlots = 256;

struct Slot {
  std::atomic<bool> claimed{false};
  std::atomic<bool> live{false};
  char path[PATH_MAX];
};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

Slot g_slots[kSlots];
std::atomic<bool> g_terminating{false};
std::atomic<int> g_holding{0};
// The holds of this thread, so that a removal on the way out waits for the
// other threads' holds only.
thread_local int t_holds = 0;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t cleanup_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kCleanupSignals) {
    sigaddset(&set, signal_number);
  }
  return set;
}

// Async-signal-safe: atomics, `unlink`, `sigaction` and `raise` only.
void remove_temporary_files(int signal_number) {
  const int saved_errno = errno;
  g_terminating.store(true);
  while (g_holding.load() != 0) {
    // A writer in a held window has these signals blocked and leaves it
    // after one `mkostemp`, or after the exchange of names and the check
    // of the old file that follows it.
  }
  for (Slot &slot : g_slots) {
    if (slot.live.load()) {
      ::unlink(slot.path);
    }
  }
  // Die of the signal as if there were no handler: the signal is blocked
  // while the handler runs, so the raised one arrives on return, with the
  // default action.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
  ::raise(signal_number);
  errno = saved_errno;
}

// Installs the handler for each cleanup signal that has the default action;
// a signal that the parent ignores (`nohup`) stays ignored. SIGXFSZ is
// ignored so that a file-size limit fails the write with EFBIG, which is
// reported, instead of killing the process with the temporary file in place.
void install_signal_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    const sigset_t all = cleanup_signal_set();
    for (int signal_number : kCleanupSignals) {
      struct sigaction current {};
      if (::sigaction(signal_number, nullptr, &current) != 0 ||
          (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) {
        continue;
      }
      struct sigaction action {};
      action.sa_handler = remove_temporary_files;
      action.sa_mask = all;
      action.sa_flags = SA_RESTART;
      ::sigaction(signal_number, &action, nullptr);
    }
    ::signal(SIGXFSZ, SIG_IGN);
  });
}

int claim_slot() {
  for (int index = 0; index < kSlots; ++index) {
    bool expected = false;
    if (g_slots[index].claimed.compare_exchange_strong(expected, true)) {
      return index;
    }
  }
  return -1;
}

} // namespace

std::string temporary_file_template(std::string_view file_name) {
  std::string name;
  name.reserve(1 + file_name.size() + kTemporaryMarker.size() + kRandomLength);
  name += '.';
  name += file_name;
  name += kTemporaryMarker;
  name.append(kRandomLength, 'X');
  return name;
}

bool is_temporary_file_name(std::string_view file_name) {
  const std::size_t suffix = kTemporaryMarker.size() + kRandomLength;
  if (file_name.size() < 2 + suffix || file_name.front() != '.') {
    return false;
  }
  const std::string_view random = file_name.substr(file_name.size() - kRandomLength);
  for (char c : random) {
    if (!ascii::is_alnum(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return file_name.substr(file_name.size() - suffix, kTemporaryMarker.size()) == kTemporaryMarker;
}

std::expected<TemporaryFile, int> TemporaryFile::create(std::string_view path_template) {
  if (path_template.size() >= PATH_MAX) {
    return std::unexpected(ENAMETOOLONG);
  }
  install_signal_handlers();
  for (;; std::this_thread::yield()) {
    // No slot free: the hold ends before the wait for one, so that a
    // signal is not held off meanwhile.
    const CleanupHold hold;
    if (hold.interrupted()) {
      return std::unexpected(EINTR);
    }
    const int slot = claim_slot();
    if (slot < 0) {
      continue;
    }
    Slot &entry = g_slots[slot];
    std::memcpy(entry.path, path_template.data(), path_template.size());
    entry.path[path_template.size()] = '\0';
    const int descriptor = ::mkostemp(entry.path, O_CLOEXEC);
    if (descriptor < 0) {
      const int error_number = errno;
      entry.claimed.store(false);
      return std::unexpected(error_number);
    }
    entry.live.store(true);
    return TemporaryFile(slot, descriptor);
  }
}

CleanupHold::CleanupHold() {
  const sigset_t blocked = cleanup_signal_set();
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
  g_holding.fetch_add(1);
  ++t_holds;
  interrupted_ = g_terminating.load();
}

CleanupHold::~CleanupHold() {
  --t_holds;
  g_holding.fetch_sub(1);
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  // A termination signal taken on another thread during the hold waited
  // for it to end and now ends the process. This thread goes no further:
  // the run would otherwise finish and exit with 0 before the handler's
  // thread raises the signal, as if none had come.
  if (t_holds == 0 && g_terminating.load()) {
    for (;;) {
      ::pause();
    }
  }
}

void remove_temporary_files_before_exit() {
  g_terminating.store(true);
  while (g_holding.load() > t_holds) {
    std::this_thread::yield();
  }
  for (Slot &slot : g_slots) {
    if (slot.live.load()) {
      ::unlink(slot.path);
    }
  }
}

TemporaryFile::TemporaryFile(TemporaryFile &&other) noexcept
    : slot_(std::exchange(other.slot_, -1)), descriptor_(std::exchange(other.descriptor_, -1)) {}

TemporaryFile::~TemporaryFile() {
  close();
  if (slot_ < 0) {
    return;
  }
  Slot &entry = g_slots[slot_];
  if (entry.live.load()) {
    ::unlink(entry.path);
    entry.live.store(false);
  }
  entry.claimed.store(false);
}

const char *TemporaryFile::path() const { return g_slots[slot_].path; }

int TemporaryFile::close() {
  if (descriptor_ < 0) {
    return 0;
  }
  const int result = ::close(std::exchange(descriptor_, -1));
  return result == 0 ? 0 : errno;
}

int TemporaryFile::exchange_with(const char *target) {
  if (::renameat2(AT_FDCWD, path(), AT_FDCWD, target, RENAME_EXCHANGE) != 0) {
    return errno;
  }
  return 0;
}

void TemporaryFile::keep() { g_slots[slot_].live.store(false); }

int TemporaryFile::rename_to(const char *target) {
  if (::rename(path(), target) != 0) {
    return errno;
  }
  g_slots[slot_].live.store(false);
  return 0;
}

} // namespace orvex
