// The completion scripts: picks the script writer of the shell (one file per
// shell under `completions/`).
#include "src/cli/completions.hpp"

#include <vector>

#include "src/cli/completions/common.hpp"

namespace orvex::cli {

std::string completion_script(CompletionShell shell) {
  const std::vector<completions::Level> levels = completions::build_levels();
  switch (shell) {
  case CompletionShell::Bash:
    return completions::bash_script(levels);
  case CompletionShell::Elvish:
    return completions::elvish_script(levels);
  case CompletionShell::Fish:
    return completions::fish_script(levels);
  case CompletionShell::PowerShell:
    return completions::powershell_script(levels);
  case CompletionShell::Zsh:
    return completions::zsh_script(levels);
  }
  return {};
}

} // namespace orvex::cli
