// The directory walker: lists a tree recursively, honouring the ignore files
// of the tree the way git does, and a per-entry filter of the caller.
//
// Ignore files: `.ignore` in every directory of the walk and above it;
// inside a repository (a directory holding a ".git" or ".jj" entry, at or
// above the directory in question) also `.gitignore` up to the repository's
// top directory, the repository's "info/exclude" and the user's global git
// excludes file (git's `core.excludesFile`, else $XDG_CONFIG_HOME/git/ignore,
// else ~/.config/git/ignore). For one entry, the nearest `.ignore` pattern
// that matches decides first, then the nearest `.gitignore`, then
// "info/exclude", then the global file. Names starting with a dot are walked
// like any other; links are reported but never followed; an ignored
// directory is never listed, and neither is a pseudo file system (the
// kernel's views in /proc, /sys and /dev: listing them yields no source and
// may never end).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-base/path.hpp"

namespace orvex::file_discovery {

enum class EntryKind : std::uint8_t { File, Directory, Link, Other };

/// One entry below the walk root.
struct WalkEntry {
  /// The walk root as given joined with the names below it.
  std::string path;
  /// Where the part relative to the walk root starts in `path`.
  std::uint32_t relative_begin = 0;
  EntryKind kind = EntryKind::Other;

  [[nodiscard]] std::string_view relative() const {
    return std::string_view(path).substr(relative_begin);
  }
};

/// Decides, for an entry that the ignore files keep, whether it is yielded
/// and (for a directory) descended: given the path relative to the walk root
/// and whether the entry is a directory (a link is not).
using EntryFilter = std::function<bool(std::string_view relative_path, bool is_directory)>;

struct WalkOutput {
  /// The kept entries, each directory before the entries below it.
  std::vector<WalkEntry> entries;
  /// Lines of ignore files that do not compile ("{file}:{line}: ...").
  /// Their other lines still apply.
  std::vector<std::string> warnings;
  /// Ignore files that could not be read at all ("could not read ignore
  /// file {file}: {reason}": a FIFO, a device, larger than 16 MiB, no
  /// permission). The walk goes on without them, so the entries they would
  /// exclude are yielded.
  std::vector<std::string> unreadable_ignore_files;
  /// Directories below the root that could not be listed, "could not read
  /// directory {path}: {reason}"; the walk leaves them out and goes on.
  std::vector<std::string> unreadable_directories;
};

/// Whether the directory `directory` is the kernel's rather than files': on
/// a pseudo file system (proc, sysfs, devpts, debugfs, tracefs, cgroup,
/// securityfs, bpf, configfs and the like, told by the file-system type
/// `statfs` reports), or `/proc`, `/sys` or `/dev` itself (the last is a
/// tmpfs of device nodes, told by its place alone). Links are followed.
/// False when it cannot be looked at.
bool is_pseudo_file_system(const Path &directory);

/// Walks the directory `root` (never filtered itself). Fails with
/// "{path}: {reason}" when the root itself cannot be listed. A directory on
/// a pseudo file system (`is_pseudo_file_system`), the root included, is
/// never listed: it yields no entries.
Result<WalkOutput> walk_directory(const Path &root, const EntryFilter &keep);

} // namespace orvex::file_discovery
