// Command-line parsing and the command record: every option of every
// subcommand, value choices, per-level conflicts, the shared `quiet`, usage
// errors with their texts and exit code 2, and record extraction.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/cli/args.hpp"
#include "src/cli/command_record.hpp"
#include "tests/cli/cli_test_support.hpp"

namespace orvex::cli {
namespace {

using testing::run_cli;

// Puts each word in brackets so that empty words and words with spaces can be told apart in a
// failure message: {"format", ""} becomes "orvex [format] []".
std::string joined(const std::vector<std::string> &words) {
  std::string text = "orvex";
  for (const std::string &word : words) {
    text += " [" + word + "]";
  }
  return text;
}

// The views point into `words` and are valid only while it lives. Several tests pass a temporary
// list and read the outcome after that list is gone, so the outcome must not depend on the views.
ParseOutcome parse_words(const std::vector<std::string> &words) {
  std::vector<std::string_view> views(words.begin(), words.end());
  return parse_command_line(views);
}

// Runs both stages, words to matches and matches to record, and returns an error of either stage
// in the same way. Tests that need to alter the matches in between call the stages themselves.
std::expected<Cli, ArgError> parse_record(const std::vector<std::string> &words) {
  ParseOutcome outcome = parse_words(words);
  if (auto *error = std::get_if<ArgError>(&outcome)) {
    return std::unexpected(std::move(*error));
  }
  if (!std::holds_alternative<ArgMatches>(outcome)) {
    // ADD_FAILURE marks the test as failed but does not return, so an empty error follows to give
    // the caller something to stop on.
    ADD_FAILURE() << joined(words) << " asked for help or the version";
    return std::unexpected(ArgError{});
  }
  // The matches are moved because extraction takes the entries out of them as it reads.
  return cli_from_arg_matches(std::move(std::get<ArgMatches>(outcome)));
}

// One overload per subcommand, so that a test names only the subcommand's own record. The global
// options keep their defaults, and cases that expect another value set it on the returned Cli.
Cli with_command(CliCommand::Parse value) { return Cli{.command = {value}}; }
Cli with_command(CliCommand::Format value) { return Cli{.command = {value}}; }
Cli with_command(CliCommand::Lint value) { return Cli{.command = {value}}; }
Cli with_command(CliCommand::Index value) { return Cli{.command = {value}}; }
Cli with_command(CliCommand::Lsp value) { return Cli{.command = {value}}; }
Cli with_command(CliCommand::Completions value) { return Cli{.command = {value}}; }
Cli with_command(CliCommand::Init value) { return Cli{.command = {value}}; }

// words, expected record
struct AcceptedCase {
  std::vector<std::string> words;
  // A function instead of a finished record, because many cases set global fields on the Cli after
  // building it, which takes several statements.
  std::function<Cli()> expected;
};

TEST(CliArgsTest, AcceptedCommandLinesGiveTheirRecords) {
  // Fields that a case does not name are expected to have their defaults. A bare `lint` is
  // expected with Pretty output and `-v lint` with a plain Lint{}, so both must come out with the
  // same output format.
  const AcceptedCase cases[] = {
      {{"lsp"}, [] { return with_command(CliCommand::Lsp{}); }},
      {{"--color", "never", "lint", "x.R"},
       [] {
         // A global option has its place in Cli whichever side of the subcommand name it was given
         // on, so this case and the next expect the same record.
         Cli cli = with_command(CliCommand::Lint{.paths = {Path("x.R")}});
         cli.color = ColorChoice::Never;
         return cli;
       }},
      {{"lint", "x.R", "--color", "never"},
       [] {
         Cli cli = with_command(CliCommand::Lint{.paths = {Path("x.R")}});
         cli.color = ColorChoice::Never;
         return cli;
       }},
      {{"--color=always", "lsp"},
       [] {
         Cli cli = with_command(CliCommand::Lsp{});
         cli.color = ColorChoice::Always;
         return cli;
       }},
      // A value given after the subcommand name wins over one before it.
      {{"--color", "never", "lsp", "--color", "always"},
       [] {
         // The parser accepts --color once on each level. Here `never` belongs to the top level
         // and `always` to the subcommand level, so it is not a repeated argument.
         Cli cli = with_command(CliCommand::Lsp{});
         cli.color = ColorChoice::Always;
         return cli;
       }},
      {{"lint"}, [] { return with_command(CliCommand::Lint{.output = OutputFormat::Pretty}); }},
      {{"lint", "--output", "concise", "x.R"},
       [] {
         return with_command(
             CliCommand::Lint{.paths = {Path("x.R")}, .output = OutputFormat::Concise});
       }},
      {{"lint", "--output=json"},
       [] { return with_command(CliCommand::Lint{.output = OutputFormat::Json}); }},
      {{"-v", "lint"},
       [] {
         Cli cli = with_command(CliCommand::Lint{});
         cli.verbose = true;
         return cli;
       }},
      // The quiet/verbose conflict is per level: split across the name is fine.
      {{"-q", "lint", "-v"},
       [] {
         // The -q belongs to the top level and the -v to the level of `lint`. Both flags end up
         // true in the record, so code that reads it must cope with that combination.
         Cli cli = with_command(CliCommand::Lint{});
         cli.quiet = true;
         cli.verbose = true;
         return cli;
       }},
      {{"--config", "a.toml", "format", "--no-config"},
       [] {
         // --config and --no-config conflict per level in the same way. Split across the name,
         // both reach the record, which does not decide between them.
         Cli cli = with_command(CliCommand::Format{});
         cli.config = Path("a.toml");
         cli.no_config = true;
         return cli;
       }},
      {{"format", "--config=a.toml"},
       [] {
         Cli cli = with_command(CliCommand::Format{});
         cli.config = Path("a.toml");
         return cli;
       }},
      // `parse` and `index` have their own `--quiet`, sharing the global's value.
      {{"-q", "parse", "x.R"},
       [] {
         // The flag shows up twice, in the Parse record and in Cli, although it was given once and
         // before the name. The two fields have to agree.
         Cli cli = with_command(CliCommand::Parse{.file = Path("x.R"), .quiet = true});
         cli.quiet = true;
         return cli;
       }},
      {{"parse", "-q", "x.R"},
       [] {
         // The same expected record as for -q before the name, so the side does not matter in this
         // direction either.
         Cli cli = with_command(CliCommand::Parse{.file = Path("x.R"), .quiet = true});
         cli.quiet = true;
         return cli;
       }},
      {{"parse", "--quiet", "x.R", "--verify"},
       [] {
         Cli cli =
             with_command(CliCommand::Parse{.file = Path("x.R"), .quiet = true, .verify = true});
         cli.quiet = true;
         return cli;
       }},
      // The own `--quiet` declares no conflict with `--verbose`.
      {{"parse", "--quiet", "-v"},
       [] {
         // Compare `format -q -v` among the rejected lines below: there both are global options on
         // one level and the conflict applies.
         Cli cli = with_command(CliCommand::Parse{.quiet = true});
         cli.quiet = true;
         cli.verbose = true;
         return cli;
       }},
      {{"parse", "-"}, [] { return with_command(CliCommand::Parse{.file = Path("-")}); }},
      {{"-q", "index"},
       [] {
         // `index` goes by the same rule as `parse`: this case and the two after it give the flag
         // before the name, after it and in its long form, and all expect both fields set.
         Cli cli = with_command(CliCommand::Index{.quiet = true});
         cli.quiet = true;
         return cli;
       }},
      {{"index", "-q"},
       [] {
         Cli cli = with_command(CliCommand::Index{.quiet = true});
         cli.quiet = true;
         return cli;
       }},
      {{"index", "--quiet"},
       [] {
         Cli cli = with_command(CliCommand::Index{.quiet = true});
         cli.quiet = true;
         return cli;
       }},
      {{"index"}, [] { return with_command(CliCommand::Index{}); }},
      {{"index", "--cache-dir", "d"},
       [] { return with_command(CliCommand::Index{.cache_dir = Path("d")}); }},
      {{"index", "--force", "--no-help", "--attach-probe", "a", "b"},
       [] {
         // The three options before `a` are plain flags that take no value, so `a` and `b` are
         // both paths.
         return with_command(CliCommand::Index{.paths = {Path("a"), Path("b")},
                                               .force = true,
                                               .no_help = true,
                                               .attach_probe = true});
       }},
      {{"format"}, [] { return with_command(CliCommand::Format{}); }},
      {{"format", "-"}, [] { return with_command(CliCommand::Format{.paths = {Path("-")}}); }},
      {{"format", "a.R", "pkg/"},
       [] {
         // "pkg/" has to compare equal to Path("pkg"), so the trailing slash does not reach the
         // record as a difference.
         return with_command(CliCommand::Format{.paths = {Path("a.R"), Path("pkg")}});
       }},
      {{"format", "--", "-x.R", "--check"},
       [] {
         // After `--` every word is a path, even one that is spelled like an existing option:
         // --check stays a file name here and the check flag stays false.
         return with_command(CliCommand::Format{.paths = {Path("-x.R"), Path("--check")}});
       }},
      {{"format", "--check", "--verify", "--line-width", "0", "--indent-width", "4294967295",
        "--exclude", "tests/*,data", "--exclude", "c", "--force-exclude", "--no-cache",
        "--stdin-filename", "x.R", "a.R"},
       [] {
         // The widths are the two ends of the accepted range, 0 and 2^32 - 1. The first --exclude
         // is split at its comma and the second adds to it, which gives three patterns in the
         // order they were written.
         return with_command(CliCommand::Format{.paths = {Path("a.R")},
                                                .stdin_filename = Path("x.R"),
                                                .verify = true,
                                                .check = true,
                                                .line_width = 0,
                                                .indent_width = 4294967295U,
                                                .exclude = {"tests/*", "data", "c"},
                                                .force_exclude = true,
                                                .no_cache = true});
       }},
      {{"format", "--check", "-"},
       [] { return with_command(CliCommand::Format{.paths = {Path("-")}, .check = true}); }},
      {{"format", "--line-width=007"},
       [] { return with_command(CliCommand::Format{.line_width = 7}); }},
      {{"lint", "--select", "pipe-return,undefined-symbol", "--select", "undesirable-function"},
       [] {
         // Options that take lists may be repeated, unlike those with a single value: the pieces
         // of both --select are joined in order.
         return with_command(CliCommand::Lint{
             .select = {"pipe-return", "undefined-symbol", "undesirable-function"}});
       }},
      // Pieces are not trimmed and empty pieces stay.
      {{"lint", "--ignore", "a,, b", "--exclude", ","},
       [] {
         // A split at n commas gives n + 1 pieces: "a,, b" becomes "a", "" and " b" with its
         // space, and a lone "," becomes two empty strings.
         return with_command(CliCommand::Lint{.ignore = {"a", "", " b"}, .exclude = {"", ""}});
       }},
      {{"lint", "--unsafe-fixes"},
       [] { return with_command(CliCommand::Lint{.unsafe_fixes = true}); }},
      {{"lint", "--fix", "--stdin-filename=f.R", "--force-exclude", "-"},
       [] {
         // A lone `-` is accepted as a path and not taken for an option, so it lands in `paths`
         // like a file name.
         return with_command(CliCommand::Lint{.paths = {Path("-")},
                                              .stdin_filename = Path("f.R"),
                                              .fix = true,
                                              .force_exclude = true});
       }},
      {{"completions", "zsh"},
       [] { return with_command(CliCommand::Completions{CompletionShell::Zsh}); }},
      {{"completions", "powershell"},
       [] { return with_command(CliCommand::Completions{CompletionShell::PowerShell}); }},
      {{"completions", "bash"},
       [] { return with_command(CliCommand::Completions{CompletionShell::Bash}); }},
      {{"init"}, [] { return with_command(CliCommand::Init{}); }},
      {{"--quiet", "init", "--force"},
       [] {
         Cli cli = with_command(CliCommand::Init{.force = true});
         cli.quiet = true;
         return cli;
       }},
  };
  for (const AcceptedCase &test_case : cases) {
    // Names the command line in failure messages, since the assertions are the same for all cases.
    SCOPED_TRACE(joined(test_case.words));
    const auto record = parse_record(test_case.words);
    ASSERT_TRUE(record.has_value()) << record.error().message.plain();
    // Compares the whole record, so an option that also changed some unrelated field would fail
    // here.
    EXPECT_EQ(*record, test_case.expected());
  }
}

// Every global option works before and after every subcommand, the short
// letters included, also where the subcommand has an option of its own
// with the global's name (`parse --quiet`, `index --quiet`).
TEST(CliArgsTest, GlobalOptionsStandBeforeOrAfterEverySubcommand) {
  // Each subcommand comes with the words it needs to parse. `completions` in particular would be
  // refused without its shell.
  const std::vector<std::vector<std::string>> subcommands = {
      {"parse", "x.R"}, {"format", "x.R"}, {"lint", "x.R"},         {"index", "."},
      {"lsp"},          {"init"},          {"completions", "bash"},
  };
  // words of the option, and what the record must show of it
  const struct {
    std::vector<std::string> words;
    // A predicate and not an expected record, because the rest of the record depends on the
    // subcommand the option is combined with.
    std::function<bool(const Cli &)> holds;
  } options[] = {
      {{"-q"}, [](const Cli &cli) { return cli.quiet; }},
      {{"--quiet"}, [](const Cli &cli) { return cli.quiet; }},
      {{"-v"}, [](const Cli &cli) { return cli.verbose; }},
      {{"--verbose"}, [](const Cli &cli) { return cli.verbose; }},
      {{"--color", "never"}, [](const Cli &cli) { return cli.color == ColorChoice::Never; }},
      {{"--color=always"}, [](const Cli &cli) { return cli.color == ColorChoice::Always; }},
      {{"--config", "a.toml"}, [](const Cli &cli) { return cli.config == Path("a.toml"); }},
      {{"--no-config"}, [](const Cli &cli) { return cli.no_config; }},
  };
  for (const std::vector<std::string> &subcommand : subcommands) {
    for (const auto &option : options) {
      // Makes 7 subcommands times 8 options times 2 positions, 112 command lines in all.
      for (const bool after : {false, true}) {
        // Picks the part that comes first, and the other part is appended below. With `parse x.R`
        // and `-q` this gives `-q parse x.R` and then `parse x.R -q`, so the later position is
        // behind the subcommand's own arguments as well.
        std::vector<std::string> words = after ? subcommand : option.words;
        const std::vector<std::string> &rest = after ? option.words : subcommand;
        words.insert(words.end(), rest.begin(), rest.end());
        SCOPED_TRACE(joined(words));
        const std::expected<Cli, ArgError> cli = parse_record(words);
        ASSERT_TRUE(cli.has_value()) << cli.error().message.plain();
        EXPECT_TRUE(option.holds(*cli));
      }
    }
  }
}

// Pins the numeric values, counted from 0 in the order in which the usage messages list the
// choices: bash, elvish, fish, powershell, zsh puts zsh at 4. Inserting or reordering a variant
// breaks this test.
TEST(CliArgsTest, ChoiceVariantsKeepTheirNumbers) {
  EXPECT_EQ(static_cast<int>(CompletionShell::Zsh), 4);
  EXPECT_EQ(static_cast<int>(OutputFormat::Json), 2);
  EXPECT_EQ(static_cast<int>(ColorChoice::Never), 2);
  const auto record = parse_record({"completions", "zsh"});
  ASSERT_TRUE(record.has_value());
  // The position of the alternative within the command variant, also counted from 0: `completions`
  // comes after parse, format, lint, index and lsp.
  EXPECT_EQ(record->command.value.index(), 5U);
}

// words, error kind, the whole message, whose usage the report shows
struct RejectedCase {
  std::vector<std::string> words;
  ArgErrorKind kind;
  // Written without the "error: " prefix and the usage part, which the test adds for the full
  // report. Line breaks within the message belong to it.
  std::string message;
  // The level where the error was found decides this: a bad word after `format` shows the usage of
  // `format`, one before the name shows the top-level usage.
  std::string usage;
};

// Checks each line twice, first through the parser alone for the error kind and the message, then
// through the whole program for the exit code and the exact output.
TEST(CliArgsTest, RejectedCommandLinesAreUsageErrorsWithExitCode2) {
  const std::string top = "Usage: orvex [OPTIONS] <COMMAND>";
  const std::string format = "Usage: orvex format [OPTIONS] [PATH]...";
  const std::string lint = "Usage: orvex lint [OPTIONS] [PATH]...";
  // Some pairs show where the limits lie. A conflict names the argument that came first on the
  // line. `-1` is taken as the value of --line-width and refused as a number, while `--check`
  // after --stdin-filename means that the value was left out. An empty value is an invalid number
  // for --line-width= but a missing value for a path. Short letters cannot be bundled, so -qv is
  // reported whole, and --bogus=1 is reported without its value. Repeating an option is refused
  // even with the same value.
  const RejectedCase cases[] = {
      {{"--color", "NEVER", "lint", "x.R"},
       ArgErrorKind::InvalidValue,
       "invalid value 'NEVER' for '--color <WHEN>'\n  [possible values: auto, always, never]",
       top},
      {{"--config", "a.toml", "--no-config", "format"},
       ArgErrorKind::ArgumentConflict,
       "the argument '--config <PATH>' cannot be used with '--no-config'",
       top},
      {{"--no-config", "--config", "a.toml", "format"},
       ArgErrorKind::ArgumentConflict,
       "the argument '--no-config' cannot be used with '--config <PATH>'",
       top},
      {{"-q", "-v", "lint"},
       ArgErrorKind::ArgumentConflict,
       "the argument '--quiet' cannot be used with '--verbose'",
       top},
      {{"format", "-q", "-v"},
       ArgErrorKind::ArgumentConflict,
       "the argument '--quiet' cannot be used with '--verbose'",
       format},
      {{"format", "--version"},
       ArgErrorKind::UnknownArgument,
       "unexpected argument '--version' found",
       format},
      {{"format", "-V"}, ArgErrorKind::UnknownArgument, "unexpected argument '-V' found", format},
      {{"lint", "--check"},
       ArgErrorKind::UnknownArgument,
       "unexpected argument '--check' found",
       lint},
      {{"lint", "-qv"}, ArgErrorKind::UnknownArgument, "unexpected argument '-qv' found", lint},
      {{"--bogus=1", "lint"},
       ArgErrorKind::UnknownArgument,
       "unexpected argument '--bogus' found",
       top},
      {{"completions", "tcsh"},
       ArgErrorKind::InvalidValue,
       "invalid value 'tcsh' for '<SHELL>'\n"
       "  [possible values: bash, elvish, fish, powershell, zsh]",
       "Usage: orvex completions [OPTIONS] <SHELL>"},
      {{"completions", "Bash"},
       ArgErrorKind::InvalidValue,
       "invalid value 'Bash' for '<SHELL>'\n"
       "  [possible values: bash, elvish, fish, powershell, zsh]",
       "Usage: orvex completions [OPTIONS] <SHELL>"},
      {{"completions"},
       ArgErrorKind::MissingRequiredArgument,
       "the following required arguments were not provided:\n  <SHELL>",
       "Usage: orvex completions [OPTIONS] <SHELL>"},
      {{"completions", "bash", "zsh"},
       ArgErrorKind::UnknownArgument,
       "unexpected argument 'zsh' found",
       "Usage: orvex completions [OPTIONS] <SHELL>"},
      {{"--quiet"},
       ArgErrorKind::MissingSubcommand,
       "'orvex' requires a subcommand but one was not provided\n"
       "  [subcommands: parse, format, lint, index, lsp, completions, init, help]",
       top},
      {{"lint", "--output", "Pretty"},
       ArgErrorKind::InvalidValue,
       "invalid value 'Pretty' for '--output <OUTPUT>'\n  [possible values: pretty, concise, json]",
       lint},
      {{"format", "--line-width", "4294967296"},
       ArgErrorKind::InvalidValue,
       "invalid value '4294967296' for '--line-width <N>': expected a whole number from 0 to "
       "4294967295",
       format},
      {{"format", "--line-width", "-1"},
       ArgErrorKind::InvalidValue,
       "invalid value '-1' for '--line-width <N>': expected a whole number from 0 to 4294967295",
       format},
      {{"format", "--indent-width", "+2"},
       ArgErrorKind::InvalidValue,
       "invalid value '+2' for '--indent-width <N>': expected a whole number from 0 to 4294967295",
       format},
      {{"format", "--line-width="},
       ArgErrorKind::InvalidValue,
       "invalid value '' for '--line-width <N>': expected a whole number from 0 to 4294967295",
       format},
      {{"format", "--stdin-filename=", "-"},
       ArgErrorKind::MissingValue,
       "a value is required for '--stdin-filename <PATH>' but none was supplied",
       format},
      {{"format", "--stdin-filename"},
       ArgErrorKind::MissingValue,
       "a value is required for '--stdin-filename <PATH>' but none was supplied",
       format},
      {{"format", "--stdin-filename", "--check"},
       ArgErrorKind::MissingValue,
       "a value is required for '--stdin-filename <PATH>' but none was supplied",
       format},
      {{"--config"},
       ArgErrorKind::MissingValue,
       "a value is required for '--config <PATH>' but none was supplied",
       top},
      {{"format", ""},
       ArgErrorKind::MissingValue,
       "a value is required for '[PATH]...' but none was supplied",
       format},
      {{"parse", "a.R", "b.R"},
       ArgErrorKind::UnknownArgument,
       "unexpected argument 'b.R' found",
       "Usage: orvex parse [OPTIONS] [FILE]"},
      {{"lsp", "x"},
       ArgErrorKind::UnknownArgument,
       "unexpected argument 'x' found",
       "Usage: orvex lsp [OPTIONS]"},
      {{"lsp", "--check"},
       ArgErrorKind::UnknownArgument,
       "unexpected argument '--check' found",
       "Usage: orvex lsp [OPTIONS]"},
      {{"format", "--check", "--check"},
       ArgErrorKind::ArgumentRepeated,
       "the argument '--check' cannot be used multiple times",
       format},
      {{"-q", "-q", "lint"},
       ArgErrorKind::ArgumentRepeated,
       "the argument '--quiet' cannot be used multiple times",
       top},
      {{"format", "--line-width", "1", "--line-width=2"},
       ArgErrorKind::ArgumentRepeated,
       "the argument '--line-width <N>' cannot be used multiple times",
       format},
      {{"lint", "--output", "json", "--output", "json"},
       ArgErrorKind::ArgumentRepeated,
       "the argument '--output <OUTPUT>' cannot be used multiple times",
       lint},
      {{"format", "--check=yes"},
       ArgErrorKind::UnexpectedValue,
       "unexpected value 'yes' for '--check' found; no more were expected",
       format},
      {{"bogus"}, ArgErrorKind::InvalidSubcommand, "unrecognized subcommand 'bogus'", top},
      {{"Format"}, ArgErrorKind::InvalidSubcommand, "unrecognized subcommand 'Format'", top},
      {{"help", "bogus"}, ArgErrorKind::InvalidSubcommand, "unrecognized subcommand 'bogus'", top},
      {{"help", "format", "extra"},
       ArgErrorKind::InvalidSubcommand,
       "unrecognized subcommand 'extra'",
       top},
  };
  for (const RejectedCase &test_case : cases) {
    SCOPED_TRACE(joined(test_case.words));
    const ParseOutcome outcome = parse_words(test_case.words);
    // get_if gives a null pointer when the line was accepted or asked for help, and the ASSERT
    // then stops the test before the pointer is used.
    const auto *error = std::get_if<ArgError>(&outcome);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, test_case.kind);
    EXPECT_EQ(error->message.plain(), test_case.message);

    const auto result = run_cli(test_case.words);
    EXPECT_EQ(result.exit_code, 2);
    // Standard output stays empty on a usage error, so a script that captures it never receives
    // the report as data.
    EXPECT_EQ(result.out, "");
    // The report has three parts separated by blank lines: the message, one line of usage and a
    // hint. Comparing the full string also pins the line break at the end.
    EXPECT_EQ(result.err, "error: " + test_case.message + "\n\n" + test_case.usage +
                              "\n\nFor more information, try '--help'.\n");
  }
}

// words, the outcome
struct RequestCase {
  std::vector<std::string> words;
  // HelpRequest holds the subcommand asked about, empty for the program itself, and a flag for the
  // long form. The flag is false for -h and true for both --help and the `help` subcommand.
  std::variant<HelpRequest, VersionRequest> expected;
};

TEST(CliArgsTest, HelpAndVersionFlagsAreAnsweredWhereTheyStand) {
  // What comes before the flag decides whose help it is: `-h format` asks about the program, `lint
  // -h` about lint. In `format --check --help --check` the second --check would be refused as a
  // repetition, but the request for help is met first.
  const RequestCase cases[] = {
      {{"--version"}, VersionRequest{}},
      {{"-V"}, VersionRequest{}},
      {{"-q", "-V", "lint"}, VersionRequest{}},
      {{"-h"}, HelpRequest{"", false}},
      {{"--help"}, HelpRequest{"", true}},
      {{"-h", "format"}, HelpRequest{"", false}},
      {{"lint", "-h"}, HelpRequest{"lint", false}},
      {{"lint", "--help"}, HelpRequest{"lint", true}},
      // Help wins over problems the rest of the line would report.
      {{"format", "--check", "--help", "--check"}, HelpRequest{"format", true}},
      {{"help"}, HelpRequest{"", true}},
      {{"help", "format"}, HelpRequest{"format", true}},
      {{"help", "help"}, HelpRequest{"help", true}},
      {{"--color", "never", "help", "lsp"}, HelpRequest{"lsp", true}},
  };
  for (const RequestCase &test_case : cases) {
    SCOPED_TRACE(joined(test_case.words));
    const ParseOutcome outcome = parse_words(test_case.words);
    // The expected variant selects the check. A version request is compared by type alone, a help
    // request by its contents too.
    if (const auto *help = std::get_if<HelpRequest>(&test_case.expected)) {
      ASSERT_TRUE(std::holds_alternative<HelpRequest>(outcome));
      EXPECT_EQ(std::get<HelpRequest>(outcome), *help);
    } else {
      EXPECT_TRUE(std::holds_alternative<VersionRequest>(outcome));
    }
  }
  // An error met before the help flag is the answer.
  const ParseOutcome outcome = parse_words({"format", "--bogus", "-h"});
  // The counterpart of the help cases above: words are handled from left to right, so whichever
  // comes first, the error or the request for help, is the outcome.
  ASSERT_TRUE(std::holds_alternative<ArgError>(outcome));
  EXPECT_EQ(std::get<ArgError>(outcome).kind, ArgErrorKind::UnknownArgument);
}

// Extraction reports a flag or choice that has no entry by its id. The
// parser always supplies them, so the entries are removed by hand here.
TEST(CliArgsTest, ExtractionNamesAMissingFlagOrChoice) {
  struct Case {
    std::vector<std::string> words;
    // The id is the name under which the matches store the entry, with underscores, and not the
    // spelling on the command line: no_cache for --no-cache.
    std::string id;
    // Selects the level the entry is removed from. Global options are read from the outer matches
    // and a subcommand's own options from the nested ones, which is why `quiet` is listed for
    // both.
    bool in_subcommand;
  };
  // Only flags, choices and the required shell are listed. Optional values such as paths may be
  // absent without an error: `parse` gives a record without a file.
  const Case cases[] = {
      {{"lsp"}, "no_config", false},
      {{"lsp"}, "color", false},
      {{"lsp"}, "quiet", false},
      {{"lsp"}, "verbose", false},
      {{"parse"}, "quiet", true},
      {{"parse"}, "verify", true},
      {{"format"}, "verify", true},
      {{"format"}, "check", true},
      {{"format"}, "force_exclude", true},
      {{"format"}, "no_cache", true},
      {{"lint"}, "fix", true},
      {{"lint"}, "unsafe_fixes", true},
      {{"lint"}, "force_exclude", true},
      {{"lint"}, "output", true},
      {{"index"}, "force", true},
      {{"index"}, "no_help", true},
      {{"index"}, "attach_probe", true},
      {{"index"}, "quiet", true},
      {{"completions", "zsh"}, "shell", true},
      {{"init"}, "force", true},
  };
  for (const Case &test_case : cases) {
    SCOPED_TRACE(joined(test_case.words) + " without " + test_case.id);
    ParseOutcome outcome = parse_words(test_case.words);
    auto &matches = std::get<ArgMatches>(outcome);
    // A reference and not a copy, so that the removal below changes the very matches that are
    // handed to the extraction.
    ArgMatches &level = test_case.in_subcommand ? *matches.subcommand : matches;
    // Fails when there was no such entry to remove. Without this check a misspelled id in the
    // table would leave the matches complete and the cause of the later failure unclear.
    ASSERT_TRUE(level.remove(test_case.id).has_value());
    const auto record = cli_from_arg_matches(std::move(matches));
    ASSERT_FALSE(record.has_value());
    EXPECT_EQ(record.error().kind, ArgErrorKind::MissingRequiredArgument);
    // Extraction names the entry by its id, unlike the parser's own message for a missing
    // argument, which shows it as <SHELL>.
    EXPECT_EQ(record.error().message.plain(),
              "the following required argument was not provided: " + test_case.id);
  }
}

// The parser does not let either state through, so both are built by hand from a valid `lsp` line.
// Each changes only the subcommand part, which leaves the global entries complete and the
// subcommand as the one reason to fail.
TEST(CliArgsTest, ExtractionRejectsAMissingOrUnknownSubcommand) {
  ParseOutcome outcome = parse_words({"lsp"});
  ArgMatches matches = std::move(std::get<ArgMatches>(outcome));
  ArgMatches copy;
  // Copied before the first extraction consumes `matches`. Only the entries are carried over; the
  // subcommand part is filled in further down.
  copy.entries = matches.entries;
  // Drops the nested matches but leaves the stored name alone, so the absence of the nested
  // matches alone is enough for the error.
  matches.subcommand.reset();
  auto record = cli_from_arg_matches(std::move(matches));
  ASSERT_FALSE(record.has_value());
  EXPECT_EQ(record.error().kind, ArgErrorKind::MissingSubcommand);
  EXPECT_EQ(record.error().message.plain(), "a subcommand is required but one was not provided");

  copy.subcommand_name = "bogus";
  // Empty nested matches are enough here. They have to be present, or the extraction would report
  // a missing subcommand as above instead of an unknown name.
  copy.subcommand = std::make_unique<ArgMatches>();
  record = cli_from_arg_matches(std::move(copy));
  ASSERT_FALSE(record.has_value());
  EXPECT_EQ(record.error().kind, ArgErrorKind::InvalidSubcommand);
  EXPECT_EQ(record.error().message.plain(), "the subcommand 'bogus' wasn't recognized");
}

// Asking for an entry as another type than the parser stored is a mistake in the program, not in
// the command line, so it is thrown as an InvariantError and not returned as an ArgError.
TEST(CliArgsTest, AValueOfTheWrongTypeIsABrokenInvariant) {
  ArgMatches matches;
  // Stores a bool under the id `config`, which is then requested as a Path.
  matches.entries.push_back(MatchEntry{"config", {MatchValue(true)}});
  try {
    (void)take_one<Path>(matches, "config");
    // Reached only if take_one did not throw; without this line the test would pass when the check
    // for the type is gone.
    FAIL() << "no invariant error";
  } catch (const InvariantError &error) {
    // The message has to name the id, the type asked for and the type found, which together point
    // to the definition that disagrees with its reader.
    EXPECT_EQ(std::string(error.what()),
              "Mismatch between definition and access of `config`. Could not read the value as "
              "path: the parser stored bool");
  }
}

TEST(CliArgsTest, TakingAValueRemovesItsEntry) {
  ParseOutcome outcome = parse_words({"lint", "--select", "a,b"});
  // Refers to the matches inside `outcome`, which has to outlive it.
  ArgMatches &sub = *std::get<ArgMatches>(outcome).subcommand;
  EXPECT_EQ(take_many<std::string>(sub, "select"), (std::vector<std::string>{"a", "b"}));
  // The first call removed the entry, so the same request now finds nothing. Each option can
  // therefore be read only once during extraction, and a second reader would see it as not given.
  EXPECT_EQ(take_many<std::string>(sub, "select"), std::nullopt);
  // An option that was not on the command line gives the same nullopt as one already taken; the
  // caller cannot tell the two apart.
  EXPECT_EQ(take_one<Path>(sub, "stdin_filename"), std::nullopt);
}

} // namespace
} // namespace orvex::cli
