#include "src/linter/rules/performance/argument_support.hpp"

#include <optional>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"

namespace orvex::linter::rules::performance {

bool has_empty_argument(cst::CstNode call) noexcept {
  const std::optional<ast::CallExpr> expr = ast::CallExpr::cast(call);
  if (!expr) {
    return false;
  }
  bool comma_seen = false;
  bool piece_filled = false;
  for (const cst::CstElement child : ast::all_children(expr->arg_list())) {
    if (child.is_token() && ast::element_kind(child) == cst::CstKind::COMMA) {
      if (!piece_filled) {
        return true;
      }
      comma_seen = true;
      piece_filled = false;
      continue;
    }
    if (const std::optional<ast::Arg> argument = ast::Arg::cast(child.as_node());
        argument && argument->value()) {
      piece_filled = true;
    }
  }
  // Without a comma the list is `()` or one argument; after one, the last
  // piece must hold an argument too.
  return comma_seen && !piece_filled;
}

} // namespace orvex::linter::rules::performance
