/*
 * Builds a nested outline of assignments by walking the syntax tree alongside the model's
 * bindings, sorted by position. Each stack frame holds a cursor over sibling nodes and the slice
 * of bindings still to be placed among them. Subtrees whose slice is empty are never entered. An
 * assignment whose target matches a binding becomes an entry, and its value is walked with that
 * entry as parent.
 */
#include "src/ide/outline.hpp"

#include <algorithm>
#include <utility>

#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/incremental/engine/engine.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/semantic/builder.hpp"

namespace orvex::ide {

namespace {

using semantic::Binding;
using semantic::BindingKind;

// One node being walked: its next child to visit and the bindings that lie
// within it, [next_binding, end_binding) of the sorted list.
struct Frame {
  cst::CstElement child;
  std::size_t next_binding;
  std::size_t end_binding;
  // The index in the output of the entry that nodes under this frame nest in.
  std::optional<std::size_t> parent;
};

} // namespace

std::vector<OutlineEntry> build_outline(cst::CstNode root, const semantic::SemanticModel &model) {
  std::vector<const Binding *> bindings;
  for (const Binding &binding : model.bindings()) {
    if (binding.kind == BindingKind::Assignment || binding.kind == BindingKind::SuperAssignment) {
      bindings.push_back(&binding);
    }
  }
  // With starts in order, the bindings inside a node form one contiguous run, so a pair of indices
  // describes them.
  std::stable_sort(bindings.begin(), bindings.end(), [](const Binding *a, const Binding *b) {
    return a->range.start < b->range.start;
  });

  std::vector<OutlineEntry> out;
  std::vector<Frame> stack;
  stack.push_back(Frame{root.first_child(), 0, bindings.size(), std::nullopt});
  while (!stack.empty()) {
    // This reference points into `stack`, and a push may move the frames. The cursors are
    // therefore advanced before any push, and `frame` is not used after one.
    Frame &frame = stack.back();
    // Skip tokens; a node with no binding left has nothing more to give.
    while (frame.child && !frame.child.is_node()) {
      frame.child = frame.child.next_sibling();
    }
    if (!frame.child || frame.next_binding >= frame.end_binding) {
      stack.pop_back();
      continue;
    }
    const cst::CstNode node = frame.child.as_node();
    frame.child = frame.child.next_sibling();
    const TextSpan span = node.span();
    // Bindings that start before this node belong to none of the remaining siblings and are
    // dropped.
    while (frame.next_binding < frame.end_binding &&
           bindings[frame.next_binding]->range.start < span.start) {
      ++frame.next_binding;
    }
    const std::size_t begin = frame.next_binding;
    std::size_t end = begin;
    while (end < frame.end_binding && bindings[end]->range.start < span.end) {
      ++end;
    }
    // The next sibling resumes after this node's run. With starts 0, 10 and 20, a node spanning 10
    // to 18 takes index 1 and leaves 2.
    frame.next_binding = end;
    if (begin == end) {
      continue;
    }
    const std::optional<std::size_t> parent = frame.parent;
    if (const auto assignment = ast::AssignmentExpr::cast(node)) {
      if (const cst::CstToken target = assignment->target_token()) {
        const TextSpan target_span = target.span();
        const Binding *match = nullptr;
        // Picks the last binding starting at or before the target; the exact range test below then
        // rejects a near miss, and the node is walked as an ordinary one.
        for (std::size_t b = begin; b < end && bindings[b]->range.start <= target_span.start; ++b) {
          match = bindings[b];
        }
        if (match != nullptr && match->range == target_span) {
          const cst::CstElement value = assignment->side(true);
          const cst::CstNode value_node = value.as_node();
          out.push_back(OutlineEntry{std::string(model.name(match->name)),
                                     value_node && value_node.kind() == cst::CstKind::FUNCTION_EXPR,
                                     span, target_span, parent});
          if (value_node) {
            // The walk starts at the value's children, so the value node itself is never tested as
            // an assignment. For `f <- function() { x <- 1 }`, `f` gets index 0 and `x` gets
            // parent 0.
            stack.push_back(Frame{value_node.first_child(), begin, end, out.size() - 1});
          }
          continue;
        }
      }
    }
    // Other nodes pass their own parent on, so they add no level. The pushed frame is finished
    // before the siblings continue, which keeps entries in document order.
    stack.push_back(Frame{node.first_child(), begin, end, parent});
  }
  return out;
}

std::vector<OutlineEntry> document_outline(IncrementalDb &snapshot, const OpenText &document) {
  const DocumentTree tree = document_tree(snapshot, document);
  return build_outline(tree.root(), tree.model());
}

} // namespace orvex::ide
