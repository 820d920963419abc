// What every completion script is built from: the command tree read once
// into one `Level` per command level, the words and quoting helpers the
// scripts share, and the script writer of each shell (one file per shell).
//
// The levels are the program itself (empty name), each subcommand in tree
// order, and `help` last; every script walks them in that order, so the
// scripts list the levels alike.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/cli/args.hpp"
#include "src/cli/choices.hpp"
#include "src/cli/command_tree.hpp"

namespace orvex::cli::completions {

/// What a shell offers for a value: nothing (a number or free text), file
/// names, the names of a choice, or the subcommand names.
enum class ValueCompletion : std::uint8_t { None, Files, Choices, Commands };

/// One option of a level as the scripts see it.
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
  /// The options this one may not stand with on its level.
  std::vector<const ArgSpec *> conflicts;
  /// `-h`/`--help` and `-V`/`--version`: they end the command line.
  bool ends_line = false;
};

/// The first positional argument of a level; a level completes only that one.
struct PositionalEntry {
  std::string_view value_name;
  bool multiple = false;
  bool required = false;
  ValueCompletion completion = ValueCompletion::None;
  ChoiceSet choice_set = ChoiceSet::None;
  std::span<const PossibleValue> values;
};

/// One command level as the scripts see it: the program (empty name), a
/// subcommand or `help`.
struct Level {
  std::string_view name;
  std::vector<OptionEntry> options;
  std::optional<PositionalEntry> positional;

  /// The long names of the options that take a value, in option order.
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

/// The levels of the command tree: the program with the global options,
/// `-h` and `-V` and the subcommand names as its position; each subcommand
/// with its own options, the global options that apply in it and `-h`; and
/// `help` with the subcommand names as its optional position.
std::vector<Level> build_levels();

/// The subcommand names with their about texts, `help` last.
std::vector<PossibleValue> command_values();

/// `text` with every occurrence of `from` (not empty) replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

/// The words joined by `separator`; empty for no words.
std::string join(const std::vector<std::string_view> &words, std::string_view separator);

/// "--" and the option's long name.
std::string long_word(const OptionEntry &option);

/// "-" and the option's short name; only for options that have one.
std::string short_word(const OptionEntry &option);

/// The key of a level in the elvish and PowerShell tables: "orvex" for the
/// program, "orvex;NAME" for a subcommand.
std::string level_key(const Level &level);

/// The bash script (see `completion_script`).
std::string bash_script(const std::vector<Level> &levels);
/// The elvish script (see `completion_script`).
std::string elvish_script(const std::vector<Level> &levels);
/// The fish script (see `completion_script`).
std::string fish_script(const std::vector<Level> &levels);
/// The PowerShell script (see `completion_script`).
std::string powershell_script(const std::vector<Level> &levels);
/// The zsh script (see `completion_script`).
std::string zsh_script(const std::vector<Level> &levels);

} // namespace orvex::cli::completions
