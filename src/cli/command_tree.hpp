// The command tree of `orvex`: the program, its global options and its seven
// subcommands with every argument and help text, as static data. One tree
// drives the argument parser, the help and version pages, the usage errors
// and the shell completion scripts, so they cannot disagree.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "orvex-base/version.hpp"
#include "src/cli/choices.hpp"

namespace orvex::cli {

/// What an argument's values are.
/// - `Flag`: no value; true when given.
/// - `Path`: any non-empty text; a lone "-" is an ordinary path.
/// - `Text`: any text.
/// - `U32`: a decimal number from 0 to 4294967295.
/// - `Choice`: one name of the argument's `ChoiceSet`, matched exactly.
enum class ValueKind : std::uint8_t { Flag, Path, Text, U32, Choice };

/// Which table of possible values a `Choice` argument takes.
enum class ChoiceSet : std::uint8_t { None, Color, OutputFormat, CompletionShell };

/// The possible values of a choice set, in choice order; empty for `None`.
std::span<const PossibleValue> choice_values(ChoiceSet set);

/// One argument of a command. The id is the snake_case name under which the
/// value is stored and read back; a named argument's long option is the id in
/// kebab-case, a positional one has no long name.
struct ArgSpec {
  std::string_view id{};
  /// The long option without "--"; empty for a positional argument.
  std::string_view long_name{};
  /// The short option letter, or 0. Only global options have one.
  char short_name = 0;
  /// Shown in usage lines and help ("PATH", "N"); empty for a flag.
  std::string_view value_name{};
  ValueKind kind = ValueKind::Flag;
  ChoiceSet choices = ChoiceSet::None;
  /// A list: a named option may be repeated and appends its values; a
  /// positional one takes every remaining positional word.
  bool multiple = false;
  /// Each value is split at every "," before it is appended; pieces are not
  /// trimmed and empty pieces stay.
  bool split_at_commas = false;
  bool required = false;
  /// The value applied when the argument is absent; empty for none.
  std::string_view default_value{};
  std::string_view help{};

  [[nodiscard]] constexpr bool is_positional() const { return long_name.empty(); }
  [[nodiscard]] constexpr bool takes_value() const { return kind != ValueKind::Flag; }
};

/// Two global options that may not both be given on the same command level
/// (both before the subcommand name, or both after it).
struct ConflictSpec {
  std::string_view first;
  std::string_view second;
};

/// One subcommand: its name, its one-line about text, the long about that
/// `--help` shows instead (empty when it is the about text) and its
/// arguments in definition order, which is the order of its help page.
struct CommandSpec {
  std::string_view name{};
  std::string_view about{};
  std::string_view long_about{};
  std::span<const ArgSpec> args{};

  /// The argument with this id, or null.
  [[nodiscard]] const ArgSpec *find_arg(std::string_view id) const;
};

/// The program: name, version, about text, the global options (accepted
/// before and after a subcommand name, unless the subcommand defines an
/// argument with the same id, which then takes their place), the conflicts
/// between global options and the subcommands in order. A subcommand is
/// required; with no arguments at all the help is shown as an error.
struct ProgramSpec {
  std::string_view name;
  std::string_view version;
  std::string_view about;
  std::span<const ArgSpec> global_args;
  std::span<const ConflictSpec> conflicts;
  std::span<const CommandSpec> subcommands;

  /// The subcommand with this name, or null.
  [[nodiscard]] const CommandSpec *find_subcommand(std::string_view name) const;
  /// The global argument with this id, or null.
  [[nodiscard]] const ArgSpec *find_global(std::string_view id) const;
};

/// The name and about text of the parser's own `help` subcommand, which
/// prints the help of the program or of the subcommands named after it.
inline constexpr std::string_view kHelpCommandName = "help";
inline constexpr std::string_view kHelpCommandAbout =
    "Print this message or the help of the given subcommand(s)";

/// The command tree of `orvex`.
const ProgramSpec &program();

/// Whether a global option is accepted inside `command`: always at the top
/// level (`command` null), and inside a subcommand unless it defines an
/// argument with the same id (`parse` and `index` define their own `quiet`).
bool global_applies_in(const ArgSpec &global, const CommandSpec *command);

} // namespace orvex::cli
