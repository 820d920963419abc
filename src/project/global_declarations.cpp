#include "src/project/global_declarations.hpp"

#include <optional>
#include <string_view>
#include <vector>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/tokens.hpp"

namespace orvex::project::globals {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;

// The exported functions of other packages that call `globalVariables()`
// for the package that calls them, with names of their own choosing.
bool declares_for_caller(std::string_view callee) noexcept {
  return callee == "register_shortcuts";
}

// The argument that holds the names of `globalVariables(names, package,
// add)`: the one named `names`, else the first unnamed one.
std::optional<ast::Arg> names_argument(const ast::CallExpr &call) {
  std::optional<ast::Arg> first;
  for (const ast::Arg arg : call.args()) {
    const std::optional<std::string_view> name = arg.name();
    if (name == "names") {
      return arg;
    }
    if (!name && !first) {
      first = arg;
    }
  }
  return first;
}

// Adds the names `value` spells: a string, or `c()` of strings and of such
// calls. False when some part is anything else, whose names are not known.
bool add_literal_names(CstElement value, SortedNames &names) {
  std::vector<CstElement> pending = {value};
  while (!pending.empty()) {
    const CstElement element = pending.back();
    pending.pop_back();
    if (!element) {
      return false;
    }
    if (element.is_token()) {
      if (ast::element_kind(element) != CstKind::STRING ||
          !ast::is_plainly_quoted_string(element.as_token())) {
        return false;
      }
      names.emplace(ast::identifier_text(element.as_token()));
      continue;
    }
    const std::optional<ast::CallExpr> call = ast::CallExpr::cast(element.as_node());
    if (!call || call->plain_callee_name() != "c") {
      return false;
    }
    for (const ast::Arg arg : call->args()) {
      pending.push_back(arg.value());
    }
  }
  return true;
}

} // namespace

GlobalDeclarations collect_global_declarations(CstNode root) {
  GlobalDeclarations out;
  const std::string_view text = root.text();
  // Most files declare nothing: one search of the text spares the walk.
  if (text.find("globalVariables") == std::string_view::npos &&
      text.find("register_shortcuts") == std::string_view::npos) {
    return out;
  }
  for (const cst::WalkEvent event : root.preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Enter || !event.element.is_node()) {
      continue;
    }
    const std::optional<ast::CallExpr> call = ast::CallExpr::cast(event.element.as_node());
    if (!call) {
      continue;
    }
    const std::optional<std::string_view> callee = call->callee_name();
    if (!callee) {
      continue;
    }
    if (declares_for_caller(*callee)) {
      out.open = true;
    } else if (*callee == "globalVariables") {
      const std::optional<ast::Arg> names = names_argument(*call);
      if (names && !add_literal_names(names->value(), out.names)) {
        out.open = true;
      }
    }
  }
  return out;
}

} // namespace orvex::project::globals
