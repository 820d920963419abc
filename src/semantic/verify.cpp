/*
 * Cross-checks the tables of a finished model against one another and returns the first mismatch
 * as text. Scopes come first, then the binding lists by scope and by name, then the links between
 * bindings and reads in both directions, and last the used flags. Two tallies carry results
 * between the passes: how often the scope lists name a binding, and which bindings some read
 * reaches.
 */
#include "src/semantic/verify.hpp"

#include <algorithm>

namespace orvex::semantic {

std::expected<void, std::string> verify_model(const SemanticModel &model) {
  auto fail = [](std::string what) { return std::unexpected(std::move(what)); };
  const auto scopes = model.scopes();
  const auto bindings = model.bindings();
  const auto reads = model.reads();
  if (scopes.empty() || scopes[0].kind != ScopeKind::File || scopes[0].parent) {
    return fail("the first scope is not the file scope");
  }
  for (std::size_t s = 1; s < scopes.size(); ++s) {
    // A parent's id must be smaller than its child's, so following parents strictly descends and
    // ends at scope 0, without cycles.
    if (scopes[s].kind != ScopeKind::Function || !scopes[s].parent || *scopes[s].parent >= s) {
      return fail("scope " + std::to_string(s) + " is no function scope after its parent");
    }
  }
  // Counts, not flags, so that a binding left out (0) and one listed twice (2) both fail.
  std::vector<std::uint32_t> in_scope_list(bindings.size(), 0);
  for (std::size_t s = 0; s < scopes.size(); ++s) {
    const auto ids = model.scope_bindings(static_cast<ScopeId>(s));
    // Equal neighbours pass here: a list {3, 3} is caught later by its tally of 2.
    if (!std::is_sorted(ids.begin(), ids.end())) {
      return fail("the bindings of scope " + std::to_string(s) + " are not in creation order");
    }
    for (const BindingId id : ids) {
      // The bounds test comes first because it guards both the lookup and the increment.
      if (id >= bindings.size() || bindings[id].scope != s) {
        return fail("scope " + std::to_string(s) + " lists a binding of another scope");
      }
      ++in_scope_list[id];
    }
  }
  std::vector<bool> reached(bindings.size(), false);
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    if (in_scope_list[b] != 1) {
      return fail("binding " + std::to_string(b) + " is not listed once by its scope");
    }
    const auto named = model.bindings_named(bindings[b].scope, bindings[b].name);
    if (std::count(named.begin(), named.end(), static_cast<BindingId>(b)) != 1 ||
        !std::is_sorted(named.begin(), named.end())) {
      return fail("binding " + std::to_string(b) + " is not indexed once under its name");
    }
    const auto served = model.binding_reads(static_cast<BindingId>(b));
    // Strictly ascending: {2, 5, 5} fails at the pair 5, 5.
    if (std::adjacent_find(served.begin(), served.end(), std::greater_equal<>()) != served.end()) {
      return fail("the reads of binding " + std::to_string(b) + " are not ascending");
    }
    for (const ReadId read : served) {
      const auto back = model.read_bindings(read);
      if (read >= reads.size() ||
          std::find(back.begin(), back.end(), static_cast<BindingId>(b)) == back.end()) {
        return fail("binding " + std::to_string(b) + " lists read " + std::to_string(read) +
                    ", which does not list it");
      }
    }
  }
  for (std::size_t r = 0; r < reads.size(); ++r) {
    const auto found = model.read_bindings(static_cast<ReadId>(r));
    for (const BindingId id : found) {
      const auto served = model.binding_reads(id);
      // `front()` needs no empty check, since the loop body runs only when the read has a binding.
      if (id >= bindings.size() || bindings[id].scope != bindings[found.front()].scope ||
          !served.contains(static_cast<ReadId>(r))) {
        return fail("read " + std::to_string(r) + " reaches a binding that does not list it");
      }
      reached[id] = true;
    }
  }
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    if (reached[b] && !bindings[b].used) {
      return fail("binding " + std::to_string(b) + " is read but not marked used");
    }
    // Interpolated and lookup reads are kept apart from `reads`, so a single one anywhere in the
    // model turns this check off for every binding.
    if (!reached[b] && bindings[b].used && model.interpolated_reads().empty() &&
        model.lookup_reads().empty()) {
      return fail("binding " + std::to_string(b) + " is marked used but nothing reads it");
    }
  }
  return {};
}

} // namespace orvex::semantic
