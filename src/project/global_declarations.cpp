#include "src/project/global_declarations.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/quoting.hpp"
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

// The calls that bind a variable they name by a string, in whatever
// environment they are given: in a package, `.onLoad()` makes package
// variables so (`makeActiveBinding("symbol", f, ns)`), and R CMD check
// finds them in the loaded namespace.
bool binds_by_name(std::string_view callee) noexcept {
  return callee == "assign" || callee == "delayedAssign" || callee == "makeActiveBinding";
}

// The argument that names the variable: `x` of `assign`, `x` of
// `delayedAssign`, `sym` of `makeActiveBinding`, else the first unnamed
// one.
std::optional<ast::Arg> bound_name_argument(const ast::CallExpr &call) {
  std::optional<ast::Arg> first;
  for (const ast::Arg arg : call.args()) {
    const std::optional<std::string_view> name = arg.name();
    if (name == "x" || name == "sym") {
      return arg;
    }
    if (!name && !first) {
      first = arg;
    }
  }
  return first;
}

// Whether the call says where it binds: an argument past the name and the
// value (`envir`, `pos`, `assign.env`, `env`, or a third positional one).
// Without one the variable goes to the frame of the function that calls.
bool names_an_environment(const ast::CallExpr &call) {
  std::size_t positional = 0;
  for (const ast::Arg arg : call.args()) {
    const std::optional<std::string_view> name = arg.name();
    if (name == "envir" || name == "pos" || name == "assign.env" || name == "env") {
      return true;
    }
    if (!name && ++positional >= 3) {
      return true;
    }
  }
  return false;
}

// Whether `text` may hold a call that declares: every callee the walk
// acts on is spelled in the text it lies in.
bool may_declare(std::string_view text) noexcept {
  return text.find("globalVariables") != std::string_view::npos ||
         text.find("register_shortcuts") != std::string_view::npos ||
         text.find("ssign") != std::string_view::npos ||
         text.find("makeActiveBinding") != std::string_view::npos;
}

// Adds what the calls below `top` (itself included) declare to `out`.
void collect_below(CstNode top, GlobalDeclarations &out) {
  const cst::CstNode::Preorder walk = top.preorder();
  for (auto at = walk.begin(); at != walk.end(); ++at) {
    const cst::WalkEvent event = *at;
    if (event.kind != cst::WalkEvent::Kind::Enter || !event.element.is_node()) {
      continue;
    }
    // Quoted code and formulas are data: nothing in them runs.
    if (ast::is_formula(event.element.as_node())) {
      at.skip_subtree();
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
    if (ast::quoting_call_kind(*callee)) {
      at.skip_subtree();
      continue;
    }
    if (declares_for_caller(*callee)) {
      out.open = true;
    } else if (*callee == "globalVariables") {
      const std::optional<ast::Arg> names = names_argument(*call);
      if (names && !add_literal_names(names->value(), out.names)) {
        out.open = true;
      }
    } else if (binds_by_name(*callee) && names_an_environment(*call)) {
      // Only a name the text spells; one computed at run time, and a
      // binding in the calling function's own frame, are left to the
      // file's own analysis.
      if (const std::optional<ast::Arg> bound = bound_name_argument(*call)) {
        SortedNames spelled;
        if (add_literal_names(bound->value(), spelled) && spelled.size() == 1) {
          out.names.insert(spelled.begin(), spelled.end());
        }
      }
    }
  }
}

} // namespace

GlobalDeclarations collect_global_declarations(CstNode root) {
  GlobalDeclarations out;
  // Most files declare nothing, and most top-level expressions of those
  // that do: one search of an expression's text spares the walk of it.
  // What is found is a set and a flag, the same in whatever order the
  // expressions are walked.
  if (!root || !may_declare(root.text())) {
    return out;
  }
  if (ast::is_formula(root) || ast::CallExpr::cast(root)) {
    collect_below(root, out);
    return out;
  }
  for (const cst::CstElement top : root.children()) {
    if (top.is_node() && may_declare(top.as_node().text())) {
      collect_below(top.as_node(), out);
    }
  }
  return out;
}

} // namespace orvex::project::globals
