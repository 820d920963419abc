// DESCRIPTION formatting: the checks before planning, the rendering of each
// planned field into lines, and the line ending of the result.
#include "orvex-formatter/formatter/description/format.hpp"

#include <utility>

#include <fmt/format.h>

#include "orvex-base/utf8.hpp"
#include "orvex-base/white_space.hpp"
#include "orvex-formatter/formatter/description/plan.hpp"
#include "orvex-formatter/formatter/format.hpp"
#include "orvex-formatter/formatter/printer.hpp"
#include "orvex-parser/dcf/parser.hpp"
#include "orvex-parser/directive.hpp"

namespace orvex::formatter::description {

namespace {

using Lines = std::vector<std::string>;

// Continuation lines are indented by four spaces whatever the indent width
// of R code is: it is the layout R's own tools write.
constexpr std::string_view kContinuation = "    ";

// Widths are counted in Unicode scalars, not bytes, so a word with a two-byte letter such as
// U+00E9 counts that letter once. Every comparison with `line_width` goes through this measure.
std::uint64_t width_of(std::string_view text) noexcept { return utf8::count_scalars(text); }

std::string continuation(std::string_view text) { return fmt::format("{}{}", kContinuation, text); }

std::unexpected<DescriptionFormatError> left_unformatted(dcf::UnformattedReason reason) {
  return std::unexpected(
      DescriptionFormatError{DescriptionFormatError::LeftUnformatted{std::move(reason)}});
}

bool starts_with_byte_order_mark(std::string_view text) noexcept {
  return text.starts_with("\xEF\xBB\xBF");
}

// A `skip-file` directive of the formatter or of every tool, on any comment
// line; one addressed to the linter alone does not count.
bool has_skip_file_directive(cst::CstNode root) {
  for (const cst::WalkEvent event : root.preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Token ||
        dcf::dcf_kind(event.element) != dcf::DcfKind::COMMENT_TEXT) {
      continue;
    }
    // A comment that is no directive, or a directive that does not match, leaves the walk running,
    // so a later comment line can still turn formatting off.
    const auto parsed = directive::parse_directive(event.element.text());
    if (!parsed) {
      continue;
    }
    const auto *found = std::get_if<directive::Directive>(&*parsed);
    if (found != nullptr && found->action == directive::DirectiveAction::SkipFile &&
        found->scope != directive::DirectiveScope::Lint) {
      return true;
    }
  }
  return false;
}

// Greedy fill: as many words a line as fit in `line_width` characters. A
// word is never broken, so a single long word may overflow its line.
void render_text(std::string_view name, std::string_view text, std::uint64_t line_width,
                 Lines &out) {
  Lines words;
  std::size_t position = 0;
  while (position < text.size()) {
    const std::uint32_t space = white_space_length_at(text, position);
    if (space > 0) {
      position += space;
      continue;
    }
    const std::size_t start = position;
    // Stepping a byte at a time is enough: a byte in the middle of a multi-byte character starts
    // no well-formed sequence, so the test gives 0 there and a word ends only where a white-space
    // character begins.
    while (position < text.size() && white_space_length_at(text, position) == 0) {
      ++position;
    }
    words.emplace_back(text.substr(start, position - start));
  }
  // A value without words gives the name and colon alone, with no trailing space. Past this point
  // `words.front()` exists.
  if (words.empty()) {
    out.push_back(fmt::format("{}:", name));
    return;
  }
  std::string current;
  // The 2 stands for the colon and space. With the name `Title` and a first word of 10 characters
  // the line takes 5 + 2 + 10 = 17, so it stays together at a width of 17 and splits at 16.
  if (width_of(name) + 2 + width_of(words.front()) > line_width) {
    out.push_back(fmt::format("{}:", name));
    current = continuation(words.front());
  } else {
    current = fmt::format("{}: {}", name, words.front());
  }
  std::uint64_t current_width = width_of(current);
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::uint64_t word_width = width_of(words[i]);
    // The 1 is the joining space, and an exact fit is accepted: at width 80, a line of 74 takes a
    // word of 5 (74 + 1 + 5 = 80) but not one of 6.
    if (current_width + 1 + word_width <= line_width) {
      current += ' ';
      current += words[i];
      current_width += 1 + word_width;
    } else {
      out.push_back(std::move(current));
      current = continuation(words[i]);
      // The indent is plain ASCII, so its byte size equals its width in characters.
      current_width = kContinuation.size() + word_width;
    }
  }
  // The loop pushes a line only when the next word starts another, so the last line is always
  // still pending here.
  out.push_back(std::move(current));
}

void append_lines(Lines &out, Lines lines) {
  for (std::string &line : lines) {
    out.push_back(std::move(line));
  }
}

bool is_blank(std::string_view line) noexcept { return trim(line).empty(); }

// An R value formatted at the width left after the four-space indent. When
// it does not format, or formats into a line that would read as a blank line
// and end the record, the value keeps its lines.
void render_r_code(std::string_view name, const std::string &code, const FormatOptions &options,
                   Lines &out) {
  FormatOptions r_options = options;
  // A width of 80 leaves 76 for the code. Widths of 5 and below all give 1, which keeps the
  // unsigned subtraction from wrapping and the result from reaching 0.
  r_options.line_width = options.line_width > 5 ? options.line_width - 4 : 1;
  // The body is split at line feeds below, and the caller's line ending is applied once to the
  // whole file at the end; a carriage return added here would stay stuck to each line.
  r_options.line_ending = LineEnding::Lf;
  const FormatResult<std::string> formatted =
      format_source(code, r_options, parser::core::ParseOptions{});
  // The fallback uses the code as it came in: its first line goes beside the name, the others
  // behind four spaces.
  const auto keep_lines = [&] {
    append_lines(out, render_field_lines(name, split_to_strings(code, '\n')));
  };
  if (!formatted) {
    keep_lines();
    return;
  }
  std::string_view body = *formatted;
  // A final line feed would make the split yield an empty last piece, which the blank-line test
  // below would take as a reason to drop the formatted result.
  while (body.ends_with('\n')) {
    body.remove_suffix(1);
  }
  const Lines lines = split_to_strings(body, '\n');
  // An empty result also ends here, since splitting an empty body gives one empty line.
  for (const std::string &line : lines) {
    if (is_blank(line)) {
      keep_lines();
      return;
    }
  }
  // The one-line form is measured against the full width, not the reduced one: at 80, `Roxygen`
  // leaves 80 - 7 - 2 = 71 characters for the value, and a longer line moves below the name.
  if (lines.size() == 1 && width_of(name) + 2 + width_of(lines.front()) <= options.line_width) {
    out.push_back(fmt::format("{}: {}", name, lines.front()));
    return;
  }
  out.push_back(fmt::format("{}:", name));
  for (const std::string &line : lines) {
    out.push_back(continuation(line));
  }
}

// The raw text follows the colon directly, with no space added, and its lines keep their own
// indentation, so comment lines between value lines stay where they were.
void render_raw(std::string_view name, std::string_view raw, Lines &out) {
  Lines pieces = split_to_strings(fmt::format("{}:{}", name, raw), '\n');
  // Raw text that ends in a line feed splits into a final empty piece, which would print as a
  // blank line. For example, ` a\n# c\n    b\n` gives three lines after this step, not four.
  if (pieces.size() > 1 && pieces.back().empty()) {
    pieces.pop_back();
  }
  for (std::string &piece : pieces) {
    // The split is at line feeds only, so a CRLF source leaves a carriage return on each piece;
    // the file's line ending is added later.
    if (piece.ends_with('\r')) {
      piece.pop_back();
    }
    out.push_back(std::move(piece));
  }
}

void render_step(const plan::PlanStep &step, const FormatOptions &options, Lines &out) {
  namespace layout = plan::layout;
  const std::string_view name = step.name;
  if (const auto *text = std::get_if<layout::Text>(&step.layout)) {
    render_text(name, text->text, options.line_width, out);
  } else if (const auto *list = std::get_if<layout::CommaList>(&step.layout)) {
    // Never on the name's line, even with one entry, so that adding an
    // entry changes one line of the file.
    out.push_back(fmt::format("{}:", name));
    for (std::size_t i = 0; i < list->entries.size(); ++i) {
      const bool last = i + 1 == list->entries.size();
      out.push_back(fmt::format("{}{}{}", kContinuation, list->entries[i], last ? "" : ","));
    }
  } else if (const auto *quoted = std::get_if<layout::QuotedList>(&step.layout)) {
    out.push_back(fmt::format("{}:", name));
    // The names can be quoted without escaping because the plan falls back to plain value lines
    // when one holds a single quote or a line break.
    for (const std::string &file : quoted->names) {
      out.push_back(fmt::format("{}'{}'", kContinuation, file));
    }
  } else if (const auto *code = std::get_if<layout::RCode>(&step.layout)) {
    render_r_code(name, code->code, options, out);
  } else if (const auto *lines = std::get_if<layout::Lines>(&step.layout)) {
    append_lines(out, render_field_lines(name, lines->lines));
  } else if (const auto *raw = std::get_if<layout::Raw>(&step.layout)) {
    render_raw(name, raw->text, out);
  }
}

} // namespace

std::string to_string(const DescriptionFormatError &error) {
  if (const auto *diagnostics = std::get_if<DescriptionFormatError::DcfDiagnostics>(&error.value)) {
    return fmt::format(
        "input contains {} DCF diagnostic(s); formatter only supports parseable input",
        diagnostics->count);
  }
  // The variant has just two alternatives, so this one must be held. A third would make `std::get`
  // throw here unless it is handled above.
  const auto &unformatted = std::get<DescriptionFormatError::LeftUnformatted>(error.value);
  return fmt::format("left unformatted: {}", dcf::to_string(unformatted.reason));
}

std::expected<std::string, DescriptionFormatError>
format_description(std::string_view text, const FormatOptions &options) {
  if (starts_with_byte_order_mark(text)) {
    return left_unformatted({dcf::UnformattedReason::ByteOrderMark{}});
  }
  const cst::ParseResult parsed = dcf::parser::parse(text);
  if (!parsed.errors.empty()) {
    return std::unexpected(
        DescriptionFormatError{DescriptionFormatError::DcfDiagnostics{parsed.errors.size()}});
  }
  const cst::CstNode root = dcf::dcf_document(parsed);
  // The order matters: a file with DCF diagnostics fails even if it holds a skip-file comment,
  // while one with, say, a duplicate field is returned as is, because the plan has not yet been
  // built.
  if (has_skip_file_directive(root)) {
    return std::string(text);
  }
  plan::PlanResult planned = plan::build_plan(root);
  if (!planned) {
    return left_unformatted(std::move(planned.error()));
  }
  const plan::DescriptionPlan &description = *planned;

  // Header comments are filled only when the file has no record. Otherwise comments before a field
  // belong to that field's step and move with it when the plan sorts the fields.
  Lines lines = description.header_comments;
  if (description.steps) {
    for (const plan::PlanStep &step : *description.steps) {
      lines.insert(lines.end(), step.leading_comments.begin(), step.leading_comments.end());
      render_step(step, options, lines);
    }
  }
  lines.insert(lines.end(), description.trailing_comments.begin(),
               description.trailing_comments.end());
  if (lines.empty()) {
    return std::string();
  }
  std::string joined;
  // Every line gets a line feed, the last one included, so non-empty output ends with a line
  // break.
  for (const std::string &line : lines) {
    joined += line;
    joined += '\n';
  }
  // The line ending is resolved against the source text, not against `joined`, whose lines were
  // just put together with line feeds.
  return apply_line_ending(joined, printer::resolve_line_ending(options.line_ending, text));
}

std::vector<std::string> render_field_lines(std::string_view name,
                                            const std::vector<std::string> &lines) {
  Lines out;
  if (lines.empty() || lines.front().empty()) {
    out.push_back(fmt::format("{}:", name));
  } else {
    out.push_back(fmt::format("{}: {}", name, lines.front()));
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    out.push_back(continuation(lines[i]));
  }
  return out;
}

// There is one piece more than there are separators: `a\nb\n` gives `a`, `b` and an empty piece.
// After a final separator `start` equals the text's size, where `find` reports nothing and
// `substr` validly returns an empty view.
std::vector<std::string> split_to_strings(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

} // namespace orvex::formatter::description
