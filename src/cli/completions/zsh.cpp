// The zsh script: a `#compdef orvex` function that hands each level's option
// specs to `_arguments`, with a helper function per choice set for its values.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/error.hpp"
#include "src/cli/choices.hpp"
#include "src/cli/completions/common.hpp"

namespace orvex::cli::completions {

namespace {

// A text inside a single-quoted zsh word.
std::string zsh_quote(std::string_view text) { return replace_all(text, "'", "'\\''"); }

// An option description inside `[...]` of an `_arguments` entry.
std::string zsh_description(std::string_view text) {
  // Backslashes go first, or those added before the brackets would be doubled. The shell quoting
  // goes last because zsh removes it before `_arguments` reads the text. `a [b]` becomes `a
  // \[b\]`.
  std::string escaped = replace_all(text, "\\", "\\\\");
  escaped = replace_all(escaped, "[", "\\[");
  escaped = replace_all(escaped, "]", "\\]");
  return zsh_quote(escaped);
}

// A `name:description` entry for `_describe`; a colon in the name would
// end it, and none of the names has one.
std::string zsh_describe_entry(const PossibleValue &value) {
  if (value.help.empty()) {
    return "'" + zsh_quote(value.name) + "'";
  }
  return "'" + zsh_quote(value.name) + ":" + zsh_quote(value.help) + "'";
}

// Writes a complete function definition. `_describe` takes the array by name, hence the bare
// `values` at the end.
std::string zsh_values_function(std::string_view name, std::string_view label,
                                std::span<const PossibleValue> values) {
  std::string out = std::string(name) + "() {\n    local -a values\n    values=(\n";
  for (const PossibleValue &value : values) {
    out += "        " + zsh_describe_entry(value) + "\n";
  }
  out += "    )\n    _describe -t values '" + zsh_quote(label) + "' values\n}\n\n";
  return out;
}

// The helper function that offers the values of a choice set.
std::string zsh_choice_function_name(ChoiceSet set) {
  // `zsh_script` repeats these names as literals when it defines the functions. A new choice set
  // needs a case here, or the throw is reached, and a definition there, or the script calls a
  // function that does not exist.
  switch (set) {
  case ChoiceSet::Color:
    return "_orvex_color_values";
  case ChoiceSet::OutputFormat:
    return "_orvex_output_values";
  case ChoiceSet::CompletionShell:
    return "_orvex_shell_values";
  case ChoiceSet::None:
    break;
  }
  throw InvariantError("a choice completion without a choice set");
}

std::string zsh_action(ValueCompletion completion, ChoiceSet set) {
  switch (completion) {
  case ValueCompletion::Files:
    return "_files";
  case ValueCompletion::Choices:
    return zsh_choice_function_name(set);
  case ValueCompletion::Commands:
    return "_orvex_commands";
  case ValueCompletion::None:
    break;
  }
  // `_arguments` takes a single blank as an action with nothing to offer: the value is still
  // expected.
  return " ";
}

// The `_arguments` specs of one option: one for each of its forms.
std::vector<std::string> zsh_option_specs(const OptionEntry &option) {
  std::string exclusions;
  // `-` rules out the options and `*` the rest arguments once this option is on the line.
  if (option.ends_line) {
    exclusions = "(- *)";
  } else {
    std::vector<std::string> names;
    // A repeatable option must not list its own forms, or it would no longer be offered after its
    // first use; its conflicts are still added. Short `q`, long `quiet` and a conflict `loud`
    // without a short form give `(-q --quiet --loud)`.
    if (!option.multiple) {
      if (option.short_name != 0) {
        names.push_back(short_word(option));
      }
      names.push_back(long_word(option));
    }
    for (const ArgSpec *conflict : option.conflicts) {
      if (conflict->short_name != 0) {
        names.push_back(std::string("-") + conflict->short_name);
      }
      names.push_back("--" + std::string(conflict->long_name));
    }
    if (!names.empty()) {
      exclusions = "(";
      for (std::size_t i = 0; i < names.size(); ++i) {
        exclusions += (i > 0 ? " " : "") + names[i];
      }
      exclusions += ")";
    }
  }
  std::vector<std::string> forms;
  if (option.short_name != 0) {
    forms.push_back(short_word(option));
  }
  forms.push_back(long_word(option));
  std::vector<std::string> specs;
  for (const std::string &form : forms) {
    // With short `o`, long `out`, value name `FILE`, help `Write here` and file completion, the
    // long form comes out as `'(-o --out)--out=[Write here]:FILE:_files'`. The `=` lets the value
    // follow in the same word or the next.
    std::string option_text = "'" + exclusions + (option.multiple ? "*" : "") + form;
    if (option.takes_value && form.starts_with("--")) {
      option_text += "=";
    }
    option_text += "[" + zsh_description(option.help) + "]";
    if (option.takes_value) {
      option_text += ":" + zsh_quote(option.value_name) + ":" +
                     zsh_action(option.completion, option.choice_set);
    }
    option_text += "'";
    specs.push_back(std::move(option_text));
  }
  return specs;
}

// Writes one command over several lines: the spec lines end in a backslash, and `tail` has to come
// last, without one, to close the command. `-C` goes with the top level's `->args` state and works
// on the script's local `curcontext`.
void append_zsh_arguments(std::string &out, const Level &level, std::string_view indent,
                          std::string_view tail) {
  out += std::string(indent) + "_arguments -s -S" + (level.name.empty() ? " -C" : "") + " \\\n";
  for (const OptionEntry &option : level.options) {
    for (const std::string &option_text : zsh_option_specs(option)) {
      out += std::string(indent) + "    " + option_text + " \\\n";
    }
  }
  // The top level's positional entry is tested for presence alone. `->args` stores `args` in
  // $state, which the script's `case` waits for. The `*::` form narrows the words to the
  // positionals, so the inner `_arguments` sees the subcommand as its command word.
  if (level.positional && level.name.empty()) {
    out += std::string(indent) + "    ':command:_orvex_commands' \\\n";
    out += std::string(indent) + "    '*::arg:->args' \\\n";
  } else if (level.positional) {
    const PositionalEntry &positional = *level.positional;
    // `multiple` wins over `required`. With file completion an optional `FILE` gives
    // `'::FILE:_files'` and a required one `':FILE:_files'`.
    const std::string prefix = positional.multiple ? "*:" : positional.required ? ":" : "::";
    out += std::string(indent) + "    '" + prefix + zsh_quote(positional.value_name) + ":" +
           zsh_action(positional.completion, positional.choice_set) + "' \\\n";
  }
  out += std::string(indent) + "    " + std::string(tail) + "\n";
}

} // namespace

std::string zsh_script(const std::vector<Level> &levels) {
  std::string out = "#compdef orvex\n\n";
  const std::vector<PossibleValue> commands = command_values();
  out += zsh_values_function("_orvex_commands", "orvex commands", commands);
  out += zsh_values_function("_orvex_color_values", "WHEN", kColorChoiceValues);
  out += zsh_values_function("_orvex_output_values", "OUTPUT", kOutputFormatValues);
  out += zsh_values_function("_orvex_shell_values", "SHELL", kCompletionShellValues);
  // `_arguments` fills `state`, `line` and `opt_args`, so they are local here. `ret` starts at 1
  // and turns 0 when an `_arguments` call succeeds.
  out += "_orvex() {\n"
         "    local curcontext=\"$curcontext\" state state_descr line ret=1\n"
         "    typeset -A opt_args\n\n";
  append_zsh_arguments(out, levels.front(), "    ", "&& ret=0");
  out += "\n"
         "    case $state in\n"
         "        (args)\n"
         "            curcontext=\"${curcontext%:*:*}:orvex-command-${line[1]}:\"\n"
         "            case ${line[1]} in\n";
  // Starts at 1 because the top level, which must be the first entry, is already written. The
  // labels are matched against `line[1]`, the typed subcommand.
  for (std::size_t i = 1; i < levels.size(); ++i) {
    out += "                (" + std::string(levels[i].name) + ")\n";
    append_zsh_arguments(out, levels[i], "                    ", "&& ret=0");
    out += "                    ;;\n";
  }
  out += "            esac\n"
         "            ;;\n"
         "    esac\n"
         "    return ret\n"
         "}\n"
         "\n"
         "# Autoloaded from $fpath the file is the function's body; sourced, it\n"
         "# registers the function.\n"
         "if [[ \"${funcstack[1]}\" == \"_orvex\" ]]; then\n"
         "    _orvex \"$@\"\n"
         "else\n"
         "    compdef _orvex orvex\n"
         "fi\n";
  return out;
}

} // namespace orvex::cli::completions
