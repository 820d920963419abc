// The registry of every lint rule, in its fixed order.
//
// The order decides the order of the rule set's lists and so the order in
// which rules see the same element. Each call builds fresh rule objects
// (rules are stateless, so this costs only the boxes); the caller owns them.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "src/linter/rule.hpp"

namespace orvex::linter {

/// The number of rules in the registry.
inline constexpr std::size_t kRuleCount = 81;

struct RuleGroup {
  RuleCategory category = RuleCategory::Correctness;
  std::vector<AnyRule> rules;
};

/// The seven groups in category order, each with its rules in registry order.
std::vector<RuleGroup> rule_registry();

/// Every rule in registry order.
std::vector<AnyRule> all_rules();

/// The ids of `all_rules`, in the same order.
std::span<const std::string_view> all_rule_ids() noexcept;

/// Whether `name` is exactly (case-sensitively) one of the rule ids.
bool is_known_rule_id(std::string_view name) noexcept;

} // namespace orvex::linter
