// Which directories are R package libraries, in order of preference: the
// configured paths, the project's private libraries, what R itself
// reports, R's environment variables, the per-user locations and R's own
// library. Nothing here fails or writes: a source that cannot be read only
// contributes nothing.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "src/rindex/process.hpp"

namespace orvex::rindex {

/// The separator of path lists in R_LIBS, R_LIBS_USER and R_LIBS_SITE:
/// ':' (';' on Windows, where ':' follows the drive letter).
#ifdef _WIN32
inline constexpr char kLibraryListSeparator = ';';
#else
inline constexpr char kLibraryListSeparator = ':';
#endif

/// The project libraries, relative to the project directory.
inline constexpr std::string_view kRenvLibrary = "renv/library";
inline constexpr std::string_view kPackratLibrary = "packrat/lib";

/// Whether two library paths name the same directory for the duplicate
/// test: their components are equal byte for byte, with "/" and "\" both
/// separating, repeated and trailing separators ignored, and "." dropped
/// except at the start. Nothing is resolved, so case and links count.
bool same_library_path(std::string_view a, std::string_view b);

/// Appends `path` unless an entry equal to it (`same_library_path`) is in
/// the list already, which keeps the position of the first occurrence.
void push_unique_path(std::vector<Path> &libraries, const Path &path);

/// Appends every directory up to `depth` levels below `directory` (links
/// followed), depth first: each directory is followed at once by its own.
/// Entries come in the order of the listing; plain files, unreadable
/// entries and a directory that cannot be listed add nothing. Nothing is
/// deduplicated here.
void collect_subdirectories(const Path &directory, unsigned depth, std::vector<Path> &libraries);

/// The values library discovery reads from its surroundings, taken apart so
/// that each source can be set for itself.
struct DiscoveryEnvironment {
  /// R_HOME when it is set, valid UTF-8 and not empty.
  std::optional<std::string> r_home;
  /// R_LIBS_USER, R_LIBS_SITE and R_LIBS when set and valid UTF-8.
  std::optional<std::string> r_libs_user;
  std::optional<std::string> r_libs_site;
  std::optional<std::string> r_libs;
  /// HOME, else USERPROFILE; an empty value counts as unset.
  std::optional<std::string> home;
  /// The R program, found on PATH; none when there is none.
  std::optional<Path> r_program;
  std::chrono::milliseconds r_timeout = kRTimeout;

  /// The values of this process.
  static DiscoveryEnvironment from_process();
};

/// The R home: `environment.r_home`, or else what `R RHOME` prints
/// (trimmed), when R starts, exits with 0 and prints UTF-8 that is not
/// blank; none otherwise.
std::optional<std::string> find_r_home(const DiscoveryEnvironment &environment);

/// The libraries that `R --vanilla -s -e 'cat(.libPaths(), sep="\n")'`
/// prints, one per line, trimmed, blank lines dropped; none listed when R
/// does not start, fails, or prints text that is not UTF-8.
std::vector<std::string> r_reported_libraries(const DiscoveryEnvironment &environment);

/// The lines of a program's output: split at "\n" with a "\r" before it
/// dropped (a last line without one counts), each trimmed of white space,
/// blank ones left out.
std::vector<std::string> output_lines(std::string_view output);

/// The library list, without duplicates, in this order:
/// 1. each configured path as given (an empty one is skipped);
/// 2. for "renv/library" and then "packrat/lib" of `project_directory`,
///    when it is a directory: the directory and those up to two levels
///    below it;
/// 3. the libraries R reports;
/// 4. the entries of R_LIBS_USER, R_LIBS_SITE and R_LIBS, split at
///    `kLibraryListSeparator`, trimmed, empty pieces dropped;
/// 5. with a home directory: "<home>/.R/library" (whether or not it
///    exists), then the directories up to two levels below "<home>/R" (not
///    that directory itself);
/// 6. with an R home: "<R home>/library".
/// Only the project and home directories are tested for existence. R is
/// started at most twice: for "RHOME" only when R_HOME is unset, then for
/// the library paths.
std::vector<Path> r_library_paths(const DiscoveryEnvironment &environment,
                                  const std::optional<Path> &project_directory,
                                  std::span<const Path> configured);

/// `r_library_paths` with the values of this process.
std::vector<Path> r_library_paths(const std::optional<Path> &project_directory,
                                  std::span<const Path> configured);

/// The directory of `package` in the first library that holds a regular
/// file "DESCRIPTION" for it (links followed; a directory of that name does
/// not count); none when no library does. A name that is not a valid R
/// package name is never looked up.
std::optional<Path> find_installed_package(std::span<const Path> libraries,
                                           std::string_view package);

} // namespace orvex::rindex
