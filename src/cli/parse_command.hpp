// The `parse` subcommand: parses one R text, prints its tree dump and its
// diagnostics, and optionally checks that the tree gives back the input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvex::cli {

/// The options of `orvex parse`.
struct ParseCommand {
  /// The file to parse; "-" reads standard input, and so does no file when
  /// standard input is not a terminal.
  std::optional<std::string> file;
  /// `--quiet`: print no tree, only the diagnostics.
  bool quiet = false;
  /// `--verify`: check that the tree's tokens give back the input exactly.
  bool verify = false;
};

/// The usage line of `orvex parse`.
inline constexpr std::string_view kParseUsage = "Usage: orvex parse [OPTIONS] [FILE]\n";

/// Runs the subcommand and returns the exit code: 0 without parse errors,
/// 1 with parse errors or a failed losslessness check, 2 when the input
/// cannot be read (a missing file, text that is not UTF-8, a text too large
/// to parse) or is not given at a terminal.
int run_parse(const ParseCommand &command);

/// Prints a usage error of a subcommand ("error: MESSAGE", the usage and a
/// hint) to standard error and returns the exit code 2.
int usage_error(std::string_view message, std::string_view usage);

} // namespace orvex::cli
