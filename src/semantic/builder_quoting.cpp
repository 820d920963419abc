// Quoted and data-masked code in the model builder, and the unquoting forms
// that make parts of quoted code ordinary code again.
#include "src/semantic/semantic_builder.hpp"

#include <cstdint>
#include <optional>

#include "orvex-parser/ast/nodes.hpp"

namespace orvex::semantic {

using ast::element_kind;
using builder_detail::call_function_name;
using builder_detail::is_token_of;
using builder_detail::QuoteMode;
using cst::CstElement;
using cst::CstKind;
using cst::CstNode;

namespace {

// The operand of a `!`: the first child after at least one `BANG` that is
// not trivia; none without a `BANG`.
CstElement bang_operand(CstNode unary) noexcept {
  bool bang = false;
  for (CstElement child : unary.children()) {
    if (is_token_of(child, CstKind::BANG)) {
      bang = true;
    } else if (bang && !is_trivia(child)) {
      return child;
    }
  }
  return {};
}

bool is_bang_unary(CstElement element) noexcept {
  return element && element.is_node() && element_kind(element) == CstKind::UNARY_EXPR &&
         bang_operand(element.as_node());
}

// The only significant child of a block (all but comments, semicolons,
// braces and blanks); none when there are more or fewer.
CstElement only_significant_child(CstNode block) noexcept {
  CstElement only;
  for (CstElement child : block.children()) {
    if (child.is_token()) {
      switch (element_kind(child)) {
      case CstKind::COMMENT:
      case CstKind::SEMICOLON:
      case CstKind::LBRACE:
      case CstKind::RBRACE:
      case CstKind::WHITESPACE:
      case CstKind::NEWLINE:
        continue;
      default:
        break;
      }
    }
    if (only) {
      return {};
    }
    only = child;
  }
  return only;
}

} // namespace

void SemanticBuilder::walk_quoted(CstNode node, QuotingKind kind, ScopeId scope) {
  model_.quoted_ranges_.push_back(node.span());
  const QuoteMode saved = quote_mode_;
  ++nse_depth_;
  ++unlinked_nse_depth_;
  ++quote_depth_;
  quote_mode_ = kind == QuotingKind::Bquote  ? QuoteMode::Bquote
                : kind == QuotingKind::Rlang ? QuoteMode::Rlang
                                             : QuoteMode::None;
  walk_expression(node, scope);
  quote_mode_ = saved;
  --quote_depth_;
  --unlinked_nse_depth_;
  --nse_depth_;
}

// The arguments of a data-masking call. The reads made directly inside the
// outermost one are linked to the read of its function (the read noted
// before its children were visited), so that they become ordinary when
// that function turns out to be a local one.
void SemanticBuilder::walk_masked(CstNode args, std::size_t reads_before, ScopeId scope) {
  const std::uint32_t saved = current_link_;
  if (masking_depth_ == 0 && unlinked_nse_depth_ == 0) {
    current_link_ =
        model_.reads_.size() > reads_before ? static_cast<std::uint32_t>(reads_before) : kNoLink;
  }
  ++nse_depth_;
  ++masking_depth_;
  walk_expression(args, scope);
  --masking_depth_;
  --nse_depth_;
  current_link_ = saved;
}

// The unquoted part of quoted code is ordinary code again.
void SemanticBuilder::walk_unquote(CstElement element, ScopeId scope) {
  const std::uint64_t nse = nse_depth_;
  const std::uint64_t quote = quote_depth_;
  const std::uint64_t masking = masking_depth_;
  const std::uint64_t unlinked = unlinked_nse_depth_;
  const std::uint32_t link = current_link_;
  const QuoteMode mode = quote_mode_;
  nse_depth_ = quote_depth_ = masking_depth_ = unlinked_nse_depth_ = 0;
  current_link_ = kNoLink;
  quote_mode_ = QuoteMode::None;
  visit(element, scope);
  nse_depth_ = nse;
  quote_depth_ = quote;
  masking_depth_ = masking;
  unlinked_nse_depth_ = unlinked;
  current_link_ = link;
  quote_mode_ = mode;
}

// The unquoting forms of quoted code: `.()` and `..()` inside `bquote`;
// the embrace `{{ x }}` and the injections `!!x`, `!!!x` inside the rlang
// quoting functions. True when `node` was one and has been walked.
bool SemanticBuilder::walk_unquoted(CstNode node, ScopeId scope) {
  const CstKind kind = element_kind(node);
  if (quote_mode_ == QuoteMode::Bquote) {
    if (kind != CstKind::CALL_EXPR) {
      return false;
    }
    const std::optional<std::string_view> name = call_function_name(node);
    if (!name || (*name != "." && *name != "..")) {
      return false;
    }
    if (const CstNode args = ast::arg_list_of(node)) {
      walk_unquote(args, scope);
    }
    return true;
  }
  if (kind == CstKind::BLOCK_EXPR) {
    const CstElement inner = only_significant_child(node);
    if (!inner || !inner.is_node() || element_kind(inner) != CstKind::BLOCK_EXPR) {
      return false;
    }
    const CstElement name = only_significant_child(inner.as_node());
    if (!is_token_of(name, CstKind::IDENT)) {
      return false;
    }
    walk_unquote(name, scope);
    return true;
  }
  if (kind == CstKind::UNARY_EXPR) {
    CstElement operand = bang_operand(node);
    if (!is_bang_unary(operand)) {
      return false;
    }
    while (is_bang_unary(operand)) {
      operand = bang_operand(operand.as_node());
    }
    walk_unquote(operand, scope);
    return true;
  }
  return false;
}

} // namespace orvex::semantic
