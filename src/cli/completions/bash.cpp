// The bash script: `_orvex`, registered with `complete -F`. It walks the words
// typed so far with a `case` on "command:word" to find the subcommand, then
// completes the options, option values or positions of that level.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/cli/completions/common.hpp"

namespace orvex::cli::completions {

namespace {

// Builds the script as one string in two stages that share the shell variable `cmd`. The first
// stage emits a loop that sets `cmd` to the subcommand, the second a `case` on `cmd` with one arm
// per level, so the keys written in both have to agree. Within an arm, a pending option value is
// handled first and returns; only then come option words and positions. The small helpers turn a
// level's tables into the word lists that `compgen` filters.
std::string bash_word_list(const Level &level) {
  std::string words;
  for (const OptionEntry &option : level.options) {
    if (option.short_name != 0) {
      words += short_word(option) + " ";
    }
    words += long_word(option) + " ";
  }
  // Drops the space after the last word. A level without options, such as `help`, yields an empty
  // string, which `bash_script` tests for.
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

// The words land inside double quotes in the script and are split at spaces, so names must hold no
// spaces, quotes, `$` or backticks. The `--` keeps a typed word like `--co` from being read as an
// option of `compgen`.
std::string bash_complete_words(std::string_view words) {
  return "mapfile -t COMPREPLY < <(compgen -W \"" + std::string(words) + "\" -- \"${cur}\")";
}

// `mapfile -t` takes one match per line, so a file name with spaces stays a single entry.
constexpr std::string_view kBashFiles =
    "compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- \"${cur}\")";

} // namespace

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
  // Collects patterns such as `orvex:--config` and `format:--line-width`. Only long words are
  // listed, so a short letter for an option with a value would need a pattern of its own here and
  // in the `prev` cases below.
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
  // For `--color=WHEN` split into three words, the loop skips "=" and the value (two words); for
  // `--color WHEN`, just the value. Otherwise a value named like a subcommand would be taken for
  // one.
  out += ")\n"
         "                if [[ \"${COMP_WORDS[i+1]}\" == \"=\" ]]; then\n"
         "                    (( i += 2 ))\n"
         "                else\n"
         "                    (( i += 1 ))\n"
         "                fi\n"
         "                ;;\n";
  // The patterns start with `orvex:`, so they match only until a subcommand is found: in `orvex
  // format lint` the last word is tested as `format:lint` and leaves `cmd` alone.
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
        // Free text and numbers, as for `--line-width`, get an empty reply instead of misleading
        // option words.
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
    // With both kinds on offer, a leading "-" in the current word selects the options and anything
    // else the position. If one kind is missing, the other is offered without that test.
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

} // namespace orvex::cli::completions
