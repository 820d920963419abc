// The `init` subcommand: writes a starter orvex.toml into the working
// directory, every key commented out so that the file changes nothing until
// it is edited.
#pragma once

#include <string_view>

#include "orvex-base/error.hpp"
#include "orvex-base/path.hpp"
#include "src/cli/command_record.hpp"
#include "src/cli/console.hpp"
#include "src/cli/run.hpp"

namespace orvex::commands {

/// The starter configuration: 32 lines, each ending in a line feed. It shows
/// every top-level key and table with its default value; `[format]` and
/// `[lint]` are live table headers, everything else is a comment. The
/// `extend`, `select`, `extend-functions` and `[compat]` lines are examples.
inline constexpr std::string_view kStarterConfig =
    "# orvex configuration. All keys are optional; values shown are the defaults.\n"
    "\n"
    "# Load another config first; this file overrides its settings.\n"
    "# extend = \"../shared/orvex.toml\"\n"
    "\n"
    "# Gitignore-style patterns to skip; applies to both `format` and `lint`.\n"
    "# `exclude` replaces the built-in default set (shown below); use\n"
    "# `extend-exclude` to add patterns while keeping the defaults.\n"
    "# exclude = [\".git/\", \"renv/\", \"revdep/\", \"cpp11.R\", \"RcppExports.R\", "
    "\"extendr-wrappers.R\", \"import-standalone-*.R\"]\n"
    "# extend-exclude = []\n"
    "\n"
    "[format]\n"
    "# line-width = 80\n"
    "# indent-width = 2\n"
    "# line-ending = \"auto\"  # auto | lf | crlf | native\n"
    "# roxygen = true\n"
    "# description = true\n"
    "\n"
    "[lint]\n"
    "# select = [\"...\"]  # if set, only these rules run\n"
    "# ignore = []        # rules to disable\n"
    "\n"
    "# A few rules take options of their own, in a table named after the rule ID.\n"
    "# `functions` replaces the rule's built-in set; `extend-functions` adds to it.\n"
    "# [lint.rules.undesirable-function]\n"
    "# extend-functions = { sapply = \"use `vapply()` for a stable return type\" }\n"
    "\n"
    "# Minimum supported tool versions (plain strings; the key is the `>=` floor).\n"
    "# When unset, derived from the package DESCRIPTION where possible.\n"
    "# [compat]\n"
    "# r = \"4.1\"\n"
    "# roxygen2 = \"7.3.2\"\n";

/// Writes the starter configuration to `working_directory`/orvex.toml and
/// returns the exit code.
/// - The working directory is unknown: "error: failed to determine current
///   directory: REASON", 2.
/// - Without `force` the file is created only if nothing exists under that
///   name, in one step (no other process can slip in between the test and
///   the creation): otherwise "error: PATH already exists; pass --force to
///   overwrite", 2, and the existing entry is untouched.
/// - With `force` the file is replaced atomically: readers see the old file
///   or the new one, never a part. A symbolic link of that name, live or
///   dangling, is replaced by the new file; what it points to is untouched.
/// - A failed write: "error: failed to write PATH: REASON", 2; no partly
///   written file is left behind.
/// - Success: "Wrote PATH" on standard output unless `quiet`; 0.
int run_init(const cli::CliCommand::Init &options, bool quiet,
             const Result<Path> &working_directory, cli::Console &console);

/// The `init` driver: `run_init` in the process's working directory, quiet
/// as the global flags say.
int run_init_command(const cli::CliCommand::Init &options, cli::CommandContext &context);

} // namespace orvex::commands
