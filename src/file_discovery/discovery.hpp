// File discovery: turns the paths a user named, files and directories, into
// the sorted lists of R files and package DESCRIPTION files a run works on,
// under the exclude patterns of the configuration and the command line and
// the ignore files of the tree. It never reads a file's contents.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-base/path.hpp"
#include "src/config/config.hpp"
#include "src/config/resolution.hpp"
#include "src/file_discovery/gitignore.hpp"

namespace orvex::file_discovery {

/// The compiled exclude patterns of a run. Built once, then only read.
struct DiscoverySettings {
  /// The absolute forms of the root against which patterns are matched:
  /// the root made absolute, then its canonical form when that differs.
  /// Empty when there is no pattern.
  std::vector<Path> roots;
  /// The patterns as the lines of one ignore file at the root; none when
  /// there is no pattern.
  std::optional<Gitignore> matcher;
  /// Whether explicitly named files are checked against the patterns too
  /// (`--force-exclude`); false when built.
  bool force_exclude = false;
  /// Whether an ignore file that cannot be read (a FIFO, a device, over
  /// 16 MiB, no permission) fails the discovery. Without the file the walk
  /// would yield what it excludes, so the commands that rewrite files
  /// (`format`, `lint --fix`) set this; checking commands leave it off and
  /// get a warning. False when built.
  bool refuse_unreadable_ignore_files = false;
};

/// A pattern that does not compile. Displayed
/// "invalid exclude pattern `{pattern}`: {message}".
struct ExcludePatternError {
  std::string pattern;
  std::string message;

  [[nodiscard]] std::string display() const;
  friend bool operator==(const ExcludePatternError &, const ExcludePatternError &) = default;
};

struct DiscoveredFiles {
  /// Sorted component by component, without duplicates.
  std::vector<Path> r_files;
  std::vector<Path> description_files;
  /// Problems with ignore files met on the way (unreadable, not regular
  /// files, or lines that do not compile), for the caller to show as
  /// warnings. Discovery goes on: the other lines of such a file still
  /// apply; an unreadable file fails it instead under
  /// `refuse_unreadable_ignore_files`.
  std::vector<std::string> warnings;
  /// Temporary files that an interrupted rewrite left behind
  /// (".a.R.orvex-tmp-Ab12Cd") are never yielded; this one warning lists
  /// them, none when there are none. It is kept apart from `warnings`
  /// because it is shown even under `--quiet`: the hooks that run quietly
  /// are what must learn that there are files to remove.
  std::optional<std::string> leftover_warning;
  /// Directories below a walked input that could not be listed, each
  /// "could not read directory PATH: REASON". The files under them are
  /// missing from the lists, so a run that has any must not end as a
  /// success.
  std::vector<std::string> unreadable_directories;
};

struct DiscoveryError {
  /// An explicitly named file that is neither an R file nor, when wanted, a
  /// DESCRIPTION file.
  struct UnsupportedFile {
    Path path;
    friend bool operator==(const UnsupportedFile &, const UnsupportedFile &) = default;
  };
  /// An input path that does not exist ("path does not exist"), a
  /// directory whose walk failed (the walker's message), or, under
  /// `refuse_unreadable_ignore_files`, one whose walk met an ignore file
  /// that could not be read ("could not read ignore file FILE: REASON; the
  /// files it excludes are not rewritten").
  struct PathFailed {
    Path path;
    std::string message;
    friend bool operator==(const PathFailed &, const PathFailed &) = default;
  };
  /// An input path that exists but is neither a file nor a directory;
  /// `what` says what it is ("is a FIFO", "is a character device", "is a
  /// symbolic link loop", see `describe_path_kind`).
  struct NotFileOrDirectory {
    Path path;
    std::string what;
    friend bool operator==(const NotFileOrDirectory &, const NotFileOrDirectory &) = default;
  };

  std::variant<UnsupportedFile, PathFailed, NotFileOrDirectory> detail;

  friend bool operator==(const DiscoveryError &, const DiscoveryError &) = default;
};

/// "input path PATH WHAT, not a file or directory", e.g. "input path
/// /dev/null is a character device, not a file or directory".
std::string display_not_file_or_directory(const DiscoveryError::NotFileOrDirectory &error);

/// Compiles `patterns` as the lines of one ignore file at `root` (a relative
/// root is taken against the working directory). No patterns: no matcher
/// and no roots. The first pattern that does not compile is the error.
std::expected<DiscoverySettings, ExcludePatternError>
compile_exclude_patterns(const Path &root, std::span<const std::string> patterns);

/// The settings of a run. The root is the configuration file's directory
/// when the file was named with `--config` or found by the upward search
/// (the working directory for a bare file name), else `fallback_directory`.
/// The patterns are `exclude`, then `extend-exclude`, then
/// `extra_patterns`, in that order.
std::expected<DiscoverySettings, ExcludePatternError>
build_discovery_settings(const config::Config &config, const config::ConfigSource &source,
                         const Path &fallback_directory,
                         std::span<const std::string> extra_patterns);

/// Discovers the files under `inputs`, in the user's order. A named
/// regular file is taken as named (unless `force_exclude` and the patterns
/// exclude it, or it is a leftover temporary file); a named FIFO, device or
/// socket is refused without being opened (`NotFileOrDirectory`, "is a
/// FIFO"), since opening a FIFO blocks until a writer comes; a
/// named directory is walked, however the patterns treat it, and yields its
/// R files and, with `include_description`, the DESCRIPTION files of package
/// roots not nested in another package root. One file reached through two
/// spellings (`./a.R`, `../x/a.R`, a linked directory) is listed once, under
/// the spelling met first; files are the same when their canonical paths
/// are. A subdirectory that cannot be listed is reported in
/// `unreadable_directories` and the walk goes on; any other failure ends
/// discovery with nothing returned.
std::expected<DiscoveredFiles, DiscoveryError> discover_files(std::span<const Path> inputs,
                                                              const DiscoverySettings &settings,
                                                              bool include_description);

/// `discover_files` without DESCRIPTION files: the DESCRIPTION list stays
/// empty; the R files and the warnings are as there.
std::expected<DiscoveredFiles, DiscoveryError> discover_r_files(std::span<const Path> inputs,
                                                                const DiscoverySettings &settings);

/// Whether an explicitly named file is excluded: only under `force_exclude`,
/// and only when the file lies below the root. The path is made absolute
/// against the working directory; the file is matched as a file, then each
/// parent directory as a directory, and the first that a pattern matches
/// decides.
bool is_excluded(const DiscoverySettings &settings, const Path &path);

/// Whether the file name is an R source name: an extension "R" or "r" after
/// a dot that is not the name's first character ("x.R", "x.tar.r"; not
/// ".R", not "x.Rmd").
bool is_r_file(const Path &path);

/// Whether the file name is exactly "DESCRIPTION".
bool is_description_file(const Path &path);

/// Whether `directory` holds a directory "R" and a file "DESCRIPTION" or,
/// for sources whose DESCRIPTION is made at build time (R's own
/// `src/library/stats`), "NAMESPACE" (links followed). Any failure to look
/// counts as false. The empty path means the working directory. Contents
/// are not read.
bool is_package_root(const Path &directory);

/// Whether `directory` is a package root with no package root among its
/// ancestors. The ancestors are those of its canonical form (its absolute
/// form when it has none), so a relative directory's ancestors include the
/// working directory and everything above it.
bool outer_package_root(const Path &directory);

} // namespace orvex::file_discovery
