// The errors that end a lint run (or the input discovery of `index`)
// before any file is linted. Each is a plain value whose display text is the whole
// message; the front end prints it after "error: ".
#pragma once

#include <string>
#include <variant>

#include "orvex-base/path.hpp"
#include "src/file_discovery/discovery.hpp"

namespace orvex::linter::check {

/// Why `lint` (or the input discovery of `index`) could not start.
struct LintError {
  struct NoInputPaths {
    friend bool operator==(const NoInputPaths &, const NoInputPaths &) = default;
  };
  struct NoLintableFiles {
    friend bool operator==(const NoLintableFiles &, const NoLintableFiles &) = default;
  };
  struct NotLintable {
    Path path;
    friend bool operator==(const NotLintable &, const NotLintable &) = default;
  };
  struct ScanFailed {
    Path path;
    std::string message;
    friend bool operator==(const ScanFailed &, const ScanFailed &) = default;
  };
  /// `message` is the system's error text.
  struct ReadFailed {
    Path path;
    std::string message;
    friend bool operator==(const ReadFailed &, const ReadFailed &) = default;
  };
  /// A rule id that names no rule, as the user wrote it.
  struct UnknownRule {
    std::string rule_id;
    friend bool operator==(const UnknownRule &, const UnknownRule &) = default;
  };

  std::variant<NoInputPaths, NoLintableFiles, NotLintable, ScanFailed, ReadFailed, UnknownRule>
      value;

  friend bool operator==(const LintError &, const LintError &) = default;
};

/// The message of a `LintError`, without "error: " and without a line
/// feed:
/// - "lint requires at least one input path (file or directory)"
/// - "no lintable files found under the provided input paths"
/// - "input file PATH is not lintable; lint supports .R files and DESCRIPTION"
/// - "failed while scanning PATH: MESSAGE"
/// - "failed to read PATH: MESSAGE"
/// - "unknown lint rule: `RULE`"
std::string display_lint_error(const LintError &error);

/// A discovery failure as a lint error: an explicitly named unsupported
/// file becomes `NotLintable`, any other failure `ScanFailed`.
LintError lint_error_from_discovery(const file_discovery::DiscoveryError &error);

} // namespace orvex::linter::check
