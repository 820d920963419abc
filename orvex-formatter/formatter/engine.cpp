// Statement lines of the formatter: the engine behind the entry points.
//
// A statement container (the file's root or a block's inside) is split into
// statement lines; each line is laid out on its own and the lines are joined
// with line breaks, one empty line standing for any run of empty source
// lines. Expressions go to the construct rules, roxygen blocks to the roxygen
// layout, and the runs that format directives protect are reprinted as
// written.
//
// Recursion: laying out a line recurses through the rules once per nesting
// level of the tree, which the parser bounds (`kMaxNestingDepth`); nothing
// here keeps more than a few words per level on the stack. Flat chains
// (operator chains, `else if` ladders) have no bound, and the rules lay them
// out with loops.
#include "orvex-formatter/formatter/engine.hpp"

#include <algorithm>

#include "orvex-base/error.hpp"
#include "orvex-base/white_space.hpp"
#include "orvex-formatter/formatter/directives.hpp"
#include "orvex-formatter/formatter/printer.hpp"
#include "orvex-formatter/formatter/roxygen.hpp"
#include "orvex-formatter/formatter/rules/control_flow.hpp"
#include "orvex-formatter/formatter/rules/expressions.hpp"
#include "orvex-formatter/formatter/rules/helpers.hpp"
#include "orvex-parser/ast/control_flow.hpp"
#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/directive.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::formatter {

namespace {

using cst::CstKind;
namespace control_flow = rules::control_flow;

using rules::is_layout_trivia;
using rules::is_node_of;
using rules::is_token_of;
using rules::kind_of;

// ---- Detached bodies -----------------------------------------------------

// The significant elements of a line when they are one node of `kind`,
// alone or followed by one `COMMENT` token: the node and the comment's text.
struct ControlFlowLine {
  CstNode node;
  std::optional<std::string_view> trailing_comment;
};

// Recognises lines such as `for (i in x)` and `for (i in x) # note`. Any other shape gives none,
// which tells the detached layouts to leave the line to the next candidate.
std::optional<ControlFlowLine> control_flow_line(const StatementLine &line, CstKind kind) {
  const ElementVec significant = significant_elements(line);
  if (significant.empty() || significant.size() > 2 || !is_node_of(significant[0], kind)) {
    return std::nullopt;
  }
  ControlFlowLine out{significant[0].as_node(), std::nullopt};
  if (significant.size() == 2) {
    if (!is_token_of(significant[1], CstKind::COMMENT)) {
      return std::nullopt;
    }
    out.trailing_comment = significant[1].text();
  }
  return out;
}

// The body of a loop whose body the parser left on a later line: the lone
// comment lines right after `line_idx` and the one element of the first
// line that is not one. None when there is no such line or that line does
// not hold exactly one significant element.
struct DetachedBody {
  CstElement body;
  std::size_t body_line = 0;
  std::vector<std::string_view> comments;
};

// The search looks only at lines after `line_idx` and changes nothing; the caller learns from
// `body_line` how far it reached and must not lay out those lines again.
std::optional<DetachedBody> find_detached_body(std::span<const StatementLine> lines,
                                               std::size_t n_lines, std::size_t line_idx) {
  DetachedBody out;
  std::size_t i = line_idx + 1;
  for (; i < n_lines; ++i) {
    const std::optional<std::string_view> text = control_flow::lone_comment_text(lines[i]);
    if (!text) {
      break;
    }
    out.comments.push_back(*text);
  }
  // Comments running to the end of the list mean there is no body; the comments collected so far
  // are dropped and those lines stay ordinary comment lines.
  if (i >= n_lines) {
    return std::nullopt;
  }
  const ElementVec significant = significant_elements(lines[i]);
  // A body followed by a comment on the same line has two significant elements and is refused, as
  // is an empty line entry, which has none.
  if (significant.size() != 1) {
    return std::nullopt;
  }
  out.body = significant[0];
  out.body_line = i;
  return out;
}

// The result holds views, not copies, so the text behind the tokens must outlive it.
std::vector<std::string_view> token_texts(std::span<const CstToken> tokens) {
  std::vector<std::string_view> out;
  out.reserve(tokens.size());
  for (const CstToken &token : tokens) {
    out.push_back(token.text());
  }
  return out;
}

// What a detached-body layout produced: its layout and the last line it
// consumed.
struct DetachedLayout {
  Ir ir;
  // The statement loop continues after this line, so it must cover the body and every comment line
  // that was folded into `ir`.
  std::size_t last_line = 0;
};

using DetachedResult = FormatResult<std::optional<DetachedLayout>>;

// What tells a `for` loop from a `while` loop to the layout of a detached
// body: how to read its parts, how to lay out its header, and which comments
// stand before the header.
struct ForLoop {
  static constexpr CstKind kind = CstKind::FOR_EXPR;
  static auto parts(CstNode node) { return control_flow::format_for(node); }
  static auto header(const control_flow::ForLoopParts &parts, std::uint64_t level,
                     const FormatContext &ctx) {
    return control_flow::format_for_header(parts, level, ctx);
  }
  static const std::vector<CstToken> &leading(const control_flow::ForLoopParts &parts) {
    return parts.comments_before_header;
  }
};

struct WhileLoop {
  static constexpr CstKind kind = CstKind::WHILE_EXPR;
  static auto parts(CstNode node) { return control_flow::format_while(node); }
  static auto header(const control_flow::WhileLoopParts &parts, std::uint64_t level,
                     const FormatContext &ctx) {
    return control_flow::format_while_header(parts, level, ctx);
  }
  static const std::vector<CstToken> &leading(const control_flow::WhileLoopParts &parts) {
    return parts.comments_before_condition;
  }
};

// A `for` or `while` loop without a body, whose body stands on a later line.
template <typename Loop>
DetachedResult detached_loop(std::span<const StatementLine> lines, std::size_t n_lines,
                             std::size_t i, std::uint64_t level, const FormatContext &ctx) {
  // The result has three outcomes: an empty optional means the line is not of this form and the
  // next layout may try, an error ends the whole statement list, and a value replaces the lines up
  // to `last_line`.
  const std::optional<ControlFlowLine> line = control_flow_line(lines[i], Loop::kind);
  if (!line) {
    return std::nullopt;
  }
  auto parts = Loop::parts(line->node);
  if (!parts) {
    return std::unexpected(std::move(parts.error()));
  }
  // The parser already attached a body, so the line is complete and the ordinary expression rules
  // lay it out.
  if (parts->body) {
    return std::nullopt;
  }
  std::optional<DetachedBody> body = find_detached_body(lines, n_lines, i);
  if (!body) {
    return std::nullopt;
  }
  // Comments held by the loop node itself come first, then those on the lines between header and
  // body. This keeps them in source order when they are handed on together.
  std::vector<std::string_view> comments = token_texts(parts->comments_before_body);
  comments.insert(comments.end(), body->comments.begin(), body->comments.end());
  FormatResult<Ir> header = Loop::header(*parts, level, ctx);
  if (!header) {
    return std::unexpected(std::move(header.error()));
  }
  FormatResult<Ir> body_ir = control_flow::format_loop_body(body->body, level, ctx, comments);
  if (!body_ir) {
    return std::unexpected(std::move(body_ir.error()));
  }
  // The comment after the header on its own line is passed separately from the ones before the
  // body. Reporting `body_line` as the last line keeps the body from being printed a second time
  // as a statement.
  return DetachedLayout{control_flow::with_trailing_comment(ctx.arena, Loop::leading(*parts),
                                                            *header, *body_ir,
                                                            line->trailing_comment),
                        body->body_line};
}

// An `if` whose then part is only a comment, with the branch on a later line
// (at the top level a line break ends `if (x) # note`).
DetachedResult detached_if(std::span<const StatementLine> lines, std::size_t n_lines, std::size_t i,
                           std::uint64_t level, const FormatContext &ctx) {
  const std::optional<ControlFlowLine> line = control_flow_line(lines[i], CstKind::IF_EXPR);
  if (!line) {
    return std::nullopt;
  }
  const std::optional<ast::IfExpr> node = ast::IfExpr::cast(line->node);
  if (!node) {
    return std::unexpected(FormatError::Ambiguous{"", "invalid if expression node"});
  }
  // With an `else` present the expression continues past its then part, so no later line can be
  // its branch.
  if (node->else_token()) {
    return std::nullopt;
  }
  const std::optional<ast::ElementSlice> then_elements = node->then_elements();
  if (!then_elements) {
    return std::unexpected(FormatError::Ambiguous{"", "missing if branch"});
  }
  // Set once the single comment of the then part is found. A second comment or any other element
  // means this is not the detached form, and the ordinary rules take over.
  CstElement then_comment;
  for (const CstElement element : *then_elements) {
    if (is_layout_trivia(element)) {
      continue;
    }
    if (then_comment || !is_token_of(element, CstKind::COMMENT)) {
      return std::nullopt;
    }
    then_comment = element;
  }
  if (!then_comment) {
    return std::nullopt;
  }
  // Empty line entries between the `if` and its branch are passed over and so vanish from the
  // output, whereas the search for a loop body accepts only comment lines in between.
  std::size_t branch_line = i + 1;
  while (branch_line < n_lines && significant_elements(lines[branch_line]).empty()) {
    ++branch_line;
  }
  if (branch_line >= n_lines) {
    return std::nullopt;
  }
  const ElementVec branch = significant_elements(lines[branch_line]);
  // The branch must be alone on its line. Anything else leaves the `if` to the ordinary rules and
  // the later line a statement of its own.
  if (branch.size() != 1) {
    return std::nullopt;
  }
  const std::optional<ast::ElementSlice> condition_slice = node->condition_elements();
  if (!condition_slice) {
    return std::unexpected(FormatError::Ambiguous{"", "missing if condition"});
  }
  const ElementVec condition_elements(condition_slice->begin(), condition_slice->end());
  FormatResult<Ir> condition =
      control_flow::format_slot_with_comments(condition_elements, "if condition", level + 1, ctx);
  if (!condition) {
    return std::unexpected(std::move(condition.error()));
  }
  // One level deeper than the `if`, because the branch becomes a statement of the block built
  // below.
  FormatResult<Ir> branch_ir = format_element(branch[0], level + 1, ctx);
  if (!branch_ir) {
    return std::unexpected(std::move(branch_ir.error()));
  }
  IrArena &arena = ctx.arena;
  // The comment becomes the first statement of the block and the branch the second, so `if (x) #
  // note` followed by `y` puts `# note` above `y` inside the block.
  const Ir items[] = {arena.text(then_comment.text()), *branch_ir};
  const std::vector<std::string_view> keyword_comments =
      comment_texts(control_flow::if_keyword_comments(line->node));
  Ir ir = rules::prefix_comment_lines(
      arena, keyword_comments,
      ir::concat3(arena, control_flow::keyword_header(arena, "if (", *condition), arena.text(" "),
                  control_flow::statements_block_ir(arena, items)));
  // This is a comment beside the `if` node on the line, not the one from the then part, which
  // already stands in the block. Appending it last puts it after the finished block.
  if (line->trailing_comment) {
    ir = ir::concat2(arena, ir, trailing_comment_ir(arena, *line->trailing_comment));
  }
  return DetachedLayout{ir, branch_line};
}

// Follows the same steps as `detached_loop`, but a `repeat` has no condition: the header is the
// bare keyword, it cannot fail, and there are no comments to place before it.
DetachedResult detached_repeat(std::span<const StatementLine> lines, std::size_t n_lines,
                               std::size_t i, std::uint64_t level, const FormatContext &ctx) {
  const std::optional<ControlFlowLine> line = control_flow_line(lines[i], CstKind::REPEAT_EXPR);
  if (!line) {
    return std::nullopt;
  }
  FormatResult<control_flow::RepeatLoopParts> parts = control_flow::format_repeat(line->node);
  if (!parts) {
    return std::unexpected(std::move(parts.error()));
  }
  if (parts->body) {
    return std::nullopt;
  }
  std::optional<DetachedBody> body = find_detached_body(lines, n_lines, i);
  if (!body) {
    return std::nullopt;
  }
  // Copied, then extended with the comments from the lines in between, so that the order is again
  // that of the source.
  std::vector<std::string_view> comments = parts->comment_texts;
  comments.insert(comments.end(), body->comments.begin(), body->comments.end());
  FormatResult<Ir> body_ir = control_flow::format_loop_body(body->body, level, ctx, comments);
  if (!body_ir) {
    return std::unexpected(std::move(body_ir.error()));
  }
  return DetachedLayout{control_flow::with_trailing_comment(ctx.arena, {}, ctx.arena.text("repeat"),
                                                            *body_ir, line->trailing_comment),
                        body->body_line};
}

} // namespace

bool is_code_annotation(std::string_view comment_text) {
  const std::string_view text = trim(comment_text);
  // The shortest match is `# <1>` with five characters, so the size test also keeps `# <>` out
  // before the digits are cut.
  if (text.size() < 5 || text.substr(0, 3) != "# <" || text.back() != '>') {
    return false;
  }
  // Removes the three leading characters and the closing `>`: for `# <12>` the size is 6, and
  // `substr(3, 2)` gives `12`. A single character that is not a digit makes the whole comment an
  // ordinary one.
  const std::string_view digits = text.substr(3, text.size() - 4);
  return !digits.empty() &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- Statement lines -------------------------------------------------------

FormatResult<std::vector<StatementLine>> split_lines(Elements elements, std::string_view label) {
  std::vector<StatementLine> lines;
  StatementLine current;
  // Counts the separators since the last element. One merely ends a line; two or more before the
  // next element stand for an empty line.
  std::size_t separators = 0;
  for (const CstElement &element : elements) {
    // A semicolon ends a line just as a newline does, so `a; b` becomes two lines with no empty
    // one between them, and the semicolon itself is stored nowhere.
    if (is_token_of(element, CstKind::NEWLINE) || is_token_of(element, CstKind::SEMICOLON)) {
      if (!current.empty()) {
        lines.push_back(std::move(current));
        current = StatementLine();
        separators = 1;
      } else if (!lines.empty()) {
        ++separators;
      }
      continue;
    }
    if (is_token_of(element, CstKind::WHITESPACE)) {
      continue;
    }
    // The empty entry is added only when another element follows. With three newline tokens
    // between `a` and `b` the lines are `a`, one empty entry and `b`; newlines at the end of the
    // list add nothing.
    if (separators >= 2) {
      lines.emplace_back();
    }
    separators = 0;
    if (current.empty()) {
      current.push_back(element);
      continue;
    }
    // A second element may join only as a comment, and only when the line holds none yet. A
    // finished line therefore has at most two elements, and when it has two the second is the
    // comment.
    const bool joins = single_line_comment_text(element) &&
                       std::none_of(current.begin(), current.end(), [](CstElement held) {
                         return single_line_comment_text(held).has_value();
                       });
    if (!joins) {
      // The error quotes the line's first element and the one that could not join it, which is
      // enough to show the two expressions that met on one line.
      const CstElement pair[] = {current.front(), element};
      return std::unexpected(FormatError::Ambiguous{elements_text(pair), label});
    }
    current.push_back(element);
  }
  // The last line may end without a separator, and it would be lost without this push.
  if (!current.empty()) {
    lines.push_back(std::move(current));
  }
  return lines;
}

FormatResult<Ir> format_line(Elements line, std::uint64_t indent_level, const FormatContext &ctx) {
  const ElementVec significant = significant_elements(line);
  // An empty entry yields an empty layout. The hard lines that the caller puts around it turn it
  // into exactly one empty output line.
  if (significant.empty()) {
    return ctx.arena.empty();
  }
  if (significant.size() == 1) {
    const CstElement only = significant[0];
    if (is_node_of(only, CstKind::ROXYGEN_BLOCK)) {
      return format_roxygen_block(only.as_node(), indent_level, ctx);
    }
    // A comment alone on its line is plain text; it does not go through `trailing_comment_ir`,
    // which would put a space before it and mark it as trailing.
    if (is_token_of(only, CstKind::COMMENT)) {
      return ctx.arena.text(only.text());
    }
  }
  if (significant.size() == 2) {
    if (const std::optional<std::string_view> comment = single_line_comment_text(significant[1])) {
      FormatResult<Ir> content = format_element(significant[0], indent_level, ctx);
      if (!content) {
        return content;
      }
      return ir::concat2(ctx.arena, *content, trailing_comment_ir(ctx.arena, *comment));
    }
  }
  // Reached with one element that is neither a comment nor a roxygen block, or with a combination
  // not handled above, which `format_single_slot` reports as ambiguous.
  return format_single_slot(line, "line expression", indent_level, ctx);
}

FormatResult<StatementListOutput> format_statement_list(std::span<const StatementLine> lines,
                                                        std::size_t first, std::size_t end,
                                                        std::uint64_t indent_level,
                                                        const FormatContext &ctx) {
  // Regions are computed from the whole list rather than from `first` to `end`, since the
  // directive that protects a line may stand before `first`.
  const std::vector<VerbatimRegion> regions =
      find_verbatim_regions(lines, lines.size(), ctx.ignored_directive);
  // A zero for `stop_after_nodes` switches the early stop off, so the one piece covers the whole
  // range and its `next_line` can be ignored.
  FormatResult<StatementListPiece> whole =
      format_statement_list_piece(lines, first, end, indent_level, regions, 0, ctx);
  if (!whole) {
    return std::unexpected(std::move(whole.error()));
  }
  return std::move(whole->output);
}

// Lays out lines from `first` until `end` or until the arena has grown to `stop_after_nodes`
// nodes. `next_line` is the line to continue from, equal to `end` when the range was finished. The
// regions come from the caller, so a list laid out in several pieces needs only one search for
// directives.
FormatResult<StatementListPiece>
format_statement_list_piece(std::span<const StatementLine> lines, std::size_t first,
                            std::size_t end, std::uint64_t indent_level,
                            std::span<const VerbatimRegion> regions, std::size_t stop_after_nodes,
                            const FormatContext &ctx) {
  const std::size_t n_lines = lines.size();
  end = std::min(end, n_lines);
  IrArena &arena = ctx.arena;
  StatementListOutput out;
  std::size_t next_line = end;
  std::vector<Ir> items;
  for (std::size_t i = first; i < end; ++i) {
    // `first_line` is set after the first item, so it doubles as the sign that something came
    // before. Breaks therefore stand between items only, never at the start or end of the piece.
    if (out.first_line) {
      items.push_back(arena.hard_line());
    }
    std::size_t last = i;
    // Regions are tried before the detached layouts; otherwise a protected loop header would be
    // laid out anew together with its body.
    if (std::optional<std::pair<Ir, std::size_t>> region =
            verbatim_region_ir(arena, lines, n_lines, regions, i)) {
      items.push_back(region->first);
      last = region->second;
    } else {
      std::optional<DetachedLayout> detached;
      // Each layout accepts a line of its own node kind only, so at most one can match and their
      // order does not affect the result. An error from one of them stops the list at once.
      for (auto *layout :
           {detached_loop<ForLoop>, detached_loop<WhileLoop>, detached_if, detached_repeat}) {
        DetachedResult result = layout(lines, n_lines, i, indent_level, ctx);
        if (!result) {
          return std::unexpected(std::move(result.error()));
        }
        if (*result) {
          detached = std::move(*result);
          break;
        }
      }
      FormatResult<Ir> line =
          detached ? FormatResult<Ir>(detached->ir) : format_line(lines[i], indent_level, ctx);
      if (!line) {
        return std::unexpected(std::move(line.error()));
      }
      items.push_back(*line);
      if (detached) {
        last = detached->last_line;
      }
    }
    if (!out.first_line) {
      out.first_line = i;
    }
    out.last_line = last;
    i = last;
    // A piece ends only in front of an empty line entry, so the limit can be exceeded until one
    // comes. The count covers the whole arena, including nodes made before this call. The empty
    // entry is not consumed: it becomes the first line of the next piece.
    if (stop_after_nodes != 0 && arena.node_count() >= stop_after_nodes && i + 1 < end &&
        lines[i + 1].empty()) {
      next_line = i + 1;
      break;
    }
  }
  out.ir = ir::concat(arena, items);
  return StatementListPiece{std::move(out), next_line};
}

// The same walk as the piece function, but without the detached layouts and the early stop: every
// line outside a region goes straight to `format_line`. `first_line` stays unset when the range
// holds no lines.
FormatResult<StatementListOutput> format_block_lines(std::span<const StatementLine> lines,
                                                     std::size_t first, std::size_t end,
                                                     std::uint64_t indent_level,
                                                     const FormatContext &ctx) {
  const std::size_t n_lines = lines.size();
  // The search sees only the lines passed in, so a directive in this block cannot affect
  // statements outside it.
  const std::vector<VerbatimRegion> regions =
      find_verbatim_regions(lines, n_lines, ctx.ignored_directive);
  IrArena &arena = ctx.arena;
  StatementListOutput out;
  std::vector<Ir> items;
  for (std::size_t i = first; i < n_lines && i < end; ++i) {
    if (out.first_line) {
      items.push_back(arena.hard_line());
    }
    std::size_t last = i;
    if (std::optional<std::pair<Ir, std::size_t>> region =
            verbatim_region_ir(arena, lines, n_lines, regions, i)) {
      items.push_back(region->first);
      last = region->second;
    } else {
      FormatResult<Ir> line = format_line(lines[i], indent_level, ctx);
      if (!line) {
        return std::unexpected(std::move(line.error()));
      }
      items.push_back(*line);
    }
    if (!out.first_line) {
      out.first_line = i;
    }
    out.last_line = last;
    i = last;
  }
  out.ir = ir::concat(arena, items);
  return out;
}

// ---- Slots and elements ----------------------------------------------------

FormatResult<Ir> format_element(CstElement element, std::uint64_t indent_level,
                                const FormatContext &ctx) {
  // A single token has no inner layout and needs no indent level. Nodes go back into the
  // expression rules, and this is where the recursion for nested code passes through.
  if (element.is_token()) {
    return rules::expressions::format_token_expr(element.as_token(), ctx.arena);
  }
  return rules::expressions::format_expr(element.as_node(), indent_level, ctx);
}

FormatResult<Ir> format_single_slot(Elements elements, std::string_view label,
                                    std::uint64_t indent_level, const FormatContext &ctx) {
  // Doubles as the flag for an element already found. Comments are not layout trivia, so `x #
  // note` counts as two elements and fails; slots that may hold comments need another path.
  const CstElement *only = nullptr;
  for (const CstElement &element : elements) {
    if (is_layout_trivia(element)) {
      continue;
    }
    if (only != nullptr) {
      return std::unexpected(FormatError::Ambiguous{elements_text(elements), label});
    }
    only = &element;
  }
  // An empty slot is an error too, not an empty layout, so callers must handle optional parts
  // before calling.
  if (only == nullptr) {
    return std::unexpected(FormatError::Ambiguous{elements_text(elements), label});
  }
  return format_element(*only, indent_level, ctx);
}

// Drops layout trivia only; comments stay in the result, and callers rely on this to recognise a
// trailing comment as the second element.
ElementVec significant_elements(Elements elements) {
  ElementVec out;
  for (const CstElement &element : elements) {
    if (!is_layout_trivia(element)) {
      out.push_back(element);
    }
  }
  return out;
}

// Trivia is included, so for neighbouring elements the result is their source text; for a picked
// pair, nothing is put between the two.
std::string elements_text(Elements elements) {
  std::string out;
  for (const CstElement &element : elements) {
    out += element.text();
  }
  return out;
}

std::size_t count_non_comment_elements(Elements elements) {
  return ir::count_non_comment_elements(elements);
}

// `position` is a cursor that the caller starts at 0 and passes again for each further comment.
// With comments at indices 1 and 4 of five elements, the calls leave it at 2 and then 5, and the
// third returns none.
std::optional<std::string_view> next_comment_text(Elements elements, std::size_t *position) {
  check_invariant(position != nullptr, "next_comment_text needs a position");
  for (std::size_t i = *position; i < elements.size(); ++i) {
    if (is_token_of(elements[i], CstKind::COMMENT)) {
      *position = i + 1;
      return elements[i].text();
    }
  }
  *position = elements.size();
  return std::nullopt;
}

std::optional<std::string_view> single_line_comment_text(CstElement element) {
  if (is_token_of(element, CstKind::COMMENT)) {
    return element.text();
  }
  // A roxygen block of one line can stand after code like a plain comment. One that contains a
  // line break cannot, so it gives none and `split_lines` refuses it beside another element.
  if (is_node_of(element, CstKind::ROXYGEN_BLOCK) &&
      element.text().find('\n') == std::string_view::npos) {
    return element.text();
  }
  return std::nullopt;
}

// Looks at the given elements only; comments nested inside a node among them are not found.
std::vector<std::string_view> comment_texts(Elements elements) {
  std::vector<std::string_view> out;
  for (const CstElement &element : elements) {
    if (is_token_of(element, CstKind::COMMENT)) {
      out.push_back(element.text());
    }
  }
  return out;
}

Ir trailing_comment_ir(IrArena &arena, std::string_view comment_text) {
  // A comment on a "\r\n" line holds the "\r"; it belongs to the line
  // ending, and counted as a character it would spoil the alignment of the
  // trailing comments around.
  if (comment_text.ends_with('\r')) {
    comment_text.remove_suffix(1);
  }
  std::string text;
  text.reserve(comment_text.size() + 1);
  text += ' ';
  text += comment_text;
  // The space that separates the comment from the code is part of the text, so callers append the
  // result directly. The second argument lets the printer tell markers such as `# <1>` from
  // ordinary comments.
  return arena.trailing_comment(text, is_code_annotation(comment_text));
}

FormatResult<std::string> format_curly_curly_body(Elements elements, std::uint64_t indent_level,
                                                  const FormatContext &ctx) {
  // The body must be exactly one element; an empty body or a comment beside the expression comes
  // back as an ambiguity error carrying this label.
  FormatResult<Ir> body = format_single_slot(elements, "curly-curly inner body", indent_level, ctx);
  if (!body) {
    return std::unexpected(std::move(body.error()));
  }
  // The printer takes columns, not levels: level 2 with an indent width of 2 gives 4. The body is
  // rendered to a string here, so its line breaks are already settled when the caller receives it.
  const std::uint64_t indent = indent_level * ctx.options.indent_width;
  return printer::print(*body, ctx.options.line_width, ctx.options.indent_width, indent, indent,
                        printer::PrintMode::Break);
}

} // namespace orvex::formatter
