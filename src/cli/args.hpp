// The argument parser: matches the words of a command line against the
// command tree and yields the matches (argument id to typed values, level by
// level), a request for help or the version, or a usage error.
//
// Rules it enforces, all from the tree:
// - Global options stand before or after the subcommand name; their values
//   are kept at the top level in either case. Inside a subcommand that
//   defines an argument with the same id, that argument takes the global's
//   place, and the two levels share its value.
// - Conflicting global options are an error only when both stand on the same
//   level (both before the subcommand name, or both after it).
// - A flag or single-valued option may appear once per level; a list option
//   may repeat and, where the tree says so, splits each value at ",".
// - "--" ends the options: every later word is positional.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvex-base/path.hpp"
#include "src/cli/choices.hpp"
#include "src/cli/command_tree.hpp"
#include "src/cli/styled_text.hpp"

namespace orvex::cli {

/// One parsed value: a flag, a path, a text, a number or a choice.
using MatchValue = std::variant<bool, Path, std::string, std::uint32_t, ColorChoice, OutputFormat,
                                CompletionShell>;

/// The name of the type a value holds ("bool", "path", "string", "u32" or
/// the choice's type name), for messages about mismatches.
std::string_view match_value_type_name(const MatchValue &value);

/// The values of one argument id on one level, in command-line order.
struct MatchEntry {
  std::string_view id;
  std::vector<MatchValue> values;
};

/// The matches of one command level: its entries and, at the top level, the
/// chosen subcommand with its own matches. Every flag of the level has an
/// entry (false unless given), and so has every option with a default;
/// other options have one only when given.
struct ArgMatches {
  std::vector<MatchEntry> entries;
  std::string subcommand_name;
  std::unique_ptr<ArgMatches> subcommand;

  /// The entry of `id`, or null.
  [[nodiscard]] MatchEntry *find(std::string_view id);
  /// Removes the entry of `id` and returns it; none when there is none.
  std::optional<MatchEntry> remove(std::string_view id);
};

/// The kinds of command-line errors.
enum class ArgErrorKind : std::uint8_t {
  /// An option or positional word the command does not take.
  UnknownArgument,
  /// A subcommand name the program does not define.
  InvalidSubcommand,
  /// Global options but no subcommand.
  MissingSubcommand,
  /// A required argument was not given.
  MissingRequiredArgument,
  /// An option without its value, or with an empty path.
  MissingValue,
  /// A value that is not one of the choices, or not a number in range.
  InvalidValue,
  /// A value attached to a flag (`--check=yes`).
  UnexpectedValue,
  /// Two conflicting options on one level.
  ArgumentConflict,
  /// A flag or single-valued option given twice on one level.
  ArgumentRepeated,
  /// No arguments at all: the help is shown as the error report.
  DisplayHelpOnMissingArgumentOrSubcommand,
};

/// A command-line error: its kind, its message (the text after "error: ",
/// with style roles) and the subcommand whose usage the report shows (empty
/// for the program's own usage).
struct ArgError {
  ArgErrorKind kind = ArgErrorKind::UnknownArgument;
  StyledText message;
  std::string command_name;
};

/// `-h` (short help) or `--help` and the `help` subcommand (long help) of
/// the program (empty name), of a subcommand or of `help` itself.
struct HelpRequest {
  std::string command_name;
  bool long_help = false;

  friend bool operator==(const HelpRequest &, const HelpRequest &) = default;
};

/// `-V` or `--version` before the subcommand name.
struct VersionRequest {
  friend bool operator==(const VersionRequest &, const VersionRequest &) = default;
};

using ParseOutcome = std::variant<ArgMatches, HelpRequest, VersionRequest, ArgError>;

/// Parses the words after the program name. The words are read left to
/// right: the first problem met is the error, except that conflicts and
/// missing required arguments of a level are checked once the level's words
/// are all read. A help or version flag is answered when it is met.
ParseOutcome parse_command_line(std::span<const std::string_view> words);

/// How an argument is shown in messages: "--line-width <N>", "--check",
/// "[PATH]...", "<SHELL>".
std::string display_arg(const ArgSpec &arg);

} // namespace orvex::cli
