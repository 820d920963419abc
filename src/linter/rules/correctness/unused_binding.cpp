// `unused-binding`: an ordinary assignment whose value nothing reads.
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvex-parser/ast/control_flow.hpp"
#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/roxygen.hpp"
#include "src/linter/rules/correctness/binding_support.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "src/project/roxygen_topics.hpp"
#include "src/semantic/builtin_symbols.hpp"
#include "src/semantic/queries.hpp"

namespace orvex::linter::rules::correctness {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::CstToken;
using cst::TextSpan;

constexpr std::string_view kId = "unused-binding";

constexpr std::string_view kDescription =
    R"(Flag a local binding that is never read in the same file.

A value assigned and never read is dead code at best, and often a sign of a typo: the name that was meant to be read is spelt differently, or the result was meant to be returned.

Function parameters, `for`-loop variables and names beginning with `.` are exempt, because they are meaningful even when unused: a parameter belongs to the function's interface, a loop variable is required by the loop, and a leading dot marks a name as intentionally unused. A function bound to a `generic.class` name is exempt too, since S3 dispatch reaches a method without reading its name, whether or not it is registered in the `NAMESPACE`. Every name of a chain such as `format.cls <- print.cls <- function(x, ...)` counts as a method. A top-level name that a roxygen `@export` tag exports is not reported either, with or without a project: roxygen2 writes it into the `NAMESPACE`, so it is the package's interface even before the `NAMESPACE` lists it. Super-assignments (`<<-`) are left alone, as they change an enclosing environment; a binding that a `<<-` in a nested function assigns is read wherever that value is read. A read that spells the name another way reads it too (`` `f` `` for `f`, and an infix `x %op% y` for `"%op%" <- function(x, y)`), and so does the code of a roxygen `@eval`, `@evalRd` or `@evalNamespace` tag, which roxygen2 runs. The locals of a function, or of a `local()` block, that gives back its own frame (`environment()`, or a name assigned it) or hands it to a call that reads it by name (`as.list(environment())`, `mget(..., envir = environment())`) are not reported: they are reached through it by name. So are those of a function that calls `.External2()`, which hands its frame to native code that reads them by name. A call reads a function of its name bound further out when a nearer binding it passes over may not be a function, since R looks a callee up among functions only: in `function(margins) margins(vars, margins)` a parameter that holds a value leaves the call to an enclosing `margins`. Nor is a local that a string literal of its frame names inside braces (`ui_todo("call {ui_code(hint)}")`), since a wrapper of glue may read it from there. An assignment that is the last expression of a function is its result, so it is read: `function() { x <- g(); y <- x + 1 }` returns the value given to `y`. A name given as a string to `do.call`, `match.fun`, `get`, `get0`, `exists` or `getFunction`, or read by the code of a roxygen `\Sexpr{}`, counts as read. When the file is linted with its project, a top-level name is not reported when another file reads it, the package exports it, the package's tests read it (also when only `R/` is linted), a string literal of the package's C or C++ sources names it or calls it as R code (`r_parse("helper(x) + 1")`), an RStudio addin (`inst/rstudio/addins.dcf`) names it, a roxygen `\Sexpr{}` calls it by its qualified name (`pkg:::helper()`), or, in `tests/testthat`, a test reads what a `helper*.R` or `setup*.R` file defines.

The fix deletes the assignment statement and is unsafe. It is offered only where the deletion loses nothing the analysis cannot see: not for a value that calls or assigns anything (its effects, a `return()` in a `switch()`, would go too), not for a top-level name of a package (its C code, other packages and its help may reach it by name), and not for a local of a function that reads its own frame or quoted code by other means than names (native calls, `environment()`, `eval()`, `expr()` with `!!`, `glue()` templates, ...). It is offered only for an assignment that is a statement of its own, not chained (`x <- y <- 1`), not the only expression of a block and not one of the two of a function body, and it is withheld when the assignment holds a comment. A later pass of `--fix` deletes only what the first lint reported: a helper whose only caller an earlier pass deleted is reported, not deleted, so one run never removes a whole chain of helpers.
)";

bool is_kind(CstElement element, CstKind kind) noexcept {
  return element && element.raw_kind() == static_cast<cst::RawKind>(kind);
}

// A leading `.` marks a binding intentionally unused.
bool is_dot_name(std::string_view name) noexcept { return name.starts_with('.'); }

// A dot strictly inside the name, as in `print.foo`: the shape of an S3
// method, whose generic reaches it without reading its name.
bool has_method_shape(std::string_view name) noexcept {
  if (name.size() > 1 && name.front() == '`' && name.back() == '`') {
    name = name.substr(1, name.size() - 2);
  }
  const std::size_t dot = name.find('.', 1);
  return dot != std::string_view::npos && dot + 1 < name.size();
}

// A node that reads its frame (see `reads_frame_itself`), by the ids of
// its first and last token.
struct FrameReader {
  std::uint32_t first;
  std::uint32_t last;
  CstNode node;
};

// What the checks below ask of a block or a function more than once: every
// unused binding of a long body asks the same of its block and function, so
// each answer is worked out once per file, which keeps the rule linear in
// the body's length.
struct SharedFacts {
  std::unordered_map<std::uint32_t, CstElement> last_statement;    // by block
  std::unordered_map<std::uint32_t, std::size_t> counted_children; // by block
  std::unordered_map<std::uint32_t, bool> reads_frame;             // by function
  // By top-level expression, once a function in it has asked.
  std::unordered_map<std::uint32_t, std::vector<FrameReader>> frame_readers;
};

// The children of a block other than braces and trivia: its statements and
// the `;` between them.
std::size_t counted_block_children(CstNode block) noexcept {
  std::size_t count = 0;
  for (const CstElement child : block.children()) {
    switch (cst::kind_from_raw(child.raw_kind())) {
    case CstKind::LBRACE:
    case CstKind::RBRACE:
    case CstKind::COMMENT:
    case CstKind::WHITESPACE:
    case CstKind::NEWLINE:
      break;
    default:
      ++count;
    }
  }
  return count;
}

// The last statement of a block: its significant child that no other
// statement follows. Null for an empty block.
CstElement last_block_statement(CstNode block) noexcept {
  CstElement last;
  for (const CstElement child : block.children()) {
    switch (cst::kind_from_raw(child.raw_kind())) {
    case CstKind::LBRACE:
    case CstKind::RBRACE:
    case CstKind::COMMENT:
    case CstKind::WHITESPACE:
    case CstKind::NEWLINE:
    case CstKind::SEMICOLON:
      break;
    default:
      last = child;
    }
  }
  return last;
}

// Whether `node` is a branch of the `if` above it rather than its
// condition: the condition sits between the parentheses, the branches
// after the `)`.
bool is_if_branch(CstNode if_expr, CstNode node) noexcept {
  bool after_condition = false;
  for (const CstElement child : if_expr.children()) {
    if (is_kind(child, CstKind::RPAREN)) {
      after_condition = true;
    } else if (child.is_node() && child.as_node() == node) {
      return after_condition;
    }
  }
  return false;
}

// Whether the assignment is in tail position of a function, so that its
// value is what the function returns. In
// `f <- function() { x <- g(); y <- x + 1 }` the call `f()` returns the
// value given to `y`: R's assignment is an expression, and the last
// expression of a body is the result. The value flows up through the last
// statement of a block, a branch of an `if` and parentheses.
bool is_function_result(CstNode assignment, SharedFacts &facts) {
  CstNode node = assignment;
  for (CstNode parent = node.parent(); parent; node = parent, parent = parent.parent()) {
    switch (cst::kind_from_raw(parent.raw_kind())) {
    case CstKind::FUNCTION_EXPR: {
      const std::optional<ast::FunctionExpr> function = ast::FunctionExpr::cast(parent);
      const CstElement body = function ? function->body() : CstElement();
      return body.is_node() && body.as_node() == node;
    }
    case CstKind::BLOCK_EXPR: {
      const auto [at, added] = facts.last_statement.try_emplace(parent.id().value());
      if (added) {
        at->second = last_block_statement(parent);
      }
      const CstElement last = at->second;
      if (!last.is_node() || last.as_node() != node) {
        return false;
      }
      break;
    }
    case CstKind::IF_EXPR:
      if (!is_if_branch(parent, node)) {
        return false;
      }
      break;
    case CstKind::PAREN_EXPR:
      break;
    default:
      return false;
    }
  }
  return false;
}

// The assignment that binds the name at `token`; null when the name is not
// the target of an assignment expression.
CstNode binding_assignment(CstToken token) {
  const CstNode parent = token ? token.parent() : CstNode();
  return parent && is_kind(CstElement(parent), CstKind::ASSIGNMENT_EXPR) ? parent : CstNode();
}

// Calls through which a function's own frame, or code quoted in it, is
// read by other means than its names: native code (`.External2(f)` reads
// the caller's variables), the frame itself (`environment()`,
// `sys.function()`), evaluation and injection of quoted code (`expr(x[i,
// !!!args])`), lookups by string and interpolating templates
// (`glue("{elt}")`). A local binding of such a function may be read though
// no read of the file reaches it: its deletion is not offered.
constexpr auto kFrameReadingCalls = std::to_array<std::string_view>(
    {".C",       ".Call",      ".External",   ".External2", ".Fortran",      "abort",
     "as.list",  "assign",     "bquote",      "cli_abort",  "cli_inform",    "cli_text",
     "cli_warn", "do.call",    "environment", "eval",       "eval_bare",     "eval_tidy",
     "evalq",    "exists",     "expr",        "exprs",      "format_inline", "get",
     "get0",     "glue",       "glue_data",   "glue_sql",   "inform",        "inject",
     "local",    "ls",         "match.call",  "mget",       "parent.frame",  "quo",
     "quos",     "substitute", "sys.call",    "sys.frame",  "sys.function",  "warn",
     "with",     "within"});

// True when evaluating `element` may do more than compute a value: it
// holds a call (other than the definition of a function, which runs
// nothing) or an assignment.
bool may_have_effects(CstElement element) {
  return matchers::any_node_outside_functions(element, [](CstNode, CstKind kind) {
    return kind == CstKind::CALL_EXPR || kind == CstKind::ASSIGNMENT_EXPR;
  });
}

// True when `node` itself reads the frame around it or quoted code by other
// means than names: a call of one of `kFrameReadingCalls`, or `!!`.
bool reads_frame_itself(CstNode node) {
  if (is_kind(CstElement(node), CstKind::CALL_EXPR)) {
    const std::optional<std::string_view> callee = ast::CallExpr::cast(node)->callee_name();
    return callee && std::ranges::find(kFrameReadingCalls, *callee) != kFrameReadingCalls.end();
  }
  return is_kind(CstElement(node), CstKind::UNARY_EXPR) && node.text().starts_with("!!");
}

// Every node of the top-level expression `top` that reads its frame,
// sorted by first token: one pass over its nodes by id, after which a
// function in it finds those below it among the ones within its tokens
// rather than by a walk of its own. Nodes are numbered in closing order, so
// those of `top` run from its first leaf node to `top` itself.
std::vector<FrameReader> frame_readers(CstNode top) {
  CstNode first = top;
  while (const CstNode below = first.first_child_node()) {
    first = below;
  }
  const cst::SyntaxTree &tree = *top.tree();
  std::vector<FrameReader> readers;
  for (std::uint32_t id = first.id().value(); id <= top.id().value(); ++id) {
    const CstNode node = tree.node(cst::NodeId(id));
    if (reads_frame_itself(node)) {
      if (const CstToken opening = node.first_token()) {
        readers.push_back({opening.id().value(), node.last_token().id().value(), node});
      }
    }
  }
  std::ranges::sort(readers, {}, &FrameReader::first);
  return readers;
}

bool is_below(CstNode node, CstNode ancestor) {
  for (CstNode at = node.parent(); at; at = at.parent()) {
    if (at == ancestor) {
      return true;
    }
  }
  return false;
}

// True when `function` reads its frame or quoted code by other means than
// names: a node below it does. The nodes whose tokens lie within the
// function's are the nodes below it, but for those around it with the very
// same tokens.
bool reads_frame(CstNode function, std::span<const FrameReader> readers) {
  const CstToken first_token = function.first_token();
  if (!first_token) {
    return false;
  }
  const std::uint32_t first = first_token.id().value();
  const std::uint32_t last = function.last_token().id().value();
  for (auto at = std::ranges::lower_bound(readers, first, {}, &FrameReader::first);
       at != readers.end() && at->first <= last; ++at) {
    if (at->last <= last &&
        ((at->first != first || at->last != last) || is_below(at->node, function))) {
      return true;
    }
  }
  return false;
}

// True when the function around `node` reads its frame or quoted code by
// other means than names (see `kFrameReadingCalls`), or injects with `!!`.
// The nodes that may read it lie in its top-level expression, and beyond the
// function only in those around it (the root never reads).
bool function_reads_frame(CstNode node, SharedFacts &facts) {
  CstNode function;
  for (CstNode at = node.parent(); at; at = at.parent()) {
    if (is_kind(CstElement(at), CstKind::FUNCTION_EXPR)) {
      function = at;
      break;
    }
  }
  if (!function) {
    return false;
  }
  const auto [known, added] = facts.reads_frame.try_emplace(function.id().value());
  if (added) {
    CstNode top = function;
    for (CstNode above = top.parent(); above && above.parent(); above = above.parent()) {
      top = above;
    }
    const auto [readers, built] = facts.frame_readers.try_emplace(top.id().value());
    if (built) {
      readers->second = frame_readers(top);
    }
    known->second = reads_frame(function, readers->second);
  }
  return known->second;
}

// The statement deletion for the binding at `range`, whose covering token
// is `token`, when the assignment is a statement of its own whose removal
// leaves valid code and loses no comment; none otherwise.
std::optional<Fix> removal_fix(const RuleContext &context, TextSpan range, CstToken token,
                               std::string_view name, SharedFacts &facts) {
  if (!token) {
    return std::nullopt;
  }
  const CstNode assignment = token.parent();
  if (!assignment || !is_kind(CstElement(assignment), CstKind::ASSIGNMENT_EXPR)) {
    return std::nullopt;
  }
  const CstNode parent = assignment.parent();
  if (!matchers::is_statement_parent(parent)) {
    return std::nullopt;
  }
  bool first_ident_seen = false;
  for (const CstElement child : assignment.children()) {
    if (!first_ident_seen && is_kind(child, CstKind::IDENT)) {
      if (child.span() != range) {
        return std::nullopt;
      }
      first_ident_seen = true;
    }
    // A chained assignment keeps its inner binding alive.
    if (child.is_node() && is_kind(child, CstKind::ASSIGNMENT_EXPR)) {
      return std::nullopt;
    }
  }
  if (!first_ident_seen) {
    return std::nullopt;
  }
  if (is_kind(CstElement(parent), CstKind::BLOCK_EXPR)) {
    // Deleting the only statement of a block changes its value to NULL, and
    // in a function body of two statements the other may be the result.
    const auto [known, added] = facts.counted_children.try_emplace(parent.id().value());
    if (added) {
      known->second = counted_block_children(parent);
    }
    const std::size_t count = known->second;
    const CstNode above = parent.parent();
    if (count < 2 || (count == 2 && above && is_kind(CstElement(above), CstKind::FUNCTION_EXPR))) {
      return std::nullopt;
    }
  }
  // Deleting the value's evaluation would drop its effects (a call, a
  // `return()` inside a `switch()`); a package's top-level name may be
  // reached where no analysis sees (its C code, other packages, the help);
  // a local of a function that reads its frame otherwise may be read.
  const bool in_package = context.project().enclosing_package != nullptr;
  if ((in_package && ast::element_kind(parent) == CstKind::ROOT) ||
      may_have_effects(ast::AssignmentExpr::cast(assignment)->side(true)) ||
      function_reads_frame(assignment, facts)) {
    return std::nullopt;
  }
  const TextSpan removal = matchers::statement_removal_range(
      context.text(), assignment.span().start, matchers::statement_end_with_separator(assignment));
  return Fix::unsafe_edit(removal.start, removal.end, "",
                          "Remove unused binding `" + std::string(name) + "`");
}

// The name without one pair of enclosing backticks: `` `f` `` and `f` are
// one symbol, as are the `"%in2%"` a string assignment binds and the
// `` `%in2%` `` an infix call reads.
std::string_view unquoted(std::string_view name) noexcept {
  if (name.size() > 1 && name.front() == '`' && name.back() == '`') {
    return name.substr(1, name.size() - 2);
  }
  return name;
}

// True when `scope` is `ancestor` or lies inside it.
bool within_scope(std::span<const semantic::Scope> scopes, semantic::ScopeId scope,
                  semantic::ScopeId ancestor) noexcept {
  for (std::optional<semantic::ScopeId> at = scope; at && *at < scopes.size();
       at = scopes[*at].parent) {
    if (*at == ancestor) {
      return true;
    }
  }
  return false;
}

// The reads of the file whose names are, or are not, written between
// backticks, keyed by the name without them: the model links a read to a
// binding spelt the same way only.
using ReadsByName = std::unordered_map<std::string_view, std::vector<semantic::ReadId>>;

ReadsByName reads_by_unquoted_name(const semantic::SemanticModel &model, bool backticked) {
  ReadsByName reads;
  const std::span<const semantic::NameRead> all = model.reads();
  for (semantic::ReadId id = 0; id < all.size(); ++id) {
    const std::string_view name = model.name(all[id].name);
    if ((unquoted(name) != name) == backticked) {
      reads[unquoted(name)].push_back(id);
    }
  }
  return reads;
}

// The reads of both spellings, each list built on first use: backticked
// reads are few, and the plain ones are needed only for a backticked
// binding.
struct SpelledReads {
  std::optional<ReadsByName> backticked;
  std::optional<ReadsByName> plain;
};

// True when a read in `binding`'s scope or below spells its name another
// way (`` `%in2%` `` for `"%in2%"`, `f` for `` `f` ``) and reaches no other
// binding.
bool read_by_another_spelling(const semantic::SemanticModel &model,
                              const semantic::Binding &binding, SpelledReads &spelled) {
  const std::string_view name = model.name(binding.name);
  const std::string_view plain = unquoted(name);
  // A plain name is read by the backticked spelling, and the other way round.
  std::optional<ReadsByName> &other = plain == name ? spelled.backticked : spelled.plain;
  if (!other) {
    other = reads_by_unquoted_name(model, plain == name);
  }
  const auto found = other->find(plain);
  if (found == other->end()) {
    return false;
  }
  const std::string quoted = "`" + std::string(plain) + "`";
  const std::span<const semantic::Scope> scopes = model.scopes();
  // A frame between the read and the binding with a binding of its own
  // under either spelling is the one read.
  const auto shadowed = [&](semantic::ScopeId from) {
    for (std::optional<semantic::ScopeId> at = from; at && *at != binding.scope;
         at = scopes[*at].parent) {
      if (!model.bindings_named(*at, plain).empty() || !model.bindings_named(*at, quoted).empty()) {
        return true;
      }
    }
    return false;
  };
  return std::ranges::any_of(found->second, [&](semantic::ReadId id) {
    const semantic::NameRead &read = model.reads()[id];
    return model.read_bindings(id).empty() && within_scope(scopes, read.scope, binding.scope) &&
           !shadowed(read.scope);
  });
}

// The `<<-` bindings whose value some read reaches, by name.
std::unordered_map<semantic::NameId, std::vector<semantic::BindingId>>
read_super_assignments(const semantic::SemanticModel &model) {
  std::unordered_map<semantic::NameId, std::vector<semantic::BindingId>> out;
  const std::span<const semantic::Binding> bindings = model.bindings();
  for (semantic::BindingId id = 0; id < bindings.size(); ++id) {
    if (bindings[id].kind == semantic::BindingKind::SuperAssignment && bindings[id].used) {
      out[bindings[id].name].push_back(id);
    }
  }
  return out;
}

// True when a `<<-` deeper down assigns this binding and what it assigns is
// read. R's `<<-` assigns the nearest enclosing frame that has the name, so
// in `f <- function() { done <- FALSE; g <- function() { h <- function()
// done <<- TRUE; h(); done } }` the read of `done` in `g` reads `f`'s
// binding, though the model files the `<<-` under `g`.
bool read_through_super_assignment(
    const semantic::SemanticModel &model, const semantic::Binding &binding,
    const std::unordered_map<semantic::NameId, std::vector<semantic::BindingId>> &supers) {
  const auto found = supers.find(binding.name);
  if (found == supers.end()) {
    return false;
  }
  const std::span<const semantic::Scope> scopes = model.scopes();
  for (const semantic::BindingId id : found->second) {
    const semantic::Binding &other = model.bindings()[id];
    if (other.scope == binding.scope || !within_scope(scopes, other.scope, binding.scope)) {
      continue;
    }
    // No frame between the `<<-` and this binding has the name of its own.
    bool shadowed = false;
    for (std::optional<semantic::ScopeId> at = other.scope; at && *at != binding.scope;
         at = scopes[*at].parent) {
      for (const semantic::BindingId named : model.bindings_named(*at, binding.name)) {
        shadowed =
            shadowed || model.bindings()[named].kind != semantic::BindingKind::SuperAssignment;
      }
    }
    if (!shadowed) {
      return true;
    }
  }
  return false;
}

// True when `call` is `environment()` without arguments: the frame it is
// evaluated in.
bool is_own_environment_call(CstNode call) {
  const std::optional<ast::CallExpr> typed = ast::CallExpr::cast(call);
  return typed && typed->callee_name() == "environment" && typed->args().empty();
}

bool is_local_call(CstNode node) {
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(node);
  return call && call->callee_name() == "local";
}

// The function or `local()` call whose frame holds the binding made at
// `token`; null at the file's top level.
CstNode binding_frame(CstToken token) {
  for (CstNode at = token.parent(); at; at = at.parent()) {
    if (is_kind(CstElement(at), CstKind::FUNCTION_EXPR) || is_local_call(at)) {
      return at;
    }
  }
  return {};
}

// The value of the first argument of `call` given without a name.
CstElement first_positional_argument(CstNode call) {
  for (const ast::Arg argument : ast::args_of(call)) {
    if (!argument.name_token()) {
      return argument.value();
    }
  }
  return {};
}

// The expressions whose value `element` gives back when it ends the
// frame: the last statement of a block, either branch of an `if`, and the
// first argument of `invisible()`, `structure()` or `return()`.
void collect_results(CstElement element, std::vector<CstElement> &results) {
  while (element && element.is_node()) {
    const CstNode node = element.as_node();
    switch (ast::element_kind(element)) {
    case CstKind::PAREN_EXPR:
      element = ast::ParenExpr::cast(node)->inner();
      continue;
    case CstKind::BLOCK_EXPR:
      element = last_block_statement(node);
      continue;
    case CstKind::IF_EXPR: {
      const std::optional<ast::IfExpr> branch = ast::IfExpr::cast(node);
      const std::array<std::optional<ast::ElementSlice>, 2> branches{branch->then_elements(),
                                                                     branch->else_elements()};
      for (const std::optional<ast::ElementSlice> &slice : branches) {
        if (!slice) {
          continue;
        }
        for (const CstElement part : *slice) {
          if (!ast::is_skipped(part)) {
            collect_results(part, results);
            break;
          }
        }
      }
      return;
    }
    case CstKind::CALL_EXPR: {
      const std::optional<std::string_view> name = ast::CallExpr::cast(node)->callee_name();
      if (name == "invisible" || name == "structure" || name == "return") {
        element = first_positional_argument(node);
        continue;
      }
      break;
    }
    default:
      break;
    }
    break;
  }
  if (element) {
    results.push_back(element);
  }
}

// The calls that read the variables of an environment they are given by
// name: `as.list(environment())` hands every local of the frame on.
constexpr auto kEnvironmentReaders = std::to_array<std::string_view>(
    {"as.list", "as.list.environment", "eapply", "eval", "evalq", "ls", "mget", "objects"});

// True when `call` is `environment()` passed as an argument to one of
// `kEnvironmentReaders`.
bool is_own_environment_read(CstNode call) {
  if (!is_own_environment_call(call)) {
    return false;
  }
  const CstNode arg = call.parent();
  if (!arg || arg.kind() != CstKind::ARG) {
    return false;
  }
  const CstNode list = arg.parent();
  const std::optional<ast::CallExpr> reader = ast::CallExpr::cast(list ? list.parent() : CstNode());
  const std::optional<std::string_view> name = reader ? reader->callee_name() : std::nullopt;
  return name && std::ranges::find(kEnvironmentReaders, *name) != kEnvironmentReaders.end();
}

// True when `call` is `.External2()`, whose routine R hands the frame of
// the call along with its arguments: native code reads the caller's
// locals from it by name (`kind <- 1L; .External2(pipe)`).
bool is_frame_passing_native_call(CstNode call) {
  const std::optional<ast::CallExpr> typed = ast::CallExpr::cast(call);
  return typed && typed->plain_callee_name() == ".External2";
}

// True when `frame` (a function or a `local()` call) gives back its own
// environment: its result is `environment()`, or a name it assigned
// `environment()` to (`self <- environment(); class(self) <- "obj"; self`),
// or it hands `environment()` to a call that reads its variables
// (`as.list(environment())`). Every local is then reached through that
// environment by name.
bool exposes_own_frame(CstNode frame) {
  // Each way asks for a call named `environment` inside the frame, whose
  // name is a slice of the frame's text: a frame without that word is
  // answered without a walk.
  if (frame.text().find("environment") == std::string_view::npos &&
      frame.text().find(".External2") == std::string_view::npos) {
    return false;
  }
  CstElement body;
  if (is_kind(CstElement(frame), CstKind::FUNCTION_EXPR)) {
    body = ast::FunctionExpr::cast(frame)->body();
  } else {
    body = first_positional_argument(frame);
  }
  std::vector<CstElement> results;
  collect_results(body, results);
  std::vector<std::string_view> holders;
  std::size_t inner = 0;
  for (const cst::WalkEvent event : frame.preorder()) {
    if (!event.element.is_node() || event.element.as_node() == frame) {
      continue;
    }
    const CstNode at = event.element.as_node();
    if (is_kind(CstElement(at), CstKind::FUNCTION_EXPR) || is_local_call(at)) {
      inner += event.kind == cst::WalkEvent::Kind::Enter ? 1 : -1;
      continue;
    }
    if (event.kind != cst::WalkEvent::Kind::Enter || inner != 0) {
      continue;
    }
    if (is_own_environment_read(at) || is_frame_passing_native_call(at)) {
      return true;
    }
    if (const std::optional<ast::CallExpr> call = ast::CallExpr::cast(at);
        call && call->callee_name() == "return") {
      collect_results(CstElement(at), results);
    } else if (const std::optional<ast::AssignmentExpr> assignment =
                   ast::AssignmentExpr::cast(at)) {
      const CstElement value = assignment->side(true);
      const std::optional<std::string_view> name = assignment->target_name();
      if (name && value && value.is_node() && is_own_environment_call(value.as_node())) {
        holders.push_back(*name);
      }
    }
  }
  return std::ranges::any_of(results, [&](CstElement result) {
    if (result.is_node()) {
      return is_own_environment_call(result.as_node());
    }
    return is_kind(result, CstKind::IDENT) &&
           std::ranges::find(holders, result.text()) != holders.end();
  });
}

bool is_name_char(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// The names that the string literals of `frame` write inside braces, as a
// glue template does (`"call {ui_code(hint)}"`), sorted: each run of name
// characters between a `{` and the next `}`. Wrappers of glue that the
// analysis does not know read such a name from the caller's frame, so a
// binding of it may be read. Worked out once per frame.
std::vector<std::string_view> template_names(CstNode frame) {
  std::vector<std::string_view> names;
  const CstToken first = frame.first_token();
  const CstToken last = frame.last_token();
  if (!first || !last) {
    return names;
  }
  // The frame's tokens are those numbered from its first to its last.
  const cst::SyntaxTree &tree = *frame.tree();
  for (std::uint32_t id = first.id().value(); id <= last.id().value(); ++id) {
    const CstToken token = tree.token(cst::TokenId(id));
    if (!is_kind(CstElement(token), CstKind::STRING)) {
      continue;
    }
    const std::string_view text = token.text();
    for (std::size_t open = text.find('{'); open != std::string_view::npos;) {
      const std::size_t close = text.find('}', open + 1);
      if (close == std::string_view::npos) {
        break;
      }
      for (std::size_t at = open + 1; at < close;) {
        if (!is_name_char(text[at])) {
          ++at;
          continue;
        }
        const std::size_t start = at;
        while (at < close && is_name_char(text[at])) {
          ++at;
        }
        names.push_back(text.substr(start, at - start));
      }
      open = text.find('{', close + 1);
    }
  }
  std::ranges::sort(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// The calls of the file that pass over nearer bindings of their name that
// may not be functions, by name: each may reach a function further out.
using CallReads = std::unordered_map<semantic::NameId, std::vector<semantic::ReadId>>;

CallReads calls_by_name(const semantic::SemanticModel &model, CstNode root) {
  CallReads out;
  for (const semantic::ReadId id : semantic::calls_past_local_values(model, root)) {
    out[model.reads()[id].name].push_back(id);
  }
  return out;
}

// True when a call below `binding`'s scope passes over bindings of its name
// nearer to it that may not be functions, and so may reach `binding`.
bool read_by_call_past_values(const semantic::SemanticModel &model,
                              const semantic::Binding &binding, const CallReads &calls) {
  const auto found = calls.find(binding.name);
  if (found == calls.end()) {
    return false;
  }
  const std::span<const semantic::Scope> scopes = model.scopes();
  const std::span<const semantic::Binding> bindings = model.bindings();
  return std::ranges::any_of(found->second, [&](semantic::ReadId id) {
    if (!within_scope(scopes, model.reads()[id].scope, binding.scope)) {
      return false;
    }
    // Only bindings of frames inside the binding's own are passed over on
    // the way to it; another binding of its frame replaces it.
    return std::ranges::all_of(model.read_bindings(id), [&](semantic::BindingId other) {
      const semantic::ScopeId scope = bindings[other].scope;
      return scope != binding.scope && within_scope(scopes, scope, binding.scope);
    });
  });
}

constexpr auto kExamples =
    std::to_array<RuleExample>({{"`x` is assigned but never used:", "x <- 1\ny <- 2\nprint(y)\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Correctness,
    .default_enabled = true,
    .fixes = kUnsafeFixes,
    .description = kDescription,
    .examples = kExamples,
};

// The names that the `@export` tags of the file's top-level roxygen blocks
// export: roxygen2 writes each into the NAMESPACE, so they are the package's
// interface before it next runs, and in a package that has no NAMESPACE yet.
// A tag with words exports those words; one without exports the name the
// block's assignment binds (the first of a chain, as roxygen2 does). Words
// on continuation lines count too, although roxygen2 refuses such a tag:
// the rule stays silent rather than guess.
std::vector<std::string> roxygen_exported_names(CstNode root) {
  std::vector<std::string> names;
  for (const CstElement child : root.children()) {
    const std::optional<ast::RoxygenBlock> block = ast::RoxygenBlock::cast(child.as_node());
    if (!block || !block->has_tag("export")) {
      continue;
    }
    bool named = false;
    for (const CstElement part : block->node().children()) {
      const std::optional<ast::RoxygenSection> section = ast::RoxygenSection::cast(part.as_node());
      if (!section) {
        continue;
      }
      const std::optional<ast::RoxygenTag> tag = section->tag();
      if (!tag || tag->name() != "export") {
        continue;
      }
      for (const cst::WalkEvent event : section->node().preorder()) {
        if (event.kind != cst::WalkEvent::Kind::Token) {
          continue;
        }
        const CstKind kind = ast::element_kind(event.element);
        if (kind != CstKind::ROXYGEN_TEXT && kind != CstKind::ROXYGEN_TAG_ARG) {
          continue;
        }
        std::string_view text = event.element.as_token().text();
        while (!text.empty()) {
          const std::size_t start = text.find_first_not_of(" \t");
          if (start == std::string_view::npos) {
            break;
          }
          text.remove_prefix(start);
          const std::size_t end = std::min(text.find_first_of(" \t"), text.size());
          names.emplace_back(semantic::strip_backticks(text.substr(0, end)));
          text.remove_prefix(end);
          named = true;
        }
      }
    }
    if (named) {
      continue;
    }
    if (const std::optional<ast::AssignmentExpr> assignment =
            project::roxygen::documented_assignment(block->node())) {
      if (const std::optional<std::string_view> target = assignment->target_name()) {
        names.emplace_back(semantic::strip_backticks(*target));
      }
    }
  }
  std::ranges::sort(names);
  return names;
}

/// Reports each `<-`, `=` or `->` binding that no read of the file reaches.
/// Parameters, `for` variables, super-assignments and names beginning with
/// `.` are never reported; nor is a dotted name bound to a function (an S3
/// method), nor a file-scope name the project reads or exports elsewhere.
/// A statement of its own gets an unsafe fix that deletes it.
class UnusedBindingRule final : public Rule {
public:
  UnusedBindingRule() : Rule(kMetadata) {}
  void check_file(const RuleContext &context, Diagnostics &out) const override;
};

} // namespace

void UnusedBindingRule::check_file(const RuleContext &context, Diagnostics &out) const {
  const semantic::SemanticModel &model = context.semantic();
  const project_graph::Visibility *visibility = context.project().visibility;
  const std::span<const semantic::Scope> scopes = model.scopes();
  SharedFacts facts;
  SpelledReads spelled;
  std::optional<std::unordered_map<semantic::NameId, std::vector<semantic::BindingId>>> supers;
  std::unordered_map<std::uint32_t, bool> frames_captured;
  std::unordered_map<std::uint32_t, std::vector<std::string_view>> frame_templates;
  std::optional<std::vector<std::string>> roxygen_exports;
  std::optional<CallReads> calls;
  // The findings, made once all are known: the list grows once.
  Diagnostics found;
  for (const semantic::Binding &binding : model.bindings()) {
    if (binding.kind != semantic::BindingKind::Assignment || binding.used) {
      continue;
    }
    const std::string_view name = model.name(binding.name);
    if (is_dot_name(name)) {
      continue;
    }
    const bool file_scope =
        binding.scope < scopes.size() && scopes[binding.scope].kind == semantic::ScopeKind::File;
    if (file_scope && visibility != nullptr && name_defined_anywhere(*visibility, name)) {
      continue;
    }
    const CstToken token = context.root().covering_element(binding.range).as_token();
    // Another file may call the function past a local value of its name.
    const bool function = semantic::binds_function_expression(token);
    if (file_scope && function && visibility != nullptr &&
        visibility->second_names.contains(semantic::called_name(name))) {
      continue;
    }
    if (file_scope) {
      if (!roxygen_exports) {
        roxygen_exports = roxygen_exported_names(context.root());
      }
      if (std::ranges::binary_search(*roxygen_exports, semantic::strip_backticks(name))) {
        continue;
      }
    }
    if (has_method_shape(name) && function) {
      continue;
    }
    if (!supers) {
      supers = read_super_assignments(model);
    }
    if (read_through_super_assignment(model, binding, *supers)) {
      continue;
    }
    if (read_by_another_spelling(model, binding, spelled)) {
      continue;
    }
    if (function) {
      if (!calls) {
        calls = calls_by_name(model, context.root());
      }
      if (read_by_call_past_values(model, binding, *calls)) {
        continue;
      }
    }
    if (token) {
      if (const CstNode frame = binding_frame(token)) {
        const auto [known, added] = frames_captured.try_emplace(frame.id().value());
        if (added) {
          known->second = exposes_own_frame(frame);
        }
        if (known->second) {
          continue;
        }
        const auto [names, fresh] = frame_templates.try_emplace(frame.id().value());
        if (fresh) {
          names->second = template_names(frame);
        }
        if (std::ranges::binary_search(names->second, name)) {
          continue;
        }
      }
    }
    if (!file_scope) {
      const CstNode assignment = binding_assignment(token);
      if (assignment && is_function_result(assignment, facts)) {
        continue;
      }
    }
    constexpr std::string_view kTail = "` is assigned but never read";
    const std::string_view kind = file_scope ? "top-level binding `" : "local binding `";
    std::string message;
    message.reserve(kind.size() + name.size() + kTail.size());
    message.append(kind).append(name).append(kTail);
    found.push_back(make_diagnostic(
        kId, binding.range, std::move(message),
        "Remove the assignment, or prefix the name with `.` to mark it intentional.",
        removal_fix(context, binding.range, token, name, facts)));
  }
  append_findings(std::move(found), out);
}

std::unique_ptr<Rule> make_unused_binding_rule() { return std::make_unique<UnusedBindingRule>(); }

} // namespace orvex::linter::rules::correctness
