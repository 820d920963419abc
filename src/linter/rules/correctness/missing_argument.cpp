// `missing-argument`: an empty call argument followed by another one.
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "orvex-parser/ast/nodes.hpp"
#include "src/semantic/default_formals.hpp"

namespace orvex::linter::rules::correctness {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;

constexpr std::string_view kId = "missing-argument";

constexpr std::string_view kDescription =
    R"(Flag an empty, non-trailing call argument such as `f(a, , b)`.

An empty argument is only a fault where R rejects it: a function that evaluates every argument of its `...`, the way `list(...)` does. `list(x, )` fails with "argument 2 is empty", `paste("a", , "b")` and `data.frame(a = x, )` with "argument is missing, with no default". The rule reports an empty argument, trailing ones included, in a call of one of these functions of R's default packages: `list`, `c`, `sum`, `prod`, `max`, `min`, `range`, `any`, `all`, `data.frame`, `cbind`, `rbind`, `paste`, `paste0`, `file.path`, `expand.grid`, `pmin`, `pmax`, `interaction`, `order`, `table` and `complete.cases`.

Everywhere else an empty argument is often meant and is left alone: quoting functions keep it as the empty symbol (`alist(x, , drop = FALSE)`, `quote(g(, 1))`, `bquote()`, `substitute()`, `expression()`), a closure may give the formal a default (`setNames(, x)` names a vector after itself), and subscripts and subsetting methods select a whole dimension (`x[, 1]`, `` `[.data.table`(dt, , 1) ``). A named empty argument that binds a formal of the function (`paste("a", sep = )`) is not reported either, nor is a call of a local function of the same name.

There is no autofix: only the author knows which argument belongs there.
)";

// The functions that evaluate each argument of their `...` and so reject an
// empty one, checked against R: `list(1, )`, `list(a = )`, `c(, 1)` fail
// with "argument 2 is empty" (or 1), the closures `paste(1, , 1)`,
// `data.frame(a = 1, )` with "argument is missing, with no default".
constexpr std::array<std::string_view, 22> kRejectingEmpty = {
    "list",        "c",      "sum",       "prod",          "max",   "min",
    "range",       "any",    "all",       "data.frame",    "cbind", "rbind",
    "paste",       "paste0", "file.path", "expand.grid",   "pmin",  "pmax",
    "interaction", "order",  "table",     "complete.cases"};

constexpr std::array<std::string_view, 7> kDefaultPackages = {
    "base", "utils", "stats", "methods", "datasets", "graphics", "grDevices"};

// True when `call` reaches one of the functions above: written
// `base::list(...)`, or a bare name that the file does not rebind and no
// attached package masks.
bool rejects_empty_arguments(const ast::CallExpr &call, const RuleContext &context) {
  const std::optional<std::string_view> name = call.callee_name();
  if (!name || std::ranges::find(kRejectingEmpty, *name) == kRejectingEmpty.end()) {
    return false;
  }
  const cst::CstToken token = call.callee_name_token();
  if (token) {
    if (const std::optional<ast::BinaryExpr> parent = ast::BinaryExpr::cast(token.parent())) {
      if (const auto access = parent->namespace_access();
          access && access->name_token.span() == token.span()) {
        return std::ranges::find(kDefaultPackages, access->package) != kDefaultPackages.end();
      }
    }
  }
  return linter::node_resolves_to_default_package(context.semantic(), context.provider(),
                                                  call.node());
}

// True when a named empty argument binds a formal other than the dots, by
// its full name or as a prefix of one before the dots, so that its
// emptiness only leaves that formal missing (`paste("a", sep = )`).
bool binds_named_formal(std::string_view callee, std::string_view name) {
  const std::optional<std::span<const std::string_view>> formals =
      semantic::default_package_formals(callee);
  if (!formals) {
    return false;
  }
  bool before_dots = true;
  for (const std::string_view formal : *formals) {
    if (formal == "...") {
      before_dots = false;
      continue;
    }
    if (formal == name || (before_dots && formal.starts_with(name))) {
      return true;
    }
  }
  return false;
}

constexpr std::array kKinds{cst::CstKind::CALL_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"The second call argument is missing:", "paste(\"a\", , \"b\")\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Correctness,
    .default_enabled = true,
    .kinds = kKinds,
    .reach = RuleReach::TopLevelExpressionAndNames,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports the comma right after an empty positional argument, as the
/// second of `f(a, , b)`. Trailing empty arguments, named arguments without
/// a value (`alist(x = )`) and empty subscripts (`x[, 1]`) are left alone.
/// Judged by syntax alone; no fix.
class MissingArgumentRule final : public Rule {
public:
  MissingArgumentRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void MissingArgumentRule::check_node(cst::CstElement element, const RuleContext &context,
                                     Diagnostics &out) const {
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(element.as_node());
  if (!call || !rejects_empty_arguments(*call, context)) {
    return;
  }
  CstNode list;
  for (const CstElement child : call->node().children()) {
    if (child.is_node() && ast::element_kind(child) == CstKind::ARG_LIST) {
      list = child.as_node();
      break;
    }
  }
  if (!list) {
    return;
  }
  // The argument list is cut into slots at its commas; a slot holds at most
  // one `ARG`. A slot without one, or whose `ARG` has no value, is empty:
  // `list(x, )` ends in an empty slot that the tree gives no `ARG` at all.
  const auto report = [&](CstNode arg, cst::CstToken comma, bool before) {
    if (arg) {
      const std::optional<ast::Arg> typed = ast::Arg::cast(arg);
      if (!typed || typed->value()) {
        return;
      }
      if (const std::optional<std::string_view> name = typed->name();
          name && binds_named_formal(*call->callee_name(), *name)) {
        return;
      }
    }
    out.push_back(make_diagnostic(kId, comma.span(),
                                  before ? "call contains an empty argument before this comma"
                                         : "call contains an empty argument after this comma",
                                  "Supply the intended argument explicitly.", std::nullopt));
  };
  // A comment (or a `#'` block) after the last argument is an `ARG` of its
  // own that holds only the comment (`list(a = 1, b = 2 # why` then `)`): it is no
  // argument, and leaves the slot as it is.
  const auto only_comments = [](CstNode arg) {
    for (const CstElement part : arg.children()) {
      const CstKind kind = ast::element_kind(part);
      if (part.is_node() ? kind != CstKind::ROXYGEN_BLOCK
                         : !cst::is_trivia(kind) && kind != CstKind::COMMENT) {
        return false;
      }
    }
    return true;
  };
  CstNode slot;
  cst::CstToken last_comma;
  for (const CstElement child : list.children()) {
    if (child.is_node() && ast::element_kind(child) == CstKind::ARG) {
      if (only_comments(child.as_node())) {
        continue;
      }
      slot = child.as_node();
    } else if (child.is_token() && ast::element_kind(child) == CstKind::COMMA) {
      report(slot, child.as_token(), true);
      slot = {};
      last_comma = child.as_token();
    }
  }
  // `list()` has no slot at all; after a last comma, the slot runs to `)`.
  if (last_comma) {
    report(slot, last_comma, false);
  }
}

std::unique_ptr<Rule> make_missing_argument_rule() {
  return std::make_unique<MissingArgumentRule>();
}

} // namespace orvex::linter::rules::correctness
