// `orvex init`: the starter configuration byte for byte, exclusive creation
// without --force, atomic replacement with it (of a link of that name too,
// never of what it points to), and the error texts.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "src/commands/handlers.hpp"
#include "src/commands/init_command.hpp"
#include "src/config/config.hpp"
#include "src/config/loading.hpp"
#include "tests/cli/binary_support.hpp"
#include "tests/cli/cli_test_support.hpp"

namespace orvex::commands {
namespace {

using namespace orvex::cli;

namespace fs = std::filesystem;
using cli::testing::ScratchDirectory;

// A file that cannot be opened reads as an empty string, because the iterators over a failed
// stream are equal at once. Binary mode keeps the bytes as they are on disk, so the comparisons
// with kStarterConfig are exact.
std::string read_text(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The exit code starts at -1, a value no test here expects, so a result that was never filled in
// cannot pass for success (0) or failure (2).
struct InitRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Calls run_init inside the test process with a capturing console. The directory is passed as an
// argument, so the working directory of the test process plays no part and need not be changed.
InitRun init_in(const fs::path &directory, bool force, bool quiet) {
  Console console = Console::captured({});
  InitRun run;
  run.exit_code = run_init(CliCommand::Init{force}, quiet, Path(directory), console);
  run.out = console.captured_out();
  run.err = console.captured_err();
  return run;
}

TEST(InitTest, TheStarterConfigurationIsTheseThirtyTwoLines) {
  const std::vector<std::string> lines = {
      "# orvex configuration. All keys are optional; values shown are the defaults.",
      "",
      "# Load another config first; this file overrides its settings.",
      "# extend = \"../shared/orvex.toml\"",
      "",
      "# Gitignore-style patterns to skip; applies to both `format` and `lint`.",
      "# `exclude` replaces the built-in default set (shown below); use",
      "# `extend-exclude` to add patterns while keeping the defaults.",
      "# exclude = [\".git/\", \"renv/\", \"revdep/\", \"cpp11.R\", \"RcppExports.R\", "
      "\"extendr-wrappers.R\", \"import-standalone-*.R\"]",
      "# extend-exclude = []",
      "",
      "[format]",
      "# line-width = 80",
      "# indent-width = 2",
      "# line-ending = \"auto\"  # auto | lf | crlf | native",
      "# roxygen = true",
      "# description = true",
      "",
      "[lint]",
      "# select = [\"...\"]  # if set, only these rules run",
      "# ignore = []        # rules to disable",
      "",
      "# A few rules take options of their own, in a table named after the rule ID.",
      "# `functions` replaces the rule's built-in set; `extend-functions` adds to it.",
      "# [lint.rules.undesirable-function]",
      "# extend-functions = { sapply = \"use `vapply()` for a stable return type\" }",
      "",
      "# Minimum supported tool versions (plain strings; the key is the `>=` floor).",
      "# When unset, derived from the package DESCRIPTION where possible.",
      "# [compat]",
      "# r = \"4.1\"",
      "# roxygen2 = \"7.3.2\"",
  };
  // Adjacent string literals join into one element, as the long `exclude` line above does on
  // purpose. A comma lost between two other lines would join them the same way, and the count
  // would drop to 31.
  ASSERT_EQ(lines.size(), 32U);
  std::string expected;
  for (const std::string &line : lines) {
    // The last line gets its newline too, so the expected text ends in a line break.
    expected += line + "\n";
  }
  EXPECT_EQ(kStarterConfig, expected);
  EXPECT_EQ(kStarterConfig.find('\r'), std::string_view::npos);
}

// Ties the text of the starter file to the list the configuration code uses: a pattern added,
// removed or reordered in one but not in the other fails here.
TEST(InitTest, TheExcludeLineShowsTheBuiltInPatterns) {
  std::string shown = "# exclude = [";
  const std::vector<std::string> patterns = config::default_exclude_patterns();
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    // The separator goes before each element but the first. Patterns `.git/` and `renv/` give
    // `".git/"` and then `, "renv/"`, so no trailing comma has to be removed.
    shown += (i > 0 ? ", \"" : "\"") + patterns[i] + "\"";
  }
  // With the bracket and the newline in the searched text, the match must run to the end of the
  // line; further patterns after the last expected one would make it fail.
  shown += "]\n";
  EXPECT_NE(kStarterConfig.find(shown), std::string_view::npos);
}

// The settings in the starter text are commented out and just the [format] and [lint] headers are
// live, so loading it must give the same value as a default-constructed Config.
TEST(InitTest, TheWrittenFileLoadsAsTheBuiltInDefaults) {
  ScratchDirectory directory;
  ASSERT_EQ(init_in(directory.path(), false, true).exit_code, 0);
  const auto loaded = config::load_config_file(Path(directory.path() / "orvex.toml"));
  ASSERT_TRUE(loaded.has_value()) << config::display_config_error(loaded.error());
  EXPECT_EQ(*loaded, config::Config{});
}

// The three runs share one directory and depend on their order: the first creates the file, the
// second meets it, and the third replaces it.
TEST(InitTest, WritesOnceAndRefusesToOverwriteWithoutForce) {
  ScratchDirectory directory;
  const fs::path target = directory.path() / "orvex.toml";
  const InitRun first = init_in(directory.path(), false, false);
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.out, "Wrote " + target.string() + "\n");
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(read_text(target), kStarterConfig);

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next run. It differs from the starter text, which lets the later reads tell a refusal from a
  // rewrite.
  std::ofstream(target, std::ios::binary) << "edited = true\n";
  const InitRun second = init_in(directory.path(), false, false);
  EXPECT_EQ(second.exit_code, 2);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err,
            "error: " + target.string() + " already exists; pass --force to overwrite\n");
  EXPECT_EQ(read_text(target), "edited = true\n");

  const InitRun forced = init_in(directory.path(), true, false);
  EXPECT_EQ(forced.exit_code, 0);
  EXPECT_EQ(forced.out, "Wrote " + target.string() + "\n");
  EXPECT_EQ(read_text(target), kStarterConfig);
}

TEST(InitTest, QuietPrintsNothingOnSuccess) {
  ScratchDirectory directory;
  const InitRun run = init_in(directory.path(), false, true);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

TEST(InitTest, ADirectoryOrALinkOfThatNameBlocksTheWrite) {
  ScratchDirectory directory;
  const fs::path target = directory.path() / "orvex.toml";
  fs::create_directory(target);
  const InitRun blocked = init_in(directory.path(), false, false);
  EXPECT_EQ(blocked.exit_code, 2);
  EXPECT_EQ(blocked.err,
            "error: " + target.string() + " already exists; pass --force to overwrite\n");
  // Force replaces a file but not a directory: the run gets past the check for an existing name
  // and then fails with the system's own error text.
  const InitRun forced = init_in(directory.path(), true, false);
  EXPECT_EQ(forced.exit_code, 2);
  EXPECT_EQ(forced.out, "");
  EXPECT_EQ(forced.err, "error: failed to write " + target.string() + ": Is a directory\n");
  EXPECT_TRUE(fs::is_directory(target));

  // A dangling link is something under that name too; nothing is created
  // where it points.
  fs::remove(target);
  // A check that follows links would report this name as free, since its target does not exist.
  // The run must still refuse, which shows that the link itself counts as existing.
  fs::create_symlink(directory.path() / "elsewhere.toml", target);
  EXPECT_EQ(init_in(directory.path(), false, false).exit_code, 2);
  EXPECT_FALSE(fs::exists(directory.path() / "elsewhere.toml"));
}

TEST(InitTest, ForceReplacesALinkOfThatNameAndLeavesWhatItPointsTo) {
  // The link's target lies outside the directory, as a shared
  // configuration would; the dangling link points where no file is.
  struct Case {
    const char *name;
    bool target_exists;
  };
  const Case cases[] = {{"live link", true}, {"dangling link", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    // The project is a subdirectory so that the shared file lies beside it, not in it; the count
    // of entries at the end then covers the project alone.
    const fs::path directory = scratch.path() / "project";
    const fs::path elsewhere = scratch.path() / "shared.toml";
    const fs::path target = directory / "orvex.toml";
    fs::create_directory(directory);
    if (c.target_exists) {
      std::ofstream(elsewhere, std::ios::binary) << "[format]\nline-width = 100\n";
    }
    // Creating a link does not need its target to exist, so the same call serves both cases.
    fs::create_symlink(elsewhere, target);

    cli::testing::BinaryOptions options;
    options.working_directory = directory;
    // Runs the real program, which takes the directory from its working directory rather than from
    // an argument as init_in does.
    const cli::testing::BinaryRun run = cli::testing::run_orvex({"init", "--force"}, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Wrote " + target.string() + "\n");
    EXPECT_EQ(run.err, "");
    // is_symlink looks at the name itself while is_regular_file follows links. The second check
    // alone would also pass if the starter text had been written through the live link.
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_EQ(read_text(target), kStarterConfig);
    if (c.target_exists) {
      EXPECT_EQ(read_text(elsewhere), "[format]\nline-width = 100\n");
    } else {
      // Writing through the dangling link would have created this file.
      EXPECT_FALSE(fs::exists(elsewhere));
    }
    // Nothing but the new file is left in the directory: no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);
  }
}

TEST(InitTest, AnUnwritableDirectoryIsReported) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "permissions do not bind the superuser";
  }
  ScratchDirectory directory;
  // Write permission alone is withheld. Search permission stays, so names in the directory can
  // still be looked up, which the final existence check needs, and the failure comes from creating
  // the file.
  fs::permissions(directory.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const InitRun run = init_in(directory.path(), false, false);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "error: failed to write " + (directory.path() / "orvex.toml").string() +
                         ": Permission denied\n");
  EXPECT_FALSE(fs::exists(directory.path() / "orvex.toml"));
}

// The directory argument of run_init holds either a path or the reason there is none. Given a
// reason, the command ends with code 2 and puts that text in its message.
TEST(InitTest, AnUnknownWorkingDirectoryIsReported) {
  Console console = Console::captured({});
  const int code = run_init(CliCommand::Init{}, false, fail("No such file or directory"), console);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(console.captured_err(),
            "error: failed to determine current directory: No such file or directory\n");
}

TEST(InitTest, RunsFromTheCommandLineInTheWorkingDirectory) {
  ScratchDirectory directory;
  // The working directory belongs to the whole process, so it is saved here and restored before
  // the results are checked; the scratch directory is then no longer the current one when it goes
  // out of scope.
  const fs::path previous = fs::current_path();
  fs::current_path(directory.path());
  const auto result = cli::testing::run_cli({"-q", "init"}, {}, all_handlers());
  // The first run has already written the file, so this one succeeds only with --force.
  const auto again = cli::testing::run_cli({"init", "--force"}, {}, all_handlers());
  fs::current_path(previous);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(again.exit_code, 0);
  // Just the two ends of the path are compared, because the system may spell the current directory
  // differently from the scratch path, for instance when a parent directory is a link.
  EXPECT_TRUE(again.out.starts_with("Wrote /"));
  EXPECT_TRUE(again.out.ends_with("/orvex.toml\n"));
  EXPECT_EQ(read_text(directory.path() / "orvex.toml"), kStarterConfig);
}

} // namespace
} // namespace orvex::commands
