/*
 * Turns the parser's matches into a typed record, moving the values out as it goes. The global
 * fields are read from the top level first, then the subcommand's level is detached and its name
 * picks the reader that fills the matching variant. Each read removes its entry, so an id can be
 * read once per level. An absent flag or choice comes back as an error value, while a value of the
 * wrong type is thrown as an exception.
 */
#include "src/cli/command_record.hpp"

namespace orvex::cli {

namespace {

// The command name stays empty, so even a flag missing from a subcommand's level is reported with
// the program's own usage.
ArgError missing_argument(std::string_view id) {
  return ArgError{ArgErrorKind::MissingRequiredArgument,
                  StyledText("the following required argument was not provided: ").append(id), ""};
}

// A flag or a choice: an absent entry is an extraction error naming the id.
template <typename T>
std::expected<T, ArgError> take_required(ArgMatches &matches, std::string_view id) {
  // This tests presence, not truth: a flag stored as false still gives an engaged optional and is
  // returned as false.
  if (std::optional<T> value = take_one<T>(matches, id)) {
    return std::move(*value);
  }
  return std::unexpected(missing_argument(id));
}

// An absent entry and an entry without values both end as an empty vector, so callers cannot tell
// them apart.
template <typename T> std::vector<T> take_list(ArgMatches &matches, std::string_view id) {
  return take_many<T>(matches, id).value_or(std::vector<T>{});
}

// Reads one required field into `field`; on failure stores the error.
template <typename T>
bool read_required(ArgMatches &matches, std::string_view id, T &field,
                   std::optional<ArgError> &error) {
  auto value = take_required<T>(matches, id);
  if (!value) {
    error = std::move(value.error());
    return false;
  }
  // Reached only on success; on failure the field keeps its default and the caller must drop the
  // half-filled record.
  field = std::move(*value);
  return true;
}

std::expected<CliCommand::Parse, ArgError> read_parse(ArgMatches &matches) {
  CliCommand::Parse parse;
  std::optional<ArgError> error;
  parse.file = take_one<Path>(matches, "file");
  if (read_required(matches, "quiet", parse.quiet, error) &&
      read_required(matches, "verify", parse.verify, error)) {
    return parse;
  }
  // Dereferencing is valid because a failed read_required has always stored its error first.
  return std::unexpected(std::move(*error));
}

std::expected<CliCommand::Format, ArgError> read_format(ArgMatches &matches) {
  CliCommand::Format format;
  std::optional<ArgError> error;
  format.paths = take_list<Path>(matches, "paths");
  format.stdin_filename = take_one<Path>(matches, "stdin_filename");
  // The short-circuit keeps the first failure: with both "verify" and "check" absent, the error
  // names "verify" and "check" is not read.
  if (!read_required(matches, "verify", format.verify, error) ||
      !read_required(matches, "check", format.check, error)) {
    return std::unexpected(std::move(*error));
  }
  format.line_width = take_one<std::uint32_t>(matches, "line_width");
  format.indent_width = take_one<std::uint32_t>(matches, "indent_width");
  format.exclude = take_list<std::string>(matches, "exclude");
  if (!read_required(matches, "force_exclude", format.force_exclude, error) ||
      !read_required(matches, "no_cache", format.no_cache, error)) {
    return std::unexpected(std::move(*error));
  }
  return format;
}

std::expected<CliCommand::Lint, ArgError> read_lint(ArgMatches &matches) {
  CliCommand::Lint lint;
  std::optional<ArgError> error;
  lint.paths = take_list<Path>(matches, "paths");
  lint.stdin_filename = take_one<Path>(matches, "stdin_filename");
  if (!read_required(matches, "fix", lint.fix, error) ||
      !read_required(matches, "unsafe_fixes", lint.unsafe_fixes, error)) {
    return std::unexpected(std::move(*error));
  }
  lint.select = take_list<std::string>(matches, "select");
  lint.ignore = take_list<std::string>(matches, "ignore");
  lint.exclude = take_list<std::string>(matches, "exclude");
  if (!read_required(matches, "force_exclude", lint.force_exclude, error) ||
      !read_required(matches, "output", lint.output, error)) {
    return std::unexpected(std::move(*error));
  }
  return lint;
}

std::expected<CliCommand::Index, ArgError> read_index(ArgMatches &matches) {
  CliCommand::Index index;
  std::optional<ArgError> error;
  index.paths = take_list<Path>(matches, "paths");
  if (!read_required(matches, "force", index.force, error) ||
      !read_required(matches, "no_help", index.no_help, error) ||
      !read_required(matches, "attach_probe", index.attach_probe, error)) {
    return std::unexpected(std::move(*error));
  }
  index.cache_dir = take_one<Path>(matches, "cache_dir");
  // This takes the entry on the subcommand's own level; the top-level "quiet" is a separate entry
  // that cli_from_arg_matches removes.
  if (!read_required(matches, "quiet", index.quiet, error)) {
    return std::unexpected(std::move(*error));
  }
  return index;
}

// The variant alternative is chosen by type alone, which works because every options struct is a
// distinct type: a LintArgs lands at index 2.
template <typename T> std::expected<CliCommand, ArgError> wrap(std::expected<T, ArgError> variant) {
  if (!variant) {
    return std::unexpected(std::move(variant.error()));
  }
  return CliCommand{std::move(*variant)};
}

} // namespace

std::expected<CliCommand, ArgError> command_from_arg_matches(ArgMatches &matches) {
  // Checked before anything is moved, so on this error the matches keep their subcommand name.
  if (matches.subcommand == nullptr) {
    return std::unexpected(ArgError{ArgErrorKind::MissingSubcommand,
                                    StyledText("a subcommand is required but one was not provided"),
                                    ""});
  }
  const std::string name = std::move(matches.subcommand_name);
  // The local pointer owns the subcommand's matches until return, which keeps the reference passed
  // to the readers valid. The source pointer becomes null, so a second call on the same matches
  // yields MissingSubcommand.
  const std::unique_ptr<ArgMatches> sub = std::move(matches.subcommand);
  // A moved-from string has an unspecified value, so it is emptied explicitly.
  matches.subcommand_name.clear();
  if (name == "parse") {
    return wrap(read_parse(*sub));
  }
  if (name == "format") {
    return wrap(read_format(*sub));
  }
  if (name == "lint") {
    return wrap(read_lint(*sub));
  }
  if (name == "index") {
    return wrap(read_index(*sub));
  }
  // No entries are read here, so whatever the level holds is discarded with it.
  if (name == "lsp") {
    return CliCommand{CliCommand::Lsp{}};
  }
  if (name == "completions") {
    CliCommand::Completions completions;
    std::optional<ArgError> error;
    // Without a "shell" entry this fails, so the field's Bash default never reaches a returned
    // record.
    if (!read_required(*sub, "shell", completions.shell, error)) {
      return std::unexpected(std::move(*error));
    }
    return CliCommand{completions};
  }
  if (name == "init") {
    CliCommand::Init init;
    std::optional<ArgError> error;
    if (!read_required(*sub, "force", init.force, error)) {
      return std::unexpected(std::move(*error));
    }
    return CliCommand{init};
  }
  // Names are compared exactly, so "Lint" ends here with "the subcommand 'Lint' wasn't
  // recognized".
  return std::unexpected(
      ArgError{ArgErrorKind::InvalidSubcommand,
               StyledText("the subcommand '").append(name).append("' wasn't recognized"), ""});
}

// Globals come before the subcommand, so matches lacking both "color" and a subcommand report the
// missing "color".
std::expected<Cli, ArgError> cli_from_arg_matches(ArgMatches &&matches) {
  Cli cli;
  std::optional<ArgError> error;
  cli.config = take_one<Path>(matches, "config");
  if (!read_required(matches, "no_config", cli.no_config, error) ||
      !read_required(matches, "color", cli.color, error) ||
      !read_required(matches, "quiet", cli.quiet, error) ||
      !read_required(matches, "verbose", cli.verbose, error)) {
    return std::unexpected(std::move(*error));
  }
  auto command = command_from_arg_matches(matches);
  if (!command) {
    return std::unexpected(std::move(command.error()));
  }
  cli.command = std::move(*command);
  return cli;
}

namespace detail {

// For example, id "line_width" read as "u32" but stored as "string" gives "Could not read the
// value as u32: the parser stored string". Nothing here catches it, so it passes through the
// readers to the caller of cli_from_arg_matches.
void throw_type_mismatch(std::string_view id, std::string_view expected, std::string_view stored) {
  throw InvariantError("Mismatch between definition and access of `" + std::string(id) +
                       "`. Could not read the value as " + std::string(expected) +
                       ": the parser stored " + std::string(stored));
}

} // namespace detail

} // namespace orvex::cli
