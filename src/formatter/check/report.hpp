// The report of `format --check`: what the check found, and how it is
// printed: line diffs of the files that would change (or, with `--quiet`,
// their list and a summary), the format directives that change nothing, the
// failures, and the exit code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "src/cli/console.hpp"
#include "src/cli/run.hpp"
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
/// "failed to read: " or "failed to format: ".
struct CheckFailure {
  Path path;
  std::string message;
};

/// What a check found, each list in processing order. `examined` counts the
/// files of the run less the failures and the skipped ones.
struct CheckReport {
  std::vector<ChangedFile> changed;
  std::vector<OutdatedDirective> outdated_directives;
  std::vector<CheckFailure> failures;
  /// Files whose contents are not valid UTF-8.
  std::vector<Path> skipped;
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

/// The diff of one file: per hunk "Diff in PATH:LINE:" (LINE the hunk's
/// first line as read, 1-based), then its lines with the prefix " "
/// (unchanged), "-" (as read, red) or "+" (formatted, green); a `Replace`
/// shows its old lines, then its new ones. Hunks are separated by "---". A
/// line is printed with its terminator (a carriage return stays part of the
/// text), colour codes around the text before the line feed; a last line
/// without a terminator gets a line feed and the line
/// "\ No newline at end of file", so no two lines run together.
std::string render_file_diff(const Path &path, std::string_view input_text,
                             std::string_view formatted_text, bool colour);

/// Prints the report and returns the exit code: 2 when a file failed, else
/// 1 when a file would change or a directive is outdated, else 0.
/// - Each failure: "error: PATH: MESSAGE" on standard error.
/// - With `quiet`: "would reformat PATH" for each changed file and
///   "N of TOTAL file(s) would be reformatted" on standard output; nothing
///   changed and no outdated directive: with `verbose`, "TOTAL file(s)
///   already formatted" on standard error.
/// - Without `quiet`: "warning: skipped PATH: stream did not contain valid
///   UTF-8" for each skipped file on standard error; then the "already
///   formatted" line as above, or the diff of every changed file on
///   standard output (an empty line between files), coloured as `color`
///   says, else when standard output is a terminal and `NO_COLOR` is unset.
/// - Each outdated directive, quiet or not: "PATH:LINE:COLUMN: outdated
///   format directive" and "  = help: the formatter produces the same output
///   without this directive" on standard output.
/// When standard output fails, printing stops with "error: failed to write
/// formatting diff" (or "... format directive diagnostic") on standard error
/// and the code 2.
int print_check_report(const CheckReport &report, const cli::GlobalFlags &flags,
                       cli::Console &console);

} // namespace orvex::formatter::check
