// The entry function: dispatch to plugged-in handlers with the record's
// options, configuration choice and global flags; subcommands without a
// handler; broken invariants and failed writes; usage errors of drivers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/cli/run.hpp"
#include "src/commands/handlers.hpp"
#include "tests/cli/cli_test_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::cli {
namespace {

using testing::run_cli;

// No handlers are passed, so `run_cli` falls back to a default `CommandHandlers` in which none is
// set. Each name must still be recognised as a subcommand and end in its own message on standard
// error with exit code 2, leaving standard output empty.
TEST(CliRunTest, SubcommandsWithoutAHandlerAreNotAvailableYet) {
  // The loop variable is a `std::string`, not a `const char *`, so that the expected message below
  // can be joined with `+`.
  for (const std::string name : {"parse", "format", "lint", "index", "lsp", "init"}) {
    const auto result = run_cli({name});
    EXPECT_EQ(result.exit_code, 2) << name;
    EXPECT_EQ(result.out, "") << name;
    EXPECT_EQ(result.err, "error: the `" + name + "` command is not available yet\n") << name;
  }
}

TEST(CliRunTest, HandlersGetTheirOptionsTheConfigChoiceAndTheFlags) {
  // Copies taken inside the handler, because the context and its console are gone once `run_cli`
  // returns. They start empty, which tells a handler that was never called from one that got
  // default values.
  std::optional<CliCommand::Format> seen_options;
  std::optional<ConfigSelection> seen_selection;
  std::optional<GlobalFlags> seen_flags;
  CommandHandlers handlers;
  handlers.format = [&](const CliCommand::Format &options, CommandContext &context) {
    seen_options = options;
    seen_selection = context.config_selection;
    seen_flags = context.flags;
    context.console.out("formatted\n");
    // Neither the 0 of success nor the 2 that failed runs give in these tests, so an exit code of
    // 1 can only have come from the handler.
    return 1;
  };
  // Global options stand on both sides of the subcommand: `--config c.toml` and `-v` before
  // `format`, `--color never` after its path. All of them must land in the context, leaving only
  // `a.R` and `--check` in the options of `format`.
  const auto result = run_cli(
      {"--config", "c.toml", "-v", "format", "--check", "a.R", "--color", "never"}, {}, handlers);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "formatted\n");
  // Stops the test here if the handler did not run, since the lines below dereference the
  // optionals. Checking one is enough: the handler sets all three together.
  ASSERT_TRUE(seen_options.has_value());
  EXPECT_EQ(*seen_options, (CliCommand::Format{.paths = {Path("a.R")}, .check = true}));
  EXPECT_EQ(*seen_selection, (ConfigSelection{Path("c.toml"), false}));
  EXPECT_EQ(*seen_flags,
            (GlobalFlags{.quiet = false, .verbose = true, .color = ColorChoice::Never}));

  // Each subcommand reaches its own handler.
  std::vector<std::string> called;
  CommandHandlers all;
  // The handlers here all return 0, so the exit code cannot tell them apart; the name each one
  // appends to `called` does.
  all.parse = [&](const CliCommand::Parse &, CommandContext &) {
    called.push_back("parse");
    return 0;
  };
  all.lint = [&](const CliCommand::Lint &, CommandContext &) {
    called.push_back("lint");
    return 0;
  };
  all.index = [&](const CliCommand::Index &, CommandContext &) {
    called.push_back("index");
    return 0;
  };
  all.lsp = [&](const CliCommand::Lsp &, CommandContext &) {
    called.push_back("lsp");
    return 0;
  };
  for (const std::string name : {"parse", "lint", "index", "lsp"}) {
    EXPECT_EQ(run_cli({name}, {}, all).exit_code, 0);
  }
  // Comparing the whole list in order also catches a handler that is called twice or in place of
  // another.
  EXPECT_EQ(called, (std::vector<std::string>{"parse", "lint", "index", "lsp"}));
}

TEST(CliRunTest, ABrokenInvariantInAHandlerIsAnError) {
  CommandHandlers handlers;
  // The return type has to be written out: the body only throws, so it would otherwise be deduced
  // as `void`, not the `int` a handler returns.
  handlers.lsp = [](const CliCommand::Lsp &, CommandContext &) -> int {
    throw InvariantError("the server state lost its documents");
  };
  // `run_cli` catches nothing itself, so the exception has to be turned into an exit code and a
  // message inside `run`.
  const auto result = run_cli({"lsp"}, {}, handlers);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, "error: the server state lost its documents\n");
}

TEST(CliRunTest, AFailedWriteToStandardOutputEndsTheRunWithAnError) {
  const ConsoleFacts broken{.stdout_fails = true};
  // Here the output comes from a real handler, while the `--help` run below has no handlers at
  // all; both ways of writing must report the failure alike.
  const auto result = run_cli({"completions", "bash"}, broken, commands::all_handlers());
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, "error: failed to write to stdout: Broken pipe\n");
  const auto help = run_cli({"--help"}, broken);
  EXPECT_EQ(help.exit_code, 2);
  EXPECT_EQ(help.err, "error: failed to write to stdout: Broken pipe\n");
}

TEST(CliRunTest, AFailedWriteEndsAJsonLintReportThatIsWrittenAsItIsRendered) {
  // Enough findings that the report is written in several pieces: the run
  // stops at the first failed one and names it once.
  const orvex::testing::TempDir dir;
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    text += "x <- T\n";
  }
  const std::string file = dir.write("many.R", text);
  const ConsoleFacts broken{.stdout_fails = true};
  const auto result =
      run_cli({"--no-config", "lint", "--output", "json", file}, broken, commands::all_handlers());
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  // An exact match, so a second message for a later piece would fail the test.
  EXPECT_EQ(result.err, "error: failed to write to stdout: Broken pipe\n");
}

TEST(CliRunTest, DriversReportUsageErrorsAgainstTheirSubcommand) {
  // subcommand, colour, the report
  struct Case {
    std::string subcommand;
    ColorChoice color;
    std::string err;
  };
  // `format` and `parse` get their own usage line, the latter with escape codes around its parts;
  // `nosuch` names no subcommand and falls back to the usage of the whole program.
  const Case cases[] = {
      {"format", ColorChoice::Never,
       "error: `-` reads from stdin and cannot be combined with other paths\n\n"
       "Usage: orvex format [OPTIONS] [PATH]...\n\n"
       "For more information, try '--help'.\n"},
      {"parse", ColorChoice::Always,
       "\x1b[1;31merror:\x1b[0m `-` reads from stdin and cannot be combined with other paths\n\n"
       "\x1b[1;32mUsage:\x1b[0m \x1b[1;36morvex parse\x1b[0m \x1b[36m[OPTIONS]\x1b[0m "
       "\x1b[36m[FILE]\x1b[0m\n\n"
       "For more information, try '\x1b[1;36m--help\x1b[0m'.\n"},
      {"nosuch", ColorChoice::Never,
       "error: `-` reads from stdin and cannot be combined with other paths\n\n"
       "Usage: orvex [OPTIONS] <COMMAND>\n\n"
       "For more information, try '--help'.\n"},
  };
  for (const Case &test_case : cases) {
    // A new console for each case, so that the captured text holds one report only.
    Console console = Console::captured({});
    CommandContext context{{}, {.color = test_case.color}, console};
    EXPECT_EQ(report_usage_error(context, test_case.subcommand, ArgErrorKind::ArgumentConflict,
                                 "`-` reads from stdin and cannot be combined with other paths"),
              2);
    EXPECT_EQ(console.captured_err(), test_case.err) << test_case.subcommand;
    EXPECT_EQ(console.captured_out(), "");
  }
}

} // namespace
} // namespace orvex::cli
