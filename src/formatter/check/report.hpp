// The report of `format --check`: what the check found (the files that
// would change, the format directives that change nothing, the failures) and
// the line diff of a changed file. The driver prints it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "src/text/line_diff.hpp"

namespace orvex::formatter::check {

/// A file whose formatted text differs from its text as read.
struct ChangedFile {
  Path path;
  std::string input_text;
  std::string formatted_text;
};

/// A `# orvex-format` directive that changes nothing; line and column are
/// 1-based, the column counted in Unicode scalar values.
struct OutdatedDirective {
  Path path;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

/// A file that could not be read or formatted; the message starts with
/// "failed to read: " or "failed to format: ". `line` and `column` (1-based)
/// place a failure to parse the file; both are 0 for other failures.
struct CheckFailure {
  Path path;
  std::string message;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

/// A file whose contents are not valid UTF-8; `reason` places the first
/// bad byte ("stream did not contain valid UTF-8 (first invalid byte at
/// line 3, byte offset 41)").
struct SkippedFile {
  Path path;
  std::string reason;
  friend bool operator==(const SkippedFile &, const SkippedFile &) = default;
};

/// What a check found, each list in processing order. `examined` counts the
/// files of the run less the failures and the skipped ones.
struct CheckReport {
  std::vector<ChangedFile> changed;
  std::vector<OutdatedDirective> outdated_directives;
  std::vector<CheckFailure> failures;
  std::vector<SkippedFile> skipped;
  /// Directories of the walk that could not be listed ("could not read
  /// directory PATH: REASON"); their files were not checked.
  std::vector<std::string> unreadable_directories;
  /// What discovery warned of: ignore files that could not be read or hold
  /// lines that do not compile.
  std::vector<std::string> discovery_warnings;
  /// Discovery's warning of leftover temporary files, which `--quiet` keeps.
  std::optional<std::string> leftover_warning;
  std::uint64_t examined = 0;
};

/// Lines of unchanged context kept around each change.
inline constexpr std::uint64_t kDiffContextLines = 3;

/// Groups the operations of a diff into hunks: a leading unchanged run
/// keeps its last three lines, a trailing one its first three, and an
/// unchanged run inside that is longer than six lines ends the hunk after
/// its first three lines and starts the next with its last three. A diff
/// without changes has no hunks.
std::vector<std::vector<text::DiffOp>> group_hunks(const text::LineDiff &diff);

/// The diff of one file: per hunk "Diff in PATH:LINE:" (PATH with its
/// control characters escaped, LINE the hunk's
/// first line as read, 1-based), then its lines with the prefix " "
/// (unchanged), "-" (as read, red) or "+" (formatted, green); a `Replace`
/// shows its old lines, then its new ones. Hunks are separated by "---". A
/// line is printed with its terminator (a carriage return stays part of the
/// text), colour codes around the text before the line feed; a last line
/// without a terminator gets a line feed and the line
/// "\ No newline at end of file", so no two lines run together.
std::string render_file_diff(const Path &path, std::string_view input_text,
                             std::string_view formatted_text, bool colour);

} // namespace orvex::formatter::check
