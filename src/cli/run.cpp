/*
 * Turns the argument vector into an exit code. The words are first scanned for a colour choice,
 * then parsed into a help request, a version request, an error or matches, and only matches that
 * convert to a Cli reach a handler. Dispatch picks the handler by the alternative the command
 * variant holds. Output goes through one shared Console, which remembers a failed write, so the
 * handler's code is final only once that has been checked.
 */
#include "src/cli/run.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-base/log.hpp"
#include "src/cli/help.hpp"

namespace orvex::cli {

namespace {

// The `--color` choice of a command line that may not parse, so that help
// and error reports can honour it: the last valid `--color WHEN` or
// `--color=WHEN` before any "--".
ColorChoice scan_color_choice(std::span<const std::string_view> words) {
  ColorChoice choice = ColorChoice::Auto;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::optional<std::string_view> value;
    if (words[i] == "--") {
      break;
    }
    // The following word is read as the value but not skipped, so it is also examined in its own
    // right on the next round. A trailing `--color` has no value and changes nothing.
    if (words[i] == "--color" && i + 1 < words.size()) {
      value = words[i + 1];
    } else if (words[i].starts_with("--color=")) {
      // 8 is the length of "--color=", so `--color=auto` leaves "auto".
      value = words[i].substr(8);
    }
    if (value) {
      if (auto index = match_possible_value(kColorChoiceValues, *value)) {
        // The position in kColorChoiceValues becomes the enum value, so the two must keep the same
        // order. A word that matches nothing leaves the earlier choice standing.
        choice = static_cast<ColorChoice>(*index);
      }
    }
  }
  return choice;
}

int not_available(std::string_view name, Console &console) {
  console.err("error: the `" + std::string(name) + "` command is not available yet\n");
  return 2;
}

template <typename Options>
int run_handler(const CommandHandler<Options> &handler, std::string_view name,
                const Options &options, CommandContext &context) {
  // Calling an empty std::function would throw std::bad_function_call, which run_parsed does not
  // catch.
  if (!handler) {
    return not_available(name, context.console);
  }
  return handler(options, context);
}

int dispatch(const Cli &cli, Console &console, const CommandHandlers &handlers) {
  CommandContext context{ConfigSelection{cli.config, cli.no_config},
                         GlobalFlags{cli.quiet, cli.verbose, cli.color}, console};
  const auto &command = cli.command.value;
  if (const auto *parse = std::get_if<CliCommand::Parse>(&command)) {
    return run_handler(handlers.parse, "parse", *parse, context);
  }
  if (const auto *format = std::get_if<CliCommand::Format>(&command)) {
    return run_handler(handlers.format, "format", *format, context);
  }
  if (const auto *lint = std::get_if<CliCommand::Lint>(&command)) {
    return run_handler(handlers.lint, "lint", *lint, context);
  }
  if (const auto *index = std::get_if<CliCommand::Index>(&command)) {
    return run_handler(handlers.index, "index", *index, context);
  }
  if (const auto *lsp = std::get_if<CliCommand::Lsp>(&command)) {
    return run_handler(handlers.lsp, "lsp", *lsp, context);
  }
  if (const auto *completions = std::get_if<CliCommand::Completions>(&command)) {
    return run_handler(handlers.completions, "completions", *completions, context);
  }
  // The remaining alternative: std::get throws std::bad_variant_access for anything else, so a new
  // subcommand needs its own branch above.
  const auto &init = std::get<CliCommand::Init>(command);
  return run_handler(handlers.init, "init", init, context);
}

int report_arg_error(const ArgError &error, ColorChoice color, Console &console) {
  console.err(render_arg_error(error).render(console.use_colour(color, StreamKind::Stderr)));
  return 2;
}

int run_parsed(std::span<const std::string_view> words, Console &console,
               const CommandHandlers &handlers) {
  const ColorChoice early_color = scan_color_choice(words);
  ParseOutcome outcome = parse_command_line(words);
  if (const auto *help = std::get_if<HelpRequest>(&outcome)) {
    console.out(render_help(help->command_name, help->long_help)
                    .render(console.use_colour(early_color, StreamKind::Stdout)));
    return 0;
  }
  if (std::holds_alternative<VersionRequest>(outcome)) {
    console.out(render_version());
    return 0;
  }
  if (const auto *error = std::get_if<ArgError>(&outcome)) {
    return report_arg_error(*error, early_color, console);
  }
  // The matches are moved out, so `outcome` must not be read after this. Conversion can still
  // fail, and then there is no Cli to take a colour from, hence the early one.
  std::expected<Cli, ArgError> cli = cli_from_arg_matches(std::move(std::get<ArgMatches>(outcome)));
  if (!cli) {
    return report_arg_error(cli.error(), early_color, console);
  }
  log::init_from_env();
  try {
    return dispatch(*cli, console, handlers);
  } catch (const InvariantError &error) {
    console.err(std::string("error: ") + error.what() + "\n");
    return 2;
  } catch (const std::bad_alloc &) {
    // The drivers name the file where they can; this is what is left.
    console.err("error: out of memory\n");
    return 2;
  }
}

} // namespace

Result<Path> current_working_directory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      return Path(std::string_view(buffer.data()));
    }
    // ERANGE means the path did not fit; any other error would not be cured by a larger buffer.
    if (errno != ERANGE) {
      return fail(std::strerror(errno));
    }
    // The size goes from 4096 to 8192, 16384 and so on until the path and its terminating null
    // fit.
    buffer.resize(buffer.size() * 2);
  }
}

int run(int argc, const char *const *argv, Console &console, const CommandHandlers &handlers) {
  std::vector<std::string_view> words;
  // Starts at 1 to leave out the program name. The views borrow the strings of `argv`, which must
  // outlive the run.
  for (int i = 1; i < argc; ++i) {
    words.emplace_back(argv[i]);
  }
  const int code = run_parsed(words, console, handlers);
  // Checked after the handler has returned, so a run that ended with 0 still yields 2 if its
  // output was lost.
  if (const std::optional<std::string> &failure = console.write_failure()) {
    console.err("error: " + *failure + "\n");
    return 2;
  }
  return code;
}

int report_usage_error(CommandContext &context, std::string_view subcommand, ArgErrorKind kind,
                       std::string_view message) {
  // The command name starts empty and is filled in only when the command tree knows it.
  ArgError error{kind, StyledText(message), ""};
  if (program().find_subcommand(subcommand) != nullptr) {
    error.command_name = std::string(subcommand);
  }
  return report_arg_error(error, context.flags.color, context.console);
}

} // namespace orvex::cli
