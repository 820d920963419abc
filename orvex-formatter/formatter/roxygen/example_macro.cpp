// The example macros of roxygen example sections: a `\dontrun{…}`,
// `\donttest{…}`, `\dontshow{…}` or `\testonly{…}` that spans lines holds R
// code inside a brace, so its body is formatted as R one indentation level
// inside the macro, or, when it does not parse, keeps the indentation of its
// lines relative to the macro.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/white_space.hpp"
#include "orvex-formatter/formatter/format.hpp"
#include "orvex-formatter/formatter/roxygen/internal.hpp"

namespace orvex::formatter::roxygen {

namespace {

bool is_example_macro_name(std::string_view name) noexcept {
  return name == "dontrun" || name == "donttest" || name == "dontshow" || name == "testonly";
}

/// A source line of the macro after its opening line: its marker, and its
/// text after the marker less the one space that separates the two. The
/// text of the last line ends before the closing brace.
struct MacroLine {
  std::string_view marker;
  std::string_view text;
};

/// A multi-line example macro cut into lines. Every view points into the
/// source of the block.
struct ExampleMacro {
  /// The marker of the opening line; the first marker inside when the macro
  /// starts after other code on its line.
  std::string_view marker;
  /// The name with its backslash: `\dontrun`.
  std::string_view name;
  /// Blanks between the opening line's marker and the name, less the one
  /// space after the marker: the column the macro is written at.
  std::size_t column = 0;
  /// The text after the opening brace on the opening line.
  std::string_view first;
  std::vector<MacroLine> lines;
};

std::size_t leading_blanks(std::string_view text) noexcept {
  const std::size_t start = text.find_first_not_of(" \t");
  return start == std::string_view::npos ? text.size() : start;
}

bool is_blank(std::string_view text) noexcept { return leading_blanks(text) == text.size(); }

bool is_delim(CstElement element, std::string_view text) {
  return element.is_token() && element.kind() == CstKind::ROXYGEN_RD_MACRO_DELIM &&
         element.text() == text;
}

/// Cuts `node` into its lines when it is an example macro spanning lines
/// whose one braced argument opens right after the name and closes at the
/// end of the node. Nothing for any other node, such as an unclosed macro,
/// which runs to the end of the block without its brace.
std::optional<ExampleMacro> read_example_macro(CstNode node) {
  if (!is_multiline_block_rd_macro(node)) {
    return std::nullopt;
  }
  const std::optional<std::string> name = rd_macro_name(node);
  if (!name || !is_example_macro_name(*name)) {
    return std::nullopt;
  }
  ExampleMacro macro;
  CstElement open;
  CstElement last;
  for (const CstElement child : node.children()) {
    last = child;
    if (open) {
      if (child.is_token() && child.kind() == CstKind::ROXYGEN_RD_MACRO_DELIM &&
          child != node.last_child()) {
        return std::nullopt;
      }
      continue;
    }
    if (!child.is_token()) {
      return std::nullopt;
    }
    switch (child.kind()) {
    case CstKind::ROXYGEN_MARKER:
      macro.marker = child.text();
      break;
    case CstKind::WHITESPACE:
      if (!macro.marker.empty()) {
        macro.column = child.text().size() - 1;
      }
      break;
    case CstKind::ROXYGEN_RD_MACRO_NAME:
      macro.name = child.text();
      break;
    default:
      if (macro.name.empty() || !is_delim(child, "{")) {
        return std::nullopt;
      }
      open = child;
      break;
    }
  }
  if (!open || last == open || !is_delim(last, "}")) {
    return std::nullopt;
  }
  const std::uint32_t node_start = node.span().start;
  const std::string_view body =
      node.text().substr(open.span().end - node_start, last.span().start - open.span().end);
  const std::vector<std::string_view> pieces = node_lines(body);
  if (pieces.size() < 2) {
    return std::nullopt;
  }
  macro.first = pieces[0];
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::string_view line = trim_start(pieces[i]);
    const std::size_t marker = marker_length(line);
    if (marker == 0) {
      return std::nullopt;
    }
    std::string_view text = line.substr(marker);
    if (!text.empty() && text.front() == ' ') {
      text.remove_prefix(1);
    }
    macro.lines.push_back(MacroLine{line.substr(0, marker), text});
    if (macro.marker.empty()) {
      macro.marker = macro.lines.back().marker;
    }
  }
  return macro;
}

/// Rd reads `%` as the start of a comment, so example code writes R's `%`
/// as `\%` (`x \%>\% f()`). When every `%` of `code` is written so, and
/// none follows an escaped backslash (`\\%` is a backslash and a comment),
/// returns the code with those backslashes dropped; otherwise nothing.
std::optional<std::string> unescape_rd_percent(std::string_view code) {
  if (code.find('%') == std::string_view::npos) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(code.size());
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (code[i] == '\\' && i + 1 < code.size() && code[i + 1] == '%') {
      if (i > 0 && code[i - 1] == '\\') {
        return std::nullopt;
      }
      continue;
    }
    if (code[i] == '%' && (i == 0 || code[i - 1] != '\\')) {
      return std::nullopt;
    }
    out += code[i];
  }
  return out;
}

/// The body of the macro formatted as R inside a brace, one string per
/// line with its indentation, or nothing when it does not parse or does not
/// format. Wrapping the body in `{` and `}` lets the R formatter indent it
/// by the configured width and keeps the lines inside multi-line strings as
/// they are.
std::optional<std::vector<std::string>>
format_macro_body(const ExampleMacro &macro, std::uint64_t indent, const FormatOptions &options) {
  std::string code(macro.first);
  for (const MacroLine &line : macro.lines) {
    code += '\n';
    code += line.text;
  }
  if (trim(code).empty()) {
    return std::nullopt;
  }
  const std::optional<std::string> unescaped = unescape_rd_percent(code);
  if (unescaped) {
    code = *unescaped;
  }
  // The body alone must parse: in `x }\n{ y` the braces would pair with
  // the wrapping ones and the wrapped text would parse all the same.
  const parser::core::ParseOptions parse_options{};
  if (!parser::core::parse(code, parse_options).ok()) {
    return std::nullopt;
  }
  const FormatResult<std::string> formatted = format_source(
      "{\n" + code + "\n}\n", example_code_options(macro.marker, indent, options), parse_options);
  if (!formatted) {
    return std::nullopt;
  }
  std::vector<std::string> lines;
  for (std::string_view line : node_lines(*formatted)) {
    lines.emplace_back(line);
  }
  if (!lines.empty() && lines.back().empty()) {
    lines.pop_back();
  }
  if (lines.size() < 3 || lines.front() != "{" || lines.back() != "}") {
    return std::nullopt;
  }
  lines.pop_back();
  lines.erase(lines.begin());
  if (unescaped) {
    const auto n_percent = [](std::string_view text) { return std::ranges::count(text, '%'); };
    if (n_percent(*formatted) != n_percent(code)) {
      return std::nullopt;
    }
    for (std::string &line : lines) {
      std::string escaped;
      for (const char c : line) {
        if (c == '%') {
          escaped += '\\';
        }
        escaped += c;
      }
      line = std::move(escaped);
    }
  }
  return lines;
}

void push_marked_line(OutputLines &lines, std::string_view marker, std::string_view text) {
  const std::string_view body = trim_end(text);
  push_output_line(lines, body.empty() ? std::string(marker)
                                       : std::string(marker) + " " + std::string(body));
}

/// The macro as written, moved to the column of the code around it: every
/// line after the opening one loses the blanks the macro was indented by,
/// or fewer when a line has fewer, so it keeps its indentation relative to
/// the macro.
void emit_macro_as_written(OutputLines &lines, const ExampleMacro &macro) {
  std::size_t shift = macro.column;
  for (const MacroLine &line : macro.lines) {
    if (!is_blank(line.text) || &line == &macro.lines.back()) {
      shift = std::min(shift, leading_blanks(line.text));
    }
  }
  push_marked_line(lines, macro.marker, std::string(macro.name) + "{" + std::string(macro.first));
  for (const MacroLine &line : macro.lines) {
    std::string_view text = line.text;
    text.remove_prefix(std::min(shift, leading_blanks(text)));
    if (&line == &macro.lines.back()) {
      push_marked_line(lines, line.marker, std::string(text) + "}");
    } else {
      push_marked_line(lines, line.marker, text);
    }
  }
}

} // namespace

bool emit_example_macro(OutputLines &lines, CstNode node, std::uint64_t indent,
                        const FormatOptions &options) {
  const std::optional<ExampleMacro> macro = read_example_macro(node);
  if (!macro) {
    return false;
  }
  const std::optional<std::vector<std::string>> body = format_macro_body(*macro, indent, options);
  if (!body) {
    emit_macro_as_written(lines, *macro);
    return true;
  }
  push_marked_line(lines, macro->marker, std::string(macro->name) + "{");
  // No trailing blanks to drop: the formatter writes none but those inside
  // multi-line strings, which must stay.
  for (const std::string &line : *body) {
    push_output_line(lines, line.empty() ? std::string(macro->marker)
                                         : std::string(macro->marker) + " " + line);
  }
  push_marked_line(lines, macro->marker, "}");
  return true;
}

} // namespace orvex::formatter::roxygen
