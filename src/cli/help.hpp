// Help pages, the version line and usage-error reports, rendered from the
// command tree. Help texts are printed on one line each, as written, with no
// wrapping, so every text of the tree appears whole on its page.
#pragma once

#include <string>
#include <string_view>

#include "src/cli/args.hpp"
#include "src/cli/command_tree.hpp"
#include "src/cli/styled_text.hpp"

namespace orvex::cli {

/// The usage line of the program (`command` null) or a subcommand:
/// "Usage: orvex format [OPTIONS] [PATH]...".
StyledText render_usage(const CommandSpec *command);

/// The help page of the program (empty name), a subcommand, or the `help`
/// subcommand. The short page lists each argument on one line with its help
/// text, default and possible values; the long page gives each argument a
/// block, lists choices with their help texts, and shows a subcommand's long
/// about text. An unknown name is a broken invariant (the parser accepts
/// only defined names).
StyledText render_help(std::string_view command_name, bool long_help);

/// "orvex 0.25.0" and a line feed.
std::string render_version();

/// The report of a command-line error: "error: MESSAGE", the usage of the
/// command the error belongs to and a pointer to `--help`; for a run with no
/// arguments at all, the program's help page.
StyledText render_arg_error(const ArgError &error);

} // namespace orvex::cli
