#include "src/project/global_declarations.hpp"

#include <algorithm>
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
  for (const std::string_view probe :
       {"globalVariables", "register_shortcuts", "ssign", "makeActiveBinding", "%<~%", ".Call",
        ".External", ".C", ".Fortran", "environment"}) {
    if (text.find(probe) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

bool is_function(CstNode node) noexcept { return node.kind() == CstKind::FUNCTION_EXPR; }

// Whether `node` lies in the body of a function: code there binds in the
// function's frame.
bool inside_function(CstNode node) {
  for (CstNode at = node.parent(); at; at = at.parent()) {
    if (is_function(at)) {
      return true;
    }
  }
  return false;
}

// The calls that take a compiled routine as their first argument.
bool calls_native_routine(std::string_view callee) noexcept {
  static constexpr std::string_view kCalls[] = {
      ".C", ".Call", ".Call.graphics", ".External", ".External.graphics", ".External2", ".Fortran"};
  return std::find(std::begin(kCalls), std::end(kCalls), callee) != std::end(kCalls);
}

// The routine a native call names by a plain identifier: the value of its
// argument `.NAME`, else of its first argument when that is unnamed.
void add_native_routine(const ast::CallExpr &call, SortedNames &out) {
  std::optional<ast::Arg> routine;
  bool first = true;
  for (const ast::Arg arg : call.args()) {
    if (arg.name() == ".NAME") {
      routine = arg;
      break;
    }
    if (first && !arg.name()) {
      routine = arg;
    }
    first = false;
  }
  const CstElement value = routine ? routine->value() : CstElement();
  if (value && value.is_token() && ast::element_kind(value) == CstKind::IDENT) {
    out.emplace(ast::identifier_text(value.as_token()));
  }
}

// The text of a call's first argument when it is unnamed and a plain
// string; none otherwise.
std::optional<std::string_view> leading_string(const ast::CallExpr &call) {
  const ast::ArgRange args = call.args();
  if (args.begin() == args.end() || (*args.begin()).name()) {
    return std::nullopt;
  }
  const CstElement first = (*args.begin()).value();
  if (!first || !first.is_token() || ast::element_kind(first) != CstKind::STRING ||
      !ast::is_plainly_quoted_string(first.as_token())) {
    return std::nullopt;
  }
  return ast::identifier_text(first.as_token());
}

// The pattern of a name built by `paste0("get_", pkg, "_option_", name)`:
// its string arguments as they are, `kAnyText` for each run of other ones.
// None unless the first argument is a plain, non-empty string (a name
// with no known start could be any), nor when an argument is named
// (`collapse`, `recycle0`).
std::optional<std::string> pasted_pattern(CstElement value) {
  if (!value || !value.is_node()) {
    return std::nullopt;
  }
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(value.as_node());
  if (!call || call->callee_name() != "paste0") {
    return std::nullopt;
  }
  const std::optional<std::string_view> prefix = leading_string(*call);
  if (!prefix || prefix->empty()) {
    return std::nullopt;
  }
  std::string pattern;
  for (const ast::Arg arg : call->args()) {
    if (arg.name()) {
      return std::nullopt;
    }
    const CstElement part = arg.value();
    if (part && part.is_token() && ast::element_kind(part) == CstKind::STRING &&
        ast::is_plainly_quoted_string(part.as_token())) {
      pattern.append(ast::identifier_text(part.as_token()));
    } else if (pattern.empty() || pattern.back() != kAnyText) {
      pattern.push_back(kAnyText);
    }
  }
  return pattern;
}

// The patterns of a computed name that `assign()` binds: that of a
// `paste0()` there, or of every value the enclosing function (or file)
// gives the variable named there. Nothing when one of those values is of
// another shape, whose names cannot be bounded.
void add_computed_patterns(CstElement value, SortedNames &out) {
  if (std::optional<std::string> pattern = pasted_pattern(value)) {
    out.insert(std::move(*pattern));
    return;
  }
  if (!value || !value.is_token() || ast::element_kind(value) != CstKind::IDENT) {
    return;
  }
  const std::string_view variable = value.as_token().text();
  CstNode scope = value.as_token().parent();
  while (scope && scope.parent() && !is_function(scope)) {
    scope = scope.parent();
  }
  if (!scope) {
    return;
  }
  SortedNames found;
  for (const cst::WalkEvent event : scope.preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Enter || !event.element.is_node()) {
      continue;
    }
    const std::optional<ast::AssignmentExpr> assignment =
        ast::AssignmentExpr::cast(event.element.as_node());
    if (!assignment || assignment->target_name() != variable) {
      continue;
    }
    std::optional<std::string> pattern = pasted_pattern(assignment->side(true));
    if (!pattern) {
      return;
    }
    found.insert(std::move(*pattern));
  }
  out.insert(found.begin(), found.end());
}

// A function's environment replaced: `environment(f) <- env`.
bool replaces_environment(const ast::AssignmentExpr &assignment) {
  const CstElement target = assignment.side(false);
  if (!target || !target.is_node()) {
    return false;
  }
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(target.as_node());
  return call && call->callee_name() == "environment";
}

// rlang's delayed binding `name %<~% value` outside functions, which binds
// in the package's namespace: the target when it is a name.
std::optional<std::string_view> delayed_binding_target(CstNode node) {
  const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(node);
  if (!binary || !binary->op_token() || binary->op_token().text() != "%<~%" ||
      inside_function(node)) {
    return std::nullopt;
  }
  const CstElement lhs = binary->lhs();
  if (!lhs || !lhs.is_token() || ast::element_kind(lhs) != CstKind::IDENT) {
    return std::nullopt;
  }
  return ast::identifier_text(lhs.as_token());
}

// A package's own wrapper of `assign()` that records a name to bind when
// the package loads (`onload_assign("name", value)`): a callee whose name
// ends in `_assign`, called at a file's top level with a string first.
std::optional<std::string_view> load_time_assigned_name(const ast::CallExpr &call,
                                                        std::string_view callee) {
  constexpr std::string_view kSuffix = "_assign";
  if (!callee.ends_with(kSuffix) || callee.size() == kSuffix.size()) {
    return std::nullopt;
  }
  return leading_string(call);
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
    const CstNode node = event.element.as_node();
    if (const std::optional<std::string_view> target = delayed_binding_target(node)) {
      out.names.emplace(*target);
      continue;
    }
    if (const std::optional<ast::AssignmentExpr> assignment = ast::AssignmentExpr::cast(node)) {
      out.reassigns_environment = out.reassigns_environment || replaces_environment(*assignment);
      continue;
    }
    const std::optional<ast::CallExpr> call = ast::CallExpr::cast(node);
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
    if (calls_native_routine(*callee)) {
      add_native_routine(*call, out.native_calls);
    } else if (node == top && node.parent() && !node.parent().parent()) {
      if (const std::optional<std::string_view> name = load_time_assigned_name(*call, *callee)) {
        out.names.emplace(*name);
      }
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
        } else {
          add_computed_patterns(bound->value(), out.patterns);
        }
      }
    }
  }
}

} // namespace

bool matches_name_pattern(std::string_view name, std::string_view pattern) {
  std::size_t piece_end = pattern.find(kAnyText);
  if (piece_end == std::string_view::npos) {
    return name == pattern;
  }
  if (!name.starts_with(pattern.substr(0, piece_end))) {
    return false;
  }
  std::size_t at = piece_end; // the end of what the pattern has matched
  while (piece_end != std::string_view::npos) {
    const std::size_t start = piece_end + 1;
    piece_end = pattern.find(kAnyText, start);
    const std::string_view piece =
        pattern.substr(start, piece_end == std::string_view::npos ? piece_end : piece_end - start);
    ++at; // the computed part takes one character at least
    if (at > name.size()) {
      return false;
    }
    if (piece_end == std::string_view::npos) {
      // The last piece ends the name; the computed part before it takes
      // whatever lies between.
      return name.size() - at >= piece.size() && name.ends_with(piece);
    }
    // The earliest place for a middle piece leaves the most for the rest.
    const std::size_t found = name.find(piece, at);
    if (found == std::string_view::npos) {
      return false;
    }
    at = found + piece.size();
  }
  return true;
}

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
