// The engine behind `format`: formatting one file by its name (the
// DESCRIPTION formatter for files named exactly DESCRIPTION, the R
// formatter for everything else), the same with verification, the merged
// file list of a run, and `check_files`, which works out for `format
// --check` which files would change, which format directives change
// nothing, and which files failed or were skipped, consulting and updating
// the already-formatted cache. Nothing here writes an input file or prints.
//
// Files are formatted in parallel on the data-parallel pool; every result
// list comes out in the order of the sorted file list, whatever the order in
// which the work finished, so the output of a run is deterministic.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-base/shared_text.hpp"
#include "orvex-formatter/formatter/options.hpp"
#include "src/file_discovery/discovery.hpp"
#include "src/file_discovery/package_roots.hpp"
#include "src/formatter/check/cache.hpp"
#include "src/formatter/check/check_error.hpp"
#include "src/formatter/check/report.hpp"

namespace orvex::formatter::check {

/// What formatting one file gave.
struct FileFormatOutcome {
  /// The formatted text (equal to the input when nothing changes).
  struct Formatted {
    std::string text;
    friend bool operator==(const Formatted &, const Formatted &) = default;
  };
  /// DESCRIPTION files only: the formatter declined to touch the file;
  /// `reason` is the DCF diagnostic it gave (e.g. "the file starts with a
  /// byte order mark").
  struct Skipped {
    std::string reason;
    friend bool operator==(const Skipped &, const Skipped &) = default;
  };
  std::variant<Formatted, Skipped> value;
  friend bool operator==(const FileFormatOutcome &, const FileFormatOutcome &) = default;
};

/// Why formatting one file failed; `message` is the whole display text of
/// the underlying error, with no prefix added.
struct FileFormatError {
  enum class Kind : std::uint8_t {
    /// R output verification failed.
    Verify,
    /// The R formatter failed (e.g. the input has parse diagnostics).
    Format,
    /// The DESCRIPTION formatter refused input with DCF parse diagnostics.
    Description,
    /// DESCRIPTION verification: the output does not format to itself.
    Message,
  };
  Kind kind = Kind::Format;
  std::string message;
  /// Where the input fails to parse (1-based; 0 when the error has no place
  /// in the input): `message` is then the first parse diagnostic and how
  /// many follow, "unexpected ')' (and 2 more errors)".
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  friend bool operator==(const FileFormatError &, const FileFormatError &) = default;
};

using FileFormatResult = std::expected<FileFormatOutcome, FileFormatError>;

/// The display text of the error: its message, unchanged.
std::string display_file_format_error(const FileFormatError &error);

/// The error with the name of what was formatted in front, the way a user
/// jumps to it: "a.R:3:5: unexpected ')'" when the error has a place in the
/// input, else "a.R: MESSAGE".
std::string display_located_file_format_error(std::string_view name, const FileFormatError &error);

/// Whether `path`'s last component is exactly "DESCRIPTION" (with case).
bool is_description_path(const Path &path);

/// Formats one file's text for the writing mode: a DESCRIPTION by the
/// DESCRIPTION formatter, any other file as R with the roxygen-markdown flag
/// `roxygen_markdown` (ignored for DESCRIPTION files).
FileFormatResult format_file_text(const Path &path, std::string_view text,
                                  const FormatOptions &options, bool roxygen_markdown);

/// `format_file_text` for a file about to be rewritten: an R file whose
/// text changes must also give output that parses cleanly and keeps the
/// input's syntax and ordinary comments (`Verify` errors otherwise, with
/// the texts of `format --verify`), so that a rewrite never loses code.
FileFormatResult format_file_for_rewrite(const Path &path, std::string_view text,
                                         const FormatOptions &options, bool roxygen_markdown);
/// The same over a text already held as the tree will hold it, without a copy.
FileFormatResult format_file_for_rewrite(const Path &path, const SharedText &text,
                                         const FormatOptions &options, bool roxygen_markdown);

/// Formats and verifies one file's text for `format --verify`. An R file
/// must format to output that parses cleanly to the same syntax and
/// ordinary comments and formats to itself (`Verify` errors otherwise); a
/// DESCRIPTION must format to output that formats to itself: "formatter
/// verification failed (non-idempotent output)", or "formatted output failed
/// verification: MESSAGE" when the second formatting fails (`Message`).
FileFormatResult verify_file_text(const Path &path, std::string_view text,
                                  const FormatOptions &options, bool roxygen_markdown);

/// The R files, then the DESCRIPTION files, sorted by path components
/// (stable), so `a/b` comes before `a-b`.
std::vector<Path> combine_input_files(std::vector<Path> r_files,
                                      std::vector<Path> description_files);

/// The roxygen-markdown flag of every file of `files` (false for
/// DESCRIPTION files), each directory looked up once.
std::vector<bool> markdown_flags(std::span<const Path> files);

/// The reason of a failed read without the path that the file layer puts in
/// front: "No such file or directory".
std::string read_failure_reason(const Error &error, const Path &path);

/// The check of `format --check` over `inputs`:
/// - no inputs: `NoInputPaths`; a discovery failure: `NotFormattable` or
///   `ScanFailed`; nothing found: `NoFilesFound`, or an empty report when
///   the settings force exclusion;
/// - otherwise every file is read: not UTF-8 goes to `skipped`, another read
///   error to `failures` ("failed to read: REASON"); a file whose key is in
///   `cache` is known to be formatted and not formatted again; the others
///   are formatted in memory ("failed to format: MESSAGE" on failure, with
///   the place of the first parse diagnostic in the failure) and land in
///   `changed` when their text differs. A changed R file gets the check a
///   rewrite makes before writing (`verify_output_text`), so a file that the
///   writing mode would refuse is a failure here too, never a diff. R files also report their
///   format directives that change nothing. A file that is formatted and
///   has no outdated directive enters the cache, which is saved at the end
///   (a failed save is only logged as a warning).
std::expected<CheckReport, CheckError>
check_files(std::span<const Path> inputs, const FormatOptions &options,
            const file_discovery::DiscoverySettings &settings, bool include_description,
            FormatCache *cache);

/// The 1-based line and column (in Unicode scalar values) of byte `offset`
/// of `text`; only line feeds start lines.
std::pair<std::uint64_t, std::uint64_t> line_column_at(std::string_view text, std::uint64_t offset);

} // namespace orvex::formatter::check
