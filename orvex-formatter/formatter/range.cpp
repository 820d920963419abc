// Range formatting: selecting the statements a range touches and laying them out.
#include "orvex-formatter/formatter/range.hpp"

#include "orvex-base/error.hpp"
#include "orvex-formatter/formatter/format.hpp"
#include "orvex-formatter/formatter/line_endings.hpp"
#include "orvex-formatter/formatter/printer.hpp"
#include "orvex-formatter/formatter/render.hpp"
#include "orvex-formatter/formatter/roxygen.hpp"
#include "orvex-formatter/formatter/rules/helpers.hpp"
#include "orvex-parser/ast/quoting.hpp"
#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::formatter {

namespace {

using cst::CstKind;

CstKind kind_of(CstElement element) { return cst::kind_from_raw(element.raw_kind()); }

// The statement container around the range: the nearest `ROOT` or
// `BLOCK_EXPR` at or above the element that covers it.
CstNode container_of(CstNode root, cst::TextSpan range) {
  const CstElement covering = root.covering_element(range);
  // A token has no children to hold statements, so the climb starts at its parent. The loop ends
  // at the nearest container, so a range inside a nested block selects among that block's
  // statements and not among those of the blocks around it.
  CstNode node = covering.is_token() ? covering.as_token().parent() : covering.as_node();
  for (; node; node = node.parent()) {
    const CstKind kind = kind_of(node);
    if (kind == CstKind::ROOT || kind == CstKind::BLOCK_EXPR) {
      return node;
    }
  }
  return root;
}

// Counts the container itself when it is a block: the root gives 0, a block directly at top level
// 1, a block within that one 2. The result serves both as the indent level of the container's
// statements and, times the indent width, as their column.
std::uint64_t block_depth(CstNode container) {
  std::uint64_t depth = 0;
  for (CstNode node = container; node; node = node.parent()) {
    if (kind_of(node) == CstKind::BLOCK_EXPR) {
      ++depth;
    }
  }
  return depth;
}

// The white space that a copied first line brings along: for a lone
// roxygen block the white space before it on its line, for the start of a
// directive region the region's own indentation; empty otherwise.
std::string_view copied_lead(std::span<const StatementLine> lines, std::size_t first_line,
                             std::string_view source) {
  const std::vector<const CstElement *> significant =
      rules::significant_element_refs(lines[first_line]);
  if (significant.empty()) {
    return {};
  }
  if (significant.size() == 1 && rules::is_node_of(*significant[0], CstKind::ROXYGEN_BLOCK)) {
    return leading_indent_text(significant[0]->as_node());
  }
  const std::uint32_t element_start = significant[0]->span().start;
  // A region that starts before its first significant element carries its own indentation. The
  // strict comparison also keeps the unsigned subtraction below from wrapping.
  for (const VerbatimRegion &region : find_verbatim_regions(lines, lines.size(), std::nullopt)) {
    if (region.first_line == first_line && region.start < element_start) {
      return source.substr(region.start, element_start - region.start);
    }
  }
  return {};
}

} // namespace

// One pass finds both ends: `first` is set once, while `last` moves on with every element that is
// not layout trivia. For a line with a single such element both point at it.
std::optional<cst::TextSpan> line_significant_span(Elements line) {
  const CstElement *first = nullptr;
  const CstElement *last = nullptr;
  for (const CstElement &element : line) {
    if (rules::is_layout_trivia(element)) {
      continue;
    }
    if (first == nullptr) {
      first = &element;
    }
    last = &element;
  }
  if (first == nullptr) {
    return std::nullopt;
  }
  return cst::TextSpan{first->span().start, last->span().end};
}

bool line_has_trailing_comment(std::span<const StatementLine> lines,
                               std::span<const VerbatimRegion> regions, std::size_t index) {
  if (index >= lines.size()) {
    return false;
  }
  // Both bounds of a region are inclusive, so its first and last lines count as inside too.
  for (const VerbatimRegion &region : regions) {
    if (region.first_line <= index && index <= region.last_line) {
      return false;
    }
  }
  const ElementVec significant = significant_elements(lines[index]);
  // At least two significant elements are needed, so a comment alone on its line does not count as
  // trailing.
  return significant.size() >= 2 && single_line_comment_text(significant.back()).has_value();
}

std::pair<std::size_t, std::size_t> expand_range_over_comments(std::span<const StatementLine> lines,
                                                               std::size_t n_lines,
                                                               std::size_t first, std::size_t end) {
  // Clamped so that taking the first `count` lines stays within the span.
  const std::size_t count = std::min(n_lines, lines.size());
  const std::span<const StatementLine> all = lines.first(count);
  const std::vector<VerbatimRegion> regions = find_verbatim_regions(all, count, std::nullopt);
  if (first > 0 && line_has_trailing_comment(all, regions, first)) {
    while (first > 0 && line_has_trailing_comment(all, regions, first - 1)) {
      --first;
    }
  }
  // `end` is exclusive, so the last selected line is `end - 1`; the test for zero keeps that from
  // wrapping.
  if (end != 0 && line_has_trailing_comment(all, regions, end - 1)) {
    while (end < count && line_has_trailing_comment(all, regions, end)) {
      ++end;
    }
  }
  return {first, end};
}

FormatResult<std::optional<RangeEdit>>
format_range(std::string_view text, std::uint32_t start, std::uint32_t end,
             const FormatOptions &options, const parser::core::ParseOptions &parse_options) {
  // The parse result is a temporary that lives until the call returns; the edit owns its text, so
  // it does not point into the tree.
  return format_range(parser::core::parse(text, parse_options), start, end, options);
}

FormatResult<std::optional<RangeEdit>> format_range(const cst::ParseResult &parsed,
                                                    std::uint32_t start, std::uint32_t end,
                                                    const FormatOptions &options) {
  // Like the whole-file formatter, only parseable text is formatted.
  if (!parsed.ok()) {
    return std::unexpected(parse_failure(parsed.tree->text(), parsed.errors));
  }
  const CstNode root = parsed.root();
  FormatResult<bool> leave_as_written = preflight_check(root, std::nullopt);
  if (!leave_as_written) {
    return std::unexpected(std::move(leave_as_written.error()));
  }
  if (*leave_as_written) {
    return std::nullopt;
  }
  const cst::TextSpan range{start, end};
  const CstNode container = container_of(root, range);
  const bool is_block = kind_of(container) == CstKind::BLOCK_EXPR;
  ElementVec elements;
  // A block's children include its braces, which must be taken off so that only the body is split
  // into lines. The root's children are used whole.
  if (is_block) {
    FormatResult<ElementVec> inner = render::block_inner_elements(container);
    if (!inner) {
      return std::unexpected(std::move(inner.error()));
    }
    elements = std::move(*inner);
  } else {
    elements = rules::children_with_tokens_vec(container);
  }
  FormatResult<std::vector<StatementLine>> lines = split_lines(elements, "range");
  if (!lines) {
    return std::unexpected(std::move(lines.error()));
  }
  if (lines->empty()) {
    return std::nullopt;
  }
  const std::uint64_t depth = block_depth(container);

  std::optional<std::size_t> first_selected;
  std::size_t last_selected = 0;
  for (std::size_t i = 0; i < lines->size(); ++i) {
    const std::optional<cst::TextSpan> span = line_significant_span((*lines)[i]);
    // Both comparisons are closed, so an empty range at offset 12 selects a statement spanning 5
    // to 12. Lines without a significant element have no span and are never matched.
    if (span && span->start <= end && start <= span->end) {
      if (!first_selected) {
        first_selected = i;
      }
      last_selected = i;
    }
  }
  if (!first_selected) {
    return std::nullopt;
  }
  const auto [first, stop] =
      expand_range_over_comments(*lines, lines->size(), *first_selected, last_selected + 1);

  // The layout is built in this arena and the context refers to both it and `quoted`, so they must
  // stay alive until the printing below is done.
  IrArena arena;
  const ast::QuotedCode quoted = ast::QuotedCode::of_file(root);
  const FormatContext ctx{options, std::nullopt, arena, &quoted};
  // The whole line list goes in together with the bounds, so the line numbers in the output index
  // `*lines` directly.
  FormatResult<StatementListOutput> output =
      is_block ? format_block_lines(*lines, first, stop, depth, ctx)
               : format_statement_list(*lines, first, stop, depth, ctx);
  if (!output) {
    return std::unexpected(std::move(output.error()));
  }
  if (!output->first_line || !output->last_line) {
    return std::nullopt;
  }
  // The replaced span comes from the lines the output reports, not from `first` and `stop`, so
  // that it matches the text that was laid out.
  const std::optional<cst::TextSpan> first_span =
      line_significant_span((*lines)[*output->first_line]);
  check_invariant(first_span.has_value(), "emitted line has a significant span");
  const std::optional<cst::TextSpan> last_span =
      line_significant_span((*lines)[*output->last_line]);
  check_invariant(last_span.has_value(), "consumed line has a significant span");

  // The first line's indentation stays in the source before the replaced span, so printing starts
  // at that column without writing it. At depth 2 with an indent width of 4, the first line starts
  // at column 8 and later ones get 8 spaces plus their own nesting.
  const std::uint64_t indent = depth * options.indent_width;
  std::string printed = printer::print(output->ir, options.line_width, options.indent_width, indent,
                                       indent, printer::PrintMode::Break);
  // The source keeps the line break after the replaced span, so one left here would add an empty
  // line.
  while (!printed.empty() && printed.back() == '\n') {
    printed.pop_back();
  }
  const cst::TextSpan replaced{first_span->start, last_span->end};
  const std::string_view source = parsed.tree->text();
  // Resolved from the root rather than the replaced span: under `Auto`, a span of one line holds
  // no break and would give "\n" even in a "\r\n" file.
  const std::string_view newline =
      printer::resolve_line_ending(options.line_ending, from_first_line_end(root));
  const std::vector<KeptRun> kept =
      kept_source_runs(root, replaced, std::nullopt, !options.roxygen);
  std::string text = convert_layout_line_endings(printed, newline, kept);
  // Text copied as written (a roxygen block, a directive region) starts
  // with the white space before it on its line, which the source keeps in
  // front of the replaced span; it must not come twice.
  const std::string_view lead = copied_lead(*lines, *output->first_line, source);
  // Erased only when the text does start with it, since a roxygen block that is laid out anew need
  // not bring it along.
  if (!lead.empty() && std::string_view(text).starts_with(lead)) {
    text.erase(0, lead.size());
  }
  return RangeEdit{std::move(text), replaced.start, replaced.end};
}

} // namespace orvex::formatter
