// The server's own watch on the workspace roots, for a client that reports
// no file changes (it cannot register file watchers): an inotify watch on
// each directory under the roots, whose events reach the main loop as the
// client's watched-file notifications would, so that a branch switch or a
// rewrite by another program is followed in every answer and diagnostic.
// The watches are bounded; past the bound, and for what inotify cannot
// tell, the checks of closed files before each answer that reads them
// still hold.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "orvex-base/path.hpp"
#include "src/lsp/runtime/channel.hpp"
#include "src/lsp/runtime/thread.hpp"
#include "src/lsp/state/state.hpp"

namespace orvex::lsp::owner {

/// The most directories watched at once: far above a package, and half the
/// smallest limit of watches per user that systems set, which the user's
/// other programs share.
inline constexpr std::size_t kMaxWatchedDirectories = 4096;

class DiskWatcher {
public:
  /// Starts the thread "orvex-watch", which posts `state::DiskChanged`
  /// events; none when the system gives no inotify instance (then only the
  /// checks before each read remain).
  static std::unique_ptr<DiskWatcher> start(runtime::Sender<state::ServerEvent> events);

  DiskWatcher(const DiskWatcher &) = delete;
  DiskWatcher &operator=(const DiskWatcher &) = delete;
  /// Stops the thread and waits for it.
  ~DiskWatcher();

  /// Watches the directories under `roots` in place of those watched so
  /// far; the watches are in place when it returns, so a file made after it
  /// is seen (one made before is the root's discovery's).
  void watch(const std::vector<Path> &roots);

  /// What the thread and the owner share: the watches, under a mutex.
  struct Shared;

private:
  DiskWatcher(int inotify_fd, int wake_fd, std::shared_ptr<Shared> shared);
  void wake() const;

  int inotify_fd_ = -1;
  int wake_fd_ = -1;
  std::shared_ptr<Shared> shared_;
  runtime::NamedThread thread_;
};

} // namespace orvex::lsp::owner
