// The elvish script: an argument completer that finds the subcommand, then
// looks up maps keyed by level (and option) for the candidates to offer.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/cli/completions/common.hpp"

namespace orvex::cli::completions {

namespace {

// The one escape in an elvish single-quoted string is a doubled quote, so `it's` becomes
// `'it''s'`; dollars and backslashes stay as they are.
std::string elvish_quote(std::string_view text) { return "'" + replace_all(text, "'", "''") + "'"; }

// The lines call `cand`, which the script defines before its maps. `cand` shows its second
// argument in parentheses, so an empty help is replaced by the name to avoid `NAME ()`.
void append_elvish_candidates(std::string &out, std::span<const PossibleValue> values,
                              std::string_view indent) {
  for (const PossibleValue &value : values) {
    out += std::string(indent) + "cand " + elvish_quote(value.name) + " " +
           elvish_quote(value.help.empty() ? value.name : value.help) + "\n";
  }
}

// Returns the inside of a lambda; the caller writes the braces. `None` gives an empty body, so the
// key still exists in the map but offers nothing. `values` is read for `Choices` alone.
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

} // namespace

// The script looks levels up as `'orvex'` or `'orvex;'$word`, so `level_key` has to give exactly
// that text; a key that differs is a silent miss, not an error.
std::string elvish_script(const std::vector<Level> &levels) {
  std::string out = "# elvish completion for orvex\n"
                    "use str\n"
                    "\n"
                    "set edit:completion:arg-completer[orvex] = {|@words|\n"
                    "    fn cand {|text desc|\n"
                    "        edit:complex-candidate $text &display=$text' ('$desc')'\n"
                    "    }\n"
                    "    var value-options = [\n";
  // Whole typed words are compared with these lists, hence the added `--`. A word such as
  // `--opt=x` matches no entry, so the word after it is not taken for a value.
  for (const Level &level : levels) {
    out += "        &" + elvish_quote(level_key(level)) + "=[";
    bool first = true;
    for (std::string_view word : level.value_option_words()) {
      out += (first ? "" : " ") + elvish_quote("--" + std::string(word));
      first = false;
    }
    out += "]\n";
  }
  // The slice leaves out the program name and the word being completed. For `orvex --opt` and an
  // empty word, with `--opt` taking a value, the loop sees `--opt` alone and ends with $skip true
  // and $previous '--opt'. The first bare word sets $command; later ones fail the `eq` test.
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
      // The key matches the script's `$command'|'$previous`, as in `orvex|--opt`. The newline
      // after the brace matters: elvish reads `{` as a lambda when whitespace follows it.
      out += "        &" + elvish_quote(level_key(level) + "|--" + std::string(option.long_name)) +
             "={\n" + elvish_value_body(option.completion, option.values, "            ") +
             "        }\n";
    }
  }
  out += "    ]\n"
         "    var options = [\n";
  for (const Level &level : levels) {
    out += "        &" + elvish_quote(level_key(level)) + "={\n";
    for (const OptionEntry &option : level.options) {
      // Zero stands for an option without a short form.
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
    // Leaving the key out is what sends such a level to the options branch of the final test.
    if (!level.positional) {
      continue;
    }
    out +=
        "        &" + elvish_quote(level_key(level)) + "={\n" +
        elvish_value_body(level.positional->completion, level.positional->values, "            ") +
        "        }\n";
  }
  // $skip is tested first, so an option's value wins even if the word begins with a dash. An
  // unknown subcommand has no positional key, enters the options branch and is stopped by the
  // `has-key` guard there.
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

} // namespace orvex::cli::completions
