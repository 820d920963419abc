// The fish script: `complete -c orvex` lines, each conditioned on the
// subcommand that `__orvex_command` finds in the words typed so far.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/cli/completions/common.hpp"

namespace orvex::cli::completions {

namespace {

// A text as one single-quoted fish word.
std::string fish_quote(std::string_view text) {
  // Backslashes are doubled first; in the other order the ones added before quotes would be
  // doubled too. `it's` becomes `'it\'s'`.
  return "'" + replace_all(replace_all(text, "\\", "\\\\"), "'", "\\'") + "'";
}

// The argument of `complete -a`: fish expands it once more when it
// completes, so each candidate is "NAME\tDESCRIPTION" with the description
// single-quoted inside a double-quoted word.
std::string fish_candidates(std::span<const PossibleValue> values) {
  // A value `on` with the help `Use it` gives `on\t'Use it'` here and `"on\t'Use it'"` at the end.
  // The blanks between entries are where fish splits them on its second pass.
  std::string inner;
  for (const PossibleValue &value : values) {
    if (!inner.empty()) {
      inner += ' ';
    }
    // The name goes in without quotes, so it must hold no blank or other character that fish
    // treats specially.
    inner += value.name;
    if (!value.help.empty()) {
      inner += "\\t" + fish_quote(value.help);
    }
  }
  // Escape for the double quotes; "\t" stays as written for the second pass.
  std::string outer;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (c == '\\' && i + 1 < inner.size() && inner[i + 1] == 't') {
      outer += "\\t";
      ++i;
    } else if (c == '\\' || c == '"' || c == '$') {
      // These three are special inside double quotes. A quote in a help text, written `\'` above,
      // becomes `\\'` and is `\'` again by the second pass.
      outer += '\\';
      outer += c;
    } else {
      outer += c;
    }
  }
  return "\"" + outer + "\"";
}

} // namespace

// `levels` must not be empty and must begin with the top level: `front()` supplies the options
// whose values are passed over. Those suffice, because `__orvex_command` returns at the first bare
// word.
std::string fish_script(const std::vector<Level> &levels) {
  const std::vector<PossibleValue> commands = command_values();
  std::string top_value_options;
  for (std::string_view word : levels.front().value_option_words()) {
    top_value_options += " --" + std::string(word);
  }
  // `commandline -opc` gives the words before the one being completed. If `--opt` takes a value,
  // the words `orvex --opt abc` yield no subcommand, since `abc` is passed over, while `orvex
  // --opt abc def` yields `def`.
  std::string out = "# fish completion for orvex\n"
                    "\n"
                    "# Prints the subcommand of the command line being completed, passing over\n"
                    "# the values of options; prints nothing before a subcommand name.\n"
                    "function __orvex_command\n"
                    "    set -l words (commandline -opc)\n"
                    "    set -e words[1]\n"
                    "    set -l skip 0\n"
                    "    for word in $words\n"
                    "        if test $skip = 1\n"
                    "            set skip 0\n"
                    "        else if string match -q -- '-*' $word\n"
                    "            if contains -- $word" +
                    top_value_options +
                    "\n"
                    "                set skip 1\n"
                    "            end\n"
                    "        else\n"
                    "            echo $word\n"
                    "            return 0\n"
                    "        end\n"
                    "    end\n"
                    "    return 1\n"
                    "end\n"
                    "\n"
                    "# Whether the subcommand is the one given ('' for none yet).\n"
                    "function __orvex_command_is\n"
                    "    set -l command (__orvex_command)\n"
                    "    test \"$command\" = \"$argv[1]\"\n"
                    "end\n";
  for (const Level &level : levels) {
    // The top level passes an explicit `''`, which equals the empty output of `__orvex_command`
    // when no subcommand is typed.
    const std::string condition =
        "__orvex_command_is " + (level.name.empty() ? std::string("''") : std::string(level.name));
    const std::string prefix = "complete -c orvex -n " + fish_quote(condition);
    out += "\n";
    for (const OptionEntry &option : level.options) {
      out += prefix;
      if (option.short_name != 0) {
        out += std::string(" -s ") + option.short_name;
      }
      out += " -l " + std::string(option.long_name) + " -d " + fish_quote(option.help);
      // `-r` says that the option needs a value, `-F` lets files be offered and `-f` keeps them
      // out.
      if (option.takes_value) {
        switch (option.completion) {
        case ValueCompletion::Files:
          out += " -r -F";
          break;
        case ValueCompletion::Choices:
          out += " -r -f -a " + fish_candidates(option.values);
          break;
        case ValueCompletion::None:
        case ValueCompletion::Commands:
          out += " -r -f";
          break;
        }
      }
      out += "\n";
    }
    // Without a positional, a bare `-f` stops fish from offering files at this level; the
    // `continue` keeps the switch below from reading an empty optional.
    if (!level.positional) {
      out += prefix + " -f\n";
      continue;
    }
    switch (level.positional->completion) {
    case ValueCompletion::Files:
      out += prefix + " -F\n";
      break;
    case ValueCompletion::Choices:
      out += prefix + " -f -a " + fish_candidates(level.positional->values) + "\n";
      break;
    case ValueCompletion::Commands:
      out += prefix + " -f -a " + fish_candidates(commands) + "\n";
      break;
    case ValueCompletion::None:
      out += prefix + " -f\n";
      break;
    }
  }
  return out;
}

} // namespace orvex::cli::completions
