/*
 * Answers questions about names from a resolved model, and from the syntax tree where the model
 * alone does not tell enough. Most queries start at a scope and follow its parents outward until
 * one binds the name. Positions are tied to the model by comparing a token's span with the ranges
 * of reads and bindings, so the tree and the model must come from the same text. Remapping after
 * an edit uses no model: it carries a remembered span through the changes and looks it up in a
 * fresh parse.
 */
#include "src/semantic/queries.hpp"

#include <algorithm>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/semantic/builtin_symbols.hpp"

namespace orvex::semantic {

using cst::CstKind;

std::span<const BindingId> scope_bindings(const SemanticModel &model, ScopeId scope,
                                          std::string_view name) noexcept {
  return model.bindings_named(scope, name);
}

bool name_bound_in_scope_chain(const SemanticModel &model, ScopeId scope, NameId name) noexcept {
  for (std::optional<ScopeId> s = scope; s; s = model.scopes()[*s].parent) {
    if (!model.bindings_named(*s, name).empty()) {
      return true;
    }
  }
  return false;
}

bool name_bound_in_scope_chain(const SemanticModel &model, ScopeId scope,
                               std::string_view name) noexcept {
  // A name without an id in the model is reported as unbound, with no walk of the scopes.
  const std::optional<NameId> id = model.find_name(name);
  return id && name_bound_in_scope_chain(model, scope, *id);
}

std::span<const BindingId> related_bindings(const SemanticModel &model,
                                            BindingId binding) noexcept {
  const Binding &b = model.bindings()[binding];
  return model.bindings_named(b.scope, b.name);
}

std::vector<VisibleName> visible_bindings_at(const SemanticModel &model, std::uint32_t offset) {
  const std::span<const Scope> scopes = model.scopes();
  ScopeId innermost = 0;
  std::optional<std::uint32_t> best;
  // The strict comparison keeps the first of equally long ranges. With scopes [0, 100] and [20,
  // 40], offset 40 picks the second, as 20 is less than 100.
  for (std::size_t s = 0; s < scopes.size(); ++s) {
    const TextSpan range = scopes[s].range;
    if (range.start <= offset && offset <= range.end && (!best || range.length() < *best)) {
      best = range.length();
      innermost = static_cast<ScopeId>(s);
    }
  }
  std::vector<VisibleName> out;
  // Indexed by name id. As the walk goes outward, the first binding met for a name hides the later
  // ones, in the same scope and further out.
  std::vector<bool> met(model.names().size(), false);
  for (std::optional<ScopeId> s = innermost; s; s = scopes[*s].parent) {
    for (const BindingId id : model.scope_bindings(*s)) {
      const Binding &binding = model.bindings()[id];
      if (!met[binding.name]) {
        met[binding.name] = true;
        out.push_back({model.name(binding.name), binding.kind});
      }
    }
  }
  return out;
}

cst::CstToken ident_token_at_offset(cst::CstNode root, std::uint32_t offset) noexcept {
  if (!root) {
    return {};
  }
  const cst::CstToken token = root.tree()->token_at_offset(offset);
  if (!token) {
    return {};
  }
  auto preferred = [](cst::CstToken t) {
    const CstKind kind = ast::element_kind(t);
    return kind == CstKind::IDENT || kind == CstKind::USER_OP;
  };
  // Between two tokens: the one before ends where this one starts.
  if (token.span().start == offset && !preferred(token)) {
    // In `x+1` at offset 1, a token `+` that starts there gives way to `x`, which ends there. If
    // the token before is neither an identifier nor a user operator, the one found first stands.
    const cst::CstToken before = token.prev_token();
    if (before && before.span().end == offset && preferred(before)) {
      return before;
    }
  }
  return token;
}

std::optional<ResolvedIdentifier>
resolve_identifier_at(cst::CstNode root, const SemanticModel &model, std::uint32_t offset) {
  const cst::CstToken token = ident_token_at_offset(root, offset);
  // `ident_token_at_offset` may also return a user operator or another token, so the kind is
  // tested again here.
  if (!token || ast::element_kind(token) != CstKind::IDENT) {
    return std::nullopt;
  }
  const TextSpan range = token.span();
  const std::span<const NameRead> reads = model.reads();
  const auto read = std::find_if(reads.begin(), reads.end(),
                                 [range](const NameRead &r) { return r.range == range; });
  // Reads are tried before bindings. A read that no scope on its chain binds ends the search here,
  // without a look at the bindings.
  if (read != reads.end()) {
    for (std::optional<ScopeId> s = read->scope; s; s = model.scopes()[*s].parent) {
      const std::span<const BindingId> bound = model.bindings_named(*s, read->name);
      if (!bound.empty()) {
        return ResolvedIdentifier{model.name(read->name), range, bound.front()};
      }
    }
    return std::nullopt;
  }
  const std::span<const Binding> bindings = model.bindings();
  const auto binding = std::find_if(bindings.begin(), bindings.end(),
                                    [range](const Binding &b) { return b.range == range; });
  if (binding != bindings.end()) {
    // The position in the model's bindings is the binding's id.
    return ResolvedIdentifier{model.name(binding->name), range,
                              static_cast<BindingId>(binding - bindings.begin())};
  }
  return std::nullopt;
}

SymbolOccurrences symbol_occurrences(const SemanticModel &model, BindingId binding) {
  SymbolOccurrences out;
  for (const BindingId id : related_bindings(model, binding)) {
    out.definitions.push_back(model.bindings()[id].range);
    for (const ReadId read : model.binding_reads(id)) {
      out.reads.push_back(model.reads()[read].range);
    }
  }
  // A read that reaches several bindings of the variable is collected once for each: in `if (a) x
  // <- 1 else x <- 2; x` the last `x` comes up twice. Sorting brings the equal ranges together,
  // which `std::unique` needs to drop the repeats.
  auto tidy = [](std::vector<TextSpan> &ranges) {
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](TextSpan a, TextSpan b) { return a.start < b.start; });
    ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
  };
  tidy(out.definitions);
  tidy(out.reads);
  return out;
}

std::optional<TextSpan> top_level_definition_range(const SemanticModel &model,
                                                   std::string_view name) noexcept {
  const std::optional<NameId> id = model.find_name(name);
  if (!id) {
    return std::nullopt;
  }
  // Bindings are tried in id order and the first match wins, so a later reassignment does not
  // change the answer. An assignment inside a function is passed over because its scope is not the
  // file's.
  for (const Binding &binding : model.bindings()) {
    if (binding.kind == BindingKind::Parameter || binding.kind == BindingKind::ForVariable ||
        model.scopes()[binding.scope].kind != ScopeKind::File) {
      continue;
    }
    if (binding.name == *id) {
      return binding.range;
    }
  }
  return std::nullopt;
}

std::vector<TextSpan> free_read_ranges(const SemanticModel &model, std::string_view name) {
  std::vector<TextSpan> out;
  const std::optional<NameId> id = model.find_name(name);
  if (!id) {
    return out;
  }
  for (const NameRead &read : model.reads()) {
    // The walk starts at each read's own scope, since one name may be bound in one function and
    // free in another.
    if (read.name == *id && !name_bound_in_scope_chain(model, read.scope, read.name)) {
      out.push_back(read.range);
    }
  }
  return out;
}

std::string called_name(std::string_view name) { return std::string(strip_backticks(name)) + "()"; }

bool binds_function_expression(cst::CstToken target) {
  std::optional<ast::AssignmentExpr> assignment =
      target ? ast::AssignmentExpr::cast(target.parent()) : std::nullopt;
  // Each round steps from an assignment to its value. For `a <- b <- function(x) x` the first
  // value is the assignment to `b` and the second is the function. A value that is neither a
  // function nor an assignment ends the loop with false.
  while (assignment) {
    const cst::CstElement value = assignment->side(true);
    if (!value || !value.is_node()) {
      return false;
    }
    if (ast::element_kind(value) == CstKind::FUNCTION_EXPR) {
      return true;
    }
    assignment = ast::AssignmentExpr::cast(value.as_node());
  }
  return false;
}

namespace {

// True when the read at `range` is the plain callee of a call, `f` in `f(x)`.
bool is_callee_read(cst::CstNode root, TextSpan range) {
  const cst::CstElement element = root.covering_element(range);
  if (!element || !element.is_token()) {
    return false;
  }
  const cst::CstToken token = element.as_token();
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(token.parent());
  // The token comparison rejects other tokens that also have the call as their parent.
  return call && call->plain_callee_name() && call->callee_name_token() == token;
}

} // namespace

std::vector<ReadId> calls_past_local_values(const SemanticModel &model, cst::CstNode root) {
  std::vector<ReadId> out;
  const std::span<const NameRead> reads = model.reads();
  const std::span<const Binding> bindings = model.bindings();
  const std::span<const Scope> scopes = model.scopes();
  for (ReadId id = 0; id < reads.size(); ++id) {
    std::span<const BindingId> reached = model.read_bindings(id);
    if (reached.empty()) {
      // A read that its own frame binds only later, as in `lengths <-
      // lengths(x)`: the call runs before the binding exists, so the
      // nearest frame that binds the name decides.
      for (std::optional<ScopeId> s = reads[id].scope; s && reached.empty();
           s = scopes[*s].parent) {
        reached = model.bindings_named(*s, reads[id].name);
      }
      if (reached.empty()) {
        continue;
      }
    }
    // Both flags must hold for every binding reached: one in the file scope clears `local`, and
    // one that is not a function clears `all_functions`.
    bool local = true;
    bool all_functions = true;
    for (const BindingId binding : reached) {
      const Binding &bound = bindings[binding];
      local = local && scopes[bound.scope].kind != ScopeKind::File;
      // Once one binding is no function the flag cannot turn true again, so the tree is not
      // searched for the rest.
      if (all_functions) {
        const cst::CstElement target = root.covering_element(bound.range);
        // A parameter counts as holding another value even when its default is a function, because
        // its kind is not `Assignment`.
        all_functions = bound.kind == BindingKind::Assignment && target && target.is_token() &&
                        binds_function_expression(target.as_token());
      }
    }
    // For `function(margins) margins(vars)` the callee reaches the parameter: it is local and not
    // a function, so the read is listed.
    if (local && !all_functions && is_callee_read(root, reads[id].range)) {
      out.push_back(id);
    }
  }
  return out;
}

std::vector<std::string_view> free_read_names(const SemanticModel &model) {
  std::vector<std::string_view> out;
  for (const NameRead &read : model.reads()) {
    // Resolving the reads can clear `non_standard` and fills the list of interpolated names used
    // below, so the model must be resolved before this runs.
    if (!read.non_standard && !name_bound_in_scope_chain(model, read.scope, read.name)) {
      out.push_back(model.name(read.name));
    }
  }
  for (const NameId name : model.unresolved_interpolated_names()) {
    out.push_back(model.name(name));
  }
  return out;
}

namespace {

// Moves [start, end) through one change; none when the change overlaps it.
bool shift_through(const parser::reparse::TextChange &change, std::uint64_t &start,
                   std::uint64_t &end) {
  // A change that starts at or after the end leaves the span where it is, which includes an
  // insertion right at its end.
  if (change.start >= end) {
    return true;
  }
  // An insertion right at the start passes this test and moves the span, while one strictly inside
  // it fails.
  if (change.end > start) {
    return false;
  }
  // Signed, since a change that shortens the text moves the span back. Replacing [2, 4) with five
  // bytes gives 5 - 2 = 3, so [10, 15) becomes [13, 18).
  const auto delta = static_cast<std::int64_t>(change.text.size()) -
                     static_cast<std::int64_t>(change.end - change.start);
  start = static_cast<std::uint64_t>(static_cast<std::int64_t>(start) + delta);
  end = static_cast<std::uint64_t>(static_cast<std::int64_t>(end) + delta);
  return true;
}

} // namespace

std::optional<std::uint32_t> remap_node_after_edit(std::string_view new_text,
                                                   const RenameAnchor &anchor) {
  if (!parser::core::fits_in_tree(new_text.size())) {
    return std::nullopt;
  }
  const cst::ParseResult parsed = parser::core::parse(new_text, parser::core::ParseOptions{});
  // Kept in 64 bits so that adding the length or a shift does not wrap. The start is checked
  // before it is narrowed again below.
  std::uint64_t start = anchor.node.start;
  std::uint64_t end = start + anchor.node.len;
  if (new_text != anchor.text) {
    // The recorded edits count only if they turn the old text into the new one. They can keep a
    // node that the single change loses: with one edit before the node and one after it, a single
    // change has to cover both and so overlaps the node.
    if (anchor.edits && !anchor.edits->empty() &&
        parser::reparse::changes_reproduce_text(anchor.text, *anchor.edits, new_text)) {
      // The span carries over from one change to the next, so each change's offsets are taken in
      // the text left by those before it, and the order matters.
      for (const parser::reparse::TextChange &change : *anchor.edits) {
        if (!shift_through(change, start, end)) {
          return std::nullopt;
        }
      }
    } else if (!shift_through(parser::reparse::single_change(anchor.text, new_text), start, end)) {
      return std::nullopt;
    }
  }
  if (start > 0xFFFF'FFFFU) {
    return std::nullopt;
  }
  // The length stays as remembered, because a change that reaches into the node has already ended
  // the search.
  const parser::reparse::NodePtr moved{static_cast<std::uint32_t>(start), anchor.node.len,
                                       anchor.node.kind};
  const std::optional<cst::CstNode> node = moved.resolve(parsed.root());
  if (!node) {
    return std::nullopt;
  }
  // The start comes from the node found in the new tree. A node at 13 with the identifier 4 bytes
  // into it gives 17.
  return node->span().start + anchor.offset_in_node;
}

} // namespace orvex::semantic
