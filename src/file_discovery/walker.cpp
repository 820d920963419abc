// The directory walker. Directories are processed from an explicit stack,
// so depth costs no native stack. Each directory that holds an ignore file
// or a repository entry gets a frame with its compiled patterns; entries
// find their frames by following parent links, nearest first, matching the
// path relative to each frame's directory.
#include "src/file_discovery/walker.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <fmt/format.h>

#include "orvex-base/file_io.hpp"
#include "orvex-base/file_system.hpp"
#include "orvex-base/white_space.hpp"
#include "src/file_discovery/gitignore.hpp"

namespace orvex::file_discovery {

namespace {

// The file-system types whose files are the kernel's state rather than
// anyone's sources: walking /proc alone meets a directory per process and
// per thread, files that never end and links into every mount.
bool is_pseudo_file_system_type(unsigned long type) {
  constexpr unsigned long kConfigFsMagic = 0x62656570;
  constexpr unsigned long kFuseControlMagic = 0x65735543;
  constexpr unsigned long kMessageQueueMagic = 0x19800202;
  static constexpr unsigned long kPseudoTypes[] = {
      PROC_SUPER_MAGIC, SYSFS_MAGIC,        DEVPTS_SUPER_MAGIC,  DEBUGFS_MAGIC,
      TRACEFS_MAGIC,    CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, SECURITYFS_MAGIC,
      SELINUX_MAGIC,    SMACK_MAGIC,        BPF_FS_MAGIC,        PSTOREFS_MAGIC,
      EFIVARFS_MAGIC,   BINFMTFS_MAGIC,     NSFS_MAGIC,          HUGETLBFS_MAGIC,
      kConfigFsMagic,   kFuseControlMagic,  kMessageQueueMagic,
  };
  return std::ranges::find(kPseudoTypes, type) != std::end(kPseudoTypes);
}

// Whether an absolute, canonical directory is one of the system's places of
// pseudo files. /dev is a tmpfs, which a workspace may well be on, so only
// its place tells it.
bool is_pseudo_place(std::string_view absolute) {
  return absolute == "/proc" || absolute == "/sys" || absolute == "/dev";
}

bool is_pseudo_directory(int directory_fd) {
  struct statfs info {};
  return ::fstatfs(directory_fd, &info) == 0 &&
         is_pseudo_file_system_type(static_cast<unsigned long>(info.f_type));
}

struct IgnoreFrame {
  std::string directory; // absolute, canonical
  std::int32_t parent = -1;
  Gitignore dot_ignore;
  Gitignore gitignore;
  Gitignore exclude; // the repository's info/exclude, on the frame holding ".git"
  bool has_repository = false;
  bool in_repository = false; // this frame or one above it has a repository
};

struct PendingDirectory {
  std::string relative; // "" for the walk root
  std::int32_t frame = -1;
};

struct Child {
  std::string name;
  EntryKind kind;
};

std::string_view relative_to(std::string_view directory, std::string_view path) {
  if (directory == "/") {
    return path.substr(1);
  }
  return path.substr(std::min(path.size(), directory.size() + 1));
}

std::string join_text(std::string_view directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path += directory;
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  path += name;
  return path;
}

// Strips a trailing comment and surrounding quotes from a git config value.
std::string config_value(std::string_view value) {
  std::string text;
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && i + 1 < value.size()) {
      text += value[++i];
    } else if ((c == '#' || c == ';') && !quoted) {
      break;
    } else {
      text += c;
    }
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

// A git config line or a `.git` file, without its blanks and line break.
std::string_view trim_git_blanks(std::string_view text) { return trim_ascii(text, " \t\r\n"); }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The value of `core.excludesFile` in one git config file, if it sets one.
std::optional<std::string> excludes_file_setting(const Path &config_file) {
  auto text = read_regular_file(config_file);
  if (!text) {
    return std::nullopt;
  }
  std::optional<std::string> value;
  bool in_core = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t newline = rest.find('\n');
    std::string_view line = trim_git_blanks(rest.substr(0, newline));
    rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') {
      continue;
    }
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      in_core = close != std::string_view::npos &&
                equals_ignoring_case(trim_git_blanks(line.substr(1, close - 1)), "core");
      continue;
    }
    const std::size_t equals = line.find('=');
    if (in_core && equals != std::string_view::npos &&
        equals_ignoring_case(trim_git_blanks(line.substr(0, equals)), "excludesfile")) {
      value = config_value(trim_git_blanks(line.substr(equals + 1)));
    }
  }
  return value;
}

// Where the user's global git excludes file is, whether or not it exists.
std::optional<Path> global_excludes_path() {
  const std::optional<std::string> home = environment_value("HOME");
  const std::optional<std::string> xdg = environment_value("XDG_CONFIG_HOME");
  std::optional<Path> config_home;
  if (xdg) {
    config_home = Path(*xdg);
  } else if (home) {
    config_home = Path(*home).join(Path(".config"));
  }
  // Git reads the XDG file first and ~/.gitconfig after it; the later wins.
  std::optional<std::string> setting;
  if (config_home) {
    setting = excludes_file_setting(config_home->join(Path("git/config")));
  }
  if (home) {
    if (auto later = excludes_file_setting(Path(*home).join(Path(".gitconfig")))) {
      setting = later;
    }
  }
  if (setting && !setting->empty()) {
    if (home && *setting == "~") {
      return Path(*home);
    }
    if (home && setting->starts_with("~/")) {
      return Path(*home).join(Path(std::string_view(*setting).substr(2)));
    }
    return Path(*setting);
  }
  if (config_home) {
    return config_home->join(Path("git/ignore"));
  }
  return std::nullopt;
}

// The git directory of a repository whose top directory is `top`: ".git"
// itself, or where a ".git" file ("gitdir: ...") points, then its common
// directory for a linked working tree.
std::optional<Path> git_common_directory(const Path &top) {
  const Path dot_git = top.join(Path(".git"));
  const FileKind kind = file_kind(dot_git, true);
  if (kind == FileKind::Directory) {
    return dot_git;
  }
  if (kind != FileKind::File) {
    return std::nullopt;
  }
  auto text = read_regular_file(dot_git);
  if (!text) {
    return std::nullopt;
  }
  std::string_view line = trim_git_blanks(*text);
  if (!line.starts_with("gitdir:")) {
    return std::nullopt;
  }
  Path git_directory = Path(trim_git_blanks(line.substr(7))).absolute_from(top);
  auto common = read_regular_file(git_directory.join(Path("commondir")));
  if (common) {
    return Path(trim_git_blanks(*common)).absolute_from(git_directory);
  }
  return git_directory;
}

class Walker {
public:
  Walker(const Path &root, const EntryFilter &keep) : root_(root), keep_(keep) {}

  Result<WalkOutput> run() {
    const std::string canonical = canonical_path(root_).value_or(absolute_path(root_)).str();
    load_global_excludes();
    const std::int32_t top_frame = add_parent_frames(Path(canonical));

    const std::string named_prefix =
        root_.str() == "." ? std::string() : join_text(root_.str(), "");
    std::vector<PendingDirectory> pending;
    pending.push_back(PendingDirectory{std::string(), top_frame});
    std::vector<Child> children;
    while (!pending.empty()) {
      PendingDirectory directory = std::move(pending.back());
      pending.pop_back();
      const std::string absolute =
          directory.relative.empty() ? canonical : join_text(canonical, directory.relative);
      children.clear();
      DirectoryFlags flags;
      if (auto listed = list_directory(absolute, children, flags); !listed) {
        if (directory.relative.empty()) {
          return fail(fmt::format("{}: {}", root_.str(), std::strerror(listed.error())));
        }
        // One unreadable subdirectory must not stop the run: its entries
        // are left out and the caller reports it.
        output_.unreadable_directories.push_back(fmt::format("could not read directory {}: {}",
                                                             named_prefix + directory.relative,
                                                             std::strerror(listed.error())));
        continue;
      }
      std::int32_t frame = directory.frame;
      if (flags.any()) {
        frame = add_frame(absolute, frame, flags);
      }
      std::sort(children.begin(), children.end(),
                [](const Child &a, const Child &b) { return a.name < b.name; });
      const std::size_t first_pending = pending.size();
      for (const Child &child : children) {
        const bool is_directory = child.kind == EntryKind::Directory;
        std::string relative = join_text(directory.relative, child.name);
        if (frame >= 0 && is_ignored(frame, join_text(absolute, child.name), is_directory)) {
          continue;
        }
        if (keep_ && !keep_(relative, is_directory)) {
          continue;
        }
        output_.entries.push_back(WalkEntry{
            named_prefix + relative, static_cast<std::uint32_t>(named_prefix.size()), child.kind});
        if (is_directory) {
          pending.push_back(PendingDirectory{std::move(relative), frame});
        }
      }
      // Children in name order: the stack pops the first one next.
      std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first_pending), pending.end());
    }
    return std::move(output_);
  }

private:
  struct DirectoryFlags {
    bool has_dot_ignore = false;
    bool has_gitignore = false;
    bool has_repository = false;
    [[nodiscard]] bool any() const { return has_dot_ignore || has_gitignore || has_repository; }
  };

  // Lists `absolute` into `children`; on failure returns the errno.
  static std::expected<void, int>
  list_directory(const std::string &absolute, std::vector<Child> &children, DirectoryFlags &flags) {
    if (is_pseudo_place(absolute)) {
      return {};
    }
    DIR *stream = ::opendir(absolute.c_str());
    if (stream == nullptr) {
      return std::unexpected(errno);
    }
    if (is_pseudo_directory(::dirfd(stream))) {
      ::closedir(stream);
      return {};
    }
    errno = 0;
    while (const dirent *entry = ::readdir(stream)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") {
        continue;
      }
      flags.has_dot_ignore = flags.has_dot_ignore || name == ".ignore";
      flags.has_gitignore = flags.has_gitignore || name == ".gitignore";
      flags.has_repository = flags.has_repository || name == ".git" || name == ".jj";
      EntryKind kind = EntryKind::Other;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat info {};
        if (::fstatat(::dirfd(stream), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
          type = S_ISREG(info.st_mode)   ? DT_REG
                 : S_ISDIR(info.st_mode) ? DT_DIR
                 : S_ISLNK(info.st_mode) ? DT_LNK
                                         : DT_UNKNOWN;
        }
      }
      switch (type) {
      case DT_REG:
        kind = EntryKind::File;
        break;
      case DT_DIR:
        kind = EntryKind::Directory;
        break;
      case DT_LNK:
        kind = EntryKind::Link;
        break;
      default:
        break;
      }
      children.push_back(Child{std::string(name), kind});
    }
    const int read_error = errno;
    ::closedir(stream);
    if (read_error != 0) {
      return std::unexpected(read_error);
    }
    return {};
  }

  Gitignore load_ignore_file(const Path &directory, const Path &file) {
    auto text = read_regular_file(file);
    if (!text) {
      output_.unreadable_ignore_files.push_back(
          fmt::format("could not read ignore file {}", text.error().message()));
      return Gitignore();
    }
    std::vector<IgnoreLineProblem> problems;
    Gitignore compiled = compile_ignore_text(directory, *text, problems);
    for (const IgnoreLineProblem &problem : problems) {
      output_.warnings.push_back(fmt::format("{}:{}: invalid ignore pattern skipped: {}",
                                             file.str(), problem.line_number,
                                             problem.error.message));
    }
    return compiled;
  }

  void load_global_excludes() {
    // Anything there but a directory is loaded, so that a FIFO or a device
    // is reported rather than passed over in silence.
    if (auto path = global_excludes_path(); path && file_kind(*path, true) != FileKind::Missing &&
                                            file_kind(*path, true) != FileKind::Directory) {
      global_ = load_ignore_file(Path(), *path);
    }
  }

  std::int32_t add_frame(const std::string &absolute, std::int32_t parent,
                         const DirectoryFlags &flags) {
    IgnoreFrame frame;
    const Path directory(absolute);
    frame.directory = absolute;
    frame.parent = parent;
    frame.has_repository = flags.has_repository;
    frame.in_repository = flags.has_repository ||
                          (parent >= 0 && frames_[static_cast<std::size_t>(parent)].in_repository);
    if (flags.has_dot_ignore) {
      frame.dot_ignore = load_ignore_file(directory, directory.join(Path(".ignore")));
    }
    if (flags.has_gitignore) {
      frame.gitignore = load_ignore_file(directory, directory.join(Path(".gitignore")));
    }
    if (flags.has_repository) {
      if (auto git_directory = git_common_directory(directory)) {
        Path exclude = git_directory->join(Path("info/exclude"));
        const FileKind kind = file_kind(exclude, true);
        if (kind != FileKind::Missing && kind != FileKind::Directory) {
          frame.exclude = load_ignore_file(directory, exclude);
        }
      }
    }
    frames_.push_back(std::move(frame));
    return static_cast<std::int32_t>(frames_.size() - 1);
  }

  // Frames for the directories above the walk root, outermost first, so
  // that their ignore files apply inside the walk too.
  std::int32_t add_parent_frames(const Path &canonical_root) {
    std::vector<Path> ancestors;
    for (std::optional<Path> directory = canonical_root.parent(); directory;
         directory = directory->parent()) {
      ancestors.push_back(*directory);
    }
    std::int32_t frame = -1;
    for (auto directory = ancestors.rbegin(); directory != ancestors.rend(); ++directory) {
      DirectoryFlags flags;
      flags.has_dot_ignore =
          file_kind(directory->join(Path(".ignore")), false) != FileKind::Missing;
      flags.has_gitignore =
          file_kind(directory->join(Path(".gitignore")), false) != FileKind::Missing;
      flags.has_repository = file_kind(directory->join(Path(".git")), false) != FileKind::Missing ||
                             file_kind(directory->join(Path(".jj")), false) != FileKind::Missing;
      if (flags.any()) {
        frame = add_frame(directory->str(), frame, flags);
      }
    }
    return frame;
  }

  bool is_ignored(std::int32_t frame_index, const std::string &absolute, bool is_directory) const {
    const bool in_repository = frames_[static_cast<std::size_t>(frame_index)].in_repository;
    MatchKind dot_ignore = MatchKind::None;
    MatchKind gitignore = MatchKind::None;
    MatchKind exclude = MatchKind::None;
    const IgnoreFrame *repository = nullptr;
    for (std::int32_t index = frame_index; index >= 0;) {
      const IgnoreFrame &frame = frames_[static_cast<std::size_t>(index)];
      const std::string_view relative = relative_to(frame.directory, absolute);
      if (dot_ignore == MatchKind::None) {
        dot_ignore = frame.dot_ignore.matched_relative(relative, is_directory);
      }
      // Git's own files count only up to the repository's top directory.
      if (in_repository && repository == nullptr) {
        if (gitignore == MatchKind::None) {
          gitignore = frame.gitignore.matched_relative(relative, is_directory);
        }
        if (exclude == MatchKind::None) {
          exclude = frame.exclude.matched_relative(relative, is_directory);
        }
        if (frame.has_repository) {
          repository = &frame;
        }
      }
      index = frame.parent;
    }
    MatchKind verdict = dot_ignore;
    if (verdict == MatchKind::None) {
      verdict = gitignore;
    }
    if (verdict == MatchKind::None) {
      verdict = exclude;
    }
    if (verdict == MatchKind::None && repository != nullptr) {
      verdict =
          global_.matched_relative(relative_to(repository->directory, absolute), is_directory);
    }
    return verdict == MatchKind::Ignore;
  }

  const Path &root_;
  const EntryFilter &keep_;
  std::vector<IgnoreFrame> frames_;
  Gitignore global_;
  WalkOutput output_;
};

} // namespace

Result<WalkOutput> walk_directory(const Path &root, const EntryFilter &keep) {
  return Walker(root, keep).run();
}

bool is_pseudo_file_system(const Path &directory) {
  const std::optional<Path> canonical = canonical_path(directory);
  if (!canonical) {
    return false;
  }
  if (is_pseudo_place(canonical->str())) {
    return true;
  }
  struct statfs info {};
  return ::statfs(canonical->str().c_str(), &info) == 0 &&
         is_pseudo_file_system_type(static_cast<unsigned long>(info.f_type));
}

} // namespace orvex::file_discovery
