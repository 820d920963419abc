/*
 * Finds the symbol at an offset by picking the tokens that touch the offset and matching their
 * spans against the model's tables. `symbol_at_offset` fetches a file's parse and model and passes
 * them to `symbol_in_model`, which offers up to two tokens to `resolve_token` and returns the
 * first answer. Tables are matched by exact span, so the tree and the model must come from the
 * same text.
 */
#include "src/ide/symbol_at.hpp"
#include "src/ide/name_at.hpp"

#include <algorithm>
#include <array>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/incremental/file_queries.hpp"

namespace orvex::ide {

namespace {

using cst::CstKind;
using cst::CstToken;
using semantic::BindingId;
using semantic::NameId;
using semantic::ScopeId;
using semantic::SemanticModel;

// Lets strings through although many name nothing; `resolve_token` later drops those found in no
// table.
bool is_name_kind(CstToken token) {
  const CstKind kind = ast::element_kind(token);
  return kind == CstKind::IDENT || kind == CstKind::STRING;
}

// `range` is the token asked about, not the binding's own place, so a read keeps its own span
// beside the id of what it denotes.
Symbol binding_symbol(const SemanticModel &model, BindingId id, TextSpan range) {
  const semantic::Binding &binding = model.bindings()[id];
  SymbolKind kind = SymbolKind::Local;
  if (binding.kind == semantic::BindingKind::Parameter) {
    kind = SymbolKind::Parameter;
  } else if (model.scopes()[binding.scope].kind == semantic::ScopeKind::File) {
    kind = SymbolKind::TopLevel;
  }
  return Symbol{kind, std::string(model.name(binding.name)), range, id, binding.scope, {}};
}

// The first binding of `name` in the nearest scope from `scope` outwards
// that binds it, as a symbol; a free symbol when none does.
Symbol resolve_by_chain(const SemanticModel &model, NameId name, ScopeId scope, TextSpan range) {
  // The loop ends at the scope without a parent. A nearer scope wins even when an outer one binds
  // the name too.
  for (std::optional<ScopeId> s = scope; s; s = model.scopes()[*s].parent) {
    const std::span<const BindingId> bound = model.bindings_named(*s, name);
    if (!bound.empty()) {
      return binding_symbol(model, bound.front(), range);
    }
  }
  return Symbol{SymbolKind::Free, std::string(model.name(name)), range, {}, {}, {}};
}

// What the name token `token` names, or none.
std::optional<Symbol> resolve_token(CstToken token, const SemanticModel &model) {
  const bool ident = ast::element_kind(token) == CstKind::IDENT;
  // The test is limited to identifiers, so a string whose contents spell a reserved word can still
  // name something.
  if (ident && parser::core::is_reserved_word(token.text())) {
    return std::nullopt;
  }
  const TextSpan range = token.span();
  // Comes before the model's tables, so a qualified name is not taken for a local binding with the
  // same text.
  if (const std::optional<ast::NamespaceAccess> access = namespace_access_of(token)) {
    return Symbol{SymbolKind::Qualified,       std::string(access->name), range, {}, {},
                  std::string(access->package)};
  }
  const std::span<const semantic::NameRead> reads = model.reads();
  const auto read = std::find_if(reads.begin(), reads.end(),
                                 [range](const semantic::NameRead &r) { return r.range == range; });
  if (read != reads.end()) {
    return resolve_by_chain(model, read->name, read->scope, range);
  }
  const std::span<const semantic::Binding> bindings = model.bindings();
  const auto binding =
      std::find_if(bindings.begin(), bindings.end(),
                   [range](const semantic::Binding &b) { return b.range == range; });
  if (binding != bindings.end()) {
    // A binding's position in the table is its `BindingId`, the same index `binding_symbol` uses
    // to read it back.
    return binding_symbol(model, static_cast<BindingId>(binding - bindings.begin()), range);
  }
  const std::span<const semantic::LookupRead> lookups = model.lookup_reads();
  const auto lookup =
      std::find_if(lookups.begin(), lookups.end(),
                   [range](const semantic::LookupRead &r) { return r.range == range; });
  if (lookup != lookups.end()) {
    return resolve_by_chain(model, lookup->name, lookup->scope, range);
  }
  // An identifier in none of the tables still gives a free symbol, while a string there is plain
  // text.
  if (ident) {
    return Symbol{SymbolKind::Free, std::string(token.text()), range, {}, {}, {}};
  }
  return std::nullopt;
}

} // namespace

std::optional<Symbol> symbol_in_model(cst::CstNode root, const SemanticModel &model,
                                      std::uint32_t offset) {
  if (!root) {
    return std::nullopt;
  }
  offset = std::min(offset, root.span().end);
  CstToken right = root.tree()->token_at_offset(offset);
  if (!right) {
    return std::nullopt;
  }
  CstToken left;
  // In `x+y` at offset 1, `+` starts at the offset and `x` ends there, so `x` becomes `left` and
  // is found once `+` is rejected. Strictly inside a token neither branch runs and `left` stays
  // empty.
  if (right.span().start == offset) {
    left = right.prev_token();
    if (left && left.span().end != offset) {
      left = CstToken();
    }
  } else if (right.span().end == offset) {
    // The end of the text: the last token ends here and none starts.
    left = right;
    // Cleared so that the last token is not tried twice.
    right = CstToken();
  }
  // A candidate that resolves to nothing does not end the search; the other one still gets its
  // turn.
  for (const CstToken token : std::array{right, left}) {
    if (token && is_name_kind(token)) {
      if (std::optional<Symbol> symbol = resolve_token(token, model)) {
        return symbol;
      }
    }
  }
  return std::nullopt;
}

std::optional<Symbol> symbol_at_offset(IncrementalDb &snapshot, SourceFile file,
                                       std::uint32_t offset) {
  const incremental::ParsedDocument &document = incremental::parsed_document(snapshot, file);
  return symbol_in_model(document.root(), incremental::semantic_model(snapshot, file), offset);
}

} // namespace orvex::ide
