/*
 * Builds the help pages, usage lines, version line and argument errors from the spec tree that
 * `program()` returns. A page is made in two steps: arguments and commands become rows, then a
 * section writer lays them out, in aligned columns for the short page or as indented paragraphs
 * for the long one. The pages of the tree and the error text share `render_usage`, which adds no
 * newline, so its callers end the line. Nothing is printed here; the caller gets the text back.
 */
#include "src/cli/help.hpp"

#include <algorithm>
#include <vector>

#include "orvex-base/error.hpp"

namespace orvex::cli {

namespace {

// Long-page help texts start this far in; short-page help texts start two
// blanks after the widest left column of their section.
constexpr std::string_view kLongIndent = "          ";

// One line of a help section: the left column (names), the help text, and
// for options the default and the possible values.
struct Row {
  StyledText left;
  // Counted in bytes from the unstyled text. It has to match `left`, because the short page pads
  // from this number and does not measure again.
  std::size_t left_width = 0;
  // This, the default and the values are views, so what they point to must outlive the row.
  std::string_view help;
  std::string_view default_value;
  std::span<const PossibleValue> values;
};

// Short `o`, long `out` and value name `FILE` give `  -o, --out <FILE>`, which is 2 + 2 + 2 + 5 +
// 1 + 6 = 18 wide.
Row arg_row(const ArgSpec &arg) {
  Row row;
  std::string plain;
  if (arg.is_positional()) {
    plain = "  " + display_arg(arg);
    row.left.append("  ").append(display_arg(arg), Style::Placeholder);
  } else {
    if (arg.short_name != 0) {
      const std::string short_form = std::string("-") + arg.short_name;
      row.left.append("  ").append(short_form, Style::Literal).append(", ");
    } else {
      // Six blanks, the width of `  -o, `, keep the long names in one column.
      row.left.append("      ");
    }
    row.left.append("--" + std::string(arg.long_name), Style::Literal);
    if (arg.takes_value()) {
      row.left.append(" ").append("<" + std::string(arg.value_name) + ">", Style::Placeholder);
    }
    plain = row.left.plain();
  }
  row.left_width = plain.size();
  row.help = arg.help;
  row.default_value = arg.default_value;
  row.values = choice_values(arg.choices);
  return row;
}

// For the options that `render_help` adds itself. The default and the values stay empty, so
// nothing in brackets follows the help text.
Row builtin_row(char short_name, std::string_view long_name, std::string_view help) {
  Row row;
  row.left.append("  ")
      .append(std::string("-") + short_name, Style::Literal)
      .append(", ")
      .append("--" + std::string(long_name), Style::Literal);
  row.left_width = row.left.plain().size();
  row.help = help;
  return row;
}

Row command_row(std::string_view name, std::string_view about) {
  Row row;
  row.left.append("  ").append(name, Style::Literal);
  row.left_width = 2 + name.size();
  row.help = about;
  return row;
}

// One value with a help text is enough to choose the list with a line per value on the long page.
bool values_have_help(std::span<const PossibleValue> values) {
  return std::any_of(values.begin(), values.end(),
                     [](const PossibleValue &value) { return !value.help.empty(); });
}

void append_value_list(StyledText &out, std::span<const PossibleValue> values) {
  out.append("[possible values: ");
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) {
      out.append(", ");
    }
    out.append(values[i].name, Style::Literal);
  }
  out.append("]");
}

void append_short_section(StyledText &out, std::string_view heading, const std::vector<Row> &rows) {
  // An empty section leaves out its heading too, so callers can pass their lists without checking
  // them.
  if (rows.empty()) {
    return;
  }
  std::size_t width = 0;
  for (const Row &row : rows) {
    width = std::max(width, row.left_width);
  }
  out.append("\n").append(heading, Style::Heading).append("\n");
  for (const Row &row : rows) {
    // The widest row gets two blanks and narrower ones more: with a width of 18, a row of 10 gets
    // 18 - 10 + 2 = 10. `width` is the maximum of the rows, so the unsigned subtraction cannot
    // wrap.
    out.append(row.left).append(std::string(width - row.left_width + 2, ' ')).append(row.help);
    if (!row.default_value.empty()) {
      out.append(" [default: ").append(row.default_value).append("]");
    }
    if (!row.values.empty()) {
      out.append(" ");
      append_value_list(out, row.values);
    }
    out.append("\n");
  }
}

void append_long_section(StyledText &out, std::string_view heading, const std::vector<Row> &rows) {
  if (rows.empty()) {
    return;
  }
  out.append("\n").append(heading, Style::Heading).append("\n");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row &row = rows[i];
    if (i > 0) {
      out.append("\n");
    }
    out.append(row.left).append("\n").append(kLongIndent).append(row.help).append("\n");
    if (!row.values.empty() && values_have_help(row.values)) {
      std::size_t name_width = 0;
      for (const PossibleValue &value : row.values) {
        name_width = std::max(name_width, value.name.size());
      }
      out.append("\n").append(kLongIndent).append("Possible values:\n");
      for (const PossibleValue &value : row.values) {
        // The padding goes after the colon so that the help texts line up: with the names `auto`
        // and `always`, `auto` gets 6 - 4 + 1 = 3 blanks and `always` gets 1.
        out.append(kLongIndent)
            .append("- ")
            .append(value.name, Style::Literal)
            .append(":")
            .append(std::string(name_width - value.name.size() + 1, ' '))
            .append(value.help)
            .append("\n");
      }
    } else if (!row.values.empty()) {
      out.append("\n").append(kLongIndent);
      append_value_list(out, row.values);
      out.append("\n");
    }
    if (!row.default_value.empty()) {
      out.append("\n")
          .append(kLongIndent)
          .append("[default: ")
          .append(row.default_value)
          .append("]\n");
    }
  }
}

void append_section(StyledText &out, std::string_view heading, const std::vector<Row> &rows,
                    bool long_help) {
  if (long_help) {
    append_long_section(out, heading, rows);
  } else {
    append_short_section(out, heading, rows);
  }
}

// The page of the `help` subcommand is written out by hand rather than from a `CommandSpec`, and
// has the short layout whichever page was asked for.
StyledText render_help_command_help() {
  StyledText out;
  out.append(kHelpCommandAbout).append("\n\n");
  out.append("Usage:", Style::Heading)
      .append(" ")
      .append("orvex help", Style::Literal)
      .append(" ")
      .append("[COMMAND]...", Style::Placeholder)
      .append("\n");
  std::vector<Row> rows;
  constexpr std::string_view kCommandPlaceholder = "[COMMAND]...";
  Row row;
  row.left.append("  ").append(kCommandPlaceholder, Style::Placeholder);
  row.left_width = 2 + kCommandPlaceholder.size();
  row.help = "Print help for the subcommand(s)";
  rows.push_back(std::move(row));
  append_short_section(out, "Arguments:", rows);
  return out;
}

} // namespace

// A null `command` means the program itself. A subcommand's positionals follow in the order of its
// spec.
StyledText render_usage(const CommandSpec *command) {
  const ProgramSpec &tree = program();
  StyledText out;
  out.append("Usage:", Style::Heading).append(" ");
  if (command == nullptr) {
    out.append(tree.name, Style::Literal)
        .append(" ")
        .append("[OPTIONS] <COMMAND>", Style::Placeholder);
    return out;
  }
  out.append(std::string(tree.name) + " " + std::string(command->name), Style::Literal);
  // Every subcommand takes the global options, so each has [OPTIONS].
  out.append(" ").append("[OPTIONS]", Style::Placeholder);
  for (const ArgSpec &arg : command->args) {
    if (arg.is_positional()) {
      out.append(" ").append(display_arg(arg), Style::Placeholder);
    }
  }
  return out;
}

StyledText render_help(std::string_view command_name, bool long_help) {
  // Answered before the tree is searched, so this name does not depend on an entry there and
  // cannot reach the throw below.
  if (command_name == kHelpCommandName) {
    return render_help_command_help();
  }
  const ProgramSpec &tree = program();
  const CommandSpec *command = nullptr;
  if (!command_name.empty()) {
    command = tree.find_subcommand(command_name);
    // An unknown name counts as a caller's error here, whereas `render_arg_error` falls back to
    // the program's usage.
    if (command == nullptr) {
      throw InvariantError("help asked for the unknown subcommand `" + std::string(command_name) +
                           "`");
    }
  }

  StyledText out;
  if (command == nullptr) {
    out.append(tree.about);
  } else {
    out.append(long_help && !command->long_about.empty() ? command->long_about : command->about);
  }
  out.append("\n\n").append(render_usage(command)).append("\n");

  std::vector<Row> positionals;
  std::vector<Row> options;
  if (command == nullptr) {
    std::vector<Row> commands;
    for (const CommandSpec &subcommand : tree.subcommands) {
      commands.push_back(command_row(subcommand.name, subcommand.about));
    }
    // The loop covers the tree's own subcommands, so `help` is added separately and comes last.
    commands.push_back(command_row(kHelpCommandName, kHelpCommandAbout));
    // The command list is one line per command on both pages.
    append_short_section(out, "Commands:", commands);
  } else {
    for (const ArgSpec &arg : command->args) {
      (arg.is_positional() ? positionals : options).push_back(arg_row(arg));
    }
  }
  // Global options follow the command's own. `command` is null when the top-level page is built.
  for (const ArgSpec &global : tree.global_args) {
    if (global_applies_in(global, command)) {
      options.push_back(arg_row(global));
    }
  }
  options.push_back(builtin_row('h', "help", "Print help"));
  if (command == nullptr) {
    options.push_back(builtin_row('V', "version", "Print version"));
  }
  // On the top-level page `positionals` is empty, so this call writes nothing.
  append_section(out, "Arguments:", positionals, long_help);
  append_section(out, "Options:", options, long_help);
  return out;
}

std::string render_version() {
  const ProgramSpec &tree = program();
  return std::string(tree.name) + " " + std::string(tree.version) + "\n";
}

StyledText render_arg_error(const ArgError &error) {
  // `error.message` is not shown in this case; the short top-level page takes its place.
  if (error.kind == ArgErrorKind::DisplayHelpOnMissingArgumentOrSubcommand) {
    return render_help("", false);
  }
  // If the name is not found the pointer is null, and the program's usage is printed.
  const CommandSpec *command =
      error.command_name.empty() ? nullptr : program().find_subcommand(error.command_name);
  StyledText out;
  out.append("error:", Style::ErrorLabel).append(" ").append(error.message).append("\n\n");
  out.append(render_usage(command)).append("\n\n");
  out.append("For more information, try '").append("--help", Style::Literal).append("'.\n");
  return out;
}

} // namespace orvex::cli
