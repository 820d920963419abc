// The data of the command tree. Help texts stand exactly as they are shown;
// backticks and quotes inside them are part of the text.
#include "src/cli/command_tree.hpp"

#include <array>

namespace orvex::cli {

namespace {

// Lays out the whole command line as constexpr tables and offers the lookups that walk them. The
// argument arrays are gathered by span into `kSubcommands`, and those together with the global
// options and conflicts into `kProgram`, so a table has to stand above the one that refers to it.
// `program()` hands out that one object, and the find functions return pointers into its tables,
// which stay valid for the whole run. Global and subcommand options meet by id: an id in a
// subcommand's table that equals a global one switches the global off there.
constexpr std::array<ArgSpec, 5> kGlobalArgs = {{
    {.id = "config",
     .long_name = "config",
     .value_name = "PATH",
     .kind = ValueKind::Path,
     .help = "Path to an explicit `orvex.toml` (skips discovery and `ORVEX_CONFIG`)"},
    {.id = "no_config",
     .long_name = "no-config",
     .help = "Ignore all config files, including `ORVEX_CONFIG`, and use built-in defaults"},
    {.id = "color",
     .long_name = "color",
     .value_name = "WHEN",
     .kind = ValueKind::Choice,
     .choices = ChoiceSet::Color,
     // The default is the name of the first choice, so renaming that choice
     // renames the default with it.
     .default_value = kColorChoiceValues[0].name,
     .help = "When to use color in output"},
    {.id = "quiet",
     .long_name = "quiet",
     .short_name = 'q',
     .help = "Suppress informational output (errors are still shown); under `format --check` "
             "this drops the per-file diff, leaving the list of files that would be reformatted "
             "and the summary"},
    {.id = "verbose",
     .long_name = "verbose",
     .short_name = 'v',
     .help = "Print extra informational output (e.g. per-command summaries)"},
}};

// Both sides are ids from `kGlobalArgs`, hence `no_config` with an underscore and not the long
// name `no-config`. The completion code relies on `find_global` finding both, so renaming or
// removing a global option means changing its pair here in the same step.
constexpr std::array<ConflictSpec, 2> kConflicts = {{
    {"config", "no_config"},
    {"quiet", "verbose"},
}};

// Shared by `format` and `lint`, so an edit changes both help pages; `parse` and `index` carry
// their own texts.
constexpr std::string_view kPathsHelp =
    "Input file(s) or director(ies). Pass `-` for stdin, also read when paths are omitted and "
    "stdin is not a terminal";
// Both users, `format` and `lint`, set `multiple` and `split_at_commas` on `exclude`, which is
// what "repeatable or comma-separated" promises; keep the three in step.
constexpr std::string_view kExcludeHelp =
    "Additional gitignore-style exclude patterns (repeatable or comma-separated); augments the "
    "configured `exclude`/`extend-exclude`";
constexpr std::string_view kForceExcludeHelp =
    "Apply exclude patterns to files named explicitly on the command line too (they are normally "
    "always processed); for runners like pre-commit that pass staged files as arguments";

// The `quiet` entry replaces the global one inside `parse`, and as it sets no `short_name`, no
// `-q` comes with it. The array size has to match the entries: too small does not compile, too
// large adds a default `ArgSpec`, whose empty long name makes it count as positional.
constexpr std::array<ArgSpec, 3> kParseArgs = {{
    {.id = "file",
     .value_name = "FILE",
     .kind = ValueKind::Path,
     .help = "Input file. Pass `-` for stdin, also read when the path is omitted and stdin is not "
             "a terminal"},
    {.id = "quiet", .long_name = "quiet", .help = "Suppress CST output to stdout"},
    {.id = "verify",
     .long_name = "verify",
     .help = "Verify parser losslessness (input must equal CST text)"},
}};

// Designated initializers have to follow the field order of `ArgSpec`, so `multiple` stands before
// `split_at_commas` and both before `help`. The two width options leave `default_value` empty, so
// the table fills in no number when they are absent.
constexpr std::array<ArgSpec, 9> kFormatArgs = {{
    {.id = "paths",
     .value_name = "PATH",
     .kind = ValueKind::Path,
     .multiple = true,
     .help = kPathsHelp},
    {.id = "stdin_filename",
     .long_name = "stdin-filename",
     .value_name = "PATH",
     .kind = ValueKind::Path,
     .help = "Filename the stdin buffer stands for; decides which grammar it is formatted as. "
             "Without it, stdin is formatted as R"},
    {.id = "verify",
     .long_name = "verify",
     .help = "Verify idempotence and R syntax/comment preservation (does not write files)"},
    {.id = "check",
     .long_name = "check",
     .help = "Check formatting without writing changes; prints a diff for each file that would be "
             "reformatted and exits non-zero if any differ. Requires path arguments: there is no "
             "file on disk to report on when reading stdin"},
    {.id = "line_width",
     .long_name = "line-width",
     .value_name = "N",
     .kind = ValueKind::U32,
     .help = "Override the configured line width"},
    {.id = "indent_width",
     .long_name = "indent-width",
     .value_name = "N",
     .kind = ValueKind::U32,
     .help = "Override the configured indent width"},
    {.id = "exclude",
     .long_name = "exclude",
     .value_name = "PATTERN",
     .kind = ValueKind::Text,
     .multiple = true,
     .split_at_commas = true,
     .help = kExcludeHelp},
    {.id = "force_exclude", .long_name = "force-exclude", .help = kForceExcludeHelp},
    {.id = "no_cache",
     .long_name = "no-cache",
     .help = "Disable the persistent already-formatted cache (read and write) for this run; only "
             "affects `--check`"},
}};

// The default of `output` is the first name in `kOutputFormatValues`, so reordering that table
// changes the default. That `--unsafe-fixes` needs `--fix` stands only in the help text here; no
// field of `ArgSpec` expresses it.
constexpr std::array<ArgSpec, 9> kLintArgs = {{
    {.id = "paths",
     .value_name = "PATH",
     .kind = ValueKind::Path,
     .multiple = true,
     .help = kPathsHelp},
    {.id = "stdin_filename",
     .long_name = "stdin-filename",
     .value_name = "PATH",
     .kind = ValueKind::Path,
     .help = "Filename to report for stdin input (for diagnostics)"},
    {.id = "fix",
     .long_name = "fix",
     .help = "Apply safe autofixes in place and report what remains"},
    {.id = "unsafe_fixes",
     .long_name = "unsafe-fixes",
     .help = "Also apply fixes that may change behavior (requires --fix)"},
    {.id = "select",
     .long_name = "select",
     .value_name = "RULE_ID",
     .kind = ValueKind::Text,
     .multiple = true,
     .split_at_commas = true,
     .help = "Only run these rules (overrides config `select`); repeatable or comma-separated"},
    {.id = "ignore",
     .long_name = "ignore",
     .value_name = "RULE_ID",
     .kind = ValueKind::Text,
     .multiple = true,
     .split_at_commas = true,
     .help = "Disable these rules (overrides config `ignore`); repeatable or comma-separated"},
    {.id = "exclude",
     .long_name = "exclude",
     .value_name = "PATTERN",
     .kind = ValueKind::Text,
     .multiple = true,
     .split_at_commas = true,
     .help = kExcludeHelp},
    {.id = "force_exclude", .long_name = "force-exclude", .help = kForceExcludeHelp},
    {.id = "output",
     .long_name = "output",
     .value_name = "OUTPUT",
     .kind = ValueKind::Choice,
     .choices = ChoiceSet::OutputFormat,
     .default_value = kOutputFormatValues[0].name,
     .help = "Output format"},
}};

// Like `parse`, this table has its own `quiet` without a short letter. The "." of `paths` is help
// text only: `default_value` is empty, so the table itself supplies no path.
constexpr std::array<ArgSpec, 6> kIndexArgs = {{
    {.id = "paths",
     .value_name = "PATH",
     .kind = ValueKind::Path,
     .multiple = true,
     .help = "Project path(s) to scan for referenced packages (default: \".\")"},
    {.id = "force",
     .long_name = "force",
     .help = "Re-harvest even when the installed version is already indexed"},
    {.id = "no_help", .long_name = "no-help", .help = "Skip harvesting help (names only; faster)"},
    {.id = "attach_probe",
     .long_name = "attach-probe",
     .help = "Probe what each meta-package attaches by running `library()` in a fresh R session "
             "(spawns R and executes package attach hooks; also enabled by setting "
             "`ORVEX_ATTACH_PROBE`)"},
    {.id = "cache_dir",
     .long_name = "cache-dir",
     .value_name = "DIR",
     .kind = ValueKind::Path,
     .help = "Override the cache directory"},
    {.id = "quiet", .long_name = "quiet", .help = "Suppress per-package progress output"},
}};

// `choices` has to be set along with `ValueKind::Choice`; left at `None`, `choice_values` would
// return an empty list and completion would have nothing to offer.
constexpr std::array<ArgSpec, 1> kCompletionsArgs = {{
    {.id = "shell",
     .value_name = "SHELL",
     .kind = ValueKind::Choice,
     .choices = ChoiceSet::CompletionShell,
     .required = true,
     .help = "Shell to generate completions for"},
}};

// `force` is also an id in `kIndexArgs`. The two do not clash, since `find_arg` searches one
// command's table; only ids from `kGlobalArgs` reach across commands.
constexpr std::array<ArgSpec, 1> kInitArgs = {{
    {.id = "force", .long_name = "force", .help = "Overwrite an existing `orvex.toml`"},
}};

// The completion scripts list the subcommands in this order. `help` is not an entry; the
// completion code adds it from `kHelpCommandName`.
constexpr std::array<CommandSpec, 7> kSubcommands = {{
    {.name = "parse", .about = "Parse and display the CST tree for debugging", .args = kParseArgs},
    {.name = "format", .about = "Format R files and package DESCRIPTIONs", .args = kFormatArgs},
    {.name = "lint",
     .about = "Lint .R files",
     .long_about = "Lint .R files\n\nReads stdin when given `-`, or when paths are omitted and "
                   "stdin is not a terminal. Exit codes: 0 = no findings, 1 = findings (or files "
                   "blocked by parse errors), 2 = usage/IO error.",
     .args = kLintArgs},
    {.name = "index",
     .about = "Build or refresh the installed-package introspection index",
     .args = kIndexArgs},
    {.name = "lsp", .about = "Run the language server over stdio", .args = {}},
    {.name = "completions",
     .about = "Generate a shell completion script (write it to stdout)",
     .args = kCompletionsArgs},
    {.name = "init",
     .about = "Write a starter `orvex.toml` to the current directory",
     .args = kInitArgs},
}};

// The bash script and `level_key` spell the word `orvex` themselves, so changing `name` here does
// not change it there.
constexpr ProgramSpec kProgram = {
    .name = "orvex",
    .version = kVersion,
    .about = "Orvex: a language server, formatter, and linter for R",
    .global_args = kGlobalArgs,
    .conflicts = kConflicts,
    .subcommands = kSubcommands,
};

} // namespace

// Accepts the `choices` field of any argument, flags included, which lets `option_from` call it
// without looking at the kind first.
std::span<const PossibleValue> choice_values(ChoiceSet set) {
  switch (set) {
  case ChoiceSet::None:
    return {};
  case ChoiceSet::Color:
    return kColorChoiceValues;
  case ChoiceSet::OutputFormat:
    return kOutputFormatValues;
  case ChoiceSet::CompletionShell:
    return kCompletionShellValues;
  }
  // Reached only by a value outside the enumerators. As the switch has no `default`, a compiler
  // can warn when a new `ChoiceSet` is added without a case.
  return {};
}

// Compares whole ids, so in `format` the id `no_cache` is found and `no-cache` is not. Ids have to
// be unique within a command, since the scan stops at the first match.
const ArgSpec *CommandSpec::find_arg(std::string_view id) const {
  for (const ArgSpec &arg : args) {
    if (arg.id == id) {
      return &arg;
    }
  }
  return nullptr;
}

// The match is exact and case-sensitive. "help" gives null because it is not in `kSubcommands`, so
// a caller that accepts it has to test `kHelpCommandName` itself.
const CommandSpec *ProgramSpec::find_subcommand(std::string_view wanted) const {
  for (const CommandSpec &command : subcommands) {
    if (command.name == wanted) {
      return &command;
    }
  }
  return nullptr;
}

// The result is the address of the table entry itself, which `add_globals` compares to tell which
// side of a conflict an option is.
const ArgSpec *ProgramSpec::find_global(std::string_view id) const {
  for (const ArgSpec &arg : global_args) {
    if (arg.id == id) {
      return &arg;
    }
  }
  return nullptr;
}

const ProgramSpec &program() { return kProgram; }

bool global_applies_in(const ArgSpec &global, const CommandSpec *command) {
  // The null test has to come first, as the second operand dereferences `command`. For the global
  // `quiet`, `parse` finds its own entry and the result is false; `format` finds none and it is
  // true.
  return command == nullptr || command->find_arg(global.id) == nullptr;
}

} // namespace orvex::cli
