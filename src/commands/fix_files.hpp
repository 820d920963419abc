// The fix passes of `orvex lint --fix` over files. Every pass lints the
// text the pass before left, in memory, and each changed file is written
// once after the last pass: a run killed midway leaves every file either as
// it was or as the whole run fixes it, never half fixed.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "orvex-base/path.hpp"
#include "src/cli/console.hpp"
#include "src/ide/lint_paths.hpp"
#include "src/linter/check/lint_error.hpp"

namespace orvex::commands {

/// Lints the tree again, each file that `texts` names taken as its text
/// there instead of what is on disk.
using Relint =
    std::function<std::expected<ide::LintReport, linter::check::LintError>(const ide::LintTexts &)>;

/// Puts the fixed text of `path` on disk: `read` is the file's text as a
/// lint read it from disk, `fixed` its text after the last pass. Returns
/// whether the file was written; a failure prints its own messages.
using FixedFileWriter =
    std::function<bool(const Path &path, std::string_view read, std::string_view fixed)>;

struct FixFilesOutcome {
  /// The number of files whose fixes could not be written (each has its
  /// error printed); the others are fixed and the report still comes.
  std::size_t failed = 0;
  /// The tree could not be linted again.
  std::optional<std::string> error;
};

/// Applies the fixes of `report`, pass after pass (at most
/// `linter::fix::kMaxFixPasses`), the unsafe ones with `allow_unsafe`.
/// Each pass fixes every file that has some and lints the tree again with
/// the fixed texts (`relint`), so a tree with nothing to fix is linted
/// once, a pass costs one lint of the tree however many files change, and
/// every file is fixed with its package's other files as they are after
/// the pass before. R files and DESCRIPTION files alike: a file that does
/// not parse (as R, or as DCF) is never fixed; a file whose fixed text
/// would not parse keeps the text of the pass before and is left out of
/// the later passes. Then `write` is called once for each file
/// whose text changed, in path order, and "PATH: N fixes applied (RULES)"
/// printed for each one written (not with `quiet`).
///
/// At the end `report` is the lint of the files as they are on disk: the
/// last pass's lint when every write succeeded, a lint from disk when some
/// failed. A lint that fails gives `error`, after the files fixed so far
/// have been written.
FixFilesOutcome fix_files(ide::LintReport &report, bool allow_unsafe, bool quiet,
                          const Relint &relint, const FixedFileWriter &write,
                          cli::Console &console);

/// The writer of `lint --fix`: replaces `path` with `fixed` through the
/// rewrite `format` uses, only while the file is still `read`, so an edit
/// made meanwhile (or a delete) is kept. The messages go to `console`.
bool write_fixed_file(const Path &path, std::string_view read, std::string_view fixed,
                      cli::Console &console, bool quiet);

} // namespace orvex::commands
