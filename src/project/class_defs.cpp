/*
 * Reads class definitions out of a parsed R syntax tree by looking at calls and their literal
 * arguments; no R code is evaluated. A call first has to match a table of constructor names, and
 * then its arguments are read into name and value pairs that give the class name and the parents.
 * One preorder walk feeds both the map of all classes and the lookup of a single class, so the two
 * agree on which definition of a repeated name counts. The cursor lookup works the other way, from
 * a token up through its ancestors. Nothing is cached: each query reads the tree again.
 */
#include "src/project/class_defs.hpp"

#include <array>
#include <utility>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"

namespace orvex::project::classes {

namespace {

using ast::element_kind;
using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::CstToken;
using cst::TextSpan;
using cst::WalkEvent;

struct ClassConstructor {
  std::string_view callee;
  ClassKind kind;
};

// The callee text must equal an entry exactly, case included. The kind also decides how parents
// are read: R6 uses `inherit`, the other two use `contains`.
constexpr std::array<ClassConstructor, 3> kClassConstructors{{
    {"setClass", ClassKind::S4},
    {"R6Class", ClassKind::R6},
    {"setRefClass", ClassKind::Reference},
}};

bool is_name_or_string(CstElement element) noexcept {
  if (!element.is_token()) {
    return false;
  }
  const CstKind kind = element_kind(element);
  return kind == CstKind::IDENT || kind == CstKind::STRING;
}

bool is_string_token(const std::optional<CstElement> &element) noexcept {
  return element && element->is_token() && element_kind(*element) == CstKind::STRING;
}

// Splits one argument at its first direct `=`. For `contains = "A"` the name is contains and the
// value is the string token; for `x =` the name is set and the value stays empty; for `"A"` alone
// there is no name. An `=` nested inside a child node is not seen here, since only direct children
// are scanned.
CallArgument read_argument(CstNode arg) {
  CallArgument argument;
  const std::uint32_t n_children = arg.child_count();
  std::uint32_t value_from = 0;
  for (std::uint32_t idx = 0; idx < n_children; ++idx) {
    const CstElement child = arg.child(idx);
    if (!child.is_token() || element_kind(child) != CstKind::ASSIGN_EQ) {
      continue;
    }
    // Scans backwards from the `=`, so white space or comments between the name and the `=` do not
    // hide the name. If nothing there qualifies, the argument stays unnamed but its value is still
    // taken from after the `=`.
    for (std::uint32_t before = idx; before > 0; --before) {
      const CstElement candidate = arg.child(before - 1);
      if (is_name_or_string(candidate)) {
        argument.name = unquote_token_text(candidate);
        break;
      }
    }
    value_from = idx + 1;
    break;
  }
  // Without an `=`, value_from is still 0 and the whole argument is searched for its value.
  for (std::uint32_t idx = value_from; idx < n_children; ++idx) {
    const CstElement child = arg.child(idx);
    // Roxygen tokens are not passed over, so a `#'` line standing as a
    // value is that value.
    if (!cst::is_trivia(child)) {
      argument.value = child;
      break;
    }
  }
  return argument;
}

// The pointer refers into `arguments`, so it is valid only while that vector lives unchanged. The
// first match wins, and the name must be spelled in full: there is no partial matching as in an R
// call.
const CallArgument *find_named(const std::vector<CallArgument> &arguments,
                               std::string_view name) noexcept {
  for (const CallArgument &argument : arguments) {
    if (argument.name && *argument.name == name) {
      return &argument;
    }
  }
  return nullptr;
}

bool is_c_call(CstNode node) {
  const auto call = ast::CallExpr::cast(node);
  if (!call) {
    return false;
  }
  const CstToken callee = call->callee_name_token();
  return callee && callee.text() == "c";
}

// The parents named by `contains`: one string, or the strings of a `c()`
// call, named or not, other arguments skipped.
std::vector<std::string> contained_classes(const std::vector<CallArgument> &arguments) {
  std::vector<std::string> parents;
  const CallArgument *contains = find_named(arguments, "contains");
  if (contains == nullptr || !contains->value) {
    return parents;
  }
  if (is_string_token(contains->value)) {
    parents.push_back(unquote_token_text(*contains->value));
  } else if (is_c_call(contains->value->as_node())) {
    // Only direct string arguments count: `c("A", c("B"))` gives A alone, because the inner call
    // is a node and not a string token.
    for (const CallArgument &inner : read_call_arguments(contains->value->as_node())) {
      if (is_string_token(inner.value)) {
        parents.push_back(unquote_token_text(*inner.value));
      }
    }
  }
  return parents;
}

// The parent named by `inherit`, only when it is a plain identifier.
std::vector<std::string> inherited_class(const std::vector<CallArgument> &arguments) {
  const CallArgument *inherit = find_named(arguments, "inherit");
  if (inherit == nullptr || !inherit->value || !inherit->value->is_token() ||
      element_kind(*inherit->value) != CstKind::IDENT) {
    return {};
  }
  return {token_text_string(*inherit->value)};
}

// The token at `offset`; between two tokens, the one after it when it is a
// name or string, else the one before when that is, else the one after.
CstToken token_for_cursor(CstNode root, std::uint32_t offset) {
  const cst::SyntaxTree *tree = root.tree();
  const TextSpan root_span = root.span();
  // An offset equal to the end is accepted, so a cursor right after the last token can still find
  // it.
  if (offset < root_span.start || offset > root_span.end) {
    return {};
  }
  const CstToken after = offset < root_span.end ? tree->token_at_offset(offset) : CstToken();
  // The offset lies strictly inside this token, so there is no neighbour to choose between.
  if (after && after.span().start < offset) {
    return after;
  }
  // The guard also keeps `offset - 1` from wrapping around at offset 0. In `A<-1` with offset 1,
  // `after` is the arrow and `before` is A, so A is chosen below.
  const CstToken before = offset > root_span.start ? tree->token_at_offset(offset - 1) : CstToken();
  if (!before) {
    return after;
  }
  if (!after) {
    return before;
  }
  if (is_name_or_string(after)) {
    return after;
  }
  return is_name_or_string(before) ? before : after;
}

// The nearest enclosing call decides. In `setClass("A", contains = c("B", "C"))` a cursor on B
// meets `c()` first and then `setClass`, which gives B. Only one `c()` level is passed through, so
// a string in `c(c("B"))` gives none.
std::optional<std::string> class_at_string(CstToken token) {
  CstNode call = enclosing_call(token.parent());
  if (!call) {
    return std::nullopt;
  }
  if (!class_call_kind(call)) {
    if (!is_c_call(call)) {
      return std::nullopt;
    }
    // The search restarts at the parent because enclosing_call tests its own argument first and
    // would return the same `c()` call again.
    call = enclosing_call(call.parent());
    if (!call || !class_call_kind(call)) {
      return std::nullopt;
    }
  }
  return unquote_token_text(token);
}

// In `Dog <- R6Class("Pup")` a cursor on Dog gives Pup. When the value is no class call, or has no
// usable class name, the identifier's own text is the answer.
std::string class_at_identifier(CstToken token) {
  for (CstNode node = token.parent(); node; node = node.parent()) {
    const auto assignment = ast::AssignmentExpr::cast(node);
    if (!assignment) {
      continue;
    }
    const CstElement target = assignment->side(false);
    const CstElement value = assignment->side(true);
    // Comparing spans makes sure the token is the target itself and not an identifier elsewhere in
    // the assignment.
    if (is_name_or_string(target) && target.span() == token.span() && value.is_node() &&
        element_kind(value) == CstKind::CALL_EXPR && class_call_kind(value.as_node())) {
      if (auto name = class_name_argument(value.as_node())) {
        return std::move(name->name);
      }
    }
    // Only the nearest assignment is considered. In `x <- y <- setRefClass("X")` the name y gives
    // X, while x gives its own text because its value is another assignment.
    break;
  }
  return token_text_string(token);
}

} // namespace

std::string unquote_token_text(CstElement element) {
  if (!element.is_token()) {
    return {};
  }
  const std::string_view text = element.text();
  // The size test comes first because front() needs non-empty text, and a lone quote would
  // otherwise match itself as both ends. Escapes between the quotes are kept as written.
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'' || text.front() == '`') &&
      text.back() == text.front()) {
    return std::string(text.substr(1, text.size() - 2));
  }
  return std::string(text);
}

std::string token_text_string(CstElement element) {
  return element.is_token() ? std::string(element.text()) : std::string();
}

std::vector<CallArgument> read_call_arguments(CstNode call) {
  std::vector<CallArgument> arguments;
  const auto call_expr = ast::CallExpr::cast(call);
  if (!call_expr) {
    return arguments;
  }
  const CstNode list = call_expr->arg_list();
  if (!list) {
    return arguments;
  }
  for (const CstElement child : list.children()) {
    if (child.is_node() && element_kind(child) == CstKind::ARG) {
      arguments.push_back(read_argument(child.as_node()));
    }
  }
  return arguments;
}

std::optional<ClassKind> class_call_kind(CstNode call) {
  const auto call_expr = ast::CallExpr::cast(call);
  if (!call_expr) {
    return std::nullopt;
  }
  const CstToken callee = call_expr->callee_name_token();
  if (!callee || element_kind(callee) != CstKind::IDENT) {
    return std::nullopt;
  }
  for (const ClassConstructor &constructor : kClassConstructors) {
    if (callee.text() == constructor.callee) {
      return constructor.kind;
    }
  }
  return std::nullopt;
}

std::optional<ClassNameArgument> class_name_argument(CstNode call) {
  for (const CallArgument &argument : read_call_arguments(call)) {
    if (argument.name) {
      continue;
    }
    if (!is_string_token(argument.value)) {
      // The search stops at the first unnamed argument even if a later one is a string:
      // `setClass(name, "A")` gives none.
      return std::nullopt;
    }
    return ClassNameArgument{argument.value->as_token(), unquote_token_text(*argument.value)};
  }
  return std::nullopt;
}

namespace {

// Calls `visit(call, kind, name)` for each class-defining call with a class
// name under `root`, in preorder, until it returns false.
template <typename Visit> void for_each_class_call(CstNode root, Visit visit) {
  if (!root) {
    return;
  }
  for (const WalkEvent event : root.preorder()) {
    // Handling calls on entry visits each one once, and an outer call before those nested in its
    // arguments.
    if (event.kind != WalkEvent::Kind::Enter) {
      continue;
    }
    const CstNode node = event.element.as_node();
    if (element_kind(node) != CstKind::CALL_EXPR) {
      continue;
    }
    const std::optional<ClassKind> kind = class_call_kind(node);
    if (!kind) {
      continue;
    }
    std::optional<ClassNameArgument> name = class_name_argument(node);
    // A class call without a usable name is skipped and the walk goes on; only the visitor can end
    // it early.
    if (name && !visit(node, *kind, std::move(*name))) {
      return;
    }
  }
}

} // namespace

ClassDefMap collect_class_defs(CstNode root) {
  ClassDefMap classes;
  for_each_class_call(root, [&classes](CstNode node, ClassKind kind, ClassNameArgument name) {
    // Checking first keeps the earliest definition and saves reading the arguments of later ones.
    if (!classes.contains(name.name)) {
      const std::vector<CallArgument> arguments = read_call_arguments(node);
      std::vector<std::string> parents =
          kind == ClassKind::R6 ? inherited_class(arguments) : contained_classes(arguments);
      classes.emplace(std::move(name.name), ClassDef{std::move(parents), kind});
    }
    return true;
  });
  return classes;
}

std::optional<ClassSite> class_def_at(CstNode root, std::string_view name) {
  std::optional<ClassSite> site;
  for_each_class_call(root, [&](CstNode node, ClassKind kind, const ClassNameArgument &found) {
    if (found.name != name) {
      return true;
    }
    // The first definition of the name decides: the top-level statement
    // that holds it, if any.
    const TextSpan call_span = node.span();
    for (const CstElement child : root.children()) {
      if (child.is_node() && child.span().start <= call_span.start &&
          child.span().end >= call_span.end) {
        site = ClassSite{found.token.span(), child.span(), kind};
        break;
      }
    }
    // Stops at the first match even when no child of the root covers the call; the site then stays
    // empty and later definitions of the name are not tried.
    return false;
  });
  return site;
}

CstNode enclosing_call(CstNode node) {
  for (; node; node = node.parent()) {
    if (element_kind(node) == CstKind::CALL_EXPR) {
      return node;
    }
  }
  return {};
}

std::optional<std::string> class_call_at_offset(CstNode root, std::uint32_t offset) {
  if (!root) {
    return std::nullopt;
  }
  const CstToken token = token_for_cursor(root, offset);
  if (!token) {
    return std::nullopt;
  }
  switch (element_kind(token)) {
  case CstKind::STRING:
    return class_at_string(token);
  case CstKind::IDENT:
    return class_at_identifier(token);
  default:
    return std::nullopt;
  }
}

} // namespace orvex::project::classes
