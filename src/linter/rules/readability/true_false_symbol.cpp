// `true-false-symbol`: the rebindable `T` and `F` used for `TRUE` and `FALSE`.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>

#include "orvex-parser/ast/elements.hpp"
#include "src/semantic/model.hpp"

namespace orvex::linter::rules::readability {

namespace {

constexpr std::string_view kId = "true-false-symbol";

constexpr std::string_view kDescription =
    R"(Prefer the reserved literals `TRUE`/`FALSE` over the rebindable base symbols `T`/`F`.

`T` and `F` are ordinary bindings of base R, not reserved words: `T <- FALSE` is legal, and code that relies on them means something else as soon as anything rebinds them. A `T` or `F` that the file binds itself (in the scope of the read or an enclosing one, before or after it) is the user's own variable and is left alone, as is a call `T()`, which looks up a function of that name.

In code read non-standardly (a data-masking call's arguments, `with()`, a formula) a `T` or `F` is left alone where the file gives some object a field or an element of that name (`fit$T <- V`, `list(T = V)`, `x@F`): there it most likely reads that column, as in `with(fit, T %*% a)`.

The fix writes the literal in place of the name. It is safe, except in the arguments of a data-masking call, where `T` or `F` may name a column; there the fix is unsafe. In a formula or quoted code, where `T` or `F` stands as a symbol, no fix is offered.
)";

// The literal a shorthand name stands for; none for every other name.
std::optional<std::string_view> literal_for(std::string_view name) noexcept {
  if (name == "T") {
    return "TRUE";
  }
  if (name == "F") {
    return "FALSE";
  }
  return std::nullopt;
}

// True when a binding of `name` is declared in `scope` or a scope around
// it. The walk is bounded by the number of scopes, so a malformed parent
// chain cannot loop.
bool bound_in_scope_chain(const semantic::SemanticModel &model, semantic::ScopeId scope,
                          std::string_view name) noexcept {
  const std::span<const semantic::Scope> scopes = model.scopes();
  std::optional<semantic::ScopeId> current = scope;
  for (std::size_t steps = 0; current && *current < scopes.size() && steps <= scopes.size();
       ++steps) {
    if (!model.bindings_named(*current, name).empty()) {
      return true;
    }
    current = scopes[*current].parent;
  }
  return false;
}

// True when the name read at `range` is the callee of a call (`T()`): R
// looks it up as a function there, skipping the logical `T`, so the read
// is no shorthand for `TRUE` and `TRUE()` would call a value.
bool is_called(cst::CstNode root, cst::TextSpan range) noexcept {
  const cst::CstToken token = root.tree()->token_at_offset(range.start);
  const cst::CstNode parent = token ? token.parent() : cst::CstNode{};
  if (!parent || ast::element_kind(parent) != cst::CstKind::CALL_EXPR) {
    return false;
  }
  const cst::CstElement callee = ast::element_before_kind(parent, cst::CstKind::LPAREN);
  return callee.is_token() && callee.as_token().span() == token.span();
}

constexpr auto kExamples =
    std::to_array<RuleExample>({{"`T` and `F` used as boolean shorthand:", "x <- T\ny <- F\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Readability,
    .default_enabled = true,
    .fixes = kSafeAndUnsafeFixes,
    .holds_for = kAnyOperand,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports every read of `T` or `F` that no binding of the file captures
/// (in the read's scope or an enclosing one, before or after the read),
/// with a safe fix that writes `TRUE` or `FALSE` in its place.
class TrueFalseSymbolRule final : public Rule {
public:
  TrueFalseSymbolRule() : Rule(kMetadata) {}
  void check_file(const RuleContext &context, Diagnostics &out) const override;
};

// True when some `name` of the file under `root` names a field or an
// element: the right side of `$` or `@` (`fit$T`), or the name of an
// argument (`list(T = V)`). Code that reads columns by their bare names
// may then read that one.
bool names_an_element(cst::CstNode root, std::string_view name) {
  for (const cst::WalkEvent event : root.preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Token || event.element.text() != name ||
        ast::element_kind(event.element) != cst::CstKind::IDENT) {
      continue;
    }
    const cst::CstNode parent = event.element.as_token().parent();
    const cst::CstKind kind = ast::element_kind(parent);
    if (kind == cst::CstKind::BINARY_EXPR) {
      for (cst::CstElement before = event.element.prev_sibling(); before;
           before = before.prev_sibling()) {
        if (!ast::is_skipped(before)) {
          const cst::CstKind op = ast::element_kind(before);
          if (op == cst::CstKind::DOLLAR || op == cst::CstKind::AT) {
            return true;
          }
          break;
        }
      }
    } else if (kind == cst::CstKind::ARG) {
      for (cst::CstElement after = event.element.next_sibling(); after;
           after = after.next_sibling()) {
        if (!ast::is_skipped(after)) {
          if (ast::element_kind(after) == cst::CstKind::ASSIGN_EQ) {
            return true;
          }
          break;
        }
      }
    }
  }
  return false;
}

} // namespace

void TrueFalseSymbolRule::check_file(const RuleContext &context, Diagnostics &out) const {
  const semantic::SemanticModel &model = context.semantic();
  // Whether the file names an element `T`, and `F`: asked once each.
  std::array<std::optional<bool>, 2> element_named;
  for (const semantic::NameRead &read : model.reads()) {
    const std::string_view name = model.name(read.name);
    const std::optional<std::string_view> literal = literal_for(name);
    if (!literal || bound_in_scope_chain(model, read.scope, name) ||
        is_called(context.root(), read.range)) {
      continue;
    }
    if (read.non_standard) {
      std::optional<bool> &named = element_named[name == "T" ? 0 : 1];
      if (!named) {
        named = names_an_element(context.root(), name);
      }
      if (*named) {
        continue;
      }
    }
    std::string body = "use `";
    body += *literal;
    body += "` instead of `";
    body += name;
    body += '`';
    std::string description = "Replace `";
    description += name;
    description += "` with `";
    description += *literal;
    description += '`';
    // In code read non-standardly the name may mean something else (a
    // column of a data frame in a formula or a data-masking call, a symbol
    // in quoted code), so there the rewrite is not certain to keep it.
    Fix fix =
        read.non_standard
            ? Fix::unsafe_edit(read.range.start, read.range.end, std::string(*literal), description)
            : Fix::safe(read.range.start, read.range.end, std::string(*literal), description);
    out.push_back(make_diagnostic(kId, read.range, std::move(body),
                                  "`T`/`F` are rebindable; prefer the reserved literals.",
                                  std::move(fix)));
  }
}

std::unique_ptr<Rule> make_true_false_symbol_rule() {
  return std::make_unique<TrueFalseSymbolRule>();
}

} // namespace orvex::linter::rules::readability
