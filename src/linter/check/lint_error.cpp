/*
 * Turns lint errors into their messages and discovery errors into lint errors, both by visiting a
 * variant with one lambda per alternative. There is no catch-all lambda, so an alternative added
 * without its own case does not compile.
 */
#include "src/linter/check/lint_error.hpp"

#include <fmt/format.h>

namespace orvex::linter::check {

namespace {

// Merges the call operators of several lambdas into one overload set, from which `std::visit`
// picks by the type of the alternative held.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

std::string display_lint_error(const LintError &error) {
  // All lambdas must return the same type for `std::visit`. The ones that return a literal
  // therefore spell out `std::string`; otherwise they would yield `const char *`.
  return std::visit(
      Overloaded{
          [](const LintError::NoInputPaths &) -> std::string {
            return "lint requires at least one input path (file or directory)";
          },
          [](const LintError::NoLintableFiles &) -> std::string {
            return "no lintable files found under the provided input paths";
          },
          [](const LintError::NotLintable &e) {
            return fmt::format(
                "input file {} is not lintable; lint supports .R files and DESCRIPTION",
                e.path.str());
          },
          [](const LintError::ScanFailed &e) {
            return fmt::format("failed while scanning {}: {}", e.path.str(), e.message);
          },
          [](const LintError::ReadFailed &e) {
            return fmt::format("failed to read {}: {}", e.path.str(), e.message);
          },
          [](const LintError::UnknownRule &e) {
            return fmt::format("unknown lint rule: `{}`", e.rule_id);
          },
      },
      error.value);
}

LintError lint_error_from_discovery(const file_discovery::DiscoveryError &error) {
  using file_discovery::DiscoveryError;
  return std::visit(
      Overloaded{
          [](const DiscoveryError::UnsupportedFile &e) {
            return LintError{LintError::NotLintable{e.path}};
          },
          [](const DiscoveryError::PathFailed &e) {
            return LintError{LintError::ScanFailed{e.path, e.message}};
          },
          [](const DiscoveryError::NotFileOrDirectory &e) {
            // With `what` equal to "X", the displayed message ends in ": X, not a file or
            // directory".
            return LintError{LintError::ScanFailed{e.path, e.what + ", not a file or directory"}};
          },
      },
      error.detail);
}

} // namespace orvex::linter::check
