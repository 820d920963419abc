/*
 * Flattens the top level of an R file into one ordered list of name reads, definitions and
 * `source()` calls. Reads and bindings of the semantic model are first assigned to the statement
 * whose span holds them; a walk over the root's children then emits the events in file order. A
 * sourcing statement yields its edge alone, while any other yields its uncaptured reads by
 * position and then its definitions. Only read events carry a span.
 */
#include "src/project/top_level_events.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "orvex-parser/ast/elements.hpp"

namespace orvex::project::source {

namespace {

using cst::CstKind;
using cst::TextSpan;
using semantic::BindingId;
using semantic::BindingKind;
using semantic::ReadId;
using semantic::ScopeId;
using semantic::ScopeKind;
using semantic::SemanticModel;

// The top-level statements (the root's child nodes) and where each starts,
// with the reads and definitions each holds.
class Statements {
public:
  explicit Statements(CstNode root) {
    for (CstNode node = root.first_child_node(); node; node = node.next_sibling_node()) {
      spans_.push_back(node.span());
      starts_.push_back(node.span().start);
    }
    // Both lists are indexed by statement number, counted over the root's child nodes. The walk in
    // `collect_top_level_events` counts the same nodes again, so the two must agree on what a
    // statement is.
    reads_.resize(spans_.size());
    definitions_.resize(spans_.size());
  }

  /// The statement whose span holds `span`: the last one starting at or
  /// before it, when it also ends at or after it.
  [[nodiscard]] std::optional<std::size_t> holder(TextSpan span) const noexcept {
    // The binary search relies on siblings being in text order. With starts 0, 10 and 25, a span
    // starting at 12 finds 25 and steps back to index 1.
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), span.start);
    if (after == starts_.begin()) {
      return std::nullopt;
    }
    const std::size_t index = static_cast<std::size_t>(after - starts_.begin()) - 1;
    return spans_[index].contains(span) ? std::optional(index) : std::nullopt;
  }

  std::vector<std::vector<ReadId>> &reads() noexcept { return reads_; }
  std::vector<std::vector<BindingId>> &definitions() noexcept { return definitions_; }

private:
  std::vector<TextSpan> spans_;
  std::vector<std::uint32_t> starts_;
  std::vector<std::vector<ReadId>> reads_;
  std::vector<std::vector<BindingId>> definitions_;
};

bool in_file_scope(const SemanticModel &model, ScopeId scope) noexcept {
  return scope < model.scopes().size() && model.scopes()[scope].kind == ScopeKind::File;
}

// Whether some binding of the read's name, anywhere in the read's scope or
// an enclosing one, captures it. The walk is bounded by the number of
// scopes, so a malformed parent chain cannot loop.
bool is_captured(const SemanticModel &model, ReadId read_id) noexcept {
  const semantic::NameRead &read = model.reads()[read_id];
  std::optional<ScopeId> scope = read.scope;
  for (std::size_t steps = 0;
       scope && *scope < model.scopes().size() && steps <= model.scopes().size(); ++steps) {
    // Position plays no part: in `x; x <- 1` the later assignment captures the earlier read.
    if (!model.bindings_named(*scope, read.name).empty()) {
      return true;
    }
    scope = model.scopes()[*scope].parent;
  }
  return false;
}

} // namespace

std::vector<SpannedTopLevelEvent> collect_top_level_events(CstNode root,
                                                           const std::optional<Path> &base,
                                                           const SemanticModel &model) {
  std::vector<SpannedTopLevelEvent> events;
  if (!root) {
    return events;
  }
  Statements statements(root);

  // Reads outside every statement stand for identifiers directly under the
  // root; they are found again by their exact span.
  std::unordered_map<std::uint64_t, ReadId> loose_reads;
  const std::span<const semantic::NameRead> reads = model.reads();
  for (ReadId id = 0; id < reads.size(); ++id) {
    const std::optional<std::size_t> holder = statements.holder(reads[id].range);
    if (!holder) {
      // These reads are not filtered by scope.
      loose_reads[reads[id].range.key()] = id;
    } else if (in_file_scope(model, reads[id].scope)) {
      // A read in an inner scope, such as a function body, is dropped even though the statement
      // holds it.
      statements.reads()[*holder].push_back(id);
    }
  }

  const std::span<const semantic::Binding> bindings = model.bindings();
  for (BindingId id = 0; id < bindings.size(); ++id) {
    const semantic::Binding &binding = bindings[id];
    const bool defines =
        binding.kind == BindingKind::Assignment || binding.kind == BindingKind::SuperAssignment;
    // What counts is the scope the binding belongs to, not how deep in the statement it is
    // written.
    if (!defines || !in_file_scope(model, binding.scope)) {
      continue;
    }
    if (const std::optional<std::size_t> holder = statements.holder(binding.range)) {
      statements.definitions()[*holder].push_back(id);
    }
  }

  // Loose and held reads both pass through here, so the capture test applies to each alike.
  const auto add_read = [&](ReadId id) {
    if (!is_captured(model, id)) {
      events.emplace_back(
          TopLevelEvent{TopLevelEvent::Read{std::string(model.name(reads[id].name))}},
          reads[id].range);
    }
  };

  std::size_t statement = 0;
  for (const CstElement child : root.children()) {
    if (child.is_token()) {
      if (ast::element_kind(child) != CstKind::IDENT) {
        continue;
      }
      const auto found = loose_reads.find(child.span().key());
      if (found != loose_reads.end()) {
        add_read(found->second);
      }
      continue;
    }
    // The count must advance for every node, sourcing statements included, or the following
    // statements would pick up the wrong reads and definitions.
    const std::size_t index = statement++;
    if (std::optional<SourceEdgeKey> edge = statement_source_edge(child.as_node(), base)) {
      // The `continue` after this skips the reads and definitions held by the call, so
      // `source(path)` emits no read of `path`.
      events.emplace_back(TopLevelEvent{TopLevelEvent::Source{std::move(*edge)}}, std::nullopt);
      continue;
    }
    std::vector<ReadId> held_reads = std::move(statements.reads()[index]);
    // Sorts by position rather than trusting the order of read ids; reads with the same start keep
    // their id order.
    std::stable_sort(held_reads.begin(), held_reads.end(), [&](ReadId a, ReadId b) {
      return reads[a].range.start < reads[b].range.start;
    });
    for (const ReadId id : held_reads) {
      add_read(id);
    }
    // Definitions follow the reads because the right side is evaluated before the name is bound:
    // `x <- y` gives a read of `y`, then a definition of `x`.
    for (const BindingId id : statements.definitions()[index]) {
      events.emplace_back(
          TopLevelEvent{TopLevelEvent::Definition{std::string(model.name(bindings[id].name))}},
          std::nullopt);
    }
  }
  return events;
}

std::vector<TopLevelEvent> compute_top_level_events(CstNode root, const std::optional<Path> &base,
                                                    const SemanticModel &model) {
  std::vector<SpannedTopLevelEvent> spanned = collect_top_level_events(root, base, model);
  std::vector<TopLevelEvent> events;
  events.reserve(spanned.size());
  for (SpannedTopLevelEvent &event : spanned) {
    // The spanned list is local and discarded afterwards, so its events can be moved out; their
    // order stays the same.
    events.push_back(std::move(event.first));
  }
  return events;
}

} // namespace orvex::project::source
