// Gitignore-style patterns: compiling the lines of an ignore file and
// matching paths against them, with git's rules. Matching is case-sensitive.
//
// - Blank lines and lines starting with "#" are skipped; "\#" and "\!" start
//   a pattern with a literal "#" or "!". Trailing spaces are dropped unless
//   escaped with a backslash; a trailing carriage return is dropped.
// - A leading "!" makes the pattern keep what an earlier pattern ignored.
// - A trailing "/" restricts the pattern to directories.
// - A pattern holding a "/" elsewhere than at its end is anchored: it is
//   matched against the whole path relative to the root (a leading "/" only
//   marks the anchoring). Any other pattern is matched against the last
//   component, at any depth.
// - "*" and "?" match within one component, "[...]" matches one character
//   from a set (ranges, "!" or "^" to negate, "[:alpha:]" and the other
//   POSIX classes); none of them matches "/". "**/" at the start or after a
//   "/" matches any number of leading directories, a trailing "/**"
//   everything below; any other "**" is a "*".
// - Of all patterns that match, the last one decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"

namespace orvex::file_discovery {

/// The verdict of a pattern set on a path.
enum class MatchKind : std::uint8_t {
  None,   // no pattern matches
  Ignore, // the deciding pattern is a plain one
  Keep,   // the deciding pattern is a "!" pattern
};

/// A pattern the compiler rejects: an unclosed "[", an unknown "[:name:]"
/// class, or a trailing lone backslash. `message` reads
/// "error parsing glob '{pattern}': {reason}".
struct PatternError {
  std::string pattern;
  std::string message;
  friend bool operator==(const PatternError &, const PatternError &) = default;
};

/// A compiled, immutable set of patterns anchored at a root directory.
/// Copies share the compiled patterns. The default value matches nothing.
class Gitignore {
public:
  Gitignore() = default;

  [[nodiscard]] const Path &root() const;
  /// The number of patterns (skipped blank and comment lines not counted).
  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] bool empty() const { return size() == 0; }

  /// Matches `path` alone (its parents are not consulted): a leading "./" is
  /// removed, then the root when `path` is absolute and lies below it. A
  /// path that stays absolute lies outside the root; only the unanchored
  /// patterns can match it.
  [[nodiscard]] MatchKind matched(std::string_view path, bool is_directory) const;

  /// Matches a path already relative to the root.
  [[nodiscard]] MatchKind matched_relative(std::string_view relative, bool is_directory) const;

  /// Matches `relative` as given, then, while nothing matches, each of its
  /// parent directories from the nearest up to the first component. The
  /// first of these that some pattern matches decides.
  [[nodiscard]] MatchKind matched_path_or_parents(std::string_view relative,
                                                  bool is_directory) const;

  struct Data;

private:
  friend class GitignoreBuilder;
  explicit Gitignore(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
  std::shared_ptr<const Data> data_;
};

/// Collects the lines of one ignore file placed at `root`.
class GitignoreBuilder {
public:
  explicit GitignoreBuilder(Path root);
  GitignoreBuilder(GitignoreBuilder &&) noexcept;
  GitignoreBuilder &operator=(GitignoreBuilder &&) noexcept;
  ~GitignoreBuilder();

  /// Adds one line. Blank and comment lines add nothing and succeed. A
  /// rejected pattern adds nothing; the builder stays usable.
  std::expected<void, PatternError> add_line(std::string_view line);

  [[nodiscard]] Gitignore build() &&;

private:
  std::unique_ptr<Gitignore::Data> data_;
};

/// A line of an ignore file that was skipped because it does not compile.
struct IgnoreLineProblem {
  std::size_t line_number; // 1-based
  PatternError error;
};

/// Compiles the text of an ignore file at `root`, line by line (a leading
/// byte-order mark is skipped). Lines that do not compile are left out and
/// reported in `problems`; the others apply.
Gitignore compile_ignore_text(const Path &root, std::string_view text,
                              std::vector<IgnoreLineProblem> &problems);

} // namespace orvex::file_discovery
