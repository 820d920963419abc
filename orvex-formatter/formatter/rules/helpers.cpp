// Child collectors, element tests, and the small layout builders and layout
// tests the construct rules share.
#include "orvex-formatter/formatter/rules/helpers.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "orvex-formatter/formatter/rules/expressions.hpp"
#include "orvex-parser/ast/quoting.hpp"
#include "orvex-parser/cst/kind.hpp"

namespace orvex::formatter::rules {

using cst::CstKind;

// Keeps layout trivia and tokens in source order, so indexes found in the result can be used to
// slice it, as `function_parts` does. A null node gives an empty vector.
ElementVec children_with_tokens_vec(CstNode node) {
  ElementVec out;
  if (!node) {
    return out;
  }
  CstElement child = node.first_child();
  // Reserving only once a child exists leaves a childless node without a heap allocation.
  if (child) {
    out.reserve(4);
  }
  for (; child; child = child.next_sibling()) {
    out.push_back(child);
  }
  return out;
}

// Like `children_with_tokens_vec` without the layout trivia. Comments are not layout trivia, so
// they stay in the result and count as elements.
ElementVec significant_children_vec(CstNode node) {
  ElementVec out;
  if (!node) {
    return out;
  }
  for (CstElement child = node.first_child(); child; child = child.next_sibling()) {
    if (is_layout_trivia(child)) {
      continue;
    }
    if (out.empty()) {
      out.reserve(4);
    }
    out.push_back(child);
  }
  return out;
}

// The pointers lead into the storage behind `elements`, which must outlive the result and not be
// reallocated meanwhile.
std::vector<const CstElement *> significant_element_refs(Elements elements) {
  std::vector<const CstElement *> out;
  for (const CstElement &element : elements) {
    if (!is_layout_trivia(element)) {
      out.push_back(&element);
    }
  }
  return out;
}

// The index counts from the start of `elements`, not from `from`. When nothing matches, or `from`
// is already past the end, the result is `elements.size()`, which callers compare against before
// they index. Only the listed elements are tested, never the contents of a node among them.
std::size_t find_token(Elements elements, CstKind kind, std::size_t from) {
  for (std::size_t i = from; i < elements.size(); ++i) {
    if (is_token_of(elements[i], kind)) {
      return i;
    }
  }
  return elements.size();
}

// Reports a miss as `find_token` does, with `elements.size()`, but a token never matches.
std::size_t find_node(Elements elements, CstKind kind, std::size_t from) {
  for (std::size_t i = from; i < elements.size(); ++i) {
    if (is_node_of(elements[i], kind)) {
      return i;
    }
  }
  return elements.size();
}

bool has_significant(Elements elements) noexcept {
  for (const CstElement &element : elements) {
    if (!is_layout_trivia(element)) {
      return true;
    }
  }
  return false;
}

// Gives a null node in three cases: nothing significant, two or more significant elements, or a
// single one that is a token.
CstNode single_significant_node(Elements elements) noexcept {
  CstElement found;
  for (const CstElement &element : elements) {
    if (is_layout_trivia(element)) {
      continue;
    }
    if (found) {
      return {};
    }
    found = element;
  }
  return found && found.is_node() ? found.as_node() : CstNode();
}

// A comment beside the block makes this false, since it counts as a second significant element.
bool holds_single_block(Elements elements) noexcept {
  const CstNode node = single_significant_node(elements);
  return node && node.kind() == CstKind::BLOCK_EXPR;
}

// `single_statement_line` relies on this before it offers a layout without braces, where a comment
// would have no line of its own.
bool subtree_has_comment(CstNode node) {
  for (const cst::WalkEvent event : node.preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Token && kind_of(event.element) == CstKind::COMMENT) {
      return true;
    }
    // A roxygen block is recognised as the walk enters it, so the tokens inside need no test.
    if (event.kind == cst::WalkEvent::Kind::Enter &&
        kind_of(event.element) == CstKind::ROXYGEN_BLOCK) {
      return true;
    }
  }
  return false;
}

void check_arg_list_child(CstElement child) {
  check_invariant(is_node_of(child, CstKind::ARG) || is_token_of(child, CstKind::COMMA) ||
                      is_layout_trivia(child),
                  "argument lists hold only ARG nodes, commas and layout trivia");
}

// A node without a parent gives false. `format_function` uses the answer to choose between putting
// comments above the definition and moving them into its parameter list.
bool stands_as_statement(CstNode node) noexcept {
  const CstNode parent = node.parent();
  return parent && (parent.kind() == CstKind::ROOT || parent.kind() == CstKind::BLOCK_EXPR);
}

bool in_quoted_code(CstElement element, const FormatContext &ctx) noexcept {
  // The fallback is built once, on the first call, and shared by later calls whose context brings
  // no `quoted` of its own.
  static const ast::QuotedCode fixed_forms;
  return (ctx.quoted != nullptr ? *ctx.quoted : fixed_forms).contains(element);
}

// The text is copied into the error, so callers may pass a view of a local string, as
// `format_default_run` does.
FormatError ambiguous(std::string_view label, std::string_view text) {
  return FormatError::Ambiguous{std::string(text), label};
}

// The first comment stays on the header's line and the rest follow on indented lines. With `# a`,
// `# b` and body `x`, the header is followed by `# a`, then `# b` and `x` each on an indented
// line. The body needs the hard line before it, or it would become part of the comment. Since the
// body is indented here, `function_with_body` lays it out one level deeper when there are
// comments.
Ir comments_before_unbraced_body(IrArena &arena, std::span<const std::string_view> comments,
                                 Ir body) {
  if (comments.empty()) {
    return body;
  }
  std::vector<Ir> lines;
  for (const std::string_view comment : comments.subspan(1)) {
    lines.push_back(arena.hard_line());
    lines.push_back(comment_line_ir(arena, comment));
  }
  lines.push_back(arena.hard_line());
  lines.push_back(body);
  // The header's layout ends in the space before its body, which is the
  // space before this comment.
  std::string_view first = comments.front();
  // With CRLF line ends the carriage return can be the last character of the comment, and it would
  // be printed ahead of the line break.
  if (first.ends_with('\r')) {
    first.remove_suffix(1);
  }
  return ir::concat2(arena, arena.trailing_comment(first, is_code_annotation(first)),
                     arena.indent(ir::concat(arena, lines)));
}

Ir comment_line_ir(IrArena &arena, std::string_view text) { return arena.verbatim(text, true); }

namespace {

// The layouts of long operator chains and pipelines nest as deep as the
// chain is long, so the tests below walk them with an explicit stack. It
// lives on the frame for the common shallow walk and moves to the heap only
// past 64 pending nodes.
class WalkStack {
public:
  // `size_` counts the nodes in both stores. The first 64 go to the array and the 65th is the
  // first in `overflow_`, so `overflow_` holds something only while the array is full.
  void push_back(Ir ir) {
    if (size_ < kInline) {
      inline_[size_] = ir;
    } else {
      overflow_.push_back(ir);
    }
    ++size_;
  }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  Ir pop() {
    // Decrementing first turns `size_` into the index of the top node: from 65 it becomes 64,
    // which is outside the array, so the node comes from `overflow_`. The stack must not be empty.
    --size_;
    if (size_ < kInline) {
      return inline_[size_];
    }
    const Ir ir = overflow_.back();
    overflow_.pop_back();
    return ir;
  }

private:
  static constexpr std::size_t kInline = 64;
  std::array<Ir, kInline> inline_{};
  std::vector<Ir> overflow_;
  std::size_t size_ = 0;
};

// `visit` returns true to end the walk with true, or pushes the children that still need a look
// and returns false. What it does not push is never examined.
template <typename Visit> bool any_reachable(Ir root, Visit visit) {
  WalkStack stack;
  stack.push_back(root);
  while (!stack.empty()) {
    if (visit(stack.pop(), stack)) {
      return true;
    }
  }
  return false;
}

// An `Ir` without an arena has no flags, so the walks that test flags first skip it.
std::uint8_t measure_flags(Ir ir) noexcept {
  return ir.arena() ? ir.arena()->node(ir.id()).measure_flags : 0;
}

// Summaries the arena computed when it built each node let the walks skip
// subtrees that cannot hold what they look for: the flat measure ends
// nowhere inside a node without a forced line break, and a node without
// the dynamic flag holds no group.
constexpr std::uint8_t kFitsEnds = IrNode::kFitsEndsAtBreak | IrNode::kFitsEndsAtFailure;

} // namespace

// Every comment is followed by a hard line, so `ir` starts on a fresh line; two comments make five
// items.
Ir prefix_comment_lines(IrArena &arena, std::span<const std::string_view> texts, Ir ir) {
  if (texts.empty()) {
    return ir;
  }
  std::vector<Ir> items;
  items.reserve(2 * texts.size() + 1);
  for (const std::string_view text : texts) {
    items.push_back(comment_line_ir(arena, text));
    items.push_back(arena.hard_line());
  }
  items.push_back(ir);
  return ir::concat(arena, items);
}

bool is_roxygen_comment_text(std::string_view text) noexcept {
  // `#' x` gives 1 and `##' x` gives 2, and both have the quote at that index. Zero means the text
  // does not start with `#`, and `npos` means it is empty or all hashes.
  const std::size_t hashes = text.find_first_not_of('#');
  return hashes != 0 && hashes != std::string_view::npos && text[hashes] == '\'';
}

// One roxygen comment is enough to send all the comments above the brace, in their order. Without
// any, the empty result leaves their placement to the caller.
std::optional<Ir> roxygen_comments_before_brace(IrArena &arena,
                                                std::span<const std::string_view> comments,
                                                Ir block) {
  if (std::none_of(comments.begin(), comments.end(), is_roxygen_comment_text)) {
    return std::nullopt;
  }
  std::vector<Ir> items;
  items.reserve(2 * comments.size() + 1);
  for (const std::string_view comment : comments) {
    items.push_back(comment_line_ir(arena, comment));
    items.push_back(arena.hard_line());
  }
  items.push_back(block);
  return ir::concat(arena, items);
}

bool ir_contains_group(Ir root) {
  return any_reachable(root, [](Ir ir, WalkStack &stack) {
    if ((measure_flags(ir) & IrNode::kDynamic) == 0) {
      return false;
    }
    switch (ir.kind()) {
    case IrKind::Group:
    case IrKind::ConditionalGroup:
    case IrKind::ConditionalGroupAllLines:
      return true;
    case IrKind::Concat:
      for (const Ir item : ir.items()) {
        stack.push_back(item);
      }
      return false;
    case IrKind::Indent:
    case IrKind::Break:
      stack.push_back(ir.child());
      return false;
    // Which side is printed is not known until rendering, so a group in either one counts.
    case IrKind::IfBreak:
      stack.push_back(ir.broken());
      stack.push_back(ir.flat());
      return false;
    case IrKind::Text:
    case IrKind::Line:
    case IrKind::SoftLine:
    case IrKind::HardLine:
    case IrKind::BlankLine:
    case IrKind::Verbatim:
    case IrKind::RawText:
    case IrKind::TrailingComment:
    case IrKind::Empty:
      return false;
    }
    return false;
  });
}

// True when the layout must break whatever the width. `function_choice_layout` depends on it to
// refuse the compact form, and `regular_params` to break the list around a default.
bool ir_has_forced_break(Ir root) {
  return any_reachable(root, [](Ir ir, WalkStack &stack) {
    if ((measure_flags(ir) & kFitsEnds) == 0) {
      return false;
    }
    switch (ir.kind()) {
    case IrKind::HardLine:
    case IrKind::BlankLine:
    case IrKind::RawText:
      return true;
    case IrKind::Verbatim:
      return ir.multi_line();
    case IrKind::Group:
      if (ir.group_flags().should_break) {
        return true;
      }
      stack.push_back(ir.child());
      return false;
    case IrKind::Concat:
      for (const Ir item : ir.items()) {
        stack.push_back(item);
      }
      return false;
    case IrKind::Indent:
    case IrKind::Break:
      stack.push_back(ir.child());
      return false;
    // Only the first candidate decides; an empty candidate list forces nothing.
    case IrKind::ConditionalGroup:
    case IrKind::ConditionalGroupAllLines:
      if (!ir.candidates().empty()) {
        stack.push_back(ir.candidates()[0]);
      }
      return false;
    case IrKind::Text:
    case IrKind::Line:
    case IrKind::SoftLine:
    // An `IfBreak` is not entered, so hard lines in its broken side do not count. A closure that
    // may print either compactly or with braces is therefore not a forced break for the code
    // around it.
    case IrKind::IfBreak:
    case IrKind::TrailingComment:
    case IrKind::Empty:
      return false;
    }
    return false;
  });
}

namespace {

bool last_line_is_comment(std::string_view text) {
  const std::size_t newline = text.rfind('\n');
  std::string_view last = newline == std::string_view::npos ? text : text.substr(newline + 1);
  // For a last line of `  # a` this is 2, where the `#` stands. Text ending in a newline has an
  // empty last line and gives false.
  const std::size_t start = last.find_first_not_of(" \t\r");
  return start != std::string_view::npos && last[start] == '#';
}

} // namespace

// Follows only the end of the layout, and answers true if any form it may print in ends with a
// comment.
bool ir_ends_with_comment(Ir root) {
  return any_reachable(root, [](Ir ir, WalkStack &stack) {
    switch (ir.kind()) {
    case IrKind::TrailingComment:
      return true;
    case IrKind::Concat: {
      const IrList items = ir.items();
      // Trailing `Empty` items print nothing, so the item before them is the real end. A hard line
      // is not `Empty`, so a comment followed by one no longer ends the layout.
      for (std::uint32_t i = items.size(); i > 0; --i) {
        if (items[i - 1].kind() != IrKind::Empty) {
          stack.push_back(items[i - 1]);
          break;
        }
      }
      return false;
    }
    case IrKind::Indent:
    case IrKind::Break:
    case IrKind::Group:
      stack.push_back(ir.child());
      return false;
    case IrKind::IfBreak:
      stack.push_back(ir.broken());
      stack.push_back(ir.flat());
      return false;
    case IrKind::Verbatim:
    case IrKind::RawText:
      return last_line_is_comment(ir.text());
    case IrKind::ConditionalGroup:
    case IrKind::ConditionalGroupAllLines:
      // Unlike in `ir_has_forced_break`, every candidate is examined, since any of them may be the
      // one printed.
      for (const Ir candidate : ir.candidates()) {
        stack.push_back(candidate);
      }
      return false;
    case IrKind::Text:
    case IrKind::Line:
    case IrKind::SoftLine:
    case IrKind::HardLine:
    case IrKind::BlankLine:
    case IrKind::Empty:
      return false;
    }
    return false;
  });
}

FormatResult<Ir> format_slot_with_trailing_comment(Elements elements, std::string_view label,
                                                   std::uint64_t indent_level,
                                                   const FormatContext &ctx) {
  const std::vector<const CstElement *> significant = significant_element_refs(elements);
  // Only a value followed by one single-line comment is handled here. Other shapes, such as a
  // comment before the value, go to `format_single_slot`, which gets `label`.
  if (significant.size() == 2) {
    if (const auto comment = single_line_comment_text(*significant[1])) {
      auto value = format_element(*significant[0], indent_level, ctx);
      if (!value) {
        return value;
      }
      return ir::concat2(ctx.arena, *value, trailing_comment_ir(ctx.arena, *comment));
    }
  }
  return format_single_slot(elements, label, indent_level, ctx);
}

// Returns one layout per line, in order, neither joined nor indented; the caller has to place them
// one level deeper to match the `indent_level + 1` used here. The first line that fails ends the
// work, and its error replaces the layouts made so far.
FormatResult<std::vector<Ir>> format_nested_lines(std::span<const StatementLine> lines,
                                                  std::uint64_t indent_level,
                                                  const FormatContext &ctx) {
  std::vector<Ir> out;
  out.reserve(lines.size());
  for (const StatementLine &line : lines) {
    auto ir = format_line(line, indent_level + 1, ctx);
    if (!ir) {
      return std::unexpected(std::move(ir).error());
    }
    out.push_back(*ir);
  }
  return out;
}

} // namespace orvex::formatter::rules
