/*
 * Turns a call's syntax tree into the slots R would count, then pairs those slots with a
 * function's formals. The list `actual_arguments` returns is the input `bind_arguments` expects,
 * and the two results line up by index. The `...` test needs only a single value, not the call
 * around it.
 */
#include "src/linter/rules/performance/call_arguments_support.hpp"

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "src/semantic/symbols.hpp"

namespace orvex::linter::rules::performance {

std::vector<matchers::CallArgument> actual_arguments(cst::CstNode call) {
  std::vector<matchers::CallArgument> arguments;
  const std::optional<ast::CallExpr> expr = ast::CallExpr::cast(call);
  const cst::CstNode list = expr ? expr->arg_list() : cst::CstNode();
  if (!list) {
    return arguments;
  }
  matchers::CallArgument slot;
  bool filled = false;
  bool comma = false;
  const std::uint32_t count = list.child_count();
  // `f(a, , b)` pushes `a` at the first comma, an empty slot at the second and `b` after the loop:
  // three entries.
  for (std::uint32_t i = 0; i < count; ++i) {
    const cst::CstElement child = list.child(i);
    if (child.is_token() && ast::element_kind(child) == cst::CstKind::COMMA) {
      arguments.push_back(slot);
      slot = {};
      filled = false;
      comma = true;
      continue;
    }
    const std::optional<ast::Arg> arg = ast::Arg::cast(child.as_node());
    // The first argument with a value or a name keeps the slot until the next comma.
    if (!arg || filled) {
      continue;
    }
    const cst::CstElement value = arg->value();
    const cst::CstToken name = arg->name_token();
    if (value || name) {
      slot = matchers::CallArgument{value, arg->name(), name};
      filled = true;
    }
  }
  // The slot after the last comma counts even when empty, as in `f(a, )`;
  // without any comma only a filled one does.
  if (filled || comma) {
    arguments.push_back(slot);
  }
  return arguments;
}

std::vector<std::optional<std::string_view>>
bind_arguments(std::span<const matchers::CallArgument> arguments,
               std::span<const std::string_view> formals) {
  std::vector<std::optional<std::string_view>> names;
  names.reserve(arguments.size());
  for (const matchers::CallArgument &argument : arguments) {
    // Unnamed arguments go in as empty optionals, since dropping them would shift the positions
    // being matched.
    names.push_back(argument.name);
  }
  return semantic::match_call_arguments(names, formals);
}

bool is_dots_value(cst::CstElement value) noexcept {
  return value.is_token() && ast::element_kind(value) == cst::CstKind::IDENT &&
         value.text() == "...";
}

} // namespace orvex::linter::rules::performance
