#include "src/lsp/owner/disk_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "orvex-base/file_system.hpp"
#include "orvex-base/log.hpp"
#include "src/file_discovery/walker.hpp"
#include "src/lsp/protocol/file_uri.hpp"

namespace orvex::lsp::owner {

namespace {

constexpr std::string_view kWatchTarget = "orvex::lsp::watch";

// The kinds of change, as the protocol numbers them.
constexpr std::int32_t kCreated = 1;
constexpr std::int32_t kChanged = 2;
constexpr std::int32_t kDeleted = 3;

// A batch is sent once no event has come for this long, or once it is this
// old: a branch switch is one batch, not thousands.
constexpr std::chrono::milliseconds kQuietPeriod{50};
constexpr std::chrono::milliseconds kMostDelay{500};

constexpr std::uint32_t kDirectoryMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                         IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// Whether a change of the file named `name` can matter to the server: R
// sources, package files, configuration files (an `extend` chain may name
// any TOML file).
bool is_watched_name(std::string_view name) {
  const auto ends_with = [&](std::string_view tail) {
    return name.size() > tail.size() && name.substr(name.size() - tail.size()) == tail;
  };
  return ends_with(".R") || ends_with(".r") || ends_with(".toml") || name == "DESCRIPTION" ||
         name == "NAMESPACE";
}

// Whether the walk enters the directory named `name`: hidden folders (a
// repository's store, an IDE's state, caches) hold no input and may hold
// thousands of folders.
bool enters_directory(std::string_view name) { return !name.starts_with('.'); }

} // namespace

// The watches: which directory each watch descriptor stands for, and the
// batch of changes not yet sent.
class DirectoryWatches {
public:
  DirectoryWatches(int fd, runtime::Sender<state::ServerEvent> events)
      : fd_(fd), events_(std::move(events)) {}

  void replace_roots(const std::vector<Path> &roots) {
    for (const auto &[descriptor, directory] : directories_) {
      (void)::inotify_rm_watch(fd_, descriptor);
    }
    directories_.clear();
    warned_limit_ = false;
    for (const Path &root : roots) {
      add_tree(root, false);
    }
    ORVEX_DEBUG(kWatchTarget, "watching {} folders", directories_.size());
  }

  // Takes every event inotify has ready into the batch.
  void read_events() {
    alignas(struct inotify_event) std::array<char, 64 * 1024> buffer{};
    for (;;) {
      const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        return;
      }
      for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
        const auto *event = reinterpret_cast<const struct inotify_event *>(buffer.data() + at);
        take(*event);
        at += sizeof(struct inotify_event) + event->len;
      }
    }
  }

  [[nodiscard]] bool has_batch() const { return !batch_.empty(); }
  [[nodiscard]] std::chrono::steady_clock::time_point batch_started() const {
    return batch_started_;
  }

  void send_batch() {
    state::DiskChanged changed;
    for (const auto &[path, type] : batch_) {
      if (std::optional<protocol::Uri> uri = protocol::path_to_file_uri(path)) {
        changed.changes.push_back(protocol::FileEvent{std::move(*uri), type});
      }
    }
    batch_.clear();
    if (!changed.changes.empty()) {
      (void)events_.send(std::move(changed));
    }
  }

private:
  void take(const struct inotify_event &event) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      ORVEX_WARN(kWatchTarget, "file events were lost; closed files are checked when read");
      return;
    }
    const auto found = directories_.find(event.wd);
    if (found == directories_.end()) {
      return;
    }
    if ((event.mask & IN_IGNORED) != 0) {
      directories_.erase(found);
      return;
    }
    if (event.len == 0) {
      return;
    }
    const std::string_view name(event.name, ::strnlen(event.name, event.len));
    const Path path = found->second.join(Path(name));
    if ((event.mask & IN_ISDIR) != 0) {
      if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0 && enters_directory(name)) {
        // Files may have come before the watch: they count as created.
        add_tree(path, true);
      } else if ((event.mask & IN_MOVED_FROM) != 0) {
        forget_tree(path);
      }
      return;
    }
    if (!is_watched_name(name)) {
      return;
    }
    if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
      note(path, kCreated);
    } else if ((event.mask & IN_CLOSE_WRITE) != 0) {
      note(path, kChanged);
    } else if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
      note(path, kDeleted);
    }
  }

  // Records one change; the batch keeps the one that describes the path's
  // end state: a file created and then written is created, one deleted and
  // created again (as a checkout writes it) is created, one created and
  // deleted is deleted.
  void note(const Path &path, std::int32_t type) {
    if (batch_.empty()) {
      batch_started_ = std::chrono::steady_clock::now();
    }
    auto [entry, inserted] = batch_.try_emplace(path, type);
    if (!inserted && !(type == kChanged && entry->second == kCreated)) {
      entry->second = type;
    }
  }

  // Watches `top` and the directories below it, links never followed,
  // pseudo file systems never entered, while the bound allows; with
  // `report`, the files found are noted as created.
  void add_tree(const Path &top, bool report) {
    std::vector<Path> pending{top};
    while (!pending.empty()) {
      Path directory = std::move(pending.back());
      pending.pop_back();
      if (directories_.size() >= kMaxWatchedDirectories) {
        if (!warned_limit_) {
          warned_limit_ = true;
          ORVEX_WARN(kWatchTarget,
                     "watching the first {} folders only; changes elsewhere are found when "
                     "files are read",
                     kMaxWatchedDirectories);
        }
        return;
      }
      if (file_discovery::is_pseudo_file_system(directory)) {
        continue;
      }
      const int descriptor = ::inotify_add_watch(fd_, directory.str().c_str(), kDirectoryMask);
      if (descriptor < 0) {
        if (errno == ENOSPC) {
          warned_limit_ = true;
          ORVEX_WARN(kWatchTarget,
                     "the system allows no more file watches; changes are found when files "
                     "are read");
          return;
        }
        continue;
      }
      directories_.insert_or_assign(descriptor, directory);
      std::error_code error;
      for (std::filesystem::directory_iterator it(directory.fs(), error), end; !error && it != end;
           it.increment(error)) {
        const Path entry(it->path());
        const FileKind kind = file_kind(entry, false);
        if (kind == FileKind::Directory) {
          if (enters_directory(entry.file_name())) {
            pending.push_back(entry);
          }
        } else if (report && is_watched_name(entry.file_name())) {
          note(entry, kCreated);
        }
      }
    }
  }

  // A directory moved away: its watches and those below it go.
  void forget_tree(const Path &top) {
    for (auto it = directories_.begin(); it != directories_.end();) {
      if (it->second.starts_with(top)) {
        (void)::inotify_rm_watch(fd_, it->first);
        it = directories_.erase(it);
      } else {
        ++it;
      }
    }
  }

  int fd_;
  runtime::Sender<state::ServerEvent> events_;
  std::unordered_map<int, Path> directories_;
  std::map<Path, std::int32_t> batch_;
  std::chrono::steady_clock::time_point batch_started_;
  bool warned_limit_ = false;
};

struct DiskWatcher::Shared {
  Shared(int fd, runtime::Sender<state::ServerEvent> events) : watches(fd, std::move(events)) {}
  std::mutex mutex;
  DirectoryWatches watches;
  bool stop = false;
};

std::unique_ptr<DiskWatcher> DiskWatcher::start(runtime::Sender<state::ServerEvent> events) {
  const int inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0) {
    ORVEX_WARN(kWatchTarget, "cannot watch the workspace: {}", std::strerror(errno));
    return nullptr;
  }
  const int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) {
    ORVEX_WARN(kWatchTarget, "cannot watch the workspace: {}", std::strerror(errno));
    ::close(inotify_fd);
    return nullptr;
  }
  auto shared = std::make_shared<Shared>(inotify_fd, std::move(events));
  std::unique_ptr<DiskWatcher> watcher(new DiskWatcher(inotify_fd, wake_fd, shared));
  auto thread = runtime::NamedThread::spawn(
      "orvex-watch", runtime::UniqueFunction<void()>([inotify_fd, wake_fd, shared]() {
        for (;;) {
          int timeout = -1;
          {
            const std::lock_guard hold(shared->mutex);
            if (shared->stop) {
              return;
            }
            if (shared->watches.has_batch()) {
              const auto now = std::chrono::steady_clock::now();
              const auto due = shared->watches.batch_started() + kMostDelay;
              timeout = now >= due
                            ? 0
                            : static_cast<int>(
                                  std::min(kQuietPeriod,
                                           std::chrono::duration_cast<std::chrono::milliseconds>(
                                               due - now))
                                      .count());
            }
          }
          std::array<struct pollfd, 2> fds{{{inotify_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}}};
          const int ready = ::poll(fds.data(), fds.size(), timeout);
          if (ready < 0 && errno != EINTR) {
            ORVEX_WARN(kWatchTarget, "watching the workspace stopped: {}", std::strerror(errno));
            return;
          }
          if (fds[1].revents != 0) {
            std::uint64_t count = 0;
            (void)::read(wake_fd, &count, sizeof count);
          }
          const std::lock_guard hold(shared->mutex);
          if (shared->stop) {
            return;
          }
          if (fds[0].revents != 0) {
            shared->watches.read_events();
          }
          if (shared->watches.has_batch() &&
              (ready == 0 ||
               std::chrono::steady_clock::now() >= shared->watches.batch_started() + kMostDelay)) {
            shared->watches.send_batch();
          }
        }
      }));
  if (!thread) {
    ORVEX_WARN(kWatchTarget, "cannot watch the workspace: {}", thread.error().to_string());
    return nullptr; // the destructor closes the descriptors
  }
  watcher->thread_ = std::move(*thread);
  return watcher;
}

DiskWatcher::DiskWatcher(int inotify_fd, int wake_fd, std::shared_ptr<Shared> shared)
    : inotify_fd_(inotify_fd), wake_fd_(wake_fd), shared_(std::move(shared)) {}

DiskWatcher::~DiskWatcher() {
  {
    const std::lock_guard hold(shared_->mutex);
    shared_->stop = true;
  }
  wake();
  thread_.join();
  ::close(inotify_fd_);
  ::close(wake_fd_);
}

void DiskWatcher::wake() const {
  const std::uint64_t one = 1;
  (void)::write(wake_fd_, &one, sizeof one);
}

void DiskWatcher::watch(const std::vector<Path> &roots) {
  const std::lock_guard hold(shared_->mutex);
  shared_->watches.replace_roots(roots);
}

} // namespace orvex::lsp::owner
