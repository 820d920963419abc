// The PowerShell script: a native argument completer that finds the
// subcommand, then switches on the level (and option) for the results.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/cli/completions/common.hpp"

namespace orvex::cli::completions {

namespace {

// PowerShell expands nothing inside single quotes, so `$` and backticks need no care and a quote
// is doubled: `it's` becomes `'it''s'`.
std::string ps_quote(std::string_view text) { return "'" + replace_all(text, "'", "''") + "'"; }

// One completion result; PowerShell requires a non-empty tooltip.
std::string ps_result(std::string_view text, std::string_view kind, std::string_view tooltip) {
  // `text` serves both as the inserted text and as the listed one. `kind` goes in unquoted and
  // must name a member of `CompletionResultType`.
  return "[CompletionResult]::new(" + ps_quote(text) + ", " + ps_quote(text) +
         ", [CompletionResultType]::" + std::string(kind) + ", " +
         ps_quote(tooltip.empty() ? text : tooltip) + ")";
}

// Each line written is an expression whose value the script collects in `$completions`, so no
// separator is needed. `values` is ignored for `Commands`, which takes its list from
// `command_values`.
void append_ps_values(std::string &out, ValueCompletion completion,
                      std::span<const PossibleValue> values, std::string_view indent) {
  switch (completion) {
  case ValueCompletion::Choices:
    for (const PossibleValue &value : values) {
      out += std::string(indent) + ps_result(value.name, "ParameterValue", value.help) + "\n";
    }
    break;
  case ValueCompletion::Commands:
    for (const PossibleValue &command : command_values()) {
      out += std::string(indent) + ps_result(command.name, "ParameterValue", command.help) + "\n";
    }
    break;
  case ValueCompletion::Files:
  case ValueCompletion::None:
    // No results: PowerShell falls back to its own path completion.
    break;
  }
}

} // namespace

std::string powershell_script(const std::vector<Level> &levels) {
  // `using namespace` has to come before other statements in a PowerShell script; it lets the
  // result lines name `CompletionResult` without its namespace.
  std::string out = "# PowerShell completion for orvex\n"
                    "using namespace System.Management.Automation\n"
                    "using namespace System.Management.Automation.Language\n"
                    "\n"
                    "Register-ArgumentCompleter -Native -CommandName 'orvex' -ScriptBlock {\n"
                    "    param($wordToComplete, $commandAst, $cursorPosition)\n"
                    "\n"
                    "    $valueOptions = @{\n";
  for (const Level &level : levels) {
    // A level with no value options gets `@()`, for which `-contains` is false.
    out += "        " + ps_quote(level_key(level)) + " = @(";
    bool first = true;
    for (std::string_view word : level.value_option_words()) {
      out += (first ? "" : ", ") + ps_quote("--" + std::string(word));
      first = false;
    }
    out += ")\n";
  }
  // Element 0 is the program, so the loop starts at 1. The two breaks keep the word being
  // completed out. In `orvex abc`, `abc` spans offsets 6 to 9: at cursor 9 it is still being typed
  // and $command stays 'orvex'; after a blank, at cursor 10 with an empty word, $command becomes
  // 'orvex;abc'. If $skip is true at the end, the current word is the value of $previous.
  out += "    }\n"
         "\n"
         "    # Find the subcommand, passing over the values of options.\n"
         "    $command = 'orvex'\n"
         "    $previous = ''\n"
         "    $skip = $false\n"
         "    $elements = $commandAst.CommandElements\n"
         "    for ($i = 1; $i -lt $elements.Count; $i++) {\n"
         "        $element = $elements[$i]\n"
         "        if ($element.Extent.StartOffset -ge $cursorPosition) { break }\n"
         "        if ($wordToComplete -ne '' -and $element.Extent.EndOffset -ge $cursorPosition) "
         "{ break }\n"
         "        $text = $element.Extent.Text\n"
         "        if ($skip) {\n"
         "            $skip = $false\n"
         "        } elseif ($text.StartsWith('-')) {\n"
         "            if ($valueOptions[$command] -contains $text) {\n"
         "                $skip = $true\n"
         "                $previous = $text\n"
         "            }\n"
         "        } elseif ($command -eq 'orvex') {\n"
         "            $command = 'orvex;' + $text\n"
         "        }\n"
         "    }\n"
         "\n"
         "    $completions = @(\n"
         "        if ($skip) {\n"
         "            switch ($command + '|' + $previous) {\n";
  for (const Level &level : levels) {
    for (const OptionEntry &option : level.options) {
      if (!option.takes_value) {
        continue;
      }
      // The label must equal `$command + '|' + $previous`, as in `orvex|--opt`. An option with no
      // candidates keeps its label, with an empty block.
      out += "                " +
             ps_quote(level_key(level) + "|--" + std::string(option.long_name)) + " {\n";
      append_ps_values(out, option.completion, option.values, "                    ");
      out += "                }\n";
    }
  }
  // Tested after $skip, so a value that begins with a dash is still completed as a value.
  out += "            }\n"
         "        } elseif ($wordToComplete.StartsWith('-')) {\n"
         "            switch ($command) {\n";
  for (const Level &level : levels) {
    out += "                " + ps_quote(level_key(level)) + " {\n";
    for (const OptionEntry &option : level.options) {
      if (option.short_name != 0) {
        out += "                    " +
               ps_result(short_word(option), "ParameterName", option.help) + "\n";
      }
      out += "                    " + ps_result(long_word(option), "ParameterName", option.help) +
             "\n";
    }
    out += "                }\n";
  }
  out += "            }\n"
         "        } else {\n"
         "            switch ($command) {\n";
  for (const Level &level : levels) {
    // With no label for the level the switch yields nothing, whereas the elvish script offers the
    // level's options in this case.
    if (!level.positional) {
      continue;
    }
    out += "                " + ps_quote(level_key(level)) + " {\n";
    append_ps_values(out, level.positional->completion, level.positional->values,
                     "                    ");
    out += "                }\n";
  }
  // The branches above list candidates without matching them against the typed text; the prefix is
  // applied here. An empty word gives the pattern `*`, which keeps them all.
  out += "            }\n"
         "        }\n"
         "    )\n"
         "\n"
         "    $completions.Where{ $_.CompletionText -like \"$wordToComplete*\" } |\n"
         "        Sort-Object -Property ListItemText\n"
         "}\n";
  return out;
}

} // namespace orvex::cli::completions
