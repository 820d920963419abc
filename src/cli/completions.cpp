#include "src/cli/completions.hpp"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "orvex-base/error.hpp"
#include "src/cli/args.hpp"
#include "src/cli/command_tree.hpp"

namespace orvex::cli {

namespace {

// What a shell offers for a value: nothing (a number or free text), file
// names, the names of a choice, or the subcommand names.
enum class ValueCompletion : std::uint8_t { None, Files, Choices, Commands };

struct OptionEntry {
  char short_name = 0;
  std::string_view long_name;
  std::string_view help;
  std::string_view value_name;
  bool takes_value = false;
  bool multiple = false;
  ValueCompletion completion = ValueCompletion::None;
  ChoiceSet choice_set = ChoiceSet::None;
  std::span<const PossibleValue> values;
  // The options this one may not stand with on its level.
  std::vector<const ArgSpec *> conflicts;
  // `-h`/`--help` and `-V`/`--version`: they end the command line.
  bool ends_line = false;
};

struct PositionalEntry {
  std::string_view value_name;
  bool multiple = false;
  bool required = false;
  ValueCompletion completion = ValueCompletion::None;
  ChoiceSet choice_set = ChoiceSet::None;
  std::span<const PossibleValue> values;
};

// One command level as the scripts see it: the program (empty name), a
// subcommand or `help`.
struct Level {
  std::string_view name;
  std::vector<OptionEntry> options;
  std::optional<PositionalEntry> positional;

  [[nodiscard]] std::vector<std::string_view> value_option_words() const {
    std::vector<std::string_view> words;
    for (const OptionEntry &option : options) {
      if (option.takes_value) {
        words.push_back(option.long_name);
      }
    }
    return words;
  }
};

ValueCompletion completion_of(const ArgSpec &arg) {
  switch (arg.kind) {
  case ValueKind::Path:
    return ValueCompletion::Files;
  case ValueKind::Choice:
    return ValueCompletion::Choices;
  case ValueKind::Flag:
  case ValueKind::Text:
  case ValueKind::U32:
    return ValueCompletion::None;
  }
  return ValueCompletion::None;
}

OptionEntry option_from(const ArgSpec &arg) {
  OptionEntry option;
  option.short_name = arg.short_name;
  option.long_name = arg.long_name;
  option.help = arg.help;
  option.value_name = arg.value_name;
  option.takes_value = arg.takes_value();
  option.multiple = arg.multiple;
  option.completion = completion_of(arg);
  option.choice_set = arg.choices;
  option.values = choice_values(arg.choices);
  return option;
}

OptionEntry builtin_option(char short_name, std::string_view long_name, std::string_view help) {
  OptionEntry option;
  option.short_name = short_name;
  option.long_name = long_name;
  option.help = help;
  option.ends_line = true;
  return option;
}

// Adds the global options that apply in `command` and their conflicts.
void add_globals(Level &level, const CommandSpec *command) {
  const ProgramSpec &tree = program();
  for (const ArgSpec &global : tree.global_args) {
    if (!global_applies_in(global, command)) {
      continue;
    }
    OptionEntry option = option_from(global);
    for (const ConflictSpec &conflict : tree.conflicts) {
      const ArgSpec *first = tree.find_global(conflict.first);
      const ArgSpec *second = tree.find_global(conflict.second);
      if (!global_applies_in(*first, command) || !global_applies_in(*second, command)) {
        continue;
      }
      if (first == &global) {
        option.conflicts.push_back(second);
      } else if (second == &global) {
        option.conflicts.push_back(first);
      }
    }
    level.options.push_back(std::move(option));
  }
}

std::vector<Level> build_levels() {
  const ProgramSpec &tree = program();
  std::vector<Level> levels;

  Level top;
  add_globals(top, nullptr);
  top.options.push_back(builtin_option('h', "help", "Print help"));
  top.options.push_back(builtin_option('V', "version", "Print version"));
  top.positional =
      PositionalEntry{"COMMAND", false, true, ValueCompletion::Commands, ChoiceSet::None, {}};
  levels.push_back(std::move(top));

  for (const CommandSpec &command : tree.subcommands) {
    Level level;
    level.name = command.name;
    for (const ArgSpec &arg : command.args) {
      if (arg.is_positional()) {
        if (!level.positional) {
          level.positional =
              PositionalEntry{arg.value_name,     arg.multiple, arg.required,
                              completion_of(arg), arg.choices,  choice_values(arg.choices)};
        }
      } else {
        level.options.push_back(option_from(arg));
      }
    }
    add_globals(level, &command);
    level.options.push_back(builtin_option('h', "help", "Print help"));
    levels.push_back(std::move(level));
  }

  Level help;
  help.name = kHelpCommandName;
  help.positional =
      PositionalEntry{"COMMAND", false, false, ValueCompletion::Commands, ChoiceSet::None, {}};
  levels.push_back(std::move(help));
  return levels;
}

// The subcommand names with their about texts, `help` last.
std::vector<PossibleValue> command_values() {
  std::vector<PossibleValue> commands;
  for (const CommandSpec &command : program().subcommands) {
    commands.push_back({command.name, command.about});
  }
  commands.push_back({kHelpCommandName, kHelpCommandAbout});
  return commands;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t found = text.find(from, start);
    if (found == std::string_view::npos) {
      out.append(text.substr(start));
      return out;
    }
    out.append(text.substr(start, found - start)).append(to);
    start = found + from.size();
  }
}

std::string join(const std::vector<std::string_view> &words, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) {
      out += separator;
    }
    out += words[i];
  }
  return out;
}

std::string long_word(const OptionEntry &option) { return "--" + std::string(option.long_name); }

std::string short_word(const OptionEntry &option) { return std::string("-") + option.short_name; }

// ---- bash ----------------------------------------------------------------

std::string bash_word_list(const Level &level) {
  std::string words;
  for (const OptionEntry &option : level.options) {
    if (option.short_name != 0) {
      words += short_word(option) + " ";
    }
    words += long_word(option) + " ";
  }
  if (!words.empty()) {
    words.pop_back();
  }
  return words;
}

std::string bash_values(std::span<const PossibleValue> values) {
  std::string words;
  for (const PossibleValue &value : values) {
    if (!words.empty()) {
      words += ' ';
    }
    words += value.name;
  }
  return words;
}

std::string bash_complete_words(std::string_view words) {
  return "mapfile -t COMPREPLY < <(compgen -W \"" + std::string(words) + "\" -- \"${cur}\")";
}

constexpr std::string_view kBashFiles =
    "compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- \"${cur}\")";

std::string bash_script(const std::vector<Level> &levels) {
  const std::vector<PossibleValue> commands = command_values();
  std::string out;
  out += "# bash completion for orvex\n"
         "_orvex() {\n"
         "    local cur prev cmd i\n"
         "    COMPREPLY=()\n"
         "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
         "    prev=\"\"\n"
         "    if (( COMP_CWORD > 0 )); then\n"
         "        prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
         "    fi\n"
         "    # \"--opt=value\" reaches us as three words when \"=\" breaks words.\n"
         "    if [[ \"${cur}\" == \"=\" ]]; then\n"
         "        cur=\"\"\n"
         "    elif [[ \"${prev}\" == \"=\" ]] && (( COMP_CWORD > 1 )); then\n"
         "        prev=\"${COMP_WORDS[COMP_CWORD-2]}\"\n"
         "    fi\n"
         "\n"
         "    # Find the subcommand, passing over the values of options.\n"
         "    cmd=\"orvex\"\n"
         "    for (( i = 1; i < COMP_CWORD; i++ )); do\n"
         "        case \"${cmd}:${COMP_WORDS[i]}\" in\n";
  std::vector<std::string> value_cases;
  for (const Level &level : levels) {
    const std::string key = level.name.empty() ? "orvex" : std::string(level.name);
    for (std::string_view word : level.value_option_words()) {
      value_cases.push_back(key + ":--" + std::string(word));
    }
  }
  out += "            ";
  for (std::size_t i = 0; i < value_cases.size(); ++i) {
    out += (i > 0 ? "|" : "") + value_cases[i];
  }
  out += ")\n"
         "                if [[ \"${COMP_WORDS[i+1]}\" == \"=\" ]]; then\n"
         "                    (( i += 2 ))\n"
         "                else\n"
         "                    (( i += 1 ))\n"
         "                fi\n"
         "                ;;\n";
  for (const PossibleValue &command : commands) {
    out += "            orvex:" + std::string(command.name) + ")\n                cmd=\"" +
           std::string(command.name) + "\"\n                ;;\n";
  }
  out += "        esac\n"
         "    done\n"
         "\n"
         "    case \"${cmd}\" in\n";
  std::vector<std::string_view> command_names;
  for (const PossibleValue &command : commands) {
    command_names.push_back(command.name);
  }
  for (const Level &level : levels) {
    out +=
        "        " + (level.name.empty() ? std::string("orvex") : std::string(level.name)) + ")\n";
    bool any_value = false;
    for (const OptionEntry &option : level.options) {
      any_value = any_value || option.takes_value;
    }
    if (any_value) {
      out += "            case \"${prev}\" in\n";
      for (const OptionEntry &option : level.options) {
        if (!option.takes_value) {
          continue;
        }
        out += "                " + long_word(option) + ")\n                    ";
        switch (option.completion) {
        case ValueCompletion::Files:
          out += kBashFiles;
          break;
        case ValueCompletion::Choices:
          out += bash_complete_words(bash_values(option.values));
          break;
        case ValueCompletion::None:
        case ValueCompletion::Commands:
          out += "COMPREPLY=()";
          break;
        }
        out += "\n                    return 0\n                    ;;\n";
      }
      out += "            esac\n";
    }
    const std::string options = bash_word_list(level);
    std::string positional;
    if (level.positional) {
      switch (level.positional->completion) {
      case ValueCompletion::Files:
        positional = kBashFiles;
        break;
      case ValueCompletion::Choices:
        positional = bash_complete_words(bash_values(level.positional->values));
        break;
      case ValueCompletion::Commands:
        positional = bash_complete_words(join(command_names, " "));
        break;
      case ValueCompletion::None:
        break;
      }
    }
    if (positional.empty()) {
      out += "            " + bash_complete_words(options) + "\n";
    } else if (options.empty()) {
      out += "            " + positional + "\n";
    } else {
      out += "            if [[ \"${cur}\" == -* ]]; then\n                " +
             bash_complete_words(options) + "\n            else\n                " + positional +
             "\n            fi\n";
    }
    out += "            ;;\n";
  }
  out += "    esac\n"
         "    return 0\n"
         "}\n"
         "\n"
         "complete -F _orvex orvex\n";
  return out;
}

// ---- zsh -----------------------------------------------------------------

// A text inside a single-quoted zsh word.
std::string zsh_quote(std::string_view text) { return replace_all(text, "'", "'\\''"); }

// An option description inside `[...]` of an `_arguments` entry.
std::string zsh_description(std::string_view text) {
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
  return " ";
}

// The `_arguments` specs of one option: one for each of its forms.
std::vector<std::string> zsh_option_specs(const OptionEntry &option) {
  std::string exclusions;
  if (option.ends_line) {
    exclusions = "(- *)";
  } else {
    std::vector<std::string> names;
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

void append_zsh_arguments(std::string &out, const Level &level, std::string_view indent,
                          std::string_view tail) {
  out += std::string(indent) + "_arguments -s -S" + (level.name.empty() ? " -C" : "") + " \\\n";
  for (const OptionEntry &option : level.options) {
    for (const std::string &option_text : zsh_option_specs(option)) {
      out += std::string(indent) + "    " + option_text + " \\\n";
    }
  }
  if (level.positional && level.name.empty()) {
    out += std::string(indent) + "    ':command:_orvex_commands' \\\n";
    out += std::string(indent) + "    '*::arg:->args' \\\n";
  } else if (level.positional) {
    const PositionalEntry &positional = *level.positional;
    const std::string prefix = positional.multiple ? "*:" : positional.required ? ":" : "::";
    out += std::string(indent) + "    '" + prefix + zsh_quote(positional.value_name) + ":" +
           zsh_action(positional.completion, positional.choice_set) + "' \\\n";
  }
  out += std::string(indent) + "    " + std::string(tail) + "\n";
}

std::string zsh_script(const std::vector<Level> &levels) {
  std::string out = "#compdef orvex\n\n";
  const std::vector<PossibleValue> commands = command_values();
  out += zsh_values_function("_orvex_commands", "orvex commands", commands);
  out += zsh_values_function("_orvex_color_values", "WHEN", kColorChoiceValues);
  out += zsh_values_function("_orvex_output_values", "OUTPUT", kOutputFormatValues);
  out += zsh_values_function("_orvex_shell_values", "SHELL", kCompletionShellValues);
  out += "_orvex() {\n"
         "    local curcontext=\"$curcontext\" state state_descr line ret=1\n"
         "    typeset -A opt_args\n\n";
  append_zsh_arguments(out, levels.front(), "    ", "&& ret=0");
  out += "\n"
         "    case $state in\n"
         "        (args)\n"
         "            curcontext=\"${curcontext%:*:*}:orvex-command-${line[1]}:\"\n"
         "            case ${line[1]} in\n";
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

// ---- fish ----------------------------------------------------------------

// A text as one single-quoted fish word.
std::string fish_quote(std::string_view text) {
  return "'" + replace_all(replace_all(text, "\\", "\\\\"), "'", "\\'") + "'";
}

// The argument of `complete -a`: fish expands it once more when it
// completes, so each candidate is "NAME\tDESCRIPTION" with the description
// single-quoted inside a double-quoted word.
std::string fish_candidates(std::span<const PossibleValue> values) {
  std::string inner;
  for (const PossibleValue &value : values) {
    if (!inner.empty()) {
      inner += ' ';
    }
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
      outer += '\\';
      outer += c;
    } else {
      outer += c;
    }
  }
  return "\"" + outer + "\"";
}

std::string fish_script(const std::vector<Level> &levels) {
  const std::vector<PossibleValue> commands = command_values();
  std::string top_value_options;
  for (std::string_view word : levels.front().value_option_words()) {
    top_value_options += " --" + std::string(word);
  }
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

// ---- elvish --------------------------------------------------------------

std::string elvish_quote(std::string_view text) { return "'" + replace_all(text, "'", "''") + "'"; }

std::string elvish_key(const Level &level) {
  return level.name.empty() ? "orvex" : "orvex;" + std::string(level.name);
}

void append_elvish_candidates(std::string &out, std::span<const PossibleValue> values,
                              std::string_view indent) {
  for (const PossibleValue &value : values) {
    out += std::string(indent) + "cand " + elvish_quote(value.name) + " " +
           elvish_quote(value.help.empty() ? value.name : value.help) + "\n";
  }
}

std::string elvish_value_body(ValueCompletion completion, std::span<const PossibleValue> values,
                              std::string_view indent) {
  std::string out;
  switch (completion) {
  case ValueCompletion::Files:
    out += std::string(indent) + "edit:complete-filename $current\n";
    break;
  case ValueCompletion::Choices:
    append_elvish_candidates(out, values, indent);
    break;
  case ValueCompletion::Commands: {
    const std::vector<PossibleValue> commands = command_values();
    append_elvish_candidates(out, commands, indent);
    break;
  }
  case ValueCompletion::None:
    break;
  }
  return out;
}

std::string elvish_script(const std::vector<Level> &levels) {
  std::string out = "# elvish completion for orvex\n"
                    "use str\n"
                    "\n"
                    "set edit:completion:arg-completer[orvex] = {|@words|\n"
                    "    fn cand {|text desc|\n"
                    "        edit:complex-candidate $text &display=$text' ('$desc')'\n"
                    "    }\n"
                    "    var value-options = [\n";
  for (const Level &level : levels) {
    out += "        &" + elvish_quote(elvish_key(level)) + "=[";
    bool first = true;
    for (std::string_view word : level.value_option_words()) {
      out += (first ? "" : " ") + elvish_quote("--" + std::string(word));
      first = false;
    }
    out += "]\n";
  }
  out += "    ]\n"
         "    # Find the subcommand, passing over the values of options; the last\n"
         "    # word is the one being completed.\n"
         "    var command = 'orvex'\n"
         "    var previous = ''\n"
         "    var skip = $false\n"
         "    for word $words[1..-1] {\n"
         "        if $skip {\n"
         "            set skip = $false\n"
         "        } elif (str:has-prefix $word '-') {\n"
         "            if (and (has-key $value-options $command) "
         "(has-value $value-options[$command] $word)) {\n"
         "                set skip = $true\n"
         "                set previous = $word\n"
         "            }\n"
         "        } elif (eq $command 'orvex') {\n"
         "            set command = 'orvex;'$word\n"
         "        }\n"
         "    }\n"
         "    var current = $words[-1]\n"
         "    var values = [\n";
  for (const Level &level : levels) {
    for (const OptionEntry &option : level.options) {
      if (!option.takes_value) {
        continue;
      }
      out += "        &" + elvish_quote(elvish_key(level) + "|--" + std::string(option.long_name)) +
             "={\n" + elvish_value_body(option.completion, option.values, "            ") +
             "        }\n";
    }
  }
  out += "    ]\n"
         "    var options = [\n";
  for (const Level &level : levels) {
    out += "        &" + elvish_quote(elvish_key(level)) + "={\n";
    for (const OptionEntry &option : level.options) {
      if (option.short_name != 0) {
        out += "            cand " + elvish_quote(short_word(option)) + " " +
               elvish_quote(option.help) + "\n";
      }
      out += "            cand " + elvish_quote(long_word(option)) + " " +
             elvish_quote(option.help) + "\n";
    }
    out += "        }\n";
  }
  out += "    ]\n"
         "    var positionals = [\n";
  for (const Level &level : levels) {
    if (!level.positional) {
      continue;
    }
    out +=
        "        &" + elvish_quote(elvish_key(level)) + "={\n" +
        elvish_value_body(level.positional->completion, level.positional->values, "            ") +
        "        }\n";
  }
  out += "    ]\n"
         "    if $skip {\n"
         "        var key = $command'|'$previous\n"
         "        if (has-key $values $key) {\n"
         "            $values[$key]\n"
         "        }\n"
         "    } elif (or (str:has-prefix $current '-') (not (has-key $positionals $command))) {\n"
         "        if (has-key $options $command) {\n"
         "            $options[$command]\n"
         "        }\n"
         "    } else {\n"
         "        $positionals[$command]\n"
         "    }\n"
         "}\n";
  return out;
}

// ---- PowerShell ----------------------------------------------------------

std::string ps_quote(std::string_view text) { return "'" + replace_all(text, "'", "''") + "'"; }

std::string ps_key(const Level &level) { return elvish_key(level); }

// One completion result; PowerShell requires a non-empty tooltip.
std::string ps_result(std::string_view text, std::string_view kind, std::string_view tooltip) {
  return "[CompletionResult]::new(" + ps_quote(text) + ", " + ps_quote(text) +
         ", [CompletionResultType]::" + std::string(kind) + ", " +
         ps_quote(tooltip.empty() ? text : tooltip) + ")";
}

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

std::string powershell_script(const std::vector<Level> &levels) {
  std::string out = "# PowerShell completion for orvex\n"
                    "using namespace System.Management.Automation\n"
                    "using namespace System.Management.Automation.Language\n"
                    "\n"
                    "Register-ArgumentCompleter -Native -CommandName 'orvex' -ScriptBlock {\n"
                    "    param($wordToComplete, $commandAst, $cursorPosition)\n"
                    "\n"
                    "    $valueOptions = @{\n";
  for (const Level &level : levels) {
    out += "        " + ps_quote(ps_key(level)) + " = @(";
    bool first = true;
    for (std::string_view word : level.value_option_words()) {
      out += (first ? "" : ", ") + ps_quote("--" + std::string(word));
      first = false;
    }
    out += ")\n";
  }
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
      out += "                " + ps_quote(ps_key(level) + "|--" + std::string(option.long_name)) +
             " {\n";
      append_ps_values(out, option.completion, option.values, "                    ");
      out += "                }\n";
    }
  }
  out += "            }\n"
         "        } elseif ($wordToComplete.StartsWith('-')) {\n"
         "            switch ($command) {\n";
  for (const Level &level : levels) {
    out += "                " + ps_quote(ps_key(level)) + " {\n";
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
    if (!level.positional) {
      continue;
    }
    out += "                " + ps_quote(ps_key(level)) + " {\n";
    append_ps_values(out, level.positional->completion, level.positional->values,
                     "                    ");
    out += "                }\n";
  }
  out += "            }\n"
         "        }\n"
         "    )\n"
         "\n"
         "    $completions.Where{ $_.CompletionText -like \"$wordToComplete*\" } |\n"
         "        Sort-Object -Property ListItemText\n"
         "}\n";
  return out;
}

} // namespace

std::string completion_script(CompletionShell shell) {
  const std::vector<Level> levels = build_levels();
  switch (shell) {
  case CompletionShell::Bash:
    return bash_script(levels);
  case CompletionShell::Elvish:
    return elvish_script(levels);
  case CompletionShell::Fish:
    return fish_script(levels);
  case CompletionShell::PowerShell:
    return powershell_script(levels);
  case CompletionShell::Zsh:
    return zsh_script(levels);
  }
  return {};
}

} // namespace orvex::cli
