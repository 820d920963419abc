// Shell completion scripts, generated from the command tree.
//
// Every script completes the subcommand names, each level's options (the
// global options before and after the subcommand name, less those a
// subcommand replaces with its own), the values of choice options and
// positions, and file names where an argument is a path. Each script reads
// the words typed so far to find the subcommand, passing over the values of
// options that take one.
#pragma once

#include <string>

#include "src/cli/choices.hpp"

namespace orvex::cli {

/// The completion script of `shell` for the command `orvex`:
/// - bash: defines `_orvex` and registers it with `complete -F`;
/// - elvish: sets `edit:completion:arg-completer[orvex]`;
/// - fish: a list of `complete -c orvex` lines;
/// - PowerShell: a `Register-ArgumentCompleter -Native` block;
/// - zsh: a `#compdef orvex` function for `_arguments`, which registers
///   itself with `compdef` when sourced and completes when autoloaded.
std::string completion_script(CompletionShell shell);

} // namespace orvex::cli
