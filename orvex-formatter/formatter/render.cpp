// Braced blocks: `{`, the body's statement lines one level deeper, `}`.
#include "orvex-formatter/formatter/render.hpp"

#include <algorithm>
#include <vector>

#include "orvex-formatter/formatter/directives.hpp"
#include "orvex-formatter/formatter/rules/helpers.hpp"
#include "orvex-parser/cst/kind.hpp"

namespace orvex::formatter::render {

namespace {

using cst::CstKind;

bool is_token_of(CstElement element, CstKind kind) {
  return element.is_token() && cst::kind_from_raw(element.raw_kind()) == kind;
}

// A comment written right after the opening brace, with only white space
// before it, stays on the brace's line: `for (i in x) { # nolint` keeps a
// line-scoped suppression comment on the line it speaks of. A format
// directive is left among the body's lines, where it takes effect. Its
// index among the inner elements, or none.
std::optional<std::size_t> brace_comment_index(const ElementVec &inner) {
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const CstElement element = inner[i];
    if (is_token_of(element, CstKind::WHITESPACE)) {
      continue;
    }
    if (is_token_of(element, CstKind::COMMENT) && !is_format_directive(element.text())) {
      return i;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

} // namespace

FormatResult<Ir> format_block(CstNode block, std::uint64_t indent_level, const FormatContext &ctx,
                              std::span<const std::string_view> lead_comments,
                              std::span<const std::string_view> tail_comments) {
  IrArena &arena = ctx.arena;
  if (std::any_of(lead_comments.begin(), lead_comments.end(), rules::is_roxygen_comment_text)) {
    FormatResult<Ir> plain = format_block(block, indent_level, ctx, {}, tail_comments);
    if (!plain) {
      return plain;
    }
    return *rules::roxygen_comments_before_brace(arena, lead_comments, *plain);
  }
  FormatResult<ElementVec> inner = block_inner_elements(block);
  if (!inner) {
    return std::unexpected(std::move(inner.error()));
  }
  // Comments that go first inside the braces come before the brace's own
  // comment in the source, so that one then stays inside too.
  std::optional<std::string_view> brace_comment;
  if (const std::optional<std::size_t> index =
          lead_comments.empty() ? brace_comment_index(*inner) : std::nullopt) {
    brace_comment = (*inner)[*index].text();
    inner->erase(inner->begin() + static_cast<std::ptrdiff_t>(*index));
  }
  FormatResult<std::vector<StatementLine>> lines = split_lines(*inner, "block body");
  if (!lines) {
    return std::unexpected(std::move(lines.error()));
  }
  const std::size_t n_lines = lines->size();
  const std::vector<VerbatimRegion> regions =
      find_verbatim_regions(*lines, n_lines, ctx.ignored_directive);

  std::vector<Ir> items;
  items.reserve(lead_comments.size() + n_lines + tail_comments.size());
  for (const std::string_view comment : lead_comments) {
    items.push_back(arena.text(comment));
  }
  for (std::size_t i = 0; i < n_lines; ++i) {
    if (std::optional<std::pair<Ir, std::size_t>> region =
            verbatim_region_ir(arena, *lines, n_lines, regions, i)) {
      items.push_back(region->first);
      i = region->second;
      continue;
    }
    FormatResult<Ir> line = format_line((*lines)[i], indent_level + 1, ctx);
    if (!line) {
      return std::unexpected(std::move(line.error()));
    }
    items.push_back(*line);
  }
  for (const std::string_view comment : tail_comments) {
    items.push_back(arena.text(comment));
  }
  if (!brace_comment && items.empty()) {
    return arena.text("{}");
  }
  Ir open = arena.text("{");
  if (brace_comment) {
    open = ir::concat2(arena, open, trailing_comment_ir(arena, *brace_comment));
  }
  return ir::concat4(arena, open,
                     arena.indent(arena.break_mode(ir::prefix_hard_lines(arena, items))),
                     arena.hard_line(), arena.text("}"));
}

FormatResult<ElementVec> block_inner_elements(CstNode block) {
  const ElementVec children = rules::children_with_tokens_vec(block);
  std::optional<std::size_t> open;
  std::optional<std::size_t> close;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!open && is_token_of(children[i], CstKind::LBRACE)) {
      open = i;
    }
    if (is_token_of(children[i], CstKind::RBRACE)) {
      close = i;
    }
  }
  if (!open) {
    return std::unexpected(
        FormatError::Ambiguous{std::string(block.text()), "missing '{' in block"});
  }
  if (!close) {
    return std::unexpected(
        FormatError::Ambiguous{std::string(block.text()), "missing '}' in block"});
  }
  if (*close <= *open) {
    return std::unexpected(
        FormatError::Ambiguous{std::string(block.text()), "invalid block bounds"});
  }
  return ElementVec(children.begin() + static_cast<std::ptrdiff_t>(*open) + 1,
                    children.begin() + static_cast<std::ptrdiff_t>(*close));
}

} // namespace orvex::formatter::render
