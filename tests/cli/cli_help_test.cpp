// Help pages, the version line and the colours of help and error reports.
// The pages are pinned byte for byte; every help text of the tree must
// appear whole on its command's short and long page.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "src/cli/command_tree.hpp"
#include "src/cli/help.hpp"
#include "tests/cli/cli_test_support.hpp"

namespace orvex::cli {
namespace {

using testing::run_cli;

// orvex -h
constexpr std::string_view kProgramShortHelp =
    R"(Orvex: a language server, formatter, and linter for R

Usage: orvex [OPTIONS] <COMMAND>

Commands:
  parse        Parse and display the CST tree for debugging
  format       Format R files and package DESCRIPTIONs
  lint         Lint .R files
  index        Build or refresh the installed-package introspection index
  lsp          Run the language server over stdio
  completions  Generate a shell completion script (write it to stdout)
  init         Write a starter `orvex.toml` to the current directory
  help         Print this message or the help of the given subcommand(s)

Options:
      --config <PATH>  Path to an explicit `orvex.toml` (skips discovery and `ORVEX_CONFIG`)
      --no-config      Ignore all config files, including `ORVEX_CONFIG`, and use built-in defaults
      --color <WHEN>   When to use color in output [default: auto] [possible values: auto, always, never]
  -q, --quiet          Suppress informational output (errors are still shown); under `format --check` this drops the per-file diff, leaving the list of files that would be reformatted and the summary
  -v, --verbose        Print extra informational output (e.g. per-command summaries)
  -h, --help           Print help
  -V, --version        Print version
)";

// orvex parse -h
constexpr std::string_view kParseShortHelp = R"(Parse and display the CST tree for debugging

Usage: orvex parse [OPTIONS] [FILE]

Arguments:
  [FILE]  Input file. Pass `-` for stdin, also read when the path is omitted and stdin is not a terminal

Options:
      --quiet          Suppress CST output to stdout
      --verify         Verify parser losslessness (input must equal CST text)
      --config <PATH>  Path to an explicit `orvex.toml` (skips discovery and `ORVEX_CONFIG`)
      --no-config      Ignore all config files, including `ORVEX_CONFIG`, and use built-in defaults
      --color <WHEN>   When to use color in output [default: auto] [possible values: auto, always, never]
  -v, --verbose        Print extra informational output (e.g. per-command summaries)
  -h, --help           Print help
)";

// orvex index -h
constexpr std::string_view kIndexShortHelp =
    R"(Build or refresh the installed-package introspection index

Usage: orvex index [OPTIONS] [PATH]...

Arguments:
  [PATH]...  Project path(s) to scan for referenced packages (default: ".")

Options:
      --force            Re-harvest even when the installed version is already indexed
      --no-help          Skip harvesting help (names only; faster)
      --attach-probe     Probe what each meta-package attaches by running `library()` in a fresh R session (spawns R and executes package attach hooks; also enabled by setting `ORVEX_ATTACH_PROBE`)
      --cache-dir <DIR>  Override the cache directory
      --quiet            Suppress per-package progress output
      --config <PATH>    Path to an explicit `orvex.toml` (skips discovery and `ORVEX_CONFIG`)
      --no-config        Ignore all config files, including `ORVEX_CONFIG`, and use built-in defaults
      --color <WHEN>     When to use color in output [default: auto] [possible values: auto, always, never]
  -v, --verbose          Print extra informational output (e.g. per-command summaries)
  -h, --help             Print help
)";

// orvex lint --help
constexpr std::string_view kLintLongHelp = R"(Lint .R files

Reads stdin when given `-`, or when paths are omitted and stdin is not a terminal. Exit codes: 0 = no findings, 1 = findings (or files blocked by parse errors), 2 = usage/IO error.

Usage: orvex lint [OPTIONS] [PATH]...

Arguments:
  [PATH]...
          Input file(s) or director(ies). Pass `-` for stdin, also read when paths are omitted and stdin is not a terminal

Options:
      --stdin-filename <PATH>
          Filename to report for stdin input (for diagnostics)

      --fix
          Apply safe autofixes in place and report what remains

      --unsafe-fixes
          Also apply fixes that may change behavior (requires --fix)

      --select <RULE_ID>
          Only run these rules (overrides config `select`); repeatable or comma-separated

      --ignore <RULE_ID>
          Disable these rules (overrides config `ignore`); repeatable or comma-separated

      --exclude <PATTERN>
          Additional gitignore-style exclude patterns (repeatable or comma-separated); augments the configured `exclude`/`extend-exclude`

      --force-exclude
          Apply exclude patterns to files named explicitly on the command line too (they are normally always processed); for runners like pre-commit that pass staged files as arguments

      --output <OUTPUT>
          Output format

          Possible values:
          - pretty:  Annotated multi-line snippets (the default; the annotated-snippet style of compiler diagnostics)
          - concise: One finding per line (`path:line:col: severity [rule] message`)
          - json:    JSON array of diagnostics, for editor integration

          [default: pretty]

      --config <PATH>
          Path to an explicit `orvex.toml` (skips discovery and `ORVEX_CONFIG`)

      --no-config
          Ignore all config files, including `ORVEX_CONFIG`, and use built-in defaults

      --color <WHEN>
          When to use color in output

          Possible values:
          - auto:   Colorize when writing to a terminal and `NO_COLOR` is unset (default)
          - always: Always colorize
          - never:  Never colorize

          [default: auto]

  -q, --quiet
          Suppress informational output (errors are still shown); under `format --check` this drops the per-file diff, leaving the list of files that would be reformatted and the summary

  -v, --verbose
          Print extra informational output (e.g. per-command summaries)

  -h, --help
          Print help
)";

// orvex completions --help
constexpr std::string_view kCompletionsLongHelp =
    R"(Generate a shell completion script (write it to stdout)

Usage: orvex completions [OPTIONS] <SHELL>

Arguments:
  <SHELL>
          Shell to generate completions for

          [possible values: bash, elvish, fish, powershell, zsh]

Options:
      --config <PATH>
          Path to an explicit `orvex.toml` (skips discovery and `ORVEX_CONFIG`)

      --no-config
          Ignore all config files, including `ORVEX_CONFIG`, and use built-in defaults

      --color <WHEN>
          When to use color in output

          Possible values:
          - auto:   Colorize when writing to a terminal and `NO_COLOR` is unset (default)
          - always: Always colorize
          - never:  Never colorize

          [default: auto]

  -q, --quiet
          Suppress informational output (errors are still shown); under `format --check` this drops the per-file diff, leaving the list of files that would be reformatted and the summary

  -v, --verbose
          Print extra informational output (e.g. per-command summaries)

  -h, --help
          Print help
)";

// orvex help help
constexpr std::string_view kHelpCommandHelp =
    R"(Print this message or the help of the given subcommand(s)

Usage: orvex help [COMMAND]...

Arguments:
  [COMMAND]...  Print help for the subcommand(s)
)";

// Whole pages are compared, so spacing, wrapping and the final newline count too. `lint --help`
// and `help lint` share one constant, which pins that the `help` subcommand prints the long page
// and not the short one.
TEST(CliHelpTest, PagesArePrintedByteForByteWithExitCode0) {
  // arguments, the page on standard output
  struct Case {
    // Holds only what follows the program name, so `{"-h"}` stands for `orvex -h`.
    std::vector<std::string> args;
    // A view is enough because the page constants are string literals, which live as long as the
    // program.
    std::string_view page;
  };
  const Case cases[] = {
      {{"-h"}, kProgramShortHelp},          {{"parse", "-h"}, kParseShortHelp},
      {{"index", "-h"}, kIndexShortHelp},   {{"lint", "--help"}, kLintLongHelp},
      {{"help", "lint"}, kLintLongHelp},    {{"completions", "--help"}, kCompletionsLongHelp},
      {{"help", "help"}, kHelpCommandHelp},
  };
  for (const Case &test_case : cases) {
    // Each row needs at least one argument, since `front()` on an empty vector is undefined. The
    // command line without arguments has its own test further down.
    SCOPED_TRACE(test_case.args.front());
    const auto result = run_cli(test_case.args);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, test_case.page);
    // Help that was asked for is a success, so nothing may reach standard error.
    EXPECT_EQ(result.err, "");
  }
}

TEST(CliHelpTest, TheShortLintPageShowsTheAboutTextAndTheLongOneTheExitCodes) {
  const auto short_page = run_cli({"lint", "-h"}).out;
  EXPECT_TRUE(short_page.starts_with("Lint .R files\n\nUsage: orvex lint [OPTIONS] [PATH]...\n"));
  EXPECT_EQ(short_page.find("Exit codes"), std::string::npos);
  // This looks at the constant and not at a fresh run. It says something about the program only
  // together with the byte-for-byte test, which ties the constant to the real output of `lint
  // --help`.
  EXPECT_NE(kLintLongHelp.find("Exit codes: 0 = no findings, 1 = findings (or files blocked by "
                               "parse errors), 2 = usage/IO error."),
            std::string_view::npos);
}

// The expected texts come from the command tree itself, so a command or option added to
// `program()` is checked here without a new row. The pages are rendered directly with
// `render_help`, where an empty name selects the top page.
TEST(CliHelpTest, EveryHelpTextAppearsWholeOnItsPages) {
  const ProgramSpec &tree = program();
  for (const bool long_help : {false, true}) {
    // The searches need text without colour codes, because an escape sequence inside a phrase
    // would break the match.
    const std::string top = render_help("", long_help).plain();
    EXPECT_NE(top.find(tree.about), std::string::npos);
    for (const ArgSpec &global : tree.global_args) {
      EXPECT_NE(top.find(global.help), std::string::npos) << global.id;
    }
    for (const PossibleValue &value : kColorChoiceValues) {
      // The short page lists bare names, as in `[possible values: auto, always, never]`, while the
      // long one explains each value, as in `- never:  Never colorize`. The text searched for
      // therefore depends on the page.
      EXPECT_NE(top.find(long_help ? value.help : value.name), std::string::npos) << value.name;
    }
    for (const CommandSpec &command : tree.subcommands) {
      SCOPED_TRACE(std::string(command.name) + (long_help ? " --help" : " -h"));
      // The two leading spaces and the trailing one match the name as an entry in the command
      // list, such as `  lsp          Run the language server`. Without them a mention of the word
      // in some help text would be enough.
      EXPECT_NE(top.find("  " + std::string(command.name) + " "), std::string::npos);
      EXPECT_NE(top.find(command.about), std::string::npos);
      // `parse` and `index` declare their own `--quiet` without a short form, so their pages show
      // `--quiet` alone and the search for `-q, --quiet` below must fail. On the `lint` page the
      // global option is listed and the search must succeed.
      const std::string page = render_help(command.name, long_help).plain();
      // A command without a long about text opens its long page with the short one, as
      // `completions --help` does. `&&` binds tighter than `?:`, so both conditions together
      // choose the text.
      EXPECT_TRUE(page.starts_with(long_help && !command.long_about.empty() ? command.long_about
                                                                            : command.about));
      for (const ArgSpec &arg : command.args) {
        EXPECT_NE(page.find(arg.help), std::string::npos) << arg.id;
        EXPECT_NE(page.find(display_arg(arg)), std::string::npos) << arg.id;
        for (const PossibleValue &value : choice_values(arg.choices)) {
          // A value without help falls back to its name, as the shells do on the long
          // `completions` page. The fallback also keeps the check meaningful, since searching for
          // an empty string succeeds on every page.
          const std::string_view shown = long_help && !value.help.empty() ? value.help : value.name;
          EXPECT_NE(page.find(shown), std::string::npos) << value.name;
        }
      }
      // Global options are listed unless the subcommand has its own of that id.
      EXPECT_EQ(page.find("-q, --quiet") != std::string::npos,
                command.find_arg("quiet") == nullptr);
      // `-V, --version` belongs to the top page only, so no subcommand page may list it, short or
      // long.
      EXPECT_EQ(page.find("--version"), std::string::npos);
    }
  }
}

// The default is stated twice: in the help text of the value and as `[default: pretty]` after the
// list of values. Both are checked so that they cannot drift apart unnoticed.
TEST(CliHelpTest, ThePrettyFormatIsMarkedAsTheDefault) {
  const std::string_view help = output_format_possible_value(OutputFormat::Pretty).help;
  EXPECT_TRUE(help.starts_with("Annotated multi-line snippets ("));
  EXPECT_NE(help.find("default"), std::string_view::npos);
  EXPECT_NE(help.find("annotated-snippet style of compiler diagnostics"), std::string_view::npos);
  EXPECT_NE(kLintLongHelp.find("[default: pretty]"), std::string_view::npos);
}

TEST(CliHelpTest, VersionIsOneLineOnStandardOutput) {
  // The list holds character pointers, and each pass builds a fresh string from one, which
  // `run_cli` then receives as a list of one argument.
  for (const std::string flag : {"--version", "-V"}) {
    const auto result = run_cli({flag});
    EXPECT_EQ(result.exit_code, 0);
    // The version number is written out, so this line has to change together with the program's
    // version.
    EXPECT_EQ(result.out, "orvex 0.25.0\n");
    EXPECT_EQ(result.err, "");
  }
}

// The text equals that of `orvex -h`, but it goes to standard error with exit code 2, so a script
// that forgets the command sees a failure and gets nothing on standard output.
TEST(CliHelpTest, NoArgumentsShowTheHelpAsAnErrorReport) {
  const auto result = run_cli({});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, kProgramShortHelp);
}

// `NO_COLOR` turns colour off only with a value: set but empty leaves it on.
TEST(CliHelpTest, OnlyANonEmptyNoColorTurnsColourOff) {
  // A null pointer stands for a variable that is not set, which is how `getenv` reports it.
  EXPECT_FALSE(no_color_requested(nullptr));
  EXPECT_FALSE(no_color_requested(""));
  EXPECT_TRUE(no_color_requested("1"));
  // The value is not interpreted: `0` asks for no colour just as `1` does.
  EXPECT_TRUE(no_color_requested("0"));
}

// The colour of help (standard output) and of error reports (standard
// error): `--color` decides, even on a command line that does not parse;
// under `auto` a terminal is coloured unless NO_COLOR holds a value.
TEST(CliHelpTest, HelpAndErrorsHonourColorAndNoColor) {
  // The codes are ANSI styles: `1;32` is bold green for the heading, `1;36` bold cyan for the
  // command, and `0` resets. Only this fragment is searched for, so the rest of the coloured page
  // is not pinned here.
  const std::string coloured_usage = "\x1b[1;32mUsage:\x1b[0m \x1b[1;36morvex parse\x1b[0m";
  // The complete report, compared for equality below. The rejected argument is yellow (`33`), and
  // the placeholders in the usage line are plain cyan (`36`), unlike the bold cyan of the command
  // name.
  const std::string coloured_error =
      "\x1b[1;31merror:\x1b[0m unexpected argument '\x1b[33m--bogus\x1b[0m' found\n\n"
      "\x1b[1;32mUsage:\x1b[0m \x1b[1;36morvex format\x1b[0m \x1b[36m[OPTIONS]\x1b[0m "
      "\x1b[36m[PATH]...\x1b[0m\n\n"
      "For more information, try '\x1b[1;36m--help\x1b[0m'.\n";
  // arguments, console facts, whether the output is coloured
  struct Case {
    std::vector<std::string> args;
    ConsoleFacts facts;
    bool coloured;
  };
  const ConsoleFacts pipe{};
  const ConsoleFacts terminal{.stdout_is_terminal = true, .stderr_is_terminal = true};
  // The wish for no colour is passed in as a fact that is already decided. How the variable's
  // value leads to that decision is covered by the test of `no_color_requested`.
  const ConsoleFacts terminal_no_color{
      .stdout_is_terminal = true, .stderr_is_terminal = true, .no_color = true};
  // The rows cover `auto` first, then an explicit choice that overrides the console: `always`
  // colours a pipe and even wins over NO_COLOR, and `never` keeps a terminal plain. The option is
  // also tried after the subcommand and in the `--color=always` form. In the last row it follows
  // `--bogus`, so the choice has to be found beyond the argument that stops parsing.
  const Case cases[] = {
      {{"parse", "-h"}, pipe, false},
      {{"parse", "-h"}, terminal, true},
      {{"parse", "-h"}, terminal_no_color, false},
      {{"--color", "always", "parse", "-h"}, pipe, true},
      {{"parse", "--color=always", "-h"}, terminal_no_color, true},
      {{"--color", "never", "parse", "-h"}, terminal, false},
      {{"format", "--bogus"}, pipe, false},
      {{"format", "--bogus"}, terminal, true},
      {{"format", "--bogus"}, terminal_no_color, false},
      {{"--color", "always", "format", "--bogus"}, pipe, true},
      {{"format", "--bogus", "--color", "never"}, terminal, false},
  };
  for (const Case &test_case : cases) {
    std::string trace;
    // Joining all arguments gives a trace such as `parse -h coloured`, since the first argument
    // alone would not tell these rows apart.
    for (const std::string &arg : test_case.args) {
      trace += arg + " ";
    }
    SCOPED_TRACE(trace + (test_case.coloured ? "coloured" : "plain"));
    const auto result = run_cli(test_case.args, test_case.facts);
    // Help fills standard output and errors fill standard error, so the stream that is not empty
    // is the one to inspect. Both operands are members of `result`, so the reference stays valid
    // for the whole pass.
    const std::string &text = result.out.empty() ? result.err : result.out;
    // A single escape character counts as colour, so a plain row must contain none at all.
    EXPECT_EQ(text.find('\x1b') != std::string::npos, test_case.coloured);
    // An empty standard output marks the `--bogus` rows, whose report is compared whole, while
    // coloured help is searched for the usage fragment. Plain rows need nothing beyond the check
    // above.
    if (result.out.empty() && test_case.coloured) {
      EXPECT_EQ(result.err, coloured_error);
    } else if (test_case.coloured) {
      EXPECT_NE(result.out.find(coloured_usage), std::string::npos);
    }
  }
}

// An invalid value exercises styles that the unknown argument above does not: the argument's name
// is bold cyan and every possible value is green (`32`), with the commas and brackets left
// unstyled. `--color always` makes the result independent of the console.
TEST(CliHelpTest, ErrorReportsUseTheStylesOfTheirRoles) {
  const auto result = run_cli({"--color", "always", "completions", "tcsh"});
  // Only the part before the first blank line is compared, which leaves out whatever follows the
  // list of values. The single line break before `[possible values:` does not end it. Without a
  // blank line `find` would return `npos`, and `substr` would then take the whole text.
  EXPECT_EQ(result.err.substr(0, result.err.find("\n\n")),
            "\x1b[1;31merror:\x1b[0m invalid value '\x1b[33mtcsh\x1b[0m' for "
            "'\x1b[1;36m<SHELL>\x1b[0m'\n  [possible values: \x1b[32mbash\x1b[0m, "
            "\x1b[32melvish\x1b[0m, \x1b[32mfish\x1b[0m, \x1b[32mpowershell\x1b[0m, "
            "\x1b[32mzsh\x1b[0m]");
}

} // namespace
} // namespace orvex::cli
