// The value choices of the command line: the colour of `--color`, the lint
// output format of `lint --output` and the shell of `completions`. Each is a
// one-byte enumeration numbered from 0, and each has a table of its
// command-line names (with optional help texts) in the same order, which the
// parser, the help pages and the completion scripts all read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvex::cli {

/// `--color`: whether output is coloured. `Auto` colours a stream that is a
/// terminal unless `NO_COLOR` holds a value (set but empty does not count).
enum class ColorChoice : std::uint8_t { Auto = 0, Always = 1, Never = 2 };

/// `lint --output`: how diagnostics are rendered.
enum class OutputFormat : std::uint8_t { Pretty = 0, Concise = 1, Json = 2 };

/// `completions <SHELL>`: the shells a completion script can be written for.
enum class CompletionShell : std::uint8_t {
  Bash = 0,
  Elvish = 1,
  Fish = 2,
  PowerShell = 3,
  Zsh = 4
};

/// One command-line value of a choice: its name and its help text (empty
/// when it has none). No value has aliases and none is hidden.
struct PossibleValue {
  std::string_view name;
  std::string_view help;
};

inline constexpr std::array<PossibleValue, 3> kColorChoiceValues = {{
    {"auto", "Colorize when writing to a terminal and `NO_COLOR` is unset (default)"},
    {"always", "Always colorize"},
    {"never", "Never colorize"},
}};

inline constexpr std::array<PossibleValue, 3> kOutputFormatValues = {{
    {"pretty",
     "Annotated multi-line snippets (the default; the annotated-snippet style of compiler "
     "diagnostics)"},
    {"concise", "One finding per line (`path:line:col: severity [rule] message`)"},
    {"json", "JSON array of diagnostics, for editor integration"},
}};

inline constexpr std::array<PossibleValue, 5> kCompletionShellValues = {{
    {"bash", ""},
    {"elvish", ""},
    {"fish", ""},
    {"powershell", ""},
    {"zsh", ""},
}};

/// The command-line value of a choice: its name and help text.
constexpr PossibleValue output_format_possible_value(OutputFormat format) {
  return kOutputFormatValues[static_cast<std::size_t>(format)];
}

/// The index of the value whose name equals `text` exactly (case matters),
/// or none.
constexpr std::optional<std::uint8_t> match_possible_value(std::span<const PossibleValue> values,
                                                           std::string_view text) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].name == text) {
      return static_cast<std::uint8_t>(i);
    }
  }
  return std::nullopt;
}

} // namespace orvex::cli
