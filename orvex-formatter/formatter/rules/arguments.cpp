// Argument lists: separators, the plain and hugging layouts, and the
// choice between them for calls.
#include "orvex-formatter/formatter/rules/arguments.hpp"

#include <vector>

#include "orvex-formatter/formatter/rules/embrace.hpp"
#include "orvex-formatter/formatter/rules/helpers.hpp"
#include "orvex-parser/ast/nodes.hpp"

namespace orvex::formatter::rules::arguments {

using cst::CstKind;

ArgListShape arg_list_shape(std::span<const ArgRecord> records) {
  ArgListShape shape;
  bool counting = true;
  for (const ArgRecord &record : records) {
    if (record.kind == ArgRecordKind::Empty) {
      if (counting) {
        ++shape.leading_empty;
      }
    } else {
      counting = false;
      shape.has_nonempty = true;
      shape.all_empty = false;
    }
  }
  return shape;
}

bool ends_with_block(CstNode node) {
  if (!node) {
    return false;
  }
  if (node.kind() == CstKind::BLOCK_EXPR) {
    return true;
  }
  if (node.kind() != CstKind::ASSIGNMENT_EXPR) {
    return false;
  }
  CstNode last;
  for (CstNode child = node.first_child_node(); child; child = child.next_sibling_node()) {
    last = child;
  }
  return last && last.kind() == CstKind::BLOCK_EXPR;
}

Ir format_named_arg(IrArena &arena, Ir name, bool name_missing, std::optional<Ir> value) {
  if (!name_missing) {
    if (value) {
      return ir::concat3(arena, name, arena.text(" = "), *value);
    }
    return ir::concat2(arena, name, arena.text(" ="));
  }
  if (value) {
    return ir::concat2(arena, arena.text("= "), *value);
  }
  return arena.text("=");
}

namespace {

Ir separator(IrArena &arena, std::span<const ArgRecord> records, std::size_t index,
             const ArgListShape &shape) {
  const ArgRecord &record = records[index];
  const ArgRecord &next = records[index + 1];
  Ir sep;
  if (record.kind == ArgRecordKind::Value && record.no_value) {
    sep = arena.if_break(arena.text(" , "), arena.text(" ,"));
  } else if (record.kind != ArgRecordKind::Empty || next.kind != ArgRecordKind::Empty) {
    sep = arena.if_break(arena.text(", "), arena.text(","));
  } else if (shape.all_empty || (shape.has_nonempty && index + 1 < shape.leading_empty)) {
    sep = arena.text(",");
  } else {
    sep = arena.if_break(arena.text(", "), arena.text(","));
  }
  // After a layout that ends with a comment the separator would become part
  // of the comment, so it goes to a line of its own.
  if (record.kind != ArgRecordKind::Empty && ir_ends_with_comment(record.layout)) {
    return ir::concat2(arena, arena.hard_line(), arena.text(record.no_value ? " ," : ","));
  }
  return sep;
}

bool has_forced_break(const ArgRecord &record) {
  return record.kind != ArgRecordKind::Empty && ir_has_forced_break(record.layout);
}

bool is_named_arg_value(CstNode node) {
  const CstNode parent = node.parent();
  if (!parent || parent.kind() != CstKind::ARG) {
    return false;
  }
  for (CstElement child = parent.first_child(); child; child = child.next_sibling()) {
    if (is_token_of(child, CstKind::ASSIGN_EQ)) {
      return true;
    }
  }
  return false;
}

} // namespace

Ir format_arg_list(IrArena &arena, std::span<const ArgRecord> records, std::string_view open,
                   std::string_view close, const ArgListShape &shape, bool should_break) {
  std::vector<Ir> items;
  items.reserve(records.size() * 3);
  const std::size_t last = records.size() - 1;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ArgRecord &record = records[i];
    if (i == last && i != 0 && record.kind == ArgRecordKind::Empty) {
      continue;
    }
    if (i >= shape.leading_empty) {
      items.push_back(arena.soft_line());
    }
    if (record.kind != ArgRecordKind::Empty) {
      items.push_back(record.layout);
    }
    if (i != last) {
      items.push_back(separator(arena, records, i, shape));
    }
  }
  const ArgRecord &final_record = records[last];
  Ir tail = arena.soft_line();
  if (final_record.kind == ArgRecordKind::Value && final_record.no_value) {
    tail = ir::concat2(arena, arena.if_break(arena.text(" "), arena.empty()), arena.soft_line());
  }
  const Ir body = ir::concat4(arena, arena.text(open), arena.indent(ir::concat(arena, items)), tail,
                              arena.text(close));
  return arena.group(body, {.should_break = should_break});
}

// The full form of a closure offered on one line or full, unless its body
// is `{{ name }}`; otherwise `Empty`. Such a closure is a group choosing
// between the two forms by `IfBreak`. When the one-line form does not fit,
// the hug is judged on the full form's first line, as it is for a closure of
// several statements, which has only its full form: in
// `lapply(files, function(x) {` the call stays hugged and a long statement
// breaks inside the braces rather than the call taking one argument a line.
// It also keeps formatting idempotent: printed full, a value-position `if`
// in the statement may take its braces, which the closure then keeps, and
// formatted again it has only its full form. An embraced body is left out:
// its full form is two nested blocks, and `function(col) {{ col }}` on a line
// of its own reads better.
Ir sticky_full_form(const ArgRecord &record) {
  const auto function = ast::FunctionExpr::cast(record.node);
  const Ir layout = record.layout;
  if (!function || layout.kind() != IrKind::Group) {
    return Ir{};
  }
  const GroupFlags flags = layout.group_flags();
  if (flags.should_break || flags.first_line_only || layout.child().kind() != IrKind::IfBreak) {
    return Ir{};
  }
  const CstElement body = function->body();
  if (body && embrace::is_embraced_ident(body)) {
    return Ir{};
  }
  return layout.child().broken();
}

Ir format_arg_list_hugged(IrArena &arena, std::span<const ArgRecord> records, std::string_view open,
                          std::string_view close, const ArgListShape &shape) {
  std::vector<Ir> items;
  items.reserve(records.size() * 3);
  const std::size_t last = records.size() - 1;
  bool earlier_has_group = false;
  for (std::size_t i = 0; i < last; ++i) {
    items.push_back(arena.soft_line());
    if (records[i].kind != ArgRecordKind::Empty) {
      items.push_back(records[i].layout);
      earlier_has_group = earlier_has_group || ir_contains_group(records[i].layout);
    }
    items.push_back(separator(arena, records, i, shape));
  }
  const Ir last_layout = records[last].layout;
  const Ir items_ir = arena.indent(ir::concat(arena, items));
  const Ir broken_last = arena.indent(ir::concat2(arena, arena.soft_line(), last_layout));
  const GroupFlags flags{
      .should_break = false, .first_line_only = true, .allow_overlong = !earlier_has_group};
  const Ir body =
      ir::concat5(arena, arena.text(open), items_ir, arena.if_break(last_layout, broken_last),
                  arena.soft_line(), arena.text(close));
  const Ir full = sticky_full_form(records[last]);
  if (full.kind() == IrKind::Empty) {
    return arena.group(body, flags);
  }
  const Ir full_body =
      ir::concat5(arena, arena.text(open), items_ir, arena.if_break(full, broken_last),
                  arena.soft_line(), arena.text(close));
  return arena.group(arena.if_break(body, arena.group(full_body, flags)), flags);
}

Ir format_call_args(IrArena &arena, std::span<const ArgRecord> records, bool force) {
  const ArgListShape shape = arg_list_shape(records);
  if (force) {
    return format_arg_list(arena, records, "(", ")", shape, true);
  }
  const ArgRecord &last = records.back();
  bool earlier_allow_hug = true;
  for (std::size_t i = 0; i + 1 < records.size(); ++i) {
    const ArgRecord &record = records[i];
    if (record.kind == ArgRecordKind::Comments ||
        (record.kind == ArgRecordKind::Value && ir_has_forced_break(record.layout))) {
      earlier_allow_hug = false;
      break;
    }
  }
  if (earlier_allow_hug && last.kind == ArgRecordKind::Value && last.node) {
    const bool function_value =
        last.node.kind() == CstKind::FUNCTION_EXPR && !is_named_arg_value(last.node);
    if (function_value || (ends_with_block(last.node) && ir_has_forced_break(last.layout))) {
      return format_arg_list_hugged(arena, records, "(", ")", shape);
    }
  }
  bool should_break = false;
  if (shape.has_nonempty && records.front().kind == ArgRecordKind::Empty) {
    std::size_t n_nonempty = 0;
    const ArgRecord *first_nonempty = nullptr;
    for (const ArgRecord &record : records) {
      if (record.kind != ArgRecordKind::Empty) {
        ++n_nonempty;
        if (!first_nonempty) {
          first_nonempty = &record;
        }
      }
    }
    should_break =
        n_nonempty >= 2 && first_nonempty &&
        (first_nonempty->kind == ArgRecordKind::Comments || has_forced_break(*first_nonempty));
  }
  return format_arg_list(arena, records, "(", ")", shape, should_break);
}

} // namespace orvex::formatter::rules::arguments
