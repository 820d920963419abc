/*
 * Turns the command-line words into matches, a help or version request, or an error with styled
 * text. Parser::run reads the words once from left to right and records each argument on one of
 * two levels: the top level before the subcommand name, the subcommand's level after it. A level
 * is checked for conflicts and missing arguments when its words end, and at the end assemble
 * merges both levels and fills in defaults. Mistakes of the user come back as ArgError values,
 * while contradictions in the argument definitions throw InvariantError.
 */
#include "src/cli/args.hpp"

#include <algorithm>
#include <charconv>
#include <expected>
#include <iterator>
#include <optional>

#include "orvex-base/error.hpp"

namespace orvex::cli {

namespace {

// One argument given on one level: which definition it matched, its values
// so far and the index of its first word (conflict messages name the earlier
// of two arguments first).
struct Given {
  const ArgSpec *arg = nullptr;
  std::vector<MatchValue> values;
  std::size_t position = 0;
};

// What was given on one side of the subcommand name. `given` holds one entry per definition, in
// order of first use. Pointers from find and find_id may dangle once another entry is added.
struct Level {
  // Null for the top level.
  const CommandSpec *command = nullptr;
  std::vector<Given> given;
  // The next positional argument to fill, counted among the positional ones.
  std::size_t positional_index = 0;

  // Compares addresses, so a global option and a subcommand option with the same id count as
  // different arguments. find_id treats them as one.
  Given *find(const ArgSpec *arg) {
    for (Given &entry : given) {
      if (entry.arg == arg) {
        return &entry;
      }
    }
    return nullptr;
  }
  Given *find_id(std::string_view id) {
    for (Given &entry : given) {
      if (entry.arg->id == id) {
        return &entry;
      }
    }
    return nullptr;
  }
  [[nodiscard]] std::string command_name() const {
    return command == nullptr ? std::string() : std::string(command->name);
  }
};

// Only digits may follow the minus: -12 passes, while a lone minus, -1.5 and -x do not.
// read_long_option uses this to accept such a word as an option's value.
bool is_negative_number(std::string_view word) {
  return word.size() > 1 && word[0] == '-' &&
         std::all_of(word.begin() + 1, word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only digits are accepted, so +5 and 0x10 fail. 007 gives 7, and 4294967296 passes the digit test
// but from_chars reports it as out of range.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// The index is cast as it is, so the order of a set's entries in choice_values has to follow the
// numeric values of its enum.
MatchValue choice_value(ChoiceSet set, std::uint8_t index) {
  switch (set) {
  case ChoiceSet::None:
    break;
  case ChoiceSet::Color:
    return static_cast<ColorChoice>(index);
  case ChoiceSet::OutputFormat:
    return static_cast<OutputFormat>(index);
  case ChoiceSet::CompletionShell:
    return static_cast<CompletionShell>(index);
  }
  throw InvariantError("a choice argument names no choice set");
}

ArgError make_error(ArgErrorKind kind, StyledText message, const Level &level) {
  return ArgError{kind, std::move(message), level.command_name()};
}

// "'TEXT'" with the text in `style`.
StyledText quoted(std::string_view text, Style style) {
  StyledText out;
  out.append("'").append(text, style).append("'");
  return out;
}

// Turns one command-line text into a value of `arg`'s kind.
std::expected<MatchValue, ArgError> convert_value(const ArgSpec &arg, std::string_view text,
                                                  const Level &level) {
  switch (arg.kind) {
  case ValueKind::Flag:
    return true;
  case ValueKind::Path:
    // An empty path is refused, as in `--name=`, but an empty text is kept as a value.
    if (text.empty()) {
      return std::unexpected(make_error(ArgErrorKind::MissingValue,
                                        StyledText("a value is required for ")
                                            .append(quoted(display_arg(arg), Style::Literal))
                                            .append(" but none was supplied"),
                                        level));
    }
    return Path(text);
  case ValueKind::Text:
    return std::string(text);
  case ValueKind::U32:
    if (auto number = parse_u32(text)) {
      return *number;
    }
    return std::unexpected(make_error(ArgErrorKind::InvalidValue,
                                      StyledText("invalid value ")
                                          .append(quoted(text, Style::Invalid))
                                          .append(" for ")
                                          .append(quoted(display_arg(arg), Style::Literal))
                                          .append(": expected a whole number from 0 to 4294967295"),
                                      level));
  case ValueKind::Choice: {
    const std::span<const PossibleValue> values = choice_values(arg.choices);
    if (auto index = match_possible_value(values, text)) {
      return choice_value(arg.choices, *index);
    }
    StyledText message = StyledText("invalid value ")
                             .append(quoted(text, Style::Invalid))
                             .append(" for ")
                             .append(quoted(display_arg(arg), Style::Literal))
                             .append("\n  [possible values: ");
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) {
        message.append(", ");
      }
      message.append(values[i].name, Style::Valid);
    }
    message.append("]");
    return std::unexpected(make_error(ArgErrorKind::InvalidValue, std::move(message), level));
  }
  }
  throw InvariantError("argument of an unknown value kind");
}

// The values of an absent argument: false for a flag, its default when it
// has one, else none.
std::optional<std::vector<MatchValue>> default_values(const ArgSpec &arg) {
  if (arg.kind == ValueKind::Flag) {
    return std::vector<MatchValue>{false};
  }
  if (arg.default_value.empty()) {
    return std::nullopt;
  }
  // This level only supplies the error's command name, and that error is replaced by the exception
  // below. The default is converted whole, even for an argument that splits at commas.
  const Level none;
  auto value = convert_value(arg, arg.default_value, none);
  if (!value) {
    throw InvariantError("the default of `" + std::string(arg.id) + "` is not one of its values");
  }
  return std::vector<MatchValue>{std::move(*value)};
}

class Parser {
public:
  explicit Parser(std::span<const std::string_view> words) : words_(words) {}

  ParseOutcome run() {
    if (words_.empty()) {
      return ArgError{ArgErrorKind::DisplayHelpOnMissingArgumentOrSubcommand, StyledText(), ""};
    }
    Level *level = &top_;
    while (index_ < words_.size()) {
      const std::size_t position = index_;
      const std::string_view word = words_[index_++];
      // The first `--` is dropped and ends option reading for both levels; a second one is an
      // ordinary word. In `parse -- --x`, the word --x is read as a positional argument.
      if (!options_ended_ && word == "--") {
        options_ended_ = true;
        continue;
      }
      if (!options_ended_ && word.starts_with("--")) {
        if (auto outcome = read_long_option(*level, word, position)) {
          return std::move(*outcome);
        }
        continue;
      }
      // A lone `-` is no option: it goes on as a subcommand name or a positional argument.
      if (!options_ended_ && word.size() > 1 && word[0] == '-') {
        if (auto outcome = read_short_option(*level, word, position)) {
          return std::move(*outcome);
        }
        continue;
      }
      if (level == &top_) {
        // `help` is tested before the lookup and before check_level, so conflicting options ahead
        // of it are not reported.
        if (word == kHelpCommandName) {
          return read_help_subcommand();
        }
        const CommandSpec *subcommand = program_.find_subcommand(word);
        if (subcommand == nullptr) {
          return make_error(
              ArgErrorKind::InvalidSubcommand,
              StyledText("unrecognized subcommand ").append(quoted(word, Style::Invalid)), top_);
        }
        // No word goes to the top level after this point, and the check after the loop covers only
        // the level reached last, so the top level has to be checked here.
        if (auto error = check_level(top_)) {
          return std::move(*error);
        }
        sub_.command = subcommand;
        level = &sub_;
        continue;
      }
      if (auto error = add_positional(*level, word, position)) {
        return std::move(*error);
      }
    }
    // Without a subcommand this checks the top level, so conflicting options are reported ahead of
    // the missing subcommand.
    if (auto error = check_level(*level)) {
      return std::move(*error);
    }
    if (sub_.command == nullptr) {
      StyledText message = StyledText("'")
                               .append(program_.name, Style::Literal)
                               .append("' requires a subcommand but one was not provided\n"
                                       "  [subcommands: ");
      for (const CommandSpec &command : program_.subcommands) {
        message.append(command.name, Style::Valid).append(", ");
      }
      message.append(kHelpCommandName, Style::Valid).append("]");
      return make_error(ArgErrorKind::MissingSubcommand, std::move(message), top_);
    }
    return assemble();
  }

private:
  // The subcommand's own options are searched first, so one with the same long name as a global
  // option takes its place.
  const ArgSpec *find_long(const Level &level, std::string_view name) const {
    if (level.command != nullptr) {
      for (const ArgSpec &arg : level.command->args) {
        if (!arg.is_positional() && arg.long_name == name) {
          return &arg;
        }
      }
    }
    for (const ArgSpec &arg : program_.global_args) {
      if (arg.long_name == name && global_applies_in(arg, level.command)) {
        return &arg;
      }
    }
    return nullptr;
  }

  // Short letters belong to global options only. Where the subcommand has
  // an option of its own with the global's id (`parse --quiet`), the letter
  // names that option, so `orvex parse -q` means `orvex parse --quiet`.
  const ArgSpec *find_short(const Level &level, char letter) const {
    for (const ArgSpec &arg : program_.global_args) {
      if (arg.short_name != letter) {
        continue;
      }
      // When the global does not apply, the subcommand's option with its id is used, or null if
      // there is none. Going past this test needs a subcommand, so global_applies_in has to be
      // true for every global at the top level.
      if (global_applies_in(arg, level.command)) {
        return &arg;
      }
      return level.command->find_arg(arg.id);
    }
    return nullptr;
  }

  // An empty result means that the word, and its value if it has one, was consumed and reading
  // goes on; an outcome ends the parse.
  std::optional<ParseOutcome> read_long_option(Level &level, std::string_view word,
                                               std::size_t position) {
    std::string_view name = word.substr(2);
    std::optional<std::string_view> inline_value;
    // Splits at the first `=` only: `--name=a=b` has the value a=b, and `--name=` has an empty
    // value, which differs from no value.
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
      inline_value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    if (!inline_value && name == "help") {
      return HelpRequest{level.command_name(), true};
    }
    if (!inline_value && name == "version" && level.command == nullptr) {
      return VersionRequest{};
    }
    const ArgSpec *arg = find_long(level, name);
    if (arg == nullptr) {
      // Names the option without its value: an unknown `--nme=x` is reported as --nme.
      return unknown_argument(level, word.substr(0, 2 + name.size()));
    }
    if (!arg->takes_value()) {
      if (inline_value) {
        return make_error(ArgErrorKind::UnexpectedValue,
                          StyledText("unexpected value ")
                              .append(quoted(*inline_value, Style::Invalid))
                              .append(" for ")
                              .append(quoted(display_arg(*arg), Style::Literal))
                              .append(" found; no more were expected"),
                          level);
      }
      return as_outcome(add_values(level, *arg, "", position));
    }
    std::string_view value;
    // The next word is taken unless it looks like an option; `-` and negative numbers are still
    // taken. So -5 for a whole number fails as an invalid value, not as a missing one, and a value
    // like -x has to be written `--name=-x`.
    if (inline_value) {
      value = *inline_value;
    } else if (index_ < words_.size() &&
               (!words_[index_].starts_with('-') || words_[index_] == "-" ||
                is_negative_number(words_[index_]))) {
      value = words_[index_++];
    } else {
      return make_error(ArgErrorKind::MissingValue,
                        StyledText("a value is required for ")
                            .append(quoted(display_arg(*arg), Style::Literal))
                            .append(" but none was supplied"),
                        level);
    }
    return as_outcome(add_values(level, *arg, value, position));
  }

  std::optional<ParseOutcome> read_short_option(Level &level, std::string_view word,
                                                std::size_t position) {
    // Letters cannot be combined or carry a value: `-qx` is an unknown argument, and an option
    // found by its letter gets an empty raw text.
    if (word.size() == 2) {
      const char letter = word[1];
      if (letter == 'h') {
        return HelpRequest{level.command_name(), false};
      }
      if (letter == 'V' && level.command == nullptr) {
        return VersionRequest{};
      }
      if (const ArgSpec *arg = find_short(level, letter)) {
        return as_outcome(add_values(level, *arg, "", position));
      }
    }
    return unknown_argument(level, word);
  }

  // `help`, `help NAME`: the long help of the program or of one subcommand.
  ParseOutcome read_help_subcommand() {
    if (index_ == words_.size()) {
      return HelpRequest{"", true};
    }
    const std::string_view name = words_[index_++];
    if (name != kHelpCommandName && program_.find_subcommand(name) == nullptr) {
      return make_error(ArgErrorKind::InvalidSubcommand,
                        StyledText("unrecognized subcommand ").append(quoted(name, Style::Invalid)),
                        top_);
    }
    if (index_ < words_.size()) {
      // Subcommands have no subcommands of their own.
      return make_error(
          ArgErrorKind::InvalidSubcommand,
          StyledText("unrecognized subcommand ").append(quoted(words_[index_], Style::Invalid)),
          top_);
    }
    return HelpRequest{std::string(name), true};
  }

  ArgError unknown_argument(const Level &level, std::string_view word) const {
    return make_error(
        ArgErrorKind::UnknownArgument,
        StyledText("unexpected argument ").append(quoted(word, Style::Invalid)).append(" found"),
        level);
  }

  static std::optional<ParseOutcome> as_outcome(std::optional<ArgError> error) {
    if (error) {
      return ParseOutcome(std::move(*error));
    }
    return std::nullopt;
  }

  // Records one occurrence of `arg` with its raw value (ignored for flags).
  std::optional<ArgError> add_values(Level &level, const ArgSpec &arg, std::string_view raw,
                                     std::size_t position) {
    // Looks at this level only, so an option given once before and once after the subcommand name
    // is not a repeat; assemble chooses between the two.
    Given *given = level.find(&arg);
    if (given != nullptr && !arg.multiple) {
      return make_error(ArgErrorKind::ArgumentRepeated,
                        StyledText("the argument ")
                            .append(quoted(display_arg(arg), Style::Literal))
                            .append(" cannot be used multiple times"),
                        level);
    }
    // Values are collected apart and recorded only after all of them convert, so an error leaves
    // the level unchanged.
    std::vector<MatchValue> values;
    if (!arg.takes_value()) {
      values.emplace_back(true);
    } else if (arg.split_at_commas) {
      // Each comma ends a piece, and empty pieces are converted too: `a,,b` gives a, an empty
      // piece and b, and `a,` ends with an empty piece. In that last case `from` equals the size,
      // which substr allows.
      std::size_t from = 0;
      for (;;) {
        const std::size_t comma = raw.find(',', from);
        const std::string_view piece = raw.substr(
            from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        auto value = convert_value(arg, piece, level);
        if (!value) {
          return std::move(value.error());
        }
        values.push_back(std::move(*value));
        if (comma == std::string_view::npos) {
          break;
        }
        from = comma + 1;
      }
    } else {
      auto value = convert_value(arg, raw, level);
      if (!value) {
        return std::move(value.error());
      }
      values.push_back(std::move(*value));
    }
    if (given == nullptr) {
      level.given.push_back(Given{&arg, {}, position});
      // push_back may move the entries, so the pointer is taken only afterwards.
      given = &level.given.back();
    }
    std::move(values.begin(), values.end(), std::back_inserter(given->values));
    return std::nullopt;
  }

  // `level` has to be the subcommand's, since the top level has no command to dereference. run
  // keeps to this by handling every top-level word itself.
  std::optional<ArgError> add_positional(Level &level, std::string_view word,
                                         std::size_t position) {
    std::size_t seen = 0;
    for (const ArgSpec &arg : level.command->args) {
      if (!arg.is_positional()) {
        continue;
      }
      // Skips the positionals already filled. With two single-valued ones, the first word goes to
      // the first and raises the index to 1; for the second word the first is skipped (0 < 1) and
      // the second is not (1 < 1).
      if (seen++ < level.positional_index) {
        continue;
      }
      // An argument that takes several values keeps the index, so it receives all positional words
      // that follow.
      if (!arg.multiple) {
        ++level.positional_index;
      }
      return add_values(level, arg, word, position);
    }
    return unknown_argument(level, word);
  }

  // The checks made once a level's words are read: conflicting global
  // options given on this level, then missing required arguments.
  std::optional<ArgError> check_level(Level &level) const {
    // Only pairs on the same level meet here: one option before the subcommand name and the other
    // after it raise no conflict. The first matching pair in the table ends the check.
    for (const ConflictSpec &conflict : program_.conflicts) {
      const Given *first = level.find(program_.find_global(conflict.first));
      const Given *second = level.find(program_.find_global(conflict.second));
      if (first == nullptr || second == nullptr) {
        continue;
      }
      if (second->position < first->position) {
        std::swap(first, second);
      }
      return make_error(ArgErrorKind::ArgumentConflict,
                        StyledText("the argument ")
                            .append(quoted(display_arg(*first->arg), Style::Literal))
                            .append(" cannot be used with ")
                            .append(quoted(display_arg(*second->arg), Style::Literal)),
                        level);
    }
    if (level.command == nullptr) {
      return std::nullopt;
    }
    StyledText missing;
    for (const ArgSpec &arg : level.command->args) {
      if (arg.required && level.find(&arg) == nullptr) {
        missing.append("\n  ").append(display_arg(arg), Style::Valid);
      }
    }
    if (!missing.empty()) {
      return make_error(
          ArgErrorKind::MissingRequiredArgument,
          StyledText("the following required arguments were not provided:").append(missing), level);
    }
    return std::nullopt;
  }

  // Builds the matches: globals at the top level, taking a value given after
  // the subcommand name over one given before it; a subcommand argument that
  // shares a global's id shares its value too.
  ArgMatches assemble() {
    ArgMatches top;
    for (const ArgSpec &global : program_.global_args) {
      // Searched by id, so it also finds the subcommand's own option with the global's id. Values
      // are not joined: if an option was given on both levels, what stood before the subcommand
      // name is left out.
      const Given *given = sub_.find_id(global.id);
      if (given == nullptr) {
        given = top_.find(&global);
      }
      if (given != nullptr) {
        top.entries.push_back(MatchEntry{global.id, given->values});
      } else if (auto values = default_values(global)) {
        // An argument with neither a value nor a default gets no entry, so readers have to expect
        // find to return null.
        top.entries.push_back(MatchEntry{global.id, std::move(*values)});
      }
    }
    auto sub = std::make_unique<ArgMatches>();
    for (const ArgSpec &arg : sub_.command->args) {
      const Given *given = sub_.find(&arg);
      // Falls back to what was given before the subcommand name: with `orvex --quiet parse`, the
      // subcommand's own `--quiet` takes the value of the global one.
      if (given == nullptr && program_.find_global(arg.id) != nullptr) {
        given = top_.find(program_.find_global(arg.id));
      }
      if (given != nullptr) {
        sub->entries.push_back(MatchEntry{arg.id, given->values});
      } else if (auto values = default_values(arg)) {
        sub->entries.push_back(MatchEntry{arg.id, std::move(*values)});
      }
    }
    top.subcommand_name = std::string(sub_.command->name);
    top.subcommand = std::move(sub);
    return top;
  }

  const ProgramSpec &program_ = program();
  std::span<const std::string_view> words_;
  std::size_t index_ = 0;
  bool options_ended_ = false;
  Level top_;
  Level sub_;
};

} // namespace

std::string_view match_value_type_name(const MatchValue &value) {
  static constexpr std::string_view kNames[] = {
      "bool", "path", "string", "u32", "ColorChoice", "OutputFormat", "CompletionShell"};
  // The names follow the order of the variant's alternatives, so index 3 is u32. The assertion
  // compares only the counts, so a reordering of the variant has to be repeated here by hand.
  static_assert(std::size(kNames) == std::variant_size_v<MatchValue>);
  return kNames[value.index()];
}

MatchEntry *ArgMatches::find(std::string_view id) {
  for (MatchEntry &entry : entries) {
    if (entry.id == id) {
      return &entry;
    }
  }
  return nullptr;
}

// Hands the first match to the caller and drops it from the list. The move has to come before
// erase, which destroys the element, and pointers from an earlier find should not be used after
// the call.
std::optional<MatchEntry> ArgMatches::remove(std::string_view id) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->id == id) {
      MatchEntry entry = std::move(*it);
      entries.erase(it);
      return entry;
    }
  }
  return std::nullopt;
}

ParseOutcome parse_command_line(std::span<const std::string_view> words) {
  return Parser(words).run();
}

// The form in which error messages name an argument. A required positional stands in angle
// brackets, an optional one in square brackets, and three dots follow if it takes several values.
// An option reads `--name`, with its value name in angle brackets if it takes one.
std::string display_arg(const ArgSpec &arg) {
  if (arg.is_positional()) {
    std::string text = arg.required ? "<" + std::string(arg.value_name) + ">"
                                    : "[" + std::string(arg.value_name) + "]";
    if (arg.multiple) {
      text += "...";
    }
    return text;
  }
  std::string text = "--" + std::string(arg.long_name);
  if (arg.takes_value()) {
    text += " <" + std::string(arg.value_name) + ">";
  }
  return text;
}

} // namespace orvex::cli
