// The command levels that the completion scripts are written from, and the
// word helpers they share.
#include "src/cli/completions/common.hpp"

#include <utility>

namespace orvex::cli::completions {

namespace {

// Flattens the command tree into levels that a script writer can walk without consulting the
// tree's rules. `build_levels` turns each argument into an `OptionEntry` or the level's position,
// and `add_globals` settles which global options and conflicts hold there. The entries keep views
// and pointers into the static tables, so the levels own no text. The remaining functions are
// string helpers for the writers.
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

// Keeps only views of its texts, so they have to outlive the levels; the callers pass string
// literals.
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
      // A conflict counts only where both sides apply. In `parse`, which has its own `quiet`,
      // `verbose` gets no conflict; in `format` it gets `quiet`.
      if (!global_applies_in(*first, command) || !global_applies_in(*second, command)) {
        continue;
      }
      // Comparing addresses works because `find_global` and this loop both refer to the elements
      // of the same table.
      if (first == &global) {
        option.conflicts.push_back(second);
      } else if (second == &global) {
        option.conflicts.push_back(first);
      }
    }
    level.options.push_back(std::move(option));
  }
}

} // namespace

std::vector<Level> build_levels() {
  const ProgramSpec &tree = program();
  std::vector<Level> levels;

  // The name stays empty, which is how `level_key` and the bash writer recognize the program
  // itself.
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
        // The first positional wins; a later one is passed over.
        if (!level.positional) {
          level.positional =
              PositionalEntry{arg.value_name,     arg.multiple, arg.required,
                              completion_of(arg), arg.choices,  choice_values(arg.choices)};
        }
      } else {
        level.options.push_back(option_from(arg));
      }
    }
    // Runs after the command's own arguments, so those come first in the option list, then the
    // globals, then `-h`.
    add_globals(level, &command);
    level.options.push_back(builtin_option('h', "help", "Print help"));
    levels.push_back(std::move(level));
  }

  // Built by hand, since `help` is not in the tree's subcommands; it gets no options at all.
  Level help;
  help.name = kHelpCommandName;
  help.positional =
      PositionalEntry{"COMMAND", false, false, ValueCompletion::Commands, ChoiceSet::None, {}};
  levels.push_back(std::move(help));
  return levels;
}

// Same order as `build_levels` without its first level, so entry 0 belongs to level 1.
std::vector<PossibleValue> command_values() {
  std::vector<PossibleValue> commands;
  for (const CommandSpec &command : program().subcommands) {
    commands.push_back({command.name, command.about});
  }
  commands.push_back({kHelpCommandName, kHelpCommandAbout});
  return commands;
}

// Scans left to right and resumes after each match in `text`, so inserted text is not searched
// again and `to` may contain `from`: doubling "'" in "a'b" gives "a''b". An empty `from` would
// match without advancing, and the loop would not end.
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

// The `std::string` is needed: a bare "-" plus a `char` would be pointer arithmetic.
std::string short_word(const OptionEntry &option) { return std::string("-") + option.short_name; }

std::string level_key(const Level &level) {
  return level.name.empty() ? "orvex" : "orvex;" + std::string(level.name);
}

} // namespace orvex::cli::completions
