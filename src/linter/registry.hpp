// The registry of every lint rule, in the fixed order of the rule list
// (src/linter/rules.def, which only the registry's own unit reads, so that
// adding a rule recompiles the registry alone).
//
// The order decides the order of the rule set's lists and so the order in
// which rules see the same element. Each call of `all_rules` or
// `rule_registry` builds fresh rule objects (rules are stateless, so this
// costs only the boxes); the caller owns them. The facts of a rule (id,
// category, default state, severity, kinds, documentation) are its
// metadata, which the rules hand out and which outlives them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "src/linter/rule.hpp"

namespace orvex::linter {

struct RuleGroup {
  RuleCategory category = RuleCategory::Correctness;
  std::vector<AnyRule> rules;
};

/// The rules grouped by category: one group for each run of rules of the
/// same category in registry order.
std::vector<RuleGroup> rule_registry();

/// Every rule in registry order.
std::vector<AnyRule> all_rules();

/// The metadata of every rule, in registry order.
std::span<const RuleMetadata *const> all_rule_metadata();

/// The ids of `all_rules`, in the same order.
std::span<const std::string_view> all_rule_ids();

/// Whether `name` is exactly (case-sensitively) one of the rule ids.
bool is_known_rule_id(std::string_view name);

} // namespace orvex::linter
