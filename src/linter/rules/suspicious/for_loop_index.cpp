// `for-loop-index`: a `for` loop whose index name is also read in its own
// sequence, so the first iteration overwrites the value being iterated.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>

#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::suspicious {

namespace {

constexpr std::string_view kId = "for-loop-index";

constexpr std::string_view kDescription =
    R"(Flag a `for` loop whose index symbol is also read in its own sequence expression, as in `for (x in x)` or `for (x in seq_along(x))`.

R evaluates the sequence once, then binds the index to each of its elements in turn, so the first iteration destroys the value the name held before the loop: any use of the name in the body, or after the loop, no longer sees the original vector.

Only a real read of the name in the sequence counts. A field name (`for (x in df$x)`), an argument name (`for (x in list(x = 1))`), a read inside a function literal of the sequence (`for (x in lapply(l, function(x) x))`) and a call of a function of that name (`for (c in c(1, 2))`) are not flagged.

There is no fix, since the repair means inventing a new name.
)";

// True when the read at `range` lies inside a function literal of the loop's
// header: such a read belongs to the function's own frame.
bool inside_function_literal(cst::CstNode root, cst::TextSpan range, cst::CstNode loop) {
  const cst::CstElement covering = root.covering_element(range);
  cst::CstNode node = covering.is_token() ? covering.as_token().parent() : covering.as_node();
  for (; node && node != loop; node = node.parent()) {
    if (node.kind() == cst::CstKind::FUNCTION_EXPR) {
      return true;
    }
  }
  return false;
}

constexpr std::array kKinds{cst::CstKind::FOR_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>({
    {"The loop index overwrites the vector being iterated over:",
     "for (x in x) {\n  print(x)\n}\n"},
    {"The same mistake one call deep:", "for (i in seq_along(i)) {\n  print(i)\n}\n"},
});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Suspicious,
    .default_enabled = true,
    .kinds = kKinds,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports `index in sequence` of a loop when the sequence reads the index
/// name: not as a `$` field or an argument name (those are no reads), not
/// inside a function literal of the sequence, and not as a callee
/// (`for (c in c(1, 2))`). One finding per loop, no fix.
class ForLoopIndexRule final : public Rule {
public:
  ForLoopIndexRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void ForLoopIndexRule::check_node(cst::CstElement element, const RuleContext &context,
                                  Diagnostics &out) const {
  const cst::CstNode loop = element.as_node();
  const std::optional<matchers::ForIndexAndSequence> header =
      matchers::for_index_and_sequence(loop);
  if (!header) {
    return;
  }
  const semantic::SemanticModel &model = context.semantic();
  const std::string_view index = header->index.text();
  const cst::CstNode root = context.root();
  for (const semantic::ReadId id :
       model.reads_starting_within(header->sequence.start, header->sequence.end)) {
    const semantic::NameRead &read = model.reads()[id];
    if (read.range.end > header->sequence.end || model.name(read.name) != index) {
      continue;
    }
    if (inside_function_literal(root, read.range, loop) ||
        matchers::is_callee_at(root, read.range)) {
      continue;
    }
    const std::string name(index);
    out.push_back(
        make_diagnostic(kId, cst::TextSpan{header->index.span().start, header->sequence.end},
                        "loop index `" + name + "` is also read in the loop's sequence",
                        "Rename the loop index so iterating does not overwrite `" + name + "`."));
    return;
  }
}

std::unique_ptr<Rule> make_for_loop_index_rule() { return std::make_unique<ForLoopIndexRule>(); }

} // namespace orvex::linter::rules::suspicious
