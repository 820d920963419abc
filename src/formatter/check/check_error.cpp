/*
 * Words a `CheckError` for the user and converts discovery failures into `CheckError` values, both
 * by visiting a variant with one lambda per alternative. There is no catch-all, so a new
 * alternative in either variant does not compile until it is handled here.
 */
#include "src/formatter/check/check_error.hpp"

#include <fmt/format.h>

namespace orvex::formatter::check {

namespace {

// Merges the call operators of several lambdas into one overload set, from which `std::visit`
// picks by the type held.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

std::string display_check_error(const CheckError &error) {
  // Every lambda must return the same type, hence the explicit `std::string` on those that return
  // a literal.
  return std::visit(
      Overloaded{
          [](const CheckError::NoInputPaths &) -> std::string {
            return "--check requires at least one input path (file or directory)";
          },
          [](const CheckError::NoFilesFound &) -> std::string {
            return "no .R files or DESCRIPTION files found under the provided input paths";
          },
          [](const CheckError::NotFormattable &e) {
            return fmt::format(
                "input file {} is not formattable; --check supports .R files and DESCRIPTION",
                e.path.str());
          },
          [](const CheckError::ScanFailed &e) {
            return fmt::format("failed while scanning {}: {}", e.path.str(), e.message);
          },
          [](const CheckError::NotFileOrDirectory &e) {
            // Rebuilds discovery's own error so that the wording stays in one place.
            return file_discovery::display_not_file_or_directory(
                file_discovery::DiscoveryError::NotFileOrDirectory{e.path, e.what});
          },
      },
      error.value);
}

CheckError check_error_from_discovery(const file_discovery::DiscoveryError &error) {
  using file_discovery::DiscoveryError;
  // Paths and texts are copied, so the result does not depend on the lifetime of `error`.
  return std::visit(Overloaded{
                        [](const DiscoveryError::UnsupportedFile &e) {
                          return CheckError{CheckError::NotFormattable{e.path}};
                        },
                        [](const DiscoveryError::PathFailed &e) {
                          return CheckError{CheckError::ScanFailed{e.path, e.message}};
                        },
                        [](const DiscoveryError::NotFileOrDirectory &e) {
                          return CheckError{CheckError::NotFileOrDirectory{e.path, e.what}};
                        },
                    },
                    error.detail);
}

} // namespace orvex::formatter::check
