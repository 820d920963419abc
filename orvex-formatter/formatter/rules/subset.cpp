// Subsetting: `x[i, j]` and `x[[i]]`. The target, then the bracketed
// arguments as argument records; comments inside the brackets, and between
// the two `]` of a `[[` closed as `] ]`, are kept and put every argument on
// a line of its own.
#include <string>
#include <vector>

#include "orvex-formatter/formatter/roxygen.hpp"
#include "orvex-formatter/formatter/rules/arguments.hpp"
#include "orvex-formatter/formatter/rules/embrace.hpp"
#include "orvex-formatter/formatter/rules/expressions.hpp"
#include "orvex-formatter/formatter/rules/helpers.hpp"

namespace orvex::formatter::rules::expressions {

using arguments::ArgRecord;
using arguments::ArgRecordKind;
using cst::CstKind;

namespace {

// A run of `#'` lines is a node and a plain comment is a token, so both forms have to be tested.
bool is_comment_element(CstElement element) {
  return is_token_of(element, CstKind::COMMENT) || is_node_of(element, CstKind::ROXYGEN_BLOCK);
}

/// What a slot has gathered until its comma or the end of the list.
struct PendingSlot {
  // Comments met before the slot's argument, or after an argument that holds none; they print
  // above it, one to a line.
  std::vector<Ir> comments;
  /// Comments after an argument that holds comments itself: they follow
  /// it, so that every comment keeps its place among the others. (After an
  /// argument without comments they go before it, as they always have.)
  std::vector<Ir> after;
  // Set together with `argument`, from a search of its whole subtree. It decides whether later
  // comments of the slot go to `after` or to `comments`.
  bool argument_has_comment = false;
  // Unset until a code argument arrives; a second one before the next comma makes `format_subset`
  // return an error.
  std::optional<ArgRecord> argument;
  // Belongs to the whole list, not to one slot: `finish_subset_arg` does not reset it at a comma,
  // so one commented argument is enough to break the list.
  bool had_comments = false;
  // Also kept across commas. It covers comments that stand in a slot without an argument, for
  // which `finish_subset_arg` leaves `had_comments` untouched.
  bool comment_argument_seen = false;
};

// Turns what the slot has gathered into one record and empties the slot for the next position.
// With nothing gathered, as before the comma in `x[, 1]`, the default record is returned, so the
// position still counts.
ArgRecord finish_subset_arg(IrArena &arena, PendingSlot &pending) {
  ArgRecord record;
  if (!pending.argument) {
    if (!pending.comments.empty()) {
      record.kind = ArgRecordKind::Comments;
      record.layout = ir::join_ir(arena, pending.comments, arena.hard_line());
    }
  } else {
    record = *pending.argument;
    if (!pending.comments.empty()) {
      pending.had_comments = true;
      std::vector<Ir> items;
      // A comment runs to the end of its line, so a hard line must follow each one or it would
      // swallow the argument. Comments `# a` and `# b` with argument `i` give `# a`, line, `# b`,
      // line, `i`.
      for (const Ir comment : pending.comments) {
        items.push_back(comment);
        items.push_back(arena.hard_line());
      }
      items.push_back(record.layout);
      record.layout = ir::concat(arena, items);
    }
    if (!pending.after.empty()) {
      pending.had_comments = true;
      std::vector<Ir> items{record.layout};
      // Here the hard line comes before each comment, since the argument's own layout already
      // stands first.
      for (const Ir comment : pending.after) {
        items.push_back(arena.hard_line());
        items.push_back(comment);
      }
      record.layout = ir::concat(arena, items);
    }
  }
  pending.comments.clear();
  pending.after.clear();
  // Without this reset, comments after the comma would land in `after` although the new slot has
  // no argument yet.
  pending.argument_has_comment = false;
  pending.argument.reset();
  return record;
}

/// `name = value` in brackets.
[[gnu::noinline]] FormatResult<ArgRecord> named_subset_argument(Elements all, std::size_t start,
                                                                std::size_t eq,
                                                                std::uint64_t indent_level,
                                                                const FormatContext &ctx) {
  IrArena &arena = ctx.arena;
  ArgRecord record;
  record.kind = ArgRecordKind::Value;
  const Elements name_part = all.subspan(start, eq - start);
  const bool name_missing = significant_element_refs(name_part).empty();
  Ir name;
  if (!name_missing) {
    auto formatted = format_single_slot(name_part, "named subset arg name", indent_level, ctx);
    if (!formatted) {
      return std::unexpected(std::move(formatted).error());
    }
    name = *formatted;
  }
  const Elements after = all.subspan(eq + 1);
  const ElementVec value = significant_elements(after);
  std::optional<Ir> value_layout;
  if (value.empty()) {
    // `x[i, drop = ]` has a name and `=` but no value; `value_layout` stays unset and the record
    // says so.
    record.no_value = true;
  } else {
    // The node is kept so that `subset_list_layout` can see whether the value ends with a braced
    // block. A single token, or several elements, leaves it unset.
    if (value.size() == 1 && value[0].is_node()) {
      record.node = value[0].as_node();
    }
    // Three outcomes: an error is passed on, a layout is used as it stands, and an empty result
    // sends the value through `format_single_slot`.
    auto embraced = embrace::format_embraced_ident(value, value.size(), arena);
    if (!embraced) {
      return std::unexpected(std::move(embraced).error());
    }
    if (*embraced) {
      value_layout = **embraced;
    } else {
      auto formatted = format_single_slot(after, "named subset arg value", indent_level, ctx);
      if (!formatted) {
        return std::unexpected(std::move(formatted).error());
      }
      value_layout = *formatted;
    }
  }
  record.layout = arguments::format_named_arg(arena, name, name_missing, value_layout);
  return record;
}

// `format_subset` skips `Trivia`, gathers `Comments` into the pending slot and formats `Code` as
// the slot's argument.
enum class ArgContent : std::uint8_t { Trivia, Comments, Code };

// Looks at direct children only and stops at the first one that is code, so an expression with
// comments deep inside is still `Code`. An argument without children is `Trivia`.
[[gnu::noinline]] ArgContent arg_content(CstNode arg) {
  bool only_trivia = true;
  for (CstElement element = arg.first_child(); element; element = element.next_sibling()) {
    if (!is_layout_trivia(element)) {
      only_trivia = false;
      if (!is_comment_element(element)) {
        return ArgContent::Code;
      }
    }
  }
  return only_trivia ? ArgContent::Trivia : ArgContent::Comments;
}

/// An argument of comments alone: every comment and roxygen block of it is
/// kept, in order, for the slot's next argument or a comments record.
[[gnu::noinline]] void gather_comment_argument(CstNode arg, PendingSlot &pending,
                                               std::uint64_t indent_level,
                                               const FormatContext &ctx) {
  // The target is chosen once, before the loop: these comments follow an argument that holds
  // comments itself, and otherwise go above the slot's argument.
  std::vector<Ir> &into = pending.argument_has_comment ? pending.after : pending.comments;
  for (CstElement element = arg.first_child(); element; element = element.next_sibling()) {
    if (is_token_of(element, CstKind::COMMENT)) {
      into.push_back(comment_line_ir(ctx.arena, element.text()));
    } else if (is_node_of(element, CstKind::ROXYGEN_BLOCK)) {
      into.push_back(format_roxygen_block(element.as_node(), indent_level, ctx));
    }
  }
  pending.comment_argument_seen = true;
}

// Formats an argument that holds code. The record is returned, not stored in `pending`, so the
// caller can still see whether the slot was already taken; only `had_comments` is changed here.
[[gnu::noinline]] FormatResult<ArgRecord> subset_argument(CstNode arg, PendingSlot &pending,
                                                          std::uint64_t indent_level,
                                                          const FormatContext &ctx) {
  IrArena &arena = ctx.arena;
  const ElementVec children = children_with_tokens_vec(arg);
  const Elements all(children);
  std::vector<std::string_view> leading;
  std::size_t start = 0;
  // Moves `start` past layout trivia and plain comments. For `# why`, newline, `i`, `leading`
  // holds `# why` and `start` is the index of `i`.
  while (start < all.size() &&
         (is_layout_trivia(all[start]) || is_token_of(all[start], CstKind::COMMENT))) {
    if (is_token_of(all[start], CstKind::COMMENT)) {
      leading.push_back(all[start].text());
    }
    ++start;
  }
  ArgRecord record;
  record.kind = ArgRecordKind::Value;
  // Only direct children are searched, so the `=` inside a nested call such as `x[f(a = 1)]` does
  // not make the argument a named one.
  const std::size_t eq = find_token(all, CstKind::ASSIGN_EQ, start);
  if (eq != all.size()) {
    auto named = named_subset_argument(all, start, eq, indent_level, ctx);
    if (!named) {
      return named;
    }
    record = *named;
  } else {
    if (start < all.size() && all[start].is_node()) {
      record.node = all[start].as_node();
    }
    const ElementVec significant = significant_elements(all.subspan(start));
    auto embraced = embrace::format_embraced_ident(significant, significant.size(), arena);
    if (!embraced) {
      return std::unexpected(std::move(embraced).error());
    }
    // Once leading comments are split off, the rest may still end in a comment on its own line,
    // which `format_slot_with_trailing_comment` accepts. With none split off, the whole argument
    // goes to `format_single_slot`.
    auto formatted = *embraced ? FormatResult<Ir>(**embraced)
                     : leading.empty()
                         ? format_single_slot(all, "subset argument", indent_level, ctx)
                         : format_slot_with_trailing_comment(all.subspan(start), "subset argument",
                                                             indent_level, ctx);
    if (!formatted) {
      return std::unexpected(std::move(formatted).error());
    }
    record.layout = *formatted;
  }
  // The comments go above the finished record, so for a named argument they stand above its name
  // and not between `=` and the value.
  if (!leading.empty()) {
    std::vector<Ir> items;
    for (const std::string_view comment : leading) {
      items.push_back(comment_line_ir(arena, comment));
      items.push_back(arena.hard_line());
    }
    items.push_back(record.layout);
    record.layout = ir::concat(arena, items);
    pending.had_comments = true;
  }
  return record;
}

/// The bracketed list: broken when it holds comments, hugging a last
/// braced block, else the plain layout.
[[gnu::noinline]] Ir subset_list_layout(IrArena &arena, std::span<const ArgRecord> records,
                                        std::string_view open_text, std::string_view close_text,
                                        bool has_comments) {
  const arguments::ArgListShape shape = arguments::arg_list_shape(records);
  Ir list;
  if (has_comments) {
    list = arguments::format_arg_list(arena, records, open_text, close_text, shape, true);
  } else {
    // Hugging needs every record before the last to be empty or a value without a forced break.
    // The bound `i + 1 < size` leaves the last record out, and a single record skips the loop.
    bool hug = true;
    for (std::size_t i = 0; i + 1 < records.size(); ++i) {
      const ArgRecord &record = records[i];
      hug = hug && (record.kind == ArgRecordKind::Empty ||
                    (record.kind == ArgRecordKind::Value && !ir_has_forced_break(record.layout)));
    }
    // `records` must not be empty here; `format_subset` ensures this by adding a record after its
    // loop, even for `x[]`.
    const ArgRecord &last = records.back();
    hug = hug && last.kind == ArgRecordKind::Value && last.node &&
          arguments::ends_with_block(last.node) && ir_has_forced_break(last.layout);
    if (hug) {
      list = arguments::format_arg_list_hugged(arena, records, open_text, close_text, shape);
    } else {
      bool should_break = false;
      // Handles lists that start with an empty position. In `x[, a, b]` there are two non-empty
      // records, so the list breaks if `a` must break; in `x[, a]` there is one, and no break is
      // asked for.
      if (shape.has_nonempty && records.front().kind == ArgRecordKind::Empty) {
        std::size_t n_nonempty = 0;
        const ArgRecord *first_nonempty = nullptr;
        for (const ArgRecord &record : records) {
          if (record.kind != ArgRecordKind::Empty) {
            ++n_nonempty;
            first_nonempty = first_nonempty ? first_nonempty : &record;
          }
        }
        should_break = n_nonempty >= 2 && first_nonempty &&
                       (first_nonempty->kind == ArgRecordKind::Comments ||
                        ir_has_forced_break(first_nonempty->layout));
      }
      list = arguments::format_arg_list(arena, records, open_text, close_text, shape, should_break);
    }
  }
  return list;
}

} // namespace

// Formats the target, then walks the argument list with one `PendingSlot`, which gathers until a
// comma turns it into a record. Errors from the target or an argument end the walk and are
// returned.
FormatResult<Ir> format_subset(CstNode node, std::uint64_t indent_level, const FormatContext &ctx) {
  IrArena &arena = ctx.arena;
  CstKind open_kind = CstKind::LBRACK;
  std::string_view open_text = "[";
  std::string_view close_text = "]";
  if (node.kind() == CstKind::SUBSET2_EXPR) {
    open_kind = CstKind::LBRACK2;
    open_text = "[[";
    close_text = "]]";
  } else if (node.kind() != CstKind::SUBSET_EXPR) {
    return std::unexpected(ambiguous("subset formatter called on non-subset node", node.text()));
  }
  const ElementVec children = children_with_tokens_vec(node);
  // Everything before the bracket is the target. In `x[1][2]` the inner subset is a child node, so
  // its own bracket is not found here.
  const std::size_t bracket = find_token(children, open_kind);
  if (bracket == children.size()) {
    return std::unexpected(ambiguous("missing opening bracket in subset expression", node.text()));
  }
  auto target =
      format_single_slot(Elements(children).first(bracket), "subset target", indent_level, ctx);
  if (!target) {
    return target;
  }
  const std::size_t list_index = find_node(children, CstKind::ARG_LIST);
  if (list_index == children.size()) {
    return std::unexpected(ambiguous("missing arg list in subset expression", node.text()));
  }
  const CstNode arg_list = children[list_index].as_node();

  std::vector<ArgRecord> records;
  PendingSlot pending;
  for (CstElement child = arg_list.first_child(); child; child = child.next_sibling()) {
    check_arg_list_child(child);
    if (is_token_of(child, CstKind::COMMA)) {
      // Each comma closes one position, so `x[1, , 2]` gives three records with an empty one in
      // the middle.
      records.push_back(finish_subset_arg(arena, pending));
      continue;
    }
    // Commas are handled above and `check_arg_list_child` rejects other tokens, so what is skipped
    // here is layout trivia.
    if (!child.is_node()) {
      continue;
    }
    const CstNode arg = child.as_node();
    const ArgContent content = arg_content(arg);
    if (content == ArgContent::Trivia) {
      continue;
    }
    if (content == ArgContent::Comments) {
      gather_comment_argument(arg, pending, indent_level, ctx);
      continue;
    }
    auto record = subset_argument(arg, pending, indent_level, ctx);
    if (!record) {
      return std::unexpected(std::move(record).error());
    }
    if (pending.argument) {
      // Two arguments without a comma between them: neither may be dropped,
      // and adding a comma would change the code.
      return std::unexpected(ambiguous("subset argument", arg_list.text()));
    }
    pending.argument = *record;
    pending.argument_has_comment = subtree_has_comment(arg);
  }
  // A `[[` closed by two separate `]` prints as `]]`; the comments between
  // them join the last slot, as a comment after its argument does.
  std::vector<Ir> &closing = pending.argument_has_comment ? pending.after : pending.comments;
  // Starts after the argument list. The closing bracket tokens are passed over, because
  // `close_text` supplies them. This must run before the last slot is finished, which empties both
  // comment lists.
  for (std::size_t i = list_index + 1; i < children.size(); ++i) {
    const CstElement child = children[i];
    if (is_token_of(child, CstKind::COMMENT)) {
      closing.push_back(comment_line_ir(arena, child.text()));
      pending.comment_argument_seen = true;
    } else if (is_node_of(child, CstKind::ROXYGEN_BLOCK)) {
      closing.push_back(format_roxygen_block(child.as_node(), indent_level, ctx));
      pending.comment_argument_seen = true;
    }
  }
  // No comma follows the last position, so it is closed here; `x[1, ]` gets its empty second
  // record this way.
  records.push_back(finish_subset_arg(arena, pending));

  // The flags are read after the last `finish_subset_arg`, which may still set `had_comments`.
  const Ir list = subset_list_layout(arena, records, open_text, close_text,
                                     pending.had_comments || pending.comment_argument_seen);
  return ir::concat2(arena, *target, list);
}

} // namespace orvex::formatter::rules::expressions
