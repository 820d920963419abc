/*
 * Words lint failures for the user and converts discovery failures into lint failures. Both
 * functions pass a variant to `std::visit` with one lambda per alternative, so an alternative
 * added without a lambda stops the build. A discovery error goes through the conversion first, and
 * its result can then be given to the display function. The texts have no "error: " prefix, line
 * end or escaping of paths; the caller adds what it needs.
 */
#include "src/commands/lint_errors.hpp"

#include <fmt/format.h>

namespace orvex::commands {

namespace {

// Inherits the call operator of each lambda; the `using` merges them into one overload set,
// without which the call would be ambiguous.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

std::string display_lint_error(const LintCommandError &error) {
  // `std::visit` needs one return type from all lambdas, so those returning a bare literal spell
  // out `std::string`.
  return std::visit(
      Overloaded{
          [](const LintCommandError::NoInputPaths &) -> std::string {
            return "lint requires at least one input path (file or directory)";
          },
          [](const LintCommandError::NoFilesFound &) -> std::string {
            return "no lintable files found under the provided input paths";
          },
          [](const LintCommandError::NotLintable &e) {
            return fmt::format(
                "input file {} is not lintable; lint supports .R files and DESCRIPTION",
                e.path.str());
          },
          [](const LintCommandError::ScanFailed &e) {
            return fmt::format("failed while scanning {}: {}", e.path.str(), e.message);
          },
          [](const LintCommandError::ReadFailed &e) {
            return fmt::format("failed to read {}: {}", e.path.str(), e.message);
          },
          [](const LintCommandError::UnknownRule &e) {
            return fmt::format("unknown lint rule: `{}`", e.rule_id);
          },
      },
      error.value);
}

LintCommandError lint_error_from_discovery(const file_discovery::DiscoveryError &error) {
  using file_discovery::DiscoveryError;
  return std::visit(Overloaded{
                        [](const DiscoveryError::UnsupportedFile &e) {
                          return LintCommandError{LintCommandError::NotLintable{e.path}};
                        },
                        [](const DiscoveryError::PathFailed &e) {
                          return LintCommandError{LintCommandError::ScanFailed{e.path, e.message}};
                        },
                        [](const DiscoveryError::NotFileOrDirectory &e) {
                          // Joins the scan failures, with the reason built here: a `what` of
                          // "socket" is shown as "failed while scanning PATH: socket, not a file
                          // or directory".
                          return LintCommandError{LintCommandError::ScanFailed{
                              e.path, e.what + ", not a file or directory"}};
                        },
                    },
                    error.detail);
}

} // namespace orvex::commands
