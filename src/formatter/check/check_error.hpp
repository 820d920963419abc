// The errors that end a `format --check` run before any file is processed.
// Each is a plain value whose display text is the whole message; the front
// end prints it after "error: ".
#pragma once

#include <string>
#include <variant>

#include "orvex-base/path.hpp"
#include "src/file_discovery/discovery.hpp"

namespace orvex::formatter::check {

/// Why `format --check` could not start.
struct CheckError {
  struct NoInputPaths {
    friend bool operator==(const NoInputPaths &, const NoInputPaths &) = default;
  };
  struct NoFilesFound {
    friend bool operator==(const NoFilesFound &, const NoFilesFound &) = default;
  };
  /// An explicitly named input file that is neither an R file nor a
  /// DESCRIPTION file.
  struct NotFormattable {
    Path path;
    friend bool operator==(const NotFormattable &, const NotFormattable &) = default;
  };
  /// Discovery failed for a path; `message` is discovery's text.
  struct ScanFailed {
    Path path;
    std::string message;
    friend bool operator==(const ScanFailed &, const ScanFailed &) = default;
  };

  /// An input path that is neither a file nor a directory; `what` says
  /// what it is ("is a FIFO").
  struct NotFileOrDirectory {
    Path path;
    std::string what;
    friend bool operator==(const NotFileOrDirectory &, const NotFileOrDirectory &) = default;
  };

  std::variant<NoInputPaths, NoFilesFound, NotFormattable, ScanFailed, NotFileOrDirectory> value;

  friend bool operator==(const CheckError &, const CheckError &) = default;
};

/// The message of a `CheckError`, without "error: " and without a line feed:
/// - "--check requires at least one input path (file or directory)"
/// - "no .R files or DESCRIPTION files found under the provided input paths"
/// - "input file PATH is not formattable; --check supports .R files and DESCRIPTION"
/// - "failed while scanning PATH: MESSAGE"
/// - "input path PATH is a FIFO, not a file or directory"
std::string display_check_error(const CheckError &error);

/// A discovery failure as a check error: an explicitly named unsupported
/// file becomes `NotFormattable`, a path that is neither a file nor a
/// directory `NotFileOrDirectory`, any other failure `ScanFailed`.
CheckError check_error_from_discovery(const file_discovery::DiscoveryError &error);

} // namespace orvex::formatter::check
