// The front end's entry: parses the command line, answers help, version and
// usage errors, and hands each subcommand's record to the driver plugged in
// for it.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "orvex-base/error.hpp"
#include "orvex-base/path.hpp"
#include "src/cli/args.hpp"
#include "src/cli/choices.hpp"
#include "src/cli/command_record.hpp"
#include "src/cli/console.hpp"

namespace orvex::cli {

/// The configuration choice of a run, handed unchanged to the resolver.
struct ConfigSelection {
  std::optional<Path> config;
  bool no_config = false;
  friend bool operator==(const ConfigSelection &, const ConfigSelection &) = default;
};

/// The global flags every driver honours.
struct GlobalFlags {
  bool quiet = false;
  bool verbose = false;
  ColorChoice color = ColorChoice::Auto;
  friend bool operator==(const GlobalFlags &, const GlobalFlags &) = default;
};

/// What a subcommand's handler receives besides its own options.
struct CommandContext {
  ConfigSelection config_selection;
  GlobalFlags flags;
  Console &console;
};

/// A subcommand's driver: its options and the context in, the exit code out.
template <typename Options>
using CommandHandler = std::function<int(const Options &, CommandContext &)>;

/// The drivers of the subcommands. A subcommand without a handler prints
/// "error: the `NAME` command is not available yet" and exits with 2.
struct CommandHandlers {
  CommandHandler<CliCommand::Parse> parse;
  CommandHandler<CliCommand::Format> format;
  CommandHandler<CliCommand::Lint> lint;
  CommandHandler<CliCommand::Index> index;
  CommandHandler<CliCommand::Lsp> lsp;
  CommandHandler<CliCommand::Completions> completions;
  CommandHandler<CliCommand::Init> init;
};

/// Runs the program on `argv` (the program name first) and returns the exit
/// code:
/// - `--help`, `-h` and `help` print to standard output and `--version` the
///   version line; 0.
/// - A command-line error prints its report to standard error; 2. With no
///   arguments at all the report is the help page.
/// - Otherwise logging is set up from the environment and the subcommand
///   runs through its handler in `handlers`.
///   A broken internal invariant prints "error: " and its message; 2.
/// - A failed write to standard output or standard error ends the run with
///   "error: failed to write to STREAM: REASON" (on standard error, when it
///   still works); 2.
/// Help and error reports are coloured as `--color` says (read from the
/// command line even when it does not parse), else when their stream is a
/// terminal and `NO_COLOR` is not set.
int run(int argc, const char *const *argv, Console &console, const CommandHandlers &handlers = {});

/// The working directory as the system reports it, or the system's reason
/// for not knowing it.
Result<Path> current_working_directory();

/// Reports a usage error of a subcommand found by a driver after parsing:
/// "error: MESSAGE", the subcommand's usage (the program's when no
/// subcommand has that name) and the pointer to `--help`, on standard error,
/// coloured as the context's flags say. Returns the exit code 2.
int report_usage_error(CommandContext &context, std::string_view subcommand, ArgErrorKind kind,
                       std::string_view message);

} // namespace orvex::cli
