// `vector-logic`: the vectorised `&` or `|` in an `if` or `while` condition.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::correctness {

/// Reports each `&` or `|` that belongs to the condition of an `if` or
/// `while` itself, reached through parentheses, `!` and the other logical
/// operators only, with a safe fix that doubles it. An operator inside a
/// call, a subset or a comparison (`if (any(a | b))`, `if (x[a & b])`,
/// `if ((a == b) == (c & d))`) is left alone.
class VectorLogicRule final : public Rule {
public:
  [[nodiscard]] std::string_view id() const noexcept override;
  [[nodiscard]] Severity severity() const noexcept override { return Severity::Warning; }
  [[nodiscard]] bool default_enabled() const noexcept override { return true; }
  [[nodiscard]] std::string_view description() const noexcept override;
  [[nodiscard]] std::vector<RuleExample> examples() const override;
  [[nodiscard]] std::vector<cst::CstKind> node_kinds() const override;
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

std::unique_ptr<Rule> make_vector_logic_rule();

} // namespace orvex::linter::rules::correctness
