// The display texts of the errors that end `format --check` and `lint`
// before any file is processed, and how discovery failures map onto them.
#include <string>

#include <gtest/gtest.h>

#include "src/commands/lint_errors.hpp"
#include "src/formatter/check/check_error.hpp"

namespace orvex::commands {
namespace {

using formatter::check::check_error_from_discovery;
using formatter::check::CheckError;
using formatter::check::display_check_error;

// The texts are compared by exact equality, so a change of wording, punctuation or path rendering
// fails here. Paths appear bare, without quotes: `Path("R/x.txt")` gives `input file R/x.txt is
// not formattable`.
TEST(CliErrorsTest, CheckErrorsDisplayTheirMessage) {
  // error, message
  const std::pair<CheckError, std::string> cases[] = {
      {{CheckError::NoInputPaths{}},
       "--check requires at least one input path (file or directory)"},
      {{CheckError::NoFilesFound{}},
       "no .R files or DESCRIPTION files found under the provided input paths"},
      {{CheckError::NotFormattable{Path("R/x.txt")}},
       "input file R/x.txt is not formattable; --check supports .R files and DESCRIPTION"},
      {{CheckError::ScanFailed{Path("missing"), "path does not exist"}},
       "failed while scanning missing: path does not exist"},
  };
  for (const auto &[error, message] : cases) {
    EXPECT_EQ(display_check_error(error), message);
  }
}

// The scan failure reads the same as for `format --check`. The read failure follows the same path,
// colon, reason pattern, while an unknown rule is set in backticks because it is an id and not a
// path.
TEST(CliErrorsTest, LintErrorsDisplayTheirMessage) {
  const std::pair<LintCommandError, std::string> cases[] = {
      {{LintCommandError::NoInputPaths{}},
       "lint requires at least one input path (file or directory)"},
      {{LintCommandError::NoLintableFiles{}},
       "no lintable files found under the provided input paths"},
      {{LintCommandError::NotLintable{Path("notes.md")}},
       "input file notes.md is not lintable; lint supports .R files and DESCRIPTION"},
      {{LintCommandError::ScanFailed{Path("gone"), "path does not exist"}},
       "failed while scanning gone: path does not exist"},
      {{LintCommandError::ReadFailed{Path("a.R"), "Permission denied"}},
       "failed to read a.R: Permission denied"},
      {{LintCommandError::UnknownRule{"no-such-rule"}}, "unknown lint rule: `no-such-rule`"},
  };
  for (const auto &[error, message] : cases) {
    EXPECT_EQ(display_lint_error(error), message);
  }
}

// The same two discovery errors go through both converters. An unsupported file becomes
// `NotFormattable` for the formatter and `NotLintable` for the linter, while a failed path becomes
// `ScanFailed` in both, with path and reason carried over unchanged.
TEST(CliErrorsTest, DiscoveryFailuresMapOntoBothTypes) {
  using file_discovery::DiscoveryError;
  const DiscoveryError unsupported{DiscoveryError::UnsupportedFile{Path("R/x.txt")}};
  const DiscoveryError failed{DiscoveryError::PathFailed{Path("nope"), "path does not exist"}};
  EXPECT_EQ(check_error_from_discovery(unsupported),
            CheckError{CheckError::NotFormattable{Path("R/x.txt")}});
  // The extra parentheses are needed because the preprocessor does not treat braces as grouping.
  // The comma between path and reason would otherwise split the expression into a third argument
  // of `EXPECT_EQ`. The `UnsupportedFile` comparisons hold no such comma and do without them.
  EXPECT_EQ(check_error_from_discovery(failed),
            (CheckError{CheckError::ScanFailed{Path("nope"), "path does not exist"}}));
  EXPECT_EQ(lint_error_from_discovery(unsupported),
            LintCommandError{LintCommandError::NotLintable{Path("R/x.txt")}});
  EXPECT_EQ(lint_error_from_discovery(failed),
            (LintCommandError{LintCommandError::ScanFailed{Path("nope"), "path does not exist"}}));
}

} // namespace
} // namespace orvex::commands
